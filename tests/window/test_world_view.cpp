// The hall pass in a real window: textures, fonts, the airport and the home
// room built as at start-up, then the hall drawn from the demo tour's poses at
// 18:30, at noon and in snow. Every picture is saved as a PNG in the build
// folder (world_view/) for looking at; the checks test what can be told from
// pixels: the sky through the glass follows the hour, the board's yellow title
// is on the east wall, and the head view stays inside its rectangle.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "community/presence.h"
#include "core/app.h"
#include "core/base.h"
#include "core/display.h"
#include "core/frame.h"
#include "core/settings.h"
#include "gfx/tex.h"
#include "gfx/txt.h"
#include "gfx/ui.h"
#include "platform/platform.h"
#include "world/airport.h"
#include "world/board.h"
#include "world/home.h"
#include "world/mesh.h"
#include "world/render.h"
#include "world/walk.h"

namespace {

// ---- a minimal PNG writer: RGB rows, stored (uncompressed) deflate blocks ----
uint32_t crc_table[256];
void crc_init() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}
uint32_t crc(const unsigned char* p, size_t n, uint32_t c = 0xFFFFFFFFu) {
    for (size_t i = 0; i < n; i++) c = crc_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c;
}
void put32(std::vector<unsigned char>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back((unsigned char)(x >> s));
}
void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
    put32(out, (uint32_t)data.size());
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc(body.data(), body.size()) ^ 0xFFFFFFFFu);
}
void write_png(const std::string& path, int w, int h, const std::vector<unsigned char>& rgba_bottom_up) {
    crc_init();
    std::vector<unsigned char> raw;
    for (int y = h - 1; y >= 0; y--) {
        raw.push_back(0);
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++) raw.push_back(rgba_bottom_up[((size_t)y * w + x) * 4 + c]);
    }
    std::vector<unsigned char> z = {0x78, 0x01};
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t off = 0; off < raw.size(); off += 65535) {
        size_t n = raw.size() - off < 65535 ? raw.size() - off : 65535;
        z.push_back(off + n == raw.size() ? 1 : 0);
        z.push_back((unsigned char)(n & 0xFF));
        z.push_back((unsigned char)(n >> 8));
        z.push_back((unsigned char)(~n & 0xFF));
        z.push_back((unsigned char)((~n >> 8) & 0xFF));
        z.insert(z.end(), raw.begin() + off, raw.begin() + off + n);
    }
    put32(z, (b << 16) | a);
    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<unsigned char> ihdr;
    put32(ihdr, (uint32_t)w);
    put32(ihdr, (uint32_t)h);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}

const Weather CLEAR = {1, 0, 0, 200, 0, 10, 300};
const Weather SNOW = {WEATHER_SNOW, 0, 800, 200, 450, -20, 300};  // the demo's snow
const Weather SLEET = {WEATHER_SLEET, 600, 15, 700, 0, 5, 900};  // rain with a trace of snow

struct Pose {
    const char* name;
    float x, z, yaw, pitch;
};
// The demo tour's pose_set values, plus one facing the board.
const Pose POSES[] = {
    {"lobby", 0.3f, 6.4f, 0.12f, -0.12f},    {"bubbles", -2.2f, 5.6f, 0.55f, -0.08f},
    {"outside", -8.5f, 4.0f, -1.3f, 0.03f},  {"snowpose", -8.6f, -3.5f, -2.3f, 0.05f},
    {"apron", -8.7f, -2.0f, -0.75f, 0.06f},  {"ads", -3.0f, 7.6f, -0.88f, 0.3f},
    {"banner", 0.0f, 5.0f, 0.0f, 0.3f},      {"booth", 0.0f, -3.0f, 0.0f, 0.0f},
    {"board", 3.5f, 1.6f, 1.2f, 0.2f},
};

class WorldView : public ::testing::Test {
protected:
    static bool ready;
    static std::string out_dir;

    static void SetUpTestSuite() {
        if (!plat_window_create("world view test", 800, 600) || !plat_gl_create()) return;
        settings.res = 1;
        settings.fullscreen = 0;
        display_apply();
        app_gl_fixed_state();
        tex_generate_all();
        if (!txt_init_fonts()) return;
        world_build_airport();
        walk_record_hall();
        world_build_home();
        walk_record_home();
        out_dir = std::string(VINTRA_BUILD_DIR) + "/world_view";
        plat_make_dirs(out_dir.c_str());
        ready = true;
    }
    static void TearDownTestSuite() { plat_window_destroy(); }

    void SetUp() override {
        if (!ready) GTEST_SKIP() << "no window or no fonts";
    }

    std::vector<unsigned char> draw(const Pose& p, float hour, const Weather& w, float t) {
        sky_update(hour, &w);
        camera_begin(sky.sky_colour, p.x, 1.62f, p.z, p.yaw, p.pitch);
        render_hall_scene(t, 0);
        glFinish();
        std::vector<unsigned char> px((size_t)screen_w * screen_h * 4);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, screen_w, screen_h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        plat_swap();
        return px;
    }
    void save(const std::string& name, const std::vector<unsigned char>& px) {
        write_png(out_dir + "/" + name + ".png", screen_w, screen_h, px);
    }
    // Pixel at window (x, y from the top).
    static const unsigned char* at(const std::vector<unsigned char>& px, int x, int y) {
        return &px[((size_t)(screen_h - 1 - y) * screen_w + x) * 4];
    }
};
bool WorldView::ready = false;
std::string WorldView::out_dir;

}  // namespace

TEST_F(WorldView, TourPosesAtDuskNoonAndInSnow) {
    for (const Pose& p : POSES) {
        save(std::string(p.name) + "_1830", draw(p, 18.5f, CLEAR, 5.0f));
        save(std::string(p.name) + "_noon", draw(p, 12.0f, CLEAR, 5.0f));
        save(std::string(p.name) + "_snow", draw(p, 12.0f, SNOW, 5.0f));
    }
    save("outside_snow_night", draw(POSES[2], 22.0f, SNOW, 9.0f));
    save("outside_sleet", draw(POSES[2], 12.0f, SLEET, 9.0f));
}

TEST_F(WorldView, SkyThroughTheGlassFollowsTheHour) {
    // Looking straight out of the west glass, high up: only sky and fog.
    Pose out = {"west", -9.0f, -2.0f, -1.5708f, 0.55f};
    std::vector<unsigned char> noon = draw(out, 12.0f, CLEAR, 1.0f);
    std::vector<unsigned char> night = draw(out, 18.5f, CLEAR, 1.0f);
    save("west_noon", noon);
    save("west_1830", night);
    // A pixel of open sky between the mullions: the sky colour, times the
    // window tint at night, under the glass pane (slot 6 texel (170, 200, 215)
    // at alpha 34 over most of the pane).
    auto expect_near = [](const unsigned char* p, float r, float g, float b, const char* what) {
        EXPECT_NEAR(p[0], r, 10) << what;
        EXPECT_NEAR(p[1], g, 10) << what;
        EXPECT_NEAR(p[2], b, 10) << what;
    };
    const float keep = 1.0f - 34.0f / 255.0f, glass = 34.0f / 255.0f;
    expect_near(at(noon, 600, 300), 0x7E * keep + 170 * glass, 0x8A * keep + 200 * glass,
                0x9A * keep + 215 * glass, "noon sky through the glass");
    expect_near(at(night, 600, 300), 0x16 * 0.4f * keep + 170 * glass, 0x1C * 0.44f * keep + 200 * glass,
                0x2A * 0.58f * keep + 215 * glass, "18:30 sky, darkened, through the glass");
}

TEST_F(WorldView, BoardTitleOnTheEastWall) {
    board_init();
    std::vector<unsigned char> px = draw(POSES[8], 12.0f, CLEAR, 1.0f);
    save("board_check", px);
    // The title "ПРИЛЁТ  /  ARRIVALS" in 0xFFD040 sits above the flaps in the
    // upper half of the view; nothing else there is that yellow.
    auto yellow_top = [](const std::vector<unsigned char>& px) {
        int n = 0;
        for (int y = 0; y < screen_h / 2; y++)
            for (int x = 0; x < screen_w; x++) {
                const unsigned char* p = at(px, x, y);
                if (p[0] > 0xE0 && std::abs(p[1] - 0xD0) < 0x20 && p[2] < 0x70) n++;
            }
        return n;
    };
    EXPECT_GT(yellow_top(px), 40);

    // The arrived row's status is the only green on the board; once the row
    // moves on, it turns yellow like the others.
    auto green = [](const std::vector<unsigned char>& px) {
        int n = 0;
        for (size_t i = 0; i + 3 < px.size(); i += 4)
            if (px[i] > 0x50 && px[i] < 0x90 && px[i + 1] > 0xE0 && px[i + 2] > 0x50 && px[i + 2] < 0x90) n++;
        return n;
    };
    EXPECT_GT(green(px), 30);
    board.status[0] = BOARD_EXPECTED;
    board_format_row(0);
    mem_copy(board.shown[0], board.target[0], BOARD_COLS + 1);
    std::vector<unsigned char> moved = draw(POSES[8], 12.0f, CLEAR, 1.0f);
    save("board_row0_expected", moved);
    EXPECT_EQ(green(moved), 0);
    board_init();
}

TEST_F(WorldView, HeadViewStaysInsideItsRectangle) {
    ui_begin_2d();
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Appearance a = {1, 3, 0, 1, 1, 0};
    portrait_view(20, screen_h - 150, 124, 130, &a, 0, 15.0f, 0x204060);
    glFinish();
    std::vector<unsigned char> px((size_t)screen_w * screen_h * 4);
    glReadPixels(0, 0, screen_w, screen_h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    plat_swap();
    save("portrait", px);
    int outside_changed = 0, inside_bg = 0, inside_other = 0;
    for (int row = 0; row < screen_h; row++) {       // rows from the bottom
        for (int col = 0; col < screen_w; col++) {
            const unsigned char* p = &px[((size_t)row * screen_w + col) * 4];
            bool inside = col >= 20 && col < 144 && row >= 20 && row < 150;
            bool blue = p[0] == 0 && p[1] == 0 && p[2] == 255;
            if (!inside && !blue) outside_changed++;
            if (inside && p[0] == 0x20 && p[1] == 0x40 && p[2] == 0x60) inside_bg++;
            if (inside && !(p[0] == 0x20 && p[1] == 0x40 && p[2] == 0x60)) inside_other++;
        }
    }
    EXPECT_EQ(outside_changed, 0);
    EXPECT_GT(inside_bg, 1000) << "the background fills the rectangle";
    EXPECT_GT(inside_other, 1000) << "a head and shoulders are drawn";

    // Officer variant, and the 2D state is left for the overlay.
    portrait_view(300, 100, 124, 130, nullptr, 1, 0.0f, 0x303030);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], screen_w);
    EXPECT_EQ(vp[3], screen_h);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    std::vector<unsigned char> px2((size_t)screen_w * screen_h * 4);
    glReadPixels(0, 0, screen_w, screen_h, GL_RGBA, GL_UNSIGNED_BYTE, px2.data());
    save("portrait_officer", px2);
}

TEST_F(WorldView, PeopleStandAndWalkInTheLobby) {
    const Pose& lobby = POSES[0];
    presence_clear();
    std::vector<unsigned char> empty = draw(lobby, 12.0f, CLEAR, 3.0f);
    // Five people ahead of the camera: standing, walking, one of each sex and
    // appearance bytes out of range.
    const Appearance looks[5] = {{0, 0, 0, 0, 1, 0}, {1, 2, 2, 1, 2, 1}, {2, 1, 3, 2, 1, 2},
                                 {3, 3, 4, 5, 2, 3}, {7, 6, 7, 7, 0, 7}};
    for (int i = 0; i < 5; i++) {
        RemoteUser& u = presence.users[i];
        u.used = 1;
        u.id = 500 + i;
        u.appearance = looks[i];
        u.face_texture = face_texture_for(&u.appearance);
        u.x = -1.6f + 0.8f * (float)i;
        u.z = 3.2f - 0.3f * (float)(i % 2);
        u.heading = (i == 2) ? 0.0f : MATH_PI + 0.4f * (float)(i - 2);  // most face the camera
        u.samples[0] = MotionSample{0.0f, u.x, u.z, u.heading, 1};
        u.sample_count = 1;
        u.walk_amount = (i % 2) ? 1.0f : 0.0f;
        u.walk_phase = 0.9f * (float)i;
    }
    std::vector<unsigned char> people = draw(lobby, 12.0f, CLEAR, 3.0f);
    save("people_noon", people);
    presence_clear();
    int changed = 0;
    for (size_t i = 0; i < people.size(); i += 4)
        if (people[i] != empty[i] || people[i + 1] != empty[i + 1] || people[i + 2] != empty[i + 2]) changed++;
    EXPECT_GT(changed, 5 * 2000) << "five figures of some size are drawn";
}
