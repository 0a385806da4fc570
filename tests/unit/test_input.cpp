// The window procedure: key lists, held keys, characters, the frame-time clamp.
#include <gtest/gtest.h>

#include "core/display.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/scene.h"
#include "core/settings.h"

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

// Activation re-applies the display only for a full-screen window (here the null
// platform refuses full screen, so the window path is taken and remembered).
TEST_F(InputTest, ActivationReappliesFullScreenOnly) {
    PlatEvent ev = {};
    ev.type = PLAT_ACTIVATE;
    settings.res = 2;
    settings.fullscreen = 0;
    screen_w = 801;
    ev.active = 1;
    feed(ev);
    EXPECT_EQ(screen_w, 801);

    settings.fullscreen = 1;
    scene = SCENE_HOME;
    ev.active = 0;
    feed(ev);
    EXPECT_EQ(pause_open, 1);
    EXPECT_EQ(screen_w, 801);
    ev.active = 1;
    feed(ev);
    EXPECT_EQ(screen_w, 1024);
    EXPECT_EQ(screen_h, 768);
    EXPECT_EQ(settings.fullscreen, 0);
    EXPECT_EQ(pause_open, 1);  // the pause menu stays open for the user's return
    scene = SCENE_TITLE;
}

// Mouse look, both modes, over the null platform's pointer (a 800 x 600 client area).
class MouseLook : public ::testing::Test {
protected:
    void SetUp() override {
        screen_w = 800;
        screen_h = 600;
        settings_open = 0;
        pause_open = 1;
        mouse_look();  // forgets the last position of an earlier test
        pause_open = 0;
        player = PlayerPose{0.0f, 0.0f, 1.0f, 0.0f};
    }
    void TearDown() override { plat_null_pointer(0, 0, 0, 0); }
    static void look_at(int x, int y, int right_held, int foreground) {
        plat_null_pointer(x, y, right_held, foreground);
        mouse_look();
    }
    static int cursor_x() {
        int x, y;
        plat_mouse_position(&x, &y);
        return x;
    }
};

TEST_F(MouseLook, CapturedHoldsTheCursorAtTheCentre) {
    settings.mouselook = 1;
    look_at(500, 100, 0, 1);  // no previous position: only back to the centre
    EXPECT_FLOAT_EQ(player.yaw, 1.0f);
    EXPECT_EQ(cursor_x(), 400);
    look_at(425, 290, 0, 1);
    EXPECT_NEAR(player.yaw, 1.0f + 25 * 0.004f, 1e-5f);
    EXPECT_NEAR(player.pitch, 10 * 0.004f, 1e-5f);  // moving up looks up
    EXPECT_EQ(cursor_x(), 400);

    // In the background the look stops, and coming back is not a turn.
    look_at(700, 300, 0, 0);
    EXPECT_EQ(cursor_x(), 700);
    look_at(700, 300, 0, 1);
    EXPECT_NEAR(player.yaw, 1.1f, 1e-5f);
    // The right button turns it on in the background too, still captured.
    look_at(410, 300, 1, 0);
    EXPECT_NEAR(player.yaw, 1.14f, 1e-5f);
    EXPECT_EQ(cursor_x(), 400);
}

TEST_F(MouseLook, DragTurnsOnlyWhileTheRightButtonIsHeld) {
    settings.mouselook = 0;
    look_at(100, 100, 0, 1);  // the foreground alone does nothing
    look_at(300, 100, 0, 1);
    EXPECT_FLOAT_EQ(player.yaw, 1.0f);
    look_at(300, 100, 1, 1);  // the press: a first position
    look_at(350, 80, 1, 1);
    EXPECT_NEAR(player.yaw, 1.0f + 50 * 0.006f, 1e-5f);
    EXPECT_NEAR(player.pitch, 20 * 0.006f, 1e-5f);
    EXPECT_EQ(cursor_x(), 350);  // the cursor is not moved
    look_at(-50, 80, 1, 0);      // beyond the window's edge the drag goes on
    EXPECT_NEAR(player.yaw, 1.0f - 350 * 0.006f, 1e-5f);
    look_at(500, 80, 0, 1);      // released: the jump is not a turn
    look_at(500, 80, 1, 1);
    EXPECT_NEAR(player.yaw, 1.0f - 350 * 0.006f, 1e-5f);
}

TEST_F(MouseLook, OverlaysStopIt) {
    for (int mode = 0; mode < 2; mode++) {
        settings.mouselook = mode;
        look_at(400, 300, 1, 1);
        pause_open = 1;
        look_at(450, 300, 1, 1);
        pause_open = 0;
        settings_open = 1;
        look_at(500, 300, 1, 1);
        settings_open = 0;
        look_at(500, 300, 1, 1);  // afresh after the overlay
        EXPECT_FLOAT_EQ(player.yaw, 1.0f) << mode;
        EXPECT_EQ(cursor_x(), mode ? 400 : 500) << mode;
    }
}

TEST(Frame, TimeIsClamped) {
    struct Case {
        unsigned now, prev;
        float dt;
    } cases[] = {{1015, 1000, 0.015f}, {3000, 1000, 0.1f}, {1100, 1000, 0.1f}, {1000, 1000, 0.0f},
                 {5, 0xFFFFFFF0u, 0.021f}};  // the millisecond clock wraps
    for (const Case& c : cases) EXPECT_NEAR(frame_clamp_dt(c.now, c.prev), c.dt, 1e-6f) << c.now;
}
