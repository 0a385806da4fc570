// The Win32 backend: the window class and its procedure, the WGL context, the
// display modes, the message pump feeding the platform's event queue, the
// cursor and the error box. The window is a Unicode one: its characters arrive
// as UTF-16 whatever the system's code page and are turned into the CP1251
// bytes the client speaks, so Cyrillic typing works on a Western Windows too.
// Sections: the window procedure's cases; window and display; events; cursor.
#include "platform/plat_win32.h"

#include "gfx/txt.h"

static const wchar_t WINDOW_CLASS[] = L"VintraCityWnd";
// Caption, system menu, minimise box: not resizable, no maximise.
static const DWORD WINDOWED_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The one window and its context, from plat_window_create to plat_window_destroy;
// the class stays registered for the whole run.
static struct {
    HWND hwnd;
    HDC dc;  // the window's own (CS_OWNDC): kept, never released
    HGLRC gl;
    HCURSOR arrow;
    int class_registered;
    int mode_changed;  // 1 while a full-screen display mode of ours is in force
    int cursor_hidden;
    int posted_keys;  // our own key downs still waiting in the message queue
} win;

// ---- the window procedure's cases ----------------------------------------------

// The low half of a surrogate pair adds nothing: its high half already gave the '?'.
static int cp1251_from_utf16(unsigned unit) {
    if (unit >= 0xDC00 && unit <= 0xDFFF) return -1;
    int c = txt_unicode_to_cp1251(unit);
    return c < 0 ? '?' : c;
}

int plat_win32_translate(UINT msg, WPARAM wp, LPARAM lp, PlatEvent* ev) {
    *ev = PlatEvent{};
    DWORD key_data = (DWORD)lp;
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (wp > 255) return 0;
        ev->type = PLAT_KEY_DOWN;
        ev->vk = (int)wp;
        ev->repeat = (key_data >> 30) & 1;  // the key was already down
        ev->system = msg == WM_SYSKEYDOWN;
        return 1;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (wp > 255) return 0;
        ev->type = PLAT_KEY_UP;
        ev->vk = (int)wp;
        return 1;
    case WM_CHAR: {
        int c = cp1251_from_utf16((unsigned)(wp & 0xFFFF));
        if (c < 0) return 0;
        ev->type = PLAT_CHAR;
        ev->ch = c;
        return 1;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
        ev->type = msg == WM_LBUTTONDOWN ? PLAT_MOUSE_DOWN : msg == WM_LBUTTONUP ? PLAT_MOUSE_UP : PLAT_MOUSE_MOVE;
        // Signed words: with the mouse captured a drag goes on left of and above the window.
        ev->x = (short)LOWORD(lp);
        ev->y = (short)HIWORD(lp);
        return 1;
    case WM_SIZE:
        ev->w = LOWORD(lp);
        ev->h = HIWORD(lp);
        if (ev->w == 0 || ev->h == 0) return 0;  // minimised: the drawing size stays
        ev->type = PLAT_SIZE;
        return 1;
    case WM_ACTIVATEAPP:
        ev->type = PLAT_ACTIVATE;
        ev->active = wp ? 1 : 0;
        return 1;
    case WM_CLOSE: ev->type = PLAT_CLOSE; return 1;
    // Only plat_window_destroy destroys the window, and it discards what follows;
    // a window gone any other way leaves the loop nothing to draw into.
    case WM_DESTROY:
    case WM_QUIT: ev->type = PLAT_QUIT; return 1;
    default: return 0;
    }
}

// What the procedure produced, waiting for plat_poll_event. Sent messages (a
// resize inside SetWindowPos, an activation inside ShowWindow) arrive here
// outside the pump too, so the core never runs inside the window procedure.
// The 65th waiting event is dropped.
enum { EVENT_QUEUE = 64 };
static struct {
    PlatEvent queue[EVENT_QUEUE];
    int head, count;
} events;

static void events_push(const PlatEvent& ev) {
    if (events.count == EVENT_QUEUE) return;
    events.queue[(events.head + events.count) % EVENT_QUEUE] = ev;
    events.count++;
}

static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    PlatEvent ev;
    if (plat_win32_translate(msg, wp, lp, &ev)) events_push(ev);
    switch (msg) {
    // Keys never reach default processing: Alt and F10 would open the system
    // menu, Alt+F4 would close the window behind the core's back.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR: return 0;
    case WM_LBUTTONDOWN: SetCapture(hwnd); return 0;
    case WM_LBUTTONUP: ReleaseCapture(); return 0;
    case WM_MOUSEMOVE:
    case WM_SIZE:
    case WM_ACTIVATEAPP: return 0;
    case WM_SETCURSOR:
        if (LOWORD(lp) != HTCLIENT) break;  // the frame keeps the system's own cursors
        SetCursor(win.arrow);
        return TRUE;
    case WM_CLOSE: return 0;  // the core ends the loop; shutdown destroys the window
    default: break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---- window and display ------------------------------------------------------------

// CP1251 text into UTF-16, truncated to size - 1 units.
static void cp1251_to_wide(const char* in, wchar_t* out, int size) {
    int n = 0;
    for (const unsigned char* s = (const unsigned char*)in; *s && n < size - 1; s++)
        out[n++] = (wchar_t)txt_cp1251_to_unicode(*s);
    out[n] = 0;
}

static void outer_size(DWORD style, int w, int h, int* ow, int* oh) {
    RECT r = {0, 0, w, h};
    AdjustWindowRect(&r, style, FALSE);
    *ow = r.right - r.left;
    *oh = r.bottom - r.top;
}

static int register_class(HINSTANCE inst) {
    if (win.class_registered) return 1;
    WNDCLASSW wc = {};
    wc.style = CS_OWNDC;  // the GL context keeps one device context for the window's life
    wc.lpfnWndProc = window_proc;
    wc.hInstance = inst;
    wc.hIcon = LoadIconA(inst, MAKEINTRESOURCEA(1));
    if (!wc.hIcon) wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = WINDOW_CLASS;
    // No background brush: GL paints every pixel, an erase would only flicker.
    if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return 0;
    win.class_registered = 1;
    return 1;
}

int plat_window_create(const char* title, int w, int h) {
    if (win.hwnd) return 1;
    HINSTANCE inst = GetModuleHandleW(nullptr);
    if (!register_class(inst)) return 0;
    win.arrow = LoadCursorA(nullptr, IDC_ARROW);
    wchar_t wtitle[128];
    cp1251_to_wide(title, wtitle, 128);
    int ow, oh;
    outer_size(WINDOWED_STYLE, w, h, &ow, &oh);
    // Hidden: display_apply shows it once its mode and place are known.
    win.hwnd = CreateWindowExW(0, WINDOW_CLASS, wtitle, WINDOWED_STYLE, CW_USEDEFAULT, CW_USEDEFAULT, ow, oh,
                               nullptr, nullptr, inst, nullptr);
    if (!win.hwnd) return 0;
    win.dc = GetDC(win.hwnd);
    return 1;
}

int plat_gl_create(void) {
    if (!win.dc) return 0;
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = (BYTE)GetDeviceCaps(win.dc, BITSPIXEL);
    pfd.cDepthBits = 16;
    pfd.iLayerType = PFD_MAIN_PLANE;
    // A window takes one pixel format for its life; a second try keeps the first.
    if (!GetPixelFormat(win.dc)) {
        int format = ChoosePixelFormat(win.dc, &pfd);
        if (!format || !SetPixelFormat(win.dc, format, &pfd)) return 0;
    }
    win.gl = wglCreateContext(win.dc);
    if (!win.gl) return 0;
    if (!wglMakeCurrent(win.dc, win.gl)) {
        wglDeleteContext(win.gl);
        win.gl = nullptr;
        return 0;
    }
    // The main loop paces itself; a driver's default vertical sync would pace it twice.
    typedef BOOL(WINAPI * SwapInterval)(int);
    PROC proc = wglGetProcAddress("wglSwapIntervalEXT");
    SwapInterval swap_interval = reinterpret_cast<SwapInterval>(reinterpret_cast<void (*)(void)>(proc));
    if (swap_interval) swap_interval(0);
    return 1;
}

void plat_window_destroy(void) {
    if (win.gl) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(win.gl);
        win.gl = nullptr;
    }
    if (win.hwnd) DestroyWindow(win.hwnd);  // the class's own DC goes with it
    if (win.mode_changed) ChangeDisplaySettingsA(nullptr, 0);
    win.hwnd = nullptr;
    win.dc = nullptr;
    win.mode_changed = 0;
    win.posted_keys = 0;
    events.head = events.count = 0;  // the destroy's own messages, and anything unread
}

// Display steps after the mode change: style, outer size for a w x h client
// area, place, z-order. Shown and with its frame redrawn in the new style.
static void place_window(DWORD style, HWND z_order, int w, int h, int centred) {
    if (IsIconic(win.hwnd)) ShowWindow(win.hwnd, SW_RESTORE);  // a placed icon would stay an icon
    // The visible bit stays as it is: set directly it would make SWP_SHOWWINDOW a no-op.
    LONG_PTR visible = GetWindowLongPtrW(win.hwnd, GWL_STYLE) & WS_VISIBLE;
    SetWindowLongPtrW(win.hwnd, GWL_STYLE, (LONG_PTR)style | visible);
    int ow, oh;
    outer_size(style, w, h, &ow, &oh);
    int x = 0, y = 0;
    if (centred) {
        x = (GetSystemMetrics(SM_CXSCREEN) - ow) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - oh) / 2;
        if (x < 0) x = 0;
        if (y < 0) y = 0;
    }
    UINT flags = SWP_SHOWWINDOW | SWP_FRAMECHANGED;
    // Leaving full screen on deactivation must not take the activation back.
    if (visible && GetForegroundWindow() != win.hwnd) flags |= SWP_NOACTIVATE;
    SetWindowPos(win.hwnd, z_order, x, y, ow, oh, flags);
}

int plat_display_fullscreen(int w, int h) {
    if (!win.hwnd) return 0;
    // Only the size is asked for: colour depth and refresh rate stay as they are.
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = (DWORD)w;
    mode.dmPelsHeight = (DWORD)h;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) return 0;
    win.mode_changed = 1;
    place_window(WS_POPUP, HWND_TOPMOST, w, h, 0);
    return 1;
}

void plat_display_windowed(int w, int h) {
    if (!win.hwnd) return;
    // Only a mode of ours is undone: resetting an unchanged desktop can blank the screen.
    if (win.mode_changed) ChangeDisplaySettingsA(nullptr, 0);
    win.mode_changed = 0;
    place_window(WINDOWED_STYLE, HWND_NOTOPMOST, w, h, 1);
}

void plat_window_minimize(void) {
    if (win.hwnd) ShowWindow(win.hwnd, SW_MINIMIZE);
}

int plat_window_minimized(void) { return win.hwnd && IsIconic(win.hwnd) ? 1 : 0; }

void plat_swap(void) {
    if (win.dc) SwapBuffers(win.dc);
}

// Wide, so the Russian text reads right whatever the system's code page.
void plat_message_box(const char* caption, const char* text) {
    wchar_t c[256], t[1024];
    cp1251_to_wide(caption, c, 256);
    cp1251_to_wide(text, t, 1024);
    // A hidden owner would keep the box off the taskbar, where a user looks for it.
    HWND owner = win.hwnd && IsWindowVisible(win.hwnd) ? win.hwnd : nullptr;
    MessageBoxW(owner, t, c, MB_OK | MB_ICONERROR);
}

// ---- events ----------------------------------------------------------------------

// Our own posted key downs skip TranslateMessage: it would make a second Enter
// character besides the one the demo posts itself. They carry key data 1 (no
// scan code), which the keyboard does not send, and are counted, so a stray
// message of that form is translated once they are all taken.
static int own_posted_key(const MSG& m) {
    if (m.message != WM_KEYDOWN || m.hwnd != win.hwnd || m.lParam != 1 || win.posted_keys == 0) return 0;
    win.posted_keys--;
    return 1;
}

int plat_poll_event(PlatEvent* ev) {
    MSG m;
    while (events.count == 0) {
        if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) return 0;
        if (m.message == WM_QUIT) {
            // A thread message: no window procedure sees it.
            PlatEvent quit;
            plat_win32_translate(m.message, m.wParam, m.lParam, &quit);
            events_push(quit);
            continue;
        }
        if (!own_posted_key(m)) TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    *ev = events.queue[events.head];
    events.head = (events.head + 1) % EVENT_QUEUE;
    events.count--;
    return 1;
}

// Posted, not sent: they arrive in order with the real input at the next pump.
void plat_post_char(int ch) {
    if (win.hwnd) PostMessageW(win.hwnd, WM_CHAR, txt_cp1251_to_unicode((unsigned char)ch), 1);
}

void plat_post_key_down(int vk) {
    if (win.hwnd && PostMessageW(win.hwnd, WM_KEYDOWN, (WPARAM)(vk & 0xFF), 1)) win.posted_keys++;
}

// ---- cursor --------------------------------------------------------------------------

// ShowCursor keeps a count; the core asks for a state, so the count is walked
// across zero once per change and left alone otherwise.
void plat_cursor_show(int shown) {
    if (shown && win.cursor_hidden) {
        while (ShowCursor(TRUE) < 0) {}
    } else if (!shown && !win.cursor_hidden) {
        while (ShowCursor(FALSE) >= 0) {}
    }
    win.cursor_hidden = !shown;
}

// Asked of the system now: right after a warp, and beyond the window's edge while a drag goes on.
void plat_mouse_position(int* x, int* y) {
    POINT p = {0, 0};
    GetCursorPos(&p);
    if (win.hwnd) ScreenToClient(win.hwnd, &p);
    *x = p.x;
    *y = p.y;
}

void plat_mouse_warp(int x, int y) {
    POINT p = {x, y};
    if (win.hwnd) ClientToScreen(win.hwnd, &p);
    SetCursorPos(p.x, p.y);
}

// GetAsyncKeyState reads the physical buttons; with them swapped the logical
// right button is the physical left one.
int plat_right_button_held(void) {
    int vk = GetSystemMetrics(SM_SWAPBUTTON) ? VK_LBUTTON : VK_RBUTTON;
    return (GetAsyncKeyState(vk) & 0x8000) ? 1 : 0;
}

int plat_is_foreground(void) { return win.hwnd && GetForegroundWindow() == win.hwnd ? 1 : 0; }
