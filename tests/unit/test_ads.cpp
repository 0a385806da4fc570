// Advertising: the VTA1 decoder over good and broken files, the cache check,
// the AD field rules, animation, tiled uploads inside each slot's texture
// reservation, placeholders and the view test behind ADSEEN (no window, no
// network: the fetcher refuses jobs because the socket library never started).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "community/ads.h"
#include "core/scene.h"
#include "core/base.h"
#include "core/display.h"
#include "gfx/txt.h"
#include "net/fetch.h"
#include "test_os.h"
#include "world/render.h"

namespace {

typedef std::vector<uint8_t> Bytes;

void put16(Bytes& b, int v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void put32(Bytes& b, int64_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)((uint64_t)v >> (8 * i)));
}

struct Frame {
    int delay;
    Bytes data;
};

// A VTA1 file; palette entry i is (i, 2i, 3i).
Bytes vta(int w, int h, int frames, int pal, const std::vector<Frame>& fr) {
    Bytes b = {'V', 'T', 'A', '1'};
    put16(b, w);
    put16(b, h);
    put16(b, frames);
    put16(b, pal);
    put32(b, 0);
    for (int i = 0; i < pal; i++) {
        b.push_back((uint8_t)i);
        b.push_back((uint8_t)(2 * i));
        b.push_back((uint8_t)(3 * i));
    }
    for (const Frame& f : fr) {
        put16(b, f.delay);
        put32(b, (int64_t)f.data.size());
        b.insert(b.end(), f.data.begin(), f.data.end());
    }
    return b;
}

// Literal runs only.
Bytes literal(const Bytes& pixels) {
    Bytes out;
    for (size_t i = 0; i < pixels.size(); i += 128) {
        size_t n = pixels.size() - i < 128 ? pixels.size() - i : 128;
        out.push_back((uint8_t)(n - 1));
        out.insert(out.end(), pixels.begin() + i, pixels.begin() + i + n);
    }
    return out;
}

AdImage* decode(const Bytes& b) {
    AdImage* img = nullptr;
    int ok = ads_decode(b.data(), (int)b.size(), &img);
    EXPECT_EQ(ok != 0, img != nullptr);
    return img;
}

TEST(AdsDecode, GoodAndBrokenFiles) {
    Bytes one = vta(1, 1, 1, 2, {{0, {0x00, 1}}});
    Bytes header_only(one.begin(), one.begin() + 16 + 6);  // palette, then 0 bytes of room for a frame
    Bytes bad_magic = one;
    bad_magic[3] = '2';
    Bytes short_palette = vta(1, 1, 1, 4, {});
    short_palette.pop_back();
    Bytes no_frame_room = vta(1, 1, 1, 2, {});
    no_frame_room.insert(no_frame_room.end(), {0, 0, 0, 0, 0});  // 5 bytes: no room for a header
    Bytes negative = vta(1, 1, 1, 2, {});
    put16(negative, 0);
    put32(negative, -1);
    negative.push_back(0);
    Bytes beyond = vta(1, 1, 1, 2, {{0, {0x00, 1}}});
    beyond.pop_back();  // L says one byte more than the file holds
    Bytes trailing = vta(1, 1, 1, 2, {{0, {0x00, 1}}});
    trailing.insert(trailing.end(), {9, 9, 9});
    Bytes second_short = vta(2, 1, 2, 2, {{0, {0x01, 1, 1}}});
    second_short.insert(second_short.end(), {0, 0, 0, 0, 0});

    struct Case {
        const char* name;
        Bytes file;
        int ok;
    } cases[] = {
        {"one pixel", one, 1},
        {"repeat run", vta(4, 1, 1, 2, {{0, {0x82, 1}}}), 1},
        {"data left over is ignored", vta(1, 1, 1, 2, {{0, {0x00, 1, 0x00, 1}}}), 1},
        {"data used up early", vta(4, 1, 1, 2, {{0, {0x00, 1}}}), 1},
        {"empty frame data", vta(2, 2, 1, 2, {{0, {}}}), 1},
        {"bytes after the last frame", trailing, 1},
        {"largest picture", vta(1024, 512, 1, 1, {{0, {}}}), 1},
        {"shorter than a header", Bytes(one.begin(), one.begin() + 15), 0},
        {"header without frames", header_only, 0},
        {"bad magic", bad_magic, 0},
        {"width 0", vta(0, 1, 1, 2, {{0, {}}}), 0},
        {"width 1025", vta(1025, 1, 1, 2, {{0, {}}}), 0},
        {"height 0", vta(1, 0, 1, 2, {{0, {}}}), 0},
        {"height 513", vta(1, 513, 1, 2, {{0, {}}}), 0},
        {"no frames", vta(1, 1, 0, 2, {{0, {}}}), 0},
        {"65 frames", vta(1, 1, 65, 2, {{0, {}}}), 0},
        {"empty palette", vta(1, 1, 1, 0, {{0, {}}}), 0},
        {"257 colours", vta(1, 1, 1, 257, {{0, {}}}), 0},
        {"palette cut short", short_palette, 0},
        {"no room for a frame header", no_frame_room, 0},
        {"negative data length", negative, 0},
        {"data beyond the file", beyond, 0},
        {"literal past the last pixel", vta(2, 1, 1, 2, {{0, {0x02, 0, 0, 0}}}), 0},
        {"literal past the data", vta(4, 1, 1, 2, {{0, {0x03, 1, 1}}}), 0},
        {"repeat code as the last byte", vta(4, 1, 1, 2, {{0, {0x00, 1, 0x80}}}), 0},
        {"repeat past the last pixel", vta(2, 1, 1, 2, {{0, {0x81, 1}}}), 0},
        {"skip past the last pixel", vta(2, 1, 1, 2, {{0, {0xC2}}}), 0},
        {"second frame missing", vta(2, 1, 2, 2, {{0, {0x01, 1, 1}}}), 0},
        {"second frame header cut", second_short, 0},
    };
    for (const Case& c : cases) {
        AdImage* img = decode(c.file);
        EXPECT_EQ(img != nullptr, c.ok != 0) << c.name;
        ads_free_image(img);
    }
    AdImage* none = nullptr;
    EXPECT_EQ(ads_decode(nullptr, 0, &none), 0);
    EXPECT_EQ(none, nullptr);
}

TEST(AdsDecode, PixelsPaletteDelaysAndSkips) {
    // indices not below P are stored as 0, in literals and repeats
    AdImage* img = decode(vta(7, 1, 1, 3, {{0, {0x02, 1, 2, 3, 0x80, 7, 0x80, 2}}}));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(Bytes(img->frames[0], img->frames[0] + 7), (Bytes{1, 2, 0, 0, 0, 2, 2}));
    EXPECT_EQ(img->palette[2], 0xFF060402u);  // r, g, b, a in memory order
    ads_free_image(img);

    // frame 1 skips keep frame 0's indices; delays below 20 mean 100
    img = decode(vta(4, 1, 5, 3,
                     {{0, {0x03, 1, 1, 1, 1}}, {50, {0xC0, 0x00, 2, 0xC1}}, {2000, {0xC3}}, {19, {}}, {20, {0x80, 2}}}));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(Bytes(img->frames[1], img->frames[1] + 4), (Bytes{1, 2, 1, 1}));
    EXPECT_EQ(Bytes(img->frames[2], img->frames[2] + 4), (Bytes{1, 2, 1, 1}));
    EXPECT_EQ(Bytes(img->frames[4], img->frames[4] + 4), (Bytes{2, 2, 1, 1}));
    const int delays[] = {100, 50, 2000, 100, 20};
    for (int i = 0; i < 5; i++) EXPECT_EQ(img->delays[i], delays[i]);
    ads_free_image(img);
}

struct Upload {
    int slot, allocate, tex_w, tex_h, w, h;
    uint32_t first, last;  // first pixel of the first row, last pixel of the last row
};
std::vector<Upload> uploads;

void record_upload(int slot, int allocate, int tex_w, int tex_h, int w, int h, const uint8_t* rgba) {
    uint32_t first, last;
    std::memcpy(&first, rgba, 4);
    std::memcpy(&last, rgba + ((size_t)w * h - 1) * 4, 4);
    uploads.push_back({slot, allocate, tex_w, tex_h, w, h, first, last});
}

std::string temp_dir;

class Ads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        temp_dir = os_temp_dir("vintra_ads");
        ASSERT_NE(temp_dir, "");
        str_copy(DataDir, temp_dir.c_str(), PATH_SIZE);
        os_make_dir(os_path(temp_dir, "cache"));
    }
    void SetUp() override {
        for (int i = 0; i < ads.count; i++) ads_free_image(ads.slots[i].image);
        std::memset(&ads, 0, sizeof ads);
        ads_upload = record_upload;
        uploads.clear();
        screen_w = 800;
        screen_h = 600;
        view_camera = {0.0f, 1.5f, 0.0f, 0.0f, 0.0f, 800.0f / 600.0f};
        for (int c = 0; c < 256; c++) font_bold.advance[c] = c >= 32 ? 8 : 0;
        font_bold.line_height = 16;
    }
    // A 2 x 1 surface facing +z at distance z, centre at height 1.5.
    int add_slot(const char* name, int number, float z = -5.0f) {
        float p0[3] = {-1, 1, z}, p1[3] = {1, 1, z}, p2[3] = {1, 2, z}, p3[3] = {-1, 2, z};
        ads_register_slot(name, number, p0, p1, p2, p3);
        return ads.count - 1;
    }
};

// Writes the cache file for key and sends the AD naming it.
std::string key_for(int n) {
    char k[17];
    snprintf(k, sizeof k, "%016x", n);
    return k;
}

void cache_file(const std::string& key, const Bytes& b) {
    char path[PATH_SIZE];
    ads_cache_path(key.c_str(), path);
    ASSERT_EQ(file_write(path, b.data(), (int)b.size()), 1);
}

void ad(const char* slot, int number, int ad_id, const std::string& key, const Bytes& b, const char* path = nullptr,
        int serial = 1, int size_delta = 0) {
    std::string n = std::to_string(number), id = std::to_string(ad_id), size = std::to_string(b.size() + size_delta),
                sum = std::to_string(fnv1a32(b.data(), (int)b.size())), s = std::to_string(serial);
    std::string p = path ? path : "/ads/" + key + ".vta";
    const char* f[] = {"AD", slot, n.c_str(), id.c_str(), key.c_str(), size.c_str(), sum.c_str(), p.c_str(), s.c_str()};
    ads_on_ad(f, 9);
}

Bytes solid(int w, int h, int index, int frames = 1) {
    std::vector<Frame> fr = {{0, literal(Bytes((size_t)w * h, (uint8_t)index))}};
    for (int i = 1; i < frames; i++) fr.push_back({0, {}});
    return vta(w, h, frames, 4, fr);
}

TEST_F(Ads, TwoTilePictureUploadsSideBySide) {
    int s = add_slot("air_screen", 1);
    Bytes px(300 * 100);
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 300; x++) px[y * 300 + x] = x < 256 ? 1 : 2;
    Bytes file = vta(300, 100, 1, 3, {{0, literal(px)}});
    cache_file(key_for(1), file);
    ad("air_screen", 1, 5, key_for(1), file);
    const AdSlot& a = ads.slots[s];
    ASSERT_NE(a.image, nullptr);
    EXPECT_EQ(a.job, -1);  // from the cache, no download
    ads_update(0.016f);
    EXPECT_EQ(a.tiles, 2);
    EXPECT_EQ(a.tile_width[0], 256);
    EXPECT_EQ(a.tile_width[1], 44);
    EXPECT_EQ(a.tile_tex_width[0], 256);
    EXPECT_EQ(a.tile_tex_width[1], 64);
    EXPECT_EQ(a.used_height, 100);
    EXPECT_EQ(a.tex_height, 128);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].slot, AD_TEX_FIRST);
    EXPECT_EQ(uploads[1].slot, AD_TEX_FIRST + 1);
    EXPECT_EQ(uploads[0].allocate, 1);
    EXPECT_EQ(uploads[0].tex_w, 256);
    EXPECT_EQ(uploads[0].tex_h, 128);
    EXPECT_EQ(uploads[1].tex_w, 64);
    EXPECT_EQ(uploads[1].w, 44);
    EXPECT_EQ(uploads[0].first, 0xFF030201u);
    EXPECT_EQ(uploads[0].last, 0xFF030201u);
    EXPECT_EQ(uploads[1].first, 0xFF060402u);
    EXPECT_EQ(uploads[1].last, 0xFF060402u);
    ads_update(0.016f);
    EXPECT_EQ(uploads.size(), 2u);  // a still picture is uploaded once
}

TEST_F(Ads, TallPictureShowsItsTop256Rows) {
    int s = add_slot("air_screen", 1);
    Bytes file = solid(10, 300, 1);
    cache_file(key_for(2), file);
    ad("air_screen", 1, 5, key_for(2), file);
    ads_update(0.016f);
    EXPECT_EQ(ads.slots[s].used_height, 256);
    EXPECT_EQ(ads.slots[s].tex_height, 256);
    EXPECT_EQ(ads.slots[s].tile_tex_width[0], 16);
}

TEST_F(Ads, AnimationPlaysTheDelays) {
    int s = add_slot("air_screen", 1);
    Bytes file = vta(1, 1, 3, 4, {{0, {0x00, 1}}, {50, {0x00, 2}}, {2000, {0x00, 3}}});
    cache_file(key_for(3), file);
    ad("air_screen", 1, 5, key_for(3), file);
    const AdSlot& a = ads.slots[s];
    struct Step {
        float dt;
        int frame;
    } steps[] = {{0.05f, 0}, {0.049f, 0}, {0.002f, 1}, {0.048f, 1}, {0.002f, 2},
                 {1.9f, 2}, {0.1f, 0}, {0.1f, 1}};
    for (const Step& st : steps) {
        ads_update(st.dt);
        EXPECT_EQ(a.frame, st.frame);
        EXPECT_EQ(a.shown_frame, st.frame);
    }
    EXPECT_EQ(uploads.back().first, 0xFF060402u);  // frame 1 in the texture
    EXPECT_EQ(uploads[0].allocate, 1);
    EXPECT_EQ(uploads[1].allocate, 0);  // later frames only replace the region
}

TEST_F(Ads, CacheFileMustMatchTheAd) {
    int s = add_slot("air_screen", 1);
    Bytes good = solid(2, 2, 1), other = solid(2, 2, 2);
    cache_file(key_for(4), good);
    ad("air_screen", 1, 1, key_for(4), good);
    ASSERT_NE(ads.slots[s].image, nullptr);
    AdImage* shown = ads.slots[s].image;

    Bytes longer = other;
    longer.push_back(0);
    cache_file(key_for(5), longer);
    ad("air_screen", 1, 2, key_for(5), other);  // the file is one byte longer than announced
    EXPECT_EQ(ads.slots[s].image, shown);       // untouched
    EXPECT_EQ(ads.slots[s].ad_id, 2u);
    EXPECT_EQ(ads_load_cached(s), 0);

    cache_file(key_for(6), other);
    Bytes wrong = other;
    wrong.back() ^= 1;
    ad("air_screen", 1, 3, key_for(6), wrong);  // checksum of other bytes
    EXPECT_EQ(ads.slots[s].image, shown);
    ad("air_screen", 1, 4, key_for(7), other);  // no file at all
    EXPECT_EQ(ads.slots[s].image, shown);
    EXPECT_EQ(ads.slots[s].job, -1);  // the fetcher refused (no sockets): nothing until the next AD

    Bytes broken = vta(2, 1, 1, 2, {{0, {0x81, 1}}});
    cache_file(key_for(8), broken);
    ad("air_screen", 1, 5, key_for(8), broken);  // length and checksum match, bad run data
    EXPECT_EQ(ads.slots[s].image, shown);
    ad("air_screen", 1, 6, key_for(6), other);
    EXPECT_NE(ads.slots[s].image, shown);
}

TEST_F(Ads, AdFieldRules) {
    int s = add_slot("air_lightbox", 2);
    add_slot("air_lightbox", 3);
    Bytes file = solid(2, 2, 1);
    cache_file(key_for(9), file);
    const AdSlot& a = ads.slots[s];

    ad("air_lightbox", 1, 7, key_for(9), file);  // no such number
    ad("air_cart", 2, 7, key_for(9), file);      // no such name
    EXPECT_EQ(a.image, nullptr);
    ad("air_lightbox", 2, 7, key_for(9), file, nullptr, 3);
    ASSERT_NE(a.image, nullptr);
    EXPECT_EQ(a.ad_id, 7u);
    EXPECT_EQ(a.report_serial, 3u);
    EXPECT_STREQ(a.key, key_for(9).c_str());
    AdImage* shown = a.image;
    ad("air_lightbox", 2, 7, key_for(9), file, nullptr, 4);  // a repeat: only the serial changes
    EXPECT_EQ(a.image, shown);
    EXPECT_EQ(a.report_serial, 4u);

    ad("air_lightbox", 2, 0, key_for(9), file);  // ad id 0: the placeholder returns
    EXPECT_EQ(a.image, nullptr);
    EXPECT_EQ(a.ad_id, 0u);

    const char* bad_keys[] = {"0123456789abcde", "0123456789abcdef0", "0123456789ABCDEF", "0123456789abcdeg",
                              "../../../etc/pwd", ""};
    for (const char* k : bad_keys) {
        ad("air_lightbox", 2, 7, key_for(9), file);
        ASSERT_NE(a.image, nullptr);
        ad("air_lightbox", 2, 8, k, file);
        EXPECT_EQ(a.image, nullptr) << k;
        EXPECT_EQ(a.ad_id, 0u) << k;
    }

    ad("air_lightbox", 2, 7, key_for(9), file);
    shown = a.image;
    ad("air_lightbox", 2, 9, key_for(9), file, "ads/x.vta", 5);  // no leading "/"
    EXPECT_EQ(a.image, shown);                                     // the old picture stays
    EXPECT_EQ(a.ad_id, 0u);                                        // but nothing is reported
    ads_update(0.5f);
    ads_update(0.6f);
    EXPECT_EQ(a.reported_serial, -1);

    const char* short_ad[] = {"AD", "air_lightbox", "2", "1", "k", "1", "1", "/p"};
    ads_on_ad(short_ad, 8);  // fewer than 9 fields
    EXPECT_EQ(a.ad_id, 0u);
}

TEST_F(Ads, AdSeenAfterOneSecondInView) {
    int s = add_slot("air_screen", 1);
    Bytes file = solid(2, 2, 1);
    cache_file(key_for(10), file);
    ad("air_screen", 1, 12, key_for(10), file, nullptr, 1);
    const AdSlot& a = ads.slots[s];
    ads_update(0.5f);
    EXPECT_NEAR(a.seen_time, 0.5f, 1e-5f);
    view_camera.yaw = MATH_PI;  // looking away: time in view is kept
    ads_update(2.0f);
    EXPECT_NEAR(a.seen_time, 0.5f, 1e-5f);
    view_camera.yaw = 0.0f;
    ads_update(0.5f);
    EXPECT_EQ(a.reported_serial, 1);
    EXPECT_FLOAT_EQ(a.seen_time, 0.0f);
    ads_update(1.5f);
    EXPECT_FLOAT_EQ(a.seen_time, 0.0f);  // reported for this serial
    ad("air_screen", 1, 12, key_for(10), file, nullptr, 2);  // the server asks again
    ads_update(0.6f);
    ads_update(0.6f);
    EXPECT_EQ(a.reported_serial, 2);
}

// While a new ad loads, the previous ad's picture stays on the surface: views
// of it are not reported under the new id, and a repeated AD for the new id
// tries to load it again.
TEST_F(Ads, OldPictureIsNotReportedForTheNewAd) {
    int s = add_slot("air_screen", 1);
    Bytes first = solid(2, 2, 1), second = solid(2, 2, 2);
    cache_file(key_for(30), first);
    ad("air_screen", 1, 1, key_for(30), first, nullptr, 1);
    const AdSlot& a = ads.slots[s];
    ads_update(1.2f);
    ASSERT_EQ(a.reported_serial, 1);
    AdImage* old = a.image;

    ad("air_screen", 1, 2, key_for(31), second, nullptr, 2);  // not cached; the fetcher refuses
    EXPECT_EQ(a.image, old);
    ads_update(0.6f);
    ads_update(0.6f);
    EXPECT_EQ(a.reported_serial, 1);  // in view, but the picture is ad 1's
    EXPECT_FLOAT_EQ(a.seen_time, 0.0f);

    cache_file(key_for(31), second);
    ad("air_screen", 1, 2, key_for(31), second, nullptr, 2);  // the repeat is not ignored
    ASSERT_NE(a.image, old);
    EXPECT_EQ(a.image->frames[0][0], 2);
    ads_update(0.6f);
    ads_update(0.6f);
    EXPECT_EQ(a.reported_serial, 2);
    AdImage* now = a.image;
    ad("air_screen", 1, 2, key_for(31), second, nullptr, 2);  // now a plain repeat
    EXPECT_EQ(a.image, now);

    cache_file(key_for(32), first);
    ad("air_screen", 1, 3, key_for(32), first, "ads/no-slash", 3);  // cancels reporting, picture stays
    ad("air_screen", 1, 0, key_for(32), first, nullptr, 4);         // ad id 0 still clears it
    EXPECT_EQ(a.image, nullptr);
}

// At home and on the dial-up screen the hall is not drawn: its surfaces are not seen,
// even where the home camera's numbers would face them.
TEST_F(Ads, NoViewsOutsideTheHall) {
    int s = add_slot("air_screen", 1);
    Bytes picture = solid(2, 2, 1);
    cache_file(key_for(40), picture);
    ad("air_screen", 1, 1, key_for(40), picture, nullptr, 1);
    const AdSlot& a = ads.slots[s];
    struct Case {
        int scene, reported;
    } cases[] = {{SCENE_HOME, -1}, {SCENE_COMPUTER, -1}, {SCENE_DIALUP, -1}, {SCENE_HALL, 1}};
    for (const Case& c : cases) {
        scene = c.scene;
        ads_update(1.2f);
        EXPECT_EQ(a.reported_serial, c.reported) << "scene " << c.scene;
    }
    scene = SCENE_TITLE;
}

TEST_F(Ads, ViewTest) {
    int s = add_slot("air_screen", 1, 0.0f);  // centre (0, 1.5, 0), facing +z
    // camera looking at the centre from (x, 1.5, z)
    struct Case {
        const char* name;
        float x, z, turn;
        int seen;
    } cases[] = {
        {"straight on at 5", 0.0f, 5.0f, 0.0f, 1},
        {"14.9 units", 0.0f, 14.9f, 0.0f, 1},
        {"15 units", 0.0f, 15.0f, 0.0f, 0},
        {"cosine 0.3", 5.0f * 0.9539392f, 5.0f * 0.3f, 0.0f, 1},
        {"cosine 0.249: grazing", 5.0f * 0.9689887f, 5.0f * 0.249f, 0.0f, 0},
        {"cosine 0.2: grazing", 5.0f * 0.9797959f, 5.0f * 0.2f, 0.0f, 0},
        {"from behind", 0.0f, -5.0f, 0.0f, 0},
        {"centre off screen", 0.0f, 5.0f, 0.75f, 0},
        {"centre just inside", 0.0f, 5.0f, 0.6f, 1},
    };
    for (const Case& c : cases) {
        view_camera.x = c.x;
        view_camera.z = c.z;
        view_camera.yaw = std::atan2(-c.x, c.z) + c.turn;  // yaw t looks along (sin t, 0, -cos t)
        EXPECT_EQ(ads_in_view(s), c.seen) << c.name;
    }
}

TEST_F(Ads, TextureReservationsStayInsideTheirSlots) {
    Bytes wide = solid(1024, 1, 1), narrow = solid(200, 1, 1), mid = solid(600, 1, 1);
    cache_file(key_for(20), wide);
    cache_file(key_for(21), narrow);
    cache_file(key_for(22), mid);
    for (int i = 0; i < 6; i++) add_slot("air_screen", i + 1);
    // every upload of a frame lands inside the reservation its ad slot holds then
    auto update = [&]() {
        ads_update(0.016f);
        for (const Upload& u : uploads) {
            int owner = -1;
            for (int i = 0; i < ads.count; i++) {
                const AdSlot& a = ads.slots[i];
                if (u.slot >= a.base_texture && u.slot < a.base_texture + a.reserved) owner = i;
            }
            EXPECT_GE(owner, 0) << u.slot;
            EXPECT_GE(u.slot, AD_TEX_FIRST);
            EXPECT_LT(u.slot, AD_TEX_FIRST + AD_TEX_COUNT);
        }
        uploads.clear();
    };
    ad("air_screen", 1, 1, key_for(21), narrow);  // 1 tile: 79
    ad("air_screen", 2, 1, key_for(21), narrow);  // 1 tile: 80
    update();
    ad("air_screen", 2, 2, key_for(22), mid);     // newest reservation grows in place: 80..82
    update();
    ad("air_screen", 1, 2, key_for(22), mid);     // not the newest: fresh 83..85, 79 stays unused
    update();
    for (int i = 3; i <= 6; i++) ad("air_screen", i, 3, key_for(20), wide);
    update();  // 86..89, 90..93, 94..97; the sixth cannot get 4
    EXPECT_EQ(ads.slots[0].base_texture, 83);
    EXPECT_EQ(ads.slots[1].base_texture, 80);
    EXPECT_EQ(ads.slots[1].reserved, 3);
    EXPECT_EQ(ads.slots[2].base_texture, 86);
    EXPECT_EQ(ads.slots[4].base_texture, 94);
    EXPECT_EQ(ads.slots[5].tiles, 0);  // placeholder
    EXPECT_EQ(ads.next_texture, 19);
    // a narrower picture later uses the first slots of the reservation
    uploads.clear();
    ad("air_screen", 3, 4, key_for(21), narrow);
    ads_update(0.016f);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].slot, 86);
    EXPECT_EQ(uploads[0].allocate, 1);
}

TEST_F(Ads, Placeholders) {
    int box = add_slot("air_lightbox", 1);
    int cart = add_slot("air_cart", 1);
    int banner = add_slot("air_banner", 1);
    int other = add_slot("air_screen", 1);
    AdPlaceholder ph;
    ASSERT_EQ(ads_placeholder(box, &ph), 3);
    EXPECT_EQ(ph.background, 0xF2F0E6u);
    EXPECT_EQ(ph.colour, 0x404858u);
    EXPECT_EQ(std::string(ph.line[0].text), txt_local(u8"Здесь"));
    EXPECT_EQ(std::string(ph.line[2].text), txt_local(u8"ваша реклама"));
    EXPECT_NEAR(ph.line[0].v, 0.74f, 1e-5f);
    EXPECT_NEAR(ph.line[1].v, 0.50f, 1e-5f);
    EXPECT_NEAR(ph.line[2].v, 0.26f, 1e-5f);
    EXPECT_NEAR(ph.line[0].height, 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(ph.dx, 1.0f);

    ASSERT_EQ(ads_placeholder(cart, &ph), 1);
    EXPECT_STREQ(ph.line[0].text, "VINTRA");
    float h = 0.28f, w = h * 6 * 8 / 16.0f;
    EXPECT_NEAR(ph.line[0].height, h, 1e-5f);
    EXPECT_NEAR(ph.line[0].v, 0.5f - h / 2.0f, 1e-5f);  // centred
    EXPECT_NEAR(ph.line[0].offset, (2.0f - w) / 2.0f, 1e-5f);

    ASSERT_EQ(ads_placeholder(banner, &ph), 1);  // too wide at 0.42: scaled to 0.92 of the width
    EXPECT_EQ(ph.background, 0x183A8Au);
    float bw = 0.42f * 31 * 8 / 16.0f;
    EXPECT_NEAR(ph.line[0].height, 0.92f * 2.0f * 0.42f / bw, 1e-4f);
    EXPECT_NEAR(ph.line[0].offset, (2.0f - 0.92f * 2.0f) / 2.0f, 1e-4f);

    ASSERT_EQ(ads_placeholder(other, &ph), 1);
    EXPECT_STREQ(ph.line[0].text, "VINTRA CITY");
    EXPECT_EQ(ph.background, 0x0A1A3Au);
}

TEST_F(Ads, RegistrationLimit) {
    for (int i = 0; i < ADS_MAX_SLOTS + 2; i++) add_slot("air_screen_with_a_long_name", i + 1);
    EXPECT_EQ(ads.count, ADS_MAX_SLOTS);
    EXPECT_STREQ(ads.slots[0].name, "air_screen_with");  // 15 characters
    EXPECT_EQ(ads.slots[0].job, -1);
    EXPECT_EQ(ads.slots[0].reported_serial, -1);
    float q[3];
    quad_point(0, 0.5f, 0.25f, q);
    EXPECT_FLOAT_EQ(q[0], 0.0f);
    EXPECT_FLOAT_EQ(q[1], 1.25f);
    EXPECT_FLOAT_EQ(q[2], -5.0f);
}

}  // namespace
