// The demo tour on the real scenes: its steps in order and on time, the input it
// posts through the platform's queue, the movement report's limit, the forced
// snow, demo.log; and the screenshot's BMP layout.
#include <sys/stat.h>

#include "core/demo.h"
#include "platform/platform.h"
#include "test_scene_support.h"

using namespace scene_test;

TEST(Screenshot, BmpLayout) {
    struct Case {
        int w, h, stride;
    } cases[] = {{1024, 2, 3072}, {641, 2, 1924}, {1, 3, 4}, {2, 1, 8}};
    for (const Case& c : cases) {
        std::vector<unsigned char> rgba((size_t)(4 * c.w * c.h));
        for (size_t i = 0; i < rgba.size(); i++) rgba[i] = (unsigned char)(i * 7 + 1);
        int size = 0;
        unsigned char* bmp = screenshot_encode(rgba.data(), c.w, c.h, &size);
        auto le = [&](int at, int bytes) {
            unsigned v = 0;
            for (int i = bytes - 1; i >= 0; i--) v = v << 8 | bmp[at + i];
            return v;
        };
        ASSERT_EQ(size, 54 + c.stride * c.h) << c.w;
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        struct Field {
            int at, bytes;
            unsigned value;
        } header[] = {{2, 4, (unsigned)size}, {6, 4, 0},  {10, 4, 54}, {14, 4, 40}, {18, 4, (unsigned)c.w},
                      {22, 4, (unsigned)c.h}, {26, 2, 1}, {28, 2, 24}, {30, 4, 0},  {34, 4, 0}};
        for (const Field& f : header) EXPECT_EQ(le(f.at, f.bytes), f.value) << c.w << " at " << f.at;
        for (int at = 38; at < 54; at++) EXPECT_EQ(bmp[at], 0) << at;
        // Read-back row r (from the bottom) is file row r; pixels as blue, green, red; padding 0.
        for (int row = 0; row < c.h; row++) {
            const unsigned char* line = bmp + 54 + row * c.stride;
            for (int col = 0; col < c.w; col++) {
                const unsigned char* px = &rgba[(size_t)(4 * (row * c.w + col))];
                ASSERT_EQ(line[3 * col], px[2]) << c.w << " " << row << " " << col;
                ASSERT_EQ(line[3 * col + 1], px[1]);
                ASSERT_EQ(line[3 * col + 2], px[0]);
            }
            for (int pad = 3 * c.w; pad < c.stride; pad++) EXPECT_EQ(line[pad], 0) << c.w << " pad " << pad;
        }
        mem_free(bmp);
    }
}

class DemoTour : public SceneTest {
protected:
    static bool exists(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    // One main-loop frame as far as the tour is concerned: the pump, the demo
    // driver, the movement report, the scene and its layers, the frame counter.
    void tour_frame(float dt) {
        PlatEvent ev;
        while (plat_poll_event(&ev)) input_handle_event(&ev);
        demo_frame(dt);
        mv_report(dt);
        frame(dt);
        demo_count_frame();
    }
};

// The demo's state lives for the whole run: one tour per process.
TEST_F(DemoTour, RunsItsStepsInOrderOnTheRealScenes) {
    demo_mode = 1;
    str_copy(settings.demo_password, "demo2001", sizeof settings.demo_password);
    go_online();
    demo_log_start(std::string(250, 'r').c_str());
    demo_log_vertices(18716);

    const char* shots[14] = {"shot01_title",  "shot02_lobby",   "shot03_bubbles", "shot04_chatbox", "shot05_sent",
                             "shot06_outside", "shot07_snow",   "shot08_apron",   "shot09_ads",     "shot09b_banner",
                             "shot10_dialog", "shot11_form",    "shot12_stamp",   "shot13_loading"};
    const float due[14] = {3.0f, 15.0f, 19.0f, 21.5f, 23.5f, 26.5f, 29.5f, 33.5f, 36.5f, 39.5f, 43.5f, 46.5f, 48.5f, 51.5f};
    float seen[14];
    for (float& s : seen) s = -1.0f;
    std::string wire;
    float last_mv = -1.0f;

    const float dt = 0.0625f;  // exact in binary, so the step times add up exactly
    for (int i = 0; i < 2000 && app_running; i++) {
        tour_frame(dt);
        std::string lines = sent();
        if (lines.find("MV\t") != std::string::npos) last_mv = run_time;
        wire += lines;
        for (int k = 0; k < 14; k++)
            if (seen[k] < 0.0f && exists(os_path(app_data, std::string("VintraCity/") + shots[k] + ".bmp")))
                seen[k] = run_time;
        if (seen[12] >= 0.0f && !signed_in) {
            // As if the server had accepted the test resident.
            signed_in = 1;
            str_copy(passport.nick, L(u8"Тест7").c_str(), sizeof passport.nick);
        }
    }
    ASSERT_EQ(app_running, 0) << "the tour did not finish";
    for (int k = 0; k < 14; k++) EXPECT_FLOAT_EQ(seen[k], due[k]) << shots[k];

    // The movement report runs only until the second step (at 9 s) has run.
    EXPECT_GT(last_mv, 3.0f);
    EXPECT_LE(last_mv, 9.0f);
    // The chat line typed through posted characters and sent by the posted Enter;
    // the arrival card's registration: the nick typed the same way, then the fields set.
    EXPECT_NE(wire.find(u8"SAY\tВсем привет! Я тут впервые, где паспортный контроль?\n"), std::string::npos);
    size_t reg = wire.find(u8"REG\tТест");
    ASSERT_NE(reg, std::string::npos) << wire;
    EXPECT_NE(wire.find(u8"\tdemo2001\t1\t1989\tЕреван\t", reg), std::string::npos) << wire.substr(reg);

    // Snow from the outside step on; wetness and wind as they were.
    EXPECT_EQ(weather.kind, WEATHER_SNOW);
    EXPECT_EQ(weather.rain, 0);
    EXPECT_EQ(weather.snowfall, 800);
    EXPECT_EQ(weather.snow_cover, 450);
    EXPECT_EQ(weather.temperature, -20);
    EXPECT_EQ(weather.wetness, 200);
    EXPECT_EQ(weather.wind, 300);
    EXPECT_EQ(scene, SCENE_DIALUP);

    std::string log = read_file(os_path(app_data, "VintraCity/demo.log"));
    std::string want = std::string(199, 'r') + "\r\nstatic vertices (hall+outside+room): 18716\r\n";
    for (const char* name : {"title", "lobby", "bubbles", "chatbox", "sent", "outside", "snow", "apron", "ads",
                             "banner", "dialog", "form", "stamp", "loading"})
        want += std::string(name) + ": 16 fps\r\n";  // 16 frames a second of frame time
    want += L(u8"Тест7");
    EXPECT_EQ(log, want);
}
