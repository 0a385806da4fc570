// The SDL backend: one window with an OpenGL context, its events turned into
// the window-procedure cases with Windows virtual-key numbers and CP1251
// characters, the cursor, and the audio device in queue mode.
// Sections: key mapping; window and display; events; cursor; audio.
#include <SDL.h>

#include "core/base.h"
#include "gfx/txt.h"
#include "platform/platform.h"
#include "platform/plat_keys.h"

static struct {
    SDL_Window* window;
    SDL_GLContext gl;
    Uint32 post_event;  // registered event type for posted characters and keys
    SDL_AudioDeviceID audio;
} sdl;

// ---- key mapping -------------------------------------------------------------

int plat_vk_from_scancode(int sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return 97 + (sc - SDL_SCANCODE_KP_1);
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return 112 + (sc - SDL_SCANCODE_F1);
    switch (sc) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_KP_0: return 96;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_RETURN: return VK_RETURN;
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_LSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL: return VK_CONTROL;
    case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT: return VK_MENU;
    case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_PAUSE: return 19;
    case SDL_SCANCODE_CAPSLOCK: return 20;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_END: return 35;
    case SDL_SCANCODE_HOME: return 36;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_INSERT: return 45;
    case SDL_SCANCODE_DELETE: return 46;
    case SDL_SCANCODE_KP_MULTIPLY: return 106;
    case SDL_SCANCODE_KP_PLUS: return 107;
    case SDL_SCANCODE_KP_MINUS: return 109;
    case SDL_SCANCODE_KP_PERIOD: return 110;
    case SDL_SCANCODE_KP_DIVIDE: return 111;
    default: return 0;
    }
}

// The control characters a Windows message loop makes from these keys.
int plat_char_from_vk(int vk) {
    switch (vk) {
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    default: return 0;
    }
}

// ---- window and display ---------------------------------------------------------

static void cp1251_to_utf8(const char* in, char* out, int size) {
    int n = 0;
    for (const unsigned char* s = (const unsigned char*)in; *s && n < size - 4; s++) {
        unsigned u = txt_cp1251_to_unicode(*s);
        if (u < 0x80) {
            out[n++] = (char)u;
        } else if (u < 0x800) {
            out[n++] = (char)(0xC0 | (u >> 6));
            out[n++] = (char)(0x80 | (u & 0x3F));
        } else {
            out[n++] = (char)(0xE0 | (u >> 12));
            out[n++] = (char)(0x80 | ((u >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (u & 0x3F));
        }
    }
    out[n] = 0;
}

// With no display SDL falls back to its offscreen driver, and the program would
// run in a window nobody can see or close; a headless driver counts only when named.
static int video_is_headless(void) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_getenv("SDL_VIDEODRIVER")) return 0;
    return SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0;
}

int plat_window_create(const char* title, int w, int h) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 0;
    if (video_is_headless()) {
        SDL_Quit();
        return 0;
    }
    // Colour sizes stay at SDL's minimum, so the largest visual wins: the screen's own depth.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    sdl.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    // Without a usable OpenGL visual SDL refuses an OpenGL window; a plain one lets
    // plat_gl_create report the driver problem to the user.
    if (!sdl.window)
        sdl.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_HIDDEN);
    if (!sdl.window) return 0;
    sdl.post_event = SDL_RegisterEvents(1);
    SDL_StartTextInput();
    return 1;
}

int plat_gl_create(void) {
    if (!(SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_OPENGL)) return 0;
    sdl.gl = SDL_GL_CreateContext(sdl.window);
    if (!sdl.gl) return 0;
    if (SDL_GL_MakeCurrent(sdl.window, sdl.gl) != 0) return 0;
    SDL_GL_SetSwapInterval(0);  // the main loop paces itself
    return 1;
}

void plat_window_destroy(void) {
    if (sdl.gl) {
        SDL_GL_MakeCurrent(sdl.window, nullptr);
        SDL_GL_DeleteContext(sdl.gl);
        sdl.gl = nullptr;
    }
    if (sdl.window) SDL_DestroyWindow(sdl.window);
    sdl.window = nullptr;
    SDL_Quit();
}

int plat_display_fullscreen(int w, int h) {
    SDL_DisplayMode want = {0, w, h, 0, nullptr}, got;
    int display = SDL_GetWindowDisplayIndex(sdl.window);
    if (!SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &want, &got)) return 0;
    if (got.w != w || got.h != h) return 0;
    if (SDL_SetWindowDisplayMode(sdl.window, &got) != 0) return 0;
    SDL_SetWindowSize(sdl.window, w, h);
    SDL_ShowWindow(sdl.window);
    if (SDL_SetWindowFullscreen(sdl.window, SDL_WINDOW_FULLSCREEN) != 0) return 0;
    SDL_SetWindowPosition(sdl.window, 0, 0);
    SDL_SetWindowAlwaysOnTop(sdl.window, SDL_TRUE);
    return 1;
}

void plat_display_windowed(int w, int h) {
    SDL_SetWindowFullscreen(sdl.window, 0);
    SDL_SetWindowAlwaysOnTop(sdl.window, SDL_FALSE);
    SDL_SetWindowSize(sdl.window, w, h);
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(sdl.window, &top, &left, &bottom, &right);
    SDL_Rect screen = {0, 0, w, h};
    SDL_GetDisplayBounds(0, &screen);
    int ow = w + left + right, oh = h + top + bottom;
    int x = (screen.w - ow) / 2, y = (screen.h - oh) / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    SDL_SetWindowPosition(sdl.window, screen.x + x + left, screen.y + y + top);
    SDL_ShowWindow(sdl.window);
}

void plat_window_minimize(void) { SDL_MinimizeWindow(sdl.window); }

int plat_window_minimized(void) {
    return sdl.window && (SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_MINIMIZED) ? 1 : 0;
}

void plat_swap(void) { SDL_GL_SwapWindow(sdl.window); }

void plat_message_box(const char* caption, const char* text) {
    char c[256], t[1024];
    cp1251_to_utf8(caption, c, sizeof c);
    cp1251_to_utf8(text, t, sizeof t);
    // Where no box can be shown (an X server without its core fonts), the terminal gets the text.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, c, t, sdl.window) != 0)
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "%s: %s", c, t);
}

// ---- events --------------------------------------------------------------------

// One SDL event can stand for two window-procedure cases (a key and its control
// character, or several typed characters); the extra ones wait here.
static struct {
    PlatEvent queue[64];
    int head, count;
} pending;

static void pending_push(const PlatEvent& ev) {
    if (pending.count == 64) return;
    pending.queue[(pending.head + pending.count) % 64] = ev;
    pending.count++;
}

static void push_char(int ch) {
    PlatEvent ev = {};
    ev.type = PLAT_CHAR;
    ev.ch = ch & 0xFF;
    pending_push(ev);
}

static void translate_text(const char* utf8) {
    char cp[64];
    int n = txt_utf8_to_cp1251(utf8, cp, sizeof cp);
    for (int i = 0; i < n; i++)
        if ((unsigned char)cp[i] >= 32) push_char((unsigned char)cp[i]);
}

static void translate_key(const SDL_KeyboardEvent& k, int down) {
    int vk = plat_vk_from_scancode(k.keysym.scancode);
    if (!vk) return;
    PlatEvent ev = {};
    ev.type = down ? PLAT_KEY_DOWN : PLAT_KEY_UP;
    ev.vk = vk;
    ev.repeat = k.repeat ? 1 : 0;
    ev.system = (k.keysym.mod & KMOD_ALT) ? 1 : 0;
    pending_push(ev);
    // With Alt held these are system characters, which the window procedure never sees.
    int ch = down && !ev.system ? plat_char_from_vk(vk) : 0;
    if (ch) push_char(ch);
}

static void translate_window(const SDL_WindowEvent& w) {
    PlatEvent ev = {};
    switch (w.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        ev.type = PLAT_SIZE;
        ev.w = w.data1;
        ev.h = w.data2;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: ev.type = PLAT_ACTIVATE; ev.active = 1; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: ev.type = PLAT_ACTIVATE; ev.active = 0; break;
    case SDL_WINDOWEVENT_CLOSE: ev.type = PLAT_CLOSE; break;
    default: return;
    }
    pending_push(ev);
}

static void translate(const SDL_Event& e) {
    PlatEvent ev = {};
    switch (e.type) {
    case SDL_KEYDOWN: translate_key(e.key, 1); return;
    case SDL_KEYUP: translate_key(e.key, 0); return;
    case SDL_TEXTINPUT: translate_text(e.text.text); return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT) return;
        ev.type = e.type == SDL_MOUSEBUTTONDOWN ? PLAT_MOUSE_DOWN : PLAT_MOUSE_UP;
        ev.x = e.button.x;
        ev.y = e.button.y;
        SDL_CaptureMouse(e.type == SDL_MOUSEBUTTONDOWN ? SDL_TRUE : SDL_FALSE);
        break;
    case SDL_MOUSEMOTION:
        ev.type = PLAT_MOUSE_MOVE;
        ev.x = e.motion.x;
        ev.y = e.motion.y;
        break;
    case SDL_WINDOWEVENT: translate_window(e.window); return;
    case SDL_QUIT: ev.type = PLAT_QUIT; break;
    default:
        if (e.type != sdl.post_event) return;
        ev.type = e.user.code;
        ev.ch = (int)(intptr_t)e.user.data1;
        ev.vk = ev.ch;
        break;
    }
    pending_push(ev);
}

int plat_poll_event(PlatEvent* ev) {
    SDL_Event e;
    while (pending.count == 0) {
        if (!sdl.window || !SDL_PollEvent(&e)) return 0;
        translate(e);
    }
    *ev = pending.queue[pending.head];
    pending.head = (pending.head + 1) % 64;
    pending.count--;
    return 1;
}

static void post(int type, int value) {
    SDL_Event e = {};
    e.type = sdl.post_event;
    e.user.code = type;
    e.user.data1 = (void*)(intptr_t)(value & 0xFF);
    SDL_PushEvent(&e);
}

void plat_post_char(int ch) { post(PLAT_CHAR, ch); }
void plat_post_key_down(int vk) { post(PLAT_KEY_DOWN, vk); }

// ---- cursor -------------------------------------------------------------------

void plat_cursor_show(int shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

// Asked of the system now, not taken from events: SDL's event-fed position lags a warp
// until the next pump and stops at the window's edge, where a drag look must go on.
void plat_mouse_position(int* x, int* y) {
    int wx = 0, wy = 0;
    SDL_GetGlobalMouseState(x, y);
    SDL_GetWindowPosition(sdl.window, &wx, &wy);
    *x -= wx;
    *y -= wy;
}

void plat_mouse_warp(int x, int y) { SDL_WarpMouseInWindow(sdl.window, x, y); }

int plat_right_button_held(void) {
    return (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON(SDL_BUTTON_RIGHT)) ? 1 : 0;
}

int plat_is_foreground(void) { return sdl.window && SDL_GetKeyboardFocus() == sdl.window ? 1 : 0; }

// ---- audio --------------------------------------------------------------------

int plat_audio_open(int rate) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec want = {}, have = {};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    sdl.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!sdl.audio) return 0;
    SDL_PauseAudioDevice(sdl.audio, 0);
    return 1;
}

int plat_audio_queued_bytes(void) { return sdl.audio ? (int)SDL_GetQueuedAudioSize(sdl.audio) : 0; }

void plat_audio_queue(const int16_t* samples, int count) {
    if (sdl.audio && count > 0) SDL_QueueAudio(sdl.audio, samples, (Uint32)count * 2);
}

void plat_audio_pause(int paused) {
    if (sdl.audio) SDL_PauseAudioDevice(sdl.audio, paused ? 1 : 0);
}

void plat_audio_close(void) {
    if (sdl.audio) SDL_CloseAudioDevice(sdl.audio);
    sdl.audio = 0;
}
