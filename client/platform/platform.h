// The platform layer: everything the client takes from the operating system.
// Only client/platform/ includes SDL, POSIX or Windows headers. The window,
// input and audio come from plat_sdl.cpp on Linux, from plat_win32.cpp and
// plat_win32_wave.cpp on Windows, or from plat_null.cpp (no window, no device:
// for tests). The clock, the environment, the file system and the sockets come
// from plat_posix*.cpp or plat_win32_sys.cpp and plat_win32_net.cpp.
#pragma once

#include <cstdint>

// ---- clock (monotonic milliseconds since an arbitrary start) ----
uint32_t plat_ticks_ms(void);
void plat_sleep_ms(int ms);

// ---- the build's identity ----
extern const char* const PLAT_NAME;  // "linux" or "win32", as HELLO reports it
#ifdef _WIN32
const char PLAT_PATH_SEP = '\\';
#else
const char PLAT_PATH_SEP = '/';
#endif

// ---- environment and file system (paths use PLAT_PATH_SEP) ----
int plat_getenv(const char* name, char* out, int size);  // 1 when set (value truncated to size - 1)
void plat_exe_path(char* out, int size);                  // full path of the running program, or ""
// The folder the per-user data folder is made in: APPDATA when set and not
// empty; on Linux also the XDG data home, else ~/.local/share (made when
// missing). Returns 0 when there is none (the caller falls back).
int plat_user_data_base(char* out, int size);
// 1 when the command line holds text: on Windows anywhere in it, on Linux in
// an argument after the program's own path (a folder named "demo" in that path
// is common there and must not count).
int plat_command_line_has(int argc, char** argv, const char* text);
int plat_make_dir(const char* path);                      // 1 when made or already there
int plat_make_dirs(const char* path);                     // every missing parent too
int plat_is_dir(const char* path);                        // the attribute query: 1 for a folder
// Whole-file replace that a crash cannot tear: written to a temporary file
// beside it, flushed to disk, then renamed over the old one. mode is the
// permission of a newly created file (0600 for credentials, 0644 otherwise).
int plat_file_replace(const char* path, const void* data, int count, int mode);
int plat_file_mode(const char* path);  // permission bits, or -1 when missing
// Opens an http or https address with the desktop's handler (xdg-open, no shell).
int plat_open_url(const char* url);

// ---- window and OpenGL (the null backend reports failure) ----
int plat_window_create(const char* title, int w, int h);  // hidden, not resizable; 1 on success
int plat_gl_create(void);                                 // double buffered RGBA, 16-bit depth; 1 on success
void plat_window_destroy(void);                           // context first, then the window
int plat_display_fullscreen(int w, int h);  // 1 when the w x h full-screen mode took effect
void plat_display_windowed(int w, int h);   // restores the desktop mode; centred client area w x h
void plat_window_minimize(void);
int plat_window_minimized(void);
void plat_swap(void);
void plat_message_box(const char* caption, const char* text);  // CP1251 texts, error icon

// ---- events: the window-procedure cases in one flat record ----
enum PlatEventType {
    PLAT_NONE = 0,
    PLAT_KEY_DOWN,    // vk, repeat, system (Alt held)
    PLAT_KEY_UP,      // vk
    PLAT_CHAR,        // ch (CP1251 byte)
    PLAT_MOUSE_DOWN,  // x, y (left button)
    PLAT_MOUSE_UP,    // x, y (left button)
    PLAT_MOUSE_MOVE,  // x, y
    PLAT_SIZE,        // w, h (client area)
    PLAT_ACTIVATE,    // active: 1 gained, 0 lost
    PLAT_CLOSE,       // the window's close button
    PLAT_QUIT,        // the process was asked to quit
};

struct PlatEvent {
    int type;
    int vk;      // Windows virtual-key number 0..255
    int repeat;  // 1 for an auto-repeat key down
    int system;  // 1 when Alt was held (a system key)
    int ch;      // CP1251 byte 0..255
    int x, y;    // client coordinates
    int w, h;
    int active;
};

int plat_poll_event(PlatEvent* ev);  // 1 while an event was taken from the queue
void plat_post_char(int ch);          // delivered by a later poll (demo typing)
void plat_post_key_down(int vk);

// ---- cursor and mouse ----
void plat_cursor_show(int shown);
void plat_mouse_position(int* x, int* y);  // client coordinates, now; outside the window too
void plat_mouse_warp(int x, int y);        // client coordinates
int plat_right_button_held(void);          // queried directly, not from events
int plat_is_foreground(void);              // the window has the keyboard focus
// Null backend only: the cursor position, right button and focus the queries above
// report (a warp moves that cursor), as a test sets them.
void plat_null_pointer(int x, int y, int right_held, int foreground);

// ---- audio output: 22050 Hz, mono, signed 16-bit, queue mode ----
int plat_audio_open(int rate);                     // 1 when a device opened
int plat_audio_queued_bytes(void);                 // bytes still waiting in the device queue
void plat_audio_queue(const int16_t* samples, int count);
void plat_audio_pause(int paused);
void plat_audio_close(void);
