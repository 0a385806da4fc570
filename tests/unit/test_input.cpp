// The window procedure: key lists, held keys, characters, the frame-time clamp.
#include <gtest/gtest.h>

#include "core/display.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/scene.h"

static PlatEvent key(int type, int vk, int repeat = 0, int system = 0) {
    PlatEvent ev = {};
    ev.type = type;
    ev.vk = vk;
    ev.repeat = repeat;
    ev.system = system;
    return ev;
}

static void feed(const PlatEvent& ev) { input_handle_event(&ev); }

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        input = InputFrame{};
        app_running = 1;
        pause_open = 0;
    }
};

TEST_F(InputTest, HeldLetterOnceBackspaceOncePerRepeat) {
    feed(key(PLAT_KEY_DOWN, 'W'));
    for (int i = 0; i < 5; i++) feed(key(PLAT_KEY_DOWN, 'W', 1));
    feed(key(PLAT_KEY_DOWN, VK_BACK));
    for (int i = 0; i < 3; i++) feed(key(PLAT_KEY_DOWN, VK_BACK, 1));
    ASSERT_EQ(input.key_count, 5);
    EXPECT_EQ(input.keys_pressed[0], 'W');
    for (int i = 1; i < 5; i++) EXPECT_EQ(input.keys_pressed[i], VK_BACK);
    EXPECT_EQ(input.key_down['W'], 1);
    feed(key(PLAT_KEY_UP, 'W'));
    EXPECT_EQ(input.key_down['W'], 0);
    EXPECT_TRUE(key_pressed('W'));  // went down this frame even though released since
    input_end_frame();
    EXPECT_FALSE(key_pressed('W'));
    EXPECT_EQ(input.key_down[VK_BACK], 1);  // held flags persist across frames
}

TEST_F(InputTest, CapacitiesDropTheRest) {
    for (int i = 0; i < 40; i++) feed(key(PLAT_KEY_DOWN, 'A' + i % 26));
    EXPECT_EQ(input.key_count, INPUT_MAX_KEYS);
    PlatEvent ch = {};
    ch.type = PLAT_CHAR;
    for (int i = 0; i < 150; i++) {
        ch.ch = 0xE0 + i % 32;
        feed(ch);
    }
    EXPECT_EQ(input.char_count, INPUT_MAX_CHARS);
    EXPECT_EQ(input.chars_typed[0], 0xE0);
    feed(key(PLAT_KEY_DOWN, 300));
    EXPECT_EQ(input.key_count, INPUT_MAX_KEYS);
}

TEST_F(InputTest, AltF4EndsAltAloneDoesNothing) {
    feed(key(PLAT_KEY_DOWN, VK_MENU, 0, 1));
    EXPECT_EQ(app_running, 1);
    feed(key(PLAT_KEY_DOWN, VK_F4));
    EXPECT_EQ(app_running, 1);
    feed(key(PLAT_KEY_DOWN, VK_F4, 0, 1));
    EXPECT_EQ(app_running, 0);
}

TEST_F(InputTest, MouseAndWindowCases) {
    PlatEvent ev = {};
    ev.type = PLAT_MOUSE_DOWN;
    ev.x = -5;
    ev.y = 700;
    feed(ev);
    EXPECT_EQ(input.mouse_click, 1);
    EXPECT_EQ(input.mouse_held, 1);
    EXPECT_EQ(input.mouse_x, -5);
    ev.type = PLAT_MOUSE_UP;
    feed(ev);
    EXPECT_EQ(input.mouse_held, 0);
    EXPECT_EQ(input.mouse_click, 1);  // the click stays until the end of the frame
    input_end_frame();
    EXPECT_EQ(input.mouse_click, 0);

    ev = {};
    ev.type = PLAT_SIZE;
    ev.w = 0;
    ev.h = 300;
    int w = screen_w;
    feed(ev);
    EXPECT_EQ(screen_w, w);

    // Losing activation while walking opens the pause menu and releases every held key.
    scene = SCENE_HALL;
    input.key_down['W'] = 1;
    ev = {};
    ev.type = PLAT_ACTIVATE;
    ev.active = 0;
    feed(ev);
    EXPECT_EQ(pause_open, 1);
    EXPECT_EQ(input.key_down['W'], 0);
    pause_open = 0;
    scene = SCENE_TITLE;
    feed(ev);
    EXPECT_EQ(pause_open, 0);

    ev = {};
    ev.type = PLAT_CLOSE;
    feed(ev);
    EXPECT_EQ(app_running, 0);
}

TEST(Frame, TimeIsClamped) {
    struct Case {
        unsigned now, prev;
        float dt;
    } cases[] = {{1015, 1000, 0.015f}, {3000, 1000, 0.1f}, {1100, 1000, 0.1f}, {1000, 1000, 0.0f},
                 {5, 0xFFFFFFF0u, 0.021f}};  // the millisecond clock wraps
    for (const Case& c : cases) EXPECT_NEAR(frame_clamp_dt(c.now, c.prev), c.dt, 1e-6f) << c.now;
}
