// The Win32 backend's window: the window procedure's cases through the pure
// translation, then a real window under Wine (hidden until placed, exact client
// areas, full screen and back, posted input, close and Alt+F4 left to the
// core, the cursor, the GL context), and the wave output's byte queue where
// Wine has a sound device (an ALSA null device will do: pcm.!default { type null }).
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "gfx/txt.h"
#include "platform/plat_win32.h"
#include "platform/platform.h"

namespace {

PlatEvent key(int type, int vk, int repeat, int system) {
    PlatEvent ev = {};
    ev.type = type;
    ev.vk = vk;
    ev.repeat = repeat;
    ev.system = system;
    return ev;
}

PlatEvent chr(int ch) {
    PlatEvent ev = {};
    ev.type = PLAT_CHAR;
    ev.ch = ch;
    return ev;
}

PlatEvent at(int type, int x, int y) {
    PlatEvent ev = {};
    ev.type = type;
    ev.x = x;
    ev.y = y;
    return ev;
}

PlatEvent sized(int w, int h) {
    PlatEvent ev = {};
    ev.type = PLAT_SIZE;
    ev.w = w;
    ev.h = h;
    return ev;
}

PlatEvent active(int a) {
    PlatEvent ev = {};
    ev.type = PLAT_ACTIVATE;
    ev.active = a;
    return ev;
}

PlatEvent only(int type) {
    PlatEvent ev = {};
    ev.type = type;
    return ev;
}

bool same(const PlatEvent& a, const PlatEvent& b) {
    return a.type == b.type && a.vk == b.vk && a.repeat == b.repeat && a.system == b.system && a.ch == b.ch &&
           a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.active == b.active;
}

::testing::AssertionResult events_equal(const std::vector<PlatEvent>& got, const std::vector<PlatEvent>& want) {
    bool ok = got.size() == want.size();
    for (size_t i = 0; ok && i < got.size(); i++) ok = same(got[i], want[i]);
    if (ok) return ::testing::AssertionSuccess();
    ::testing::AssertionResult r = ::testing::AssertionFailure();
    r << "got";
    for (const PlatEvent& e : got) r << " {type " << e.type << " vk " << e.vk << " rep " << e.repeat << " ch " << e.ch << "}";
    return r;
}

// Key data: repeat count 1, the scan code in bits 16..23, Alt in bit 29, the
// previous state in bit 30, the transition in bit 31.
const LPARAM FIRST_PRESS = 0x00110001, AUTO_REPEAT = 0x40110001, RELEASE = 0xC0110001;
const LPARAM ALT_F4 = 0x203E0001, ALT_ALONE = 0x20380001;

LPARAM point(int x, int y) { return MAKELPARAM((WORD)(short)x, (WORD)(short)y); }

TEST(Win32Translate, MessagesBecomeTheWindowProcedureCases) {
    struct Case {
        const char* what;
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        int taken;
        PlatEvent want;
    } cases[] = {
        {"first press", WM_KEYDOWN, 'W', FIRST_PRESS, 1, key(PLAT_KEY_DOWN, 'W', 0, 0)},
        {"auto-repeat", WM_KEYDOWN, 'W', AUTO_REPEAT, 1, key(PLAT_KEY_DOWN, 'W', 1, 0)},
        {"Backspace repeat", WM_KEYDOWN, VK_BACK, AUTO_REPEAT, 1, key(PLAT_KEY_DOWN, VK_BACK, 1, 0)},
        {"Alt+F4", WM_SYSKEYDOWN, VK_F4, ALT_F4, 1, key(PLAT_KEY_DOWN, VK_F4, 0, 1)},
        {"Alt alone", WM_SYSKEYDOWN, VK_MENU, ALT_ALONE, 1, key(PLAT_KEY_DOWN, VK_MENU, 0, 1)},
        {"F4 without Alt", WM_KEYDOWN, VK_F4, FIRST_PRESS, 1, key(PLAT_KEY_DOWN, VK_F4, 0, 0)},
        {"key up", WM_KEYUP, 'W', RELEASE, 1, key(PLAT_KEY_UP, 'W', 0, 0)},
        {"system key up", WM_SYSKEYUP, VK_MENU, RELEASE, 1, key(PLAT_KEY_UP, VK_MENU, 0, 0)},
        {"code above 255", WM_KEYDOWN, 0x1FF, FIRST_PRESS, 0, only(PLAT_NONE)},
        {"Latin", WM_CHAR, 'a', 1, 1, chr('a')},
        {"control", WM_CHAR, 8, 1, 1, chr(8)},
        {"Cyrillic", WM_CHAR, 0x0436, 1, 1, chr(0xE6)},      // ж
        {"Yo", WM_CHAR, 0x0401, 1, 1, chr(0xA8)},            // Ё
        {"numero", WM_CHAR, 0x2116, 1, 1, chr(0xB9)},        // №
        {"euro", WM_CHAR, 0x20AC, 1, 1, chr(0x88)},
        {"not in the page", WM_CHAR, 0x00E6, 1, 1, chr('?')},  // æ, whose low byte would be ж
        {"high surrogate", WM_CHAR, 0xD83D, 1, 1, chr('?')},
        {"low surrogate", WM_CHAR, 0xDE00, 1, 0, only(PLAT_NONE)},
        {"system character", WM_SYSCHAR, 'x', 1, 0, only(PLAT_NONE)},
        {"left down", WM_LBUTTONDOWN, MK_LBUTTON, point(17, 300), 1, at(PLAT_MOUSE_DOWN, 17, 300)},
        {"left up, captured off the left", WM_LBUTTONUP, 0, point(-5, 40), 1, at(PLAT_MOUSE_UP, -5, 40)},
        {"move, captured above", WM_MOUSEMOVE, MK_LBUTTON, point(640, -2), 1, at(PLAT_MOUSE_MOVE, 640, -2)},
        {"right button", WM_RBUTTONDOWN, MK_RBUTTON, point(1, 1), 0, only(PLAT_NONE)},
        {"wheel", WM_MOUSEWHEEL, (WPARAM)(120 << 16), point(1, 1), 0, only(PLAT_NONE)},
        {"size", WM_SIZE, SIZE_RESTORED, MAKELPARAM(1024, 768), 1, sized(1024, 768)},
        {"minimised", WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0), 0, only(PLAT_NONE)},
        {"zero height", WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 0), 0, only(PLAT_NONE)},
        {"activation gained", WM_ACTIVATEAPP, TRUE, 0, 1, active(1)},
        {"activation lost", WM_ACTIVATEAPP, FALSE, 0, 1, active(0)},
        {"close", WM_CLOSE, 0, 0, 1, only(PLAT_CLOSE)},
        {"quit", WM_QUIT, 0, 0, 1, only(PLAT_QUIT)},
    };
    for (const Case& c : cases) {
        PlatEvent ev;
        ev.type = -1;
        EXPECT_EQ(plat_win32_translate(c.msg, c.wp, c.lp, &ev), c.taken) << c.what;
        if (c.taken) {
            EXPECT_TRUE(events_equal({ev}, {c.want})) << c.what;
        }
    }
}

// ---- the real window ---------------------------------------------------------------

std::vector<PlatEvent> drain() {
    std::vector<PlatEvent> out;
    PlatEvent ev;
    while (plat_poll_event(&ev)) out.push_back(ev);
    return out;
}

// Only the kinds a test is about: showing a window under Wine also brings
// activation, moves and sizes of its own.
std::vector<PlatEvent> drain_kinds(std::initializer_list<int> kinds) {
    std::vector<PlatEvent> out;
    for (const PlatEvent& e : drain())
        for (int k : kinds)
            if (e.type == k) out.push_back(e);
    return out;
}

SIZE client_size(HWND hwnd) {
    RECT r = {};
    GetClientRect(hwnd, &r);
    return {r.right - r.left, r.bottom - r.top};
}

class Win32Window : public ::testing::Test {
protected:
    HWND hwnd = nullptr;

    void SetUp() override {
        ASSERT_EQ(plat_window_create(txt_local(u8"Город Vintra"), 800, 600), 1);
        hwnd = FindWindowW(L"VintraCityWnd", nullptr);
        ASSERT_NE(hwnd, nullptr) << "no window of the class VintraCityWnd";
        drain();
    }
    void TearDown() override { plat_window_destroy(); }
};

TEST_F(Win32Window, HiddenUntilPlacedThenCentredWithTheExactClientArea) {
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_STREQ(title, L"Город Vintra");  // CP1251 in, read right on any code page
    EXPECT_FALSE(IsWindowVisible(hwnd));
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0) << "resizable or maximisable";

    // Each one a change of size, so each must come through as the core's resize.
    const SIZE sizes[] = {{640, 480}, {1024, 768}, {800, 600}};
    for (const SIZE& s : sizes) {
        plat_display_windowed(s.cx, s.cy);
        EXPECT_TRUE(IsWindowVisible(hwnd)) << s.cx;
        SIZE got = client_size(hwnd);
        EXPECT_EQ(got.cx, s.cx);
        EXPECT_EQ(got.cy, s.cy);
        RECT outer = {};
        GetWindowRect(hwnd, &outer);
        int left = (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2;
        int top = (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2;
        EXPECT_EQ(outer.left, left < 0 ? 0 : left) << s.cx;
        EXPECT_EQ(outer.top, top < 0 ? 0 : top) << s.cx;
        EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << s.cx;
        std::vector<PlatEvent> ev = drain_kinds({PLAT_SIZE});
        ASSERT_FALSE(ev.empty()) << s.cx;
        EXPECT_TRUE(events_equal({ev.back()}, {sized(s.cx, s.cy)})) << s.cx;
    }
}

TEST_F(Win32Window, FullScreenIsATopMostPopUpAndWindowedUndoesIt) {
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(plat_display_fullscreen(123, 45), 0) << "a mode no screen has";
    EXPECT_FALSE(IsWindowVisible(hwnd)) << "a refused mode leaves the window to the windowed path";

    ASSERT_EQ(plat_display_fullscreen(sw, sh), 1) << "the desktop's own size is always a mode";
    LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_TRUE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT r = {};
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, sw);
    EXPECT_EQ(r.bottom, sh);

    plat_display_windowed(800, 600);
    style = GetWindowLongW(hwnd, GWL_STYLE);
    EXPECT_FALSE(style & WS_POPUP);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    SIZE got = client_size(hwnd);
    EXPECT_EQ(got.cx, 800);
    EXPECT_EQ(got.cy, 600);
}

// Leaving full screen minimises; coming back places the window again, which must
// bring it out of the taskbar.
TEST_F(Win32Window, PlacingAMinimisedWindowRestoresIt) {
    plat_display_windowed(800, 600);
    EXPECT_EQ(plat_window_minimized(), 0);
    plat_window_minimize();
    EXPECT_EQ(plat_window_minimized(), 1);
    drain();
    plat_display_windowed(800, 600);
    EXPECT_EQ(plat_window_minimized(), 0);
    SIZE got = client_size(hwnd);
    EXPECT_EQ(got.cx, 800);
    EXPECT_EQ(got.cy, 600);
}

// The demo's typing: CP1251 bytes round the Unicode window and back, in order,
// and a posted Enter key makes no character of its own besides the posted one.
TEST_F(Win32Window, PostedCharactersAndKeysComeBackInOrder) {
    plat_display_windowed(800, 600);
    drain();
    const char* text = txt_local(u8"Тест№");
    std::vector<PlatEvent> want;
    for (const char* p = text; *p; p++) {
        plat_post_char((unsigned char)*p);
        want.push_back(chr((unsigned char)*p));
    }
    plat_post_key_down(VK_RETURN);
    plat_post_char(13);
    want.push_back(key(PLAT_KEY_DOWN, VK_RETURN, 0, 0));
    want.push_back(chr(13));
    EXPECT_TRUE(events_equal(drain_kinds({PLAT_KEY_DOWN, PLAT_KEY_UP, PLAT_CHAR}), want));
}

// Default processing would turn both into a destroyed window behind the core's back.
TEST_F(Win32Window, CloseAndAltF4AreLeftToTheCore) {
    plat_display_windowed(800, 600);
    drain();
    struct Case {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        PlatEvent want;
    } cases[] = {
        {WM_SYSKEYDOWN, VK_F4, ALT_F4, key(PLAT_KEY_DOWN, VK_F4, 0, 1)},
        {WM_SYSKEYUP, VK_F4, ALT_F4 | RELEASE, key(PLAT_KEY_UP, VK_F4, 0, 0)},
        {WM_CLOSE, 0, 0, only(PLAT_CLOSE)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendMessageW(hwnd, c.msg, c.wp, c.lp), 0) << c.msg;
        EXPECT_TRUE(events_equal(drain_kinds({PLAT_KEY_DOWN, PLAT_KEY_UP, PLAT_CLOSE, PLAT_QUIT}), {c.want})) << c.msg;
        EXPECT_TRUE(IsWindow(hwnd)) << c.msg;
    }
}

// The destroy's own messages and anything unread stay behind: a window made
// afterwards must not start with a quit.
TEST_F(Win32Window, DestroyLeavesNothingToPoll) {
    plat_display_windowed(800, 600);
    plat_post_char('x');
    plat_window_destroy();
    EXPECT_EQ(FindWindowW(L"VintraCityWnd", nullptr), nullptr);
    PlatEvent ev;
    EXPECT_EQ(plat_poll_event(&ev), 0) << "event " << ev.type;
}

TEST_F(Win32Window, MousePositionIsClientRelativeNowAndBeyondTheEdge) {
    plat_display_windowed(800, 600);
    drain();
    plat_mouse_warp(123, 77);
    int x = 0, y = 0;
    plat_mouse_position(&x, &y);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 77);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    ASSERT_GT(origin.x, 20) << "the centred window leaves room to its left";
    SetCursorPos(origin.x - 20, origin.y + 30);
    plat_mouse_position(&x, &y);
    EXPECT_EQ(x, -20);
    EXPECT_EQ(y, 30);
}

// The core asks for a state; the system keeps a count. Hiding twice and
// showing once must leave the cursor shown.
TEST_F(Win32Window, CursorShowIsAStateNotACount) {
    plat_cursor_show(0);
    plat_cursor_show(0);
    plat_cursor_show(1);
    int count = ShowCursor(FALSE) + 1;
    ShowCursor(TRUE);
    EXPECT_GE(count, 0) << "hidden";
    plat_cursor_show(1);
    plat_cursor_show(0);
    count = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);
    EXPECT_LT(count, 0) << "shown";
    plat_cursor_show(1);
}

TEST_F(Win32Window, GlContextIsDoubleBufferedWithDepthAndGoesFirst) {
    plat_display_windowed(800, 600);
    ASSERT_EQ(plat_gl_create(), 1);
    ASSERT_NE(glGetString(GL_VERSION), nullptr);
    HDC dc = wglGetCurrentDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(WindowFromDC(dc), hwnd);
    PIXELFORMATDESCRIPTOR pfd = {};
    ASSERT_NE(DescribePixelFormat(dc, GetPixelFormat(dc), sizeof pfd, &pfd), 0);
    DWORD need = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    EXPECT_EQ(pfd.dwFlags & need, need);
    EXPECT_EQ(pfd.iPixelType, PFD_TYPE_RGBA);
    EXPECT_GE(pfd.cDepthBits, 16);
    glClearColor(0.0f, 0.5f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    plat_swap();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    plat_window_destroy();
    EXPECT_EQ(wglGetCurrentContext(), nullptr) << "the context outlived its window";
}

// ---- the wave output ------------------------------------------------------------------

// The mixer's contract: bytes still held by the device, a whole buffer while it
// plays; a fifth buffer's worth finds no room; pause holds the queue.
TEST(Win32Wave, FourBuffersQueuedAsBytesAndPauseHoldsThem) {
    static int16_t samples[5 * 1024];
    if (!plat_audio_open(22050)) {
        plat_audio_queue(samples, 1024);
        EXPECT_EQ(plat_audio_queued_bytes(), 0);
        plat_audio_close();
        GTEST_SKIP() << "no wave device: the run stays silent";
    }
    plat_audio_pause(1);  // before the first write, so nothing plays yet
    plat_audio_queue(samples, 5 * 1024);
    EXPECT_EQ(plat_audio_queued_bytes(), 4 * 2048);
    Sleep(100);
    EXPECT_EQ(plat_audio_queued_bytes(), 4 * 2048) << "played while paused";
    plat_audio_pause(0);
    DWORD start = GetTickCount();
    while (plat_audio_queued_bytes() > 0 && GetTickCount() - start < 3000) Sleep(10);
    EXPECT_EQ(plat_audio_queued_bytes(), 0) << "the device never reported its buffers done";

    plat_audio_pause(1);
    plat_audio_queue(samples, 1024);
    plat_audio_queue(samples, 100);
    EXPECT_EQ(plat_audio_queued_bytes(), 2048 + 200);
    plat_audio_close();
    EXPECT_EQ(plat_audio_queued_bytes(), 0);
}

}  // namespace
