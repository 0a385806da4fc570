// The SDL backend's translation: SDL keys and UTF-8 text into virtual keys and CP1251 bytes.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/txt.h"
#include "platform/plat_keys.h"
#include "platform/platform.h"

// Each test puts input in at one end, as pushed SDL events or posted characters, and takes
// PlatEvents out at the other. This helper polls until the queue reports empty and keeps the
// arrival order, so tests can check both the count and the position of what came back. One window
// and one event queue serve the whole suite, so every test starts by throwing away what is still
// queued.
static std::vector<PlatEvent> drain() {
    std::vector<PlatEvent> out;
    PlatEvent ev;
    while (plat_poll_event(&ev)) out.push_back(ev);
    return out;
}

// Only the scancode identifies the key; keysym.sym stays zero, so the expected results must come
// from the scancode. SDL_PushEvent copies the event, so a local is enough.
static void push_key(SDL_Scancode sc, int down, int repeat, Uint16 mod = KMOD_NONE) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    e.key.repeat = (Uint8)repeat;
    SDL_PushEvent(&e);
}

// The event starts zeroed and the copy stops one byte short, so the text stays terminated;
// anything longer is cut.
static void push_text(const char* utf8) {
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
}

class SdlPlatform : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(plat_window_create("platform test", 800, 600), 1); }
    static void TearDownTestSuite() { plat_window_destroy(); }
    // Leftovers, such as events from opening the window, would upset the exact counts below.
    void SetUp() override { drain(); }
};

TEST_F(SdlPlatform, KeysBecomeWindowsVirtualKeys) {
    struct Case {
        SDL_Scancode sc;
        // Letters and digits equal their ASCII codes; keypad digits are 96 plus the digit, so 9
        // gives 105.
        int vk;
    } cases[] = {{SDL_SCANCODE_A, 'A'}, {SDL_SCANCODE_Z, 'Z'}, {SDL_SCANCODE_0, '0'}, {SDL_SCANCODE_9, '9'},
                 {SDL_SCANCODE_KP_1, 97}, {SDL_SCANCODE_KP_9, 105}, {SDL_SCANCODE_F3, 114},
                 {SDL_SCANCODE_F4, 115}, {SDL_SCANCODE_LSHIFT, 16}, {SDL_SCANCODE_UP, 38},
                 {SDL_SCANCODE_PAGEDOWN, 34}, {SDL_SCANCODE_SPACE, 32}};
    for (const Case& c : cases) EXPECT_EQ(plat_vk_from_scancode(c.sc), c.vk) << c.sc;
}

TEST_F(SdlPlatform, ControlKeysAlsoTypeTheirCharacter) {
    push_key(SDL_SCANCODE_BACKSPACE, 1, 0);
    push_key(SDL_SCANCODE_BACKSPACE, 1, 1);
    push_key(SDL_SCANCODE_RETURN, 1, 0);
    push_key(SDL_SCANCODE_W, 1, 0);
    std::vector<PlatEvent> ev = drain();
    // Two events each for Backspace, its repeat and Return, plus one for W: 2 + 2 + 2 + 1 = 7.
    ASSERT_EQ(ev.size(), 7u);
    EXPECT_EQ(ev[0].type, PLAT_KEY_DOWN);
    EXPECT_EQ(ev[0].vk, VK_BACK);
    EXPECT_EQ(ev[1].type, PLAT_CHAR);
    EXPECT_EQ(ev[1].ch, 8);
    EXPECT_EQ(ev[2].repeat, 1);
    EXPECT_EQ(ev[3].ch, 8);
    EXPECT_EQ(ev[5].ch, 13);
    EXPECT_EQ(ev[6].vk, 'W');  // a letter key types nothing by itself: text input does

    // With Alt held (Alt+Tab, Alt+Enter) the key is a system key and types nothing.
    push_key(SDL_SCANCODE_TAB, 1, 0, KMOD_LALT);
    push_key(SDL_SCANCODE_RETURN, 1, 0, KMOD_RALT);
    ev = drain();
    ASSERT_EQ(ev.size(), 2u);
    for (const PlatEvent& e : ev) {
        EXPECT_EQ(e.type, PLAT_KEY_DOWN);
        EXPECT_EQ(e.system, 1);
    }
}

// Mouse look reads the cursor from the system: right after a warp, and beyond the
// window's edge while a drag goes on.
TEST_F(SdlPlatform, CursorPositionIsCurrentAndUnclamped) {
    plat_display_windowed(800, 600);
    drain();
    plat_mouse_warp(123, 77);
    int x = 0, y = 0;
    plat_mouse_position(&x, &y);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 77);
    SDL_Window* window = SDL_GetWindowFromID(1);  // the suite's only window
    ASSERT_NE(window, nullptr);
    int wx, wy;
    SDL_GetWindowPosition(window, &wx, &wy);
    ASSERT_GT(wx, 0) << "the centred 800 x 600 window leaves room to its left";
    // Desktop coordinates: 20 pixels left of the client area must read back as -20, not 0.
    SDL_WarpMouseGlobal(wx - 20, wy + 30);
    drain();
    plat_mouse_position(&x, &y);
    EXPECT_EQ(x, -20);
    EXPECT_EQ(y, 30);
}

TEST_F(SdlPlatform, TextArrivesAsCp1251Bytes) {
    push_text(u8"жЁ№a€");
    push_text(u8"😀");  // outside the code page
    std::vector<PlatEvent> ev = drain();
    std::vector<int> chars;
    for (const PlatEvent& e : ev)
        if (e.type == PLAT_CHAR) chars.push_back(e.ch);
    // Five characters from the first text, then one '?' for the whole four-byte emoji.
    std::vector<int> want = {0xE6, 0xA8, 0xB9, 'a', 0x88, '?'};
    EXPECT_EQ(chars, want);
}

TEST_F(SdlPlatform, PostedCharactersComeBackInOrder) {
    const char* text = txt_local(u8"Тест");
    // Where char is signed, a Cyrillic byte such as 0xD2 would otherwise be passed as -46.
    for (const char* p = text; *p; p++) plat_post_char((unsigned char)*p);
    plat_post_key_down(VK_RETURN);
    std::vector<PlatEvent> ev = drain();
    ASSERT_EQ(ev.size(), 5u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(ev[i].type, PLAT_CHAR);
        EXPECT_EQ(ev[i].ch, (unsigned char)text[i]);
    }
    EXPECT_EQ(ev[4].type, PLAT_KEY_DOWN);
    EXPECT_EQ(ev[4].vk, VK_RETURN);
}
