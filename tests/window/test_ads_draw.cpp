// Advertising surfaces in a real GL context: a 300 x 100 picture goes up as
// two tiles and is drawn side by side with the boundary at u = 256/300 and
// its top row on the p3 side; an animation replaces the texture contents;
// a surface without a picture shows its placeholder colour.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "community/ads.h"
#include "core/base.h"
#include "gfx/tex.h"
#include "net/fetch.h"
#include "platform/platform.h"

namespace {

const int W = 300, H = 100;

typedef std::vector<uint8_t> Bytes;

void put16(Bytes& b, int v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

// Frame 0: the top row in colour 3, below it columns < 256 in 1 and the rest
// in 2. Frame 1 (optional): a skip over the top row, then everything colour 2.
Bytes picture(int frames) {
    Bytes b = {'V', 'T', 'A', '1'};
    put16(b, W);
    put16(b, H);
    put16(b, frames);
    put16(b, 4);
    b.insert(b.end(), 4, 0);
    const uint8_t pal[4][3] = {{0, 0, 0}, {250, 20, 20}, {20, 250, 20}, {20, 20, 250}};
    for (auto& c : pal) b.insert(b.end(), c, c + 3);
    Bytes px((size_t)W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) px[y * W + x] = y == 0 ? 3 : x < 256 ? 1 : 2;
    Bytes data;
    for (size_t i = 0; i < px.size(); i += 128) {
        size_t n = px.size() - i < 128 ? px.size() - i : 128;
        data.push_back((uint8_t)(n - 1));
        data.insert(data.end(), px.begin() + i, px.begin() + i + n);
    }
    auto frame = [&b](int delay, const Bytes& d) {
        put16(b, delay);
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(d.size() >> (8 * i)));
        b.insert(b.end(), d.begin(), d.end());
    };
    frame(100, data);
    if (frames > 1) {
        Bytes d;
        for (int left = W; left > 0; left -= 64) d.push_back((uint8_t)(0xC0 | ((left < 64 ? left : 64) - 1)));
        for (int left = W * (H - 1); left > 0; left -= 65) {
            int n = left < 65 ? left : 65;
            if (n < 2) break;
            d.push_back((uint8_t)(0x80 | (n - 2)));
            d.push_back(2);
        }
        frame(100, d);
    }
    return b;
}

class AdsDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(plat_window_create("Vintra City", W, H), 1);
        ASSERT_EQ(plat_gl_create(), 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);  // as start-up sets them
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        char tmpl[] = "/tmp/vintra_adsdraw_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        str_copy(DataDir, tmpl, PATH_SIZE);
        mkdir((std::string(tmpl) + "/cache").c_str(), 0700);
    }
    static void TearDownTestSuite() { plat_window_destroy(); }
    void SetUp() override {
        std::memset(&ads, 0, sizeof ads);
        // the surface fills the window exactly: identity matrices
        float p0[3] = {-1, -1, 0}, p1[3] = {1, -1, 0}, p2[3] = {1, 1, 0}, p3[3] = {-1, 1, 0};
        ads_register_slot("air_screen", 1, p0, p1, p2, p3);
        glViewport(0, 0, W, H);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    void show(int ad_id, const Bytes& file) {
        char key[17];
        snprintf(key, sizeof key, "%016x", ad_id);
        char path[PATH_SIZE];
        ads_cache_path(key, path);
        ASSERT_EQ(file_write(path, file.data(), (int)file.size()), 1);
        std::string id = std::to_string(ad_id), size = std::to_string(file.size()),
                    sum = std::to_string(fnv1a32(file.data(), (int)file.size())), p = "/ads/x.vta";
        const char* f[] = {"AD", "air_screen", "1", id.c_str(), key, size.c_str(), sum.c_str(), p.c_str(), "1"};
        ads_on_ad(f, 9);
        ASSERT_NE(ads.slots[0].image, nullptr);
    }
    Bytes frame() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ads_draw();
        Bytes px((size_t)W * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

// Dominant channel of window pixel (x, y from the top): 0 red, 1 green, 2 blue.
int channel(const Bytes& px, int x, int y) {
    const uint8_t* p = &px[((size_t)(H - 1 - y) * W + x) * 4];
    return p[0] > 200 ? 0 : p[1] > 200 ? 1 : p[2] > 200 ? 2 : -1;
}

TEST_F(AdsDraw, TwoTilesSideBySideTopRowAtP3) {
    show(1, picture(1));
    ads_update(0.0f);
    const AdSlot& s = ads.slots[0];
    ASSERT_EQ(s.tiles, 2);
    GLint tw = 0, th = 0;
    glBindTexture(GL_TEXTURE_2D, TextureSlots[s.base_texture + 1]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    EXPECT_EQ(tw, 64);
    EXPECT_EQ(th, 128);
    Bytes px = frame();
    EXPECT_EQ(channel(px, 10, 50), 0);
    EXPECT_EQ(channel(px, 253, 50), 0);
    EXPECT_EQ(channel(px, 258, 50), 1);
    EXPECT_EQ(channel(px, 296, 50), 1);
    EXPECT_EQ(channel(px, 10, 0), 2);   // the picture's top row
    EXPECT_EQ(channel(px, 280, 0), 2);
    EXPECT_EQ(channel(px, 10, 99), 0);  // its bottom row
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(AdsDraw, NextFrameReplacesTheTextures) {
    show(2, picture(2));
    ads_update(0.0f);
    EXPECT_EQ(channel(frame(), 10, 50), 0);
    ads_update(0.1f);
    ASSERT_EQ(ads.slots[0].shown_frame, 1);
    Bytes px = frame();
    EXPECT_EQ(channel(px, 10, 50), 1);
    EXPECT_EQ(channel(px, 10, 0), 2);  // skipped: kept from frame 0
}

TEST_F(AdsDraw, PlaceholderWithoutAPicture) {
    Bytes px = frame();
    const uint8_t* p = &px[((size_t)50 * W + 20) * 4];
    EXPECT_EQ(p[0], 0x0A);  // 0x0A1A3A, the screens' background
    EXPECT_EQ(p[1], 0x1A);
    EXPECT_EQ(p[2], 0x3A);
}

}  // namespace
