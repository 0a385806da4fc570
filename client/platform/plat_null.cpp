// The null backend: no window, no input device, no audio device. Tests link it;
// every query answers "nothing there" unless a test set the pointer, and posted
// events come back from the poll.
#include "platform/platform.h"

static struct {
    PlatEvent queue[256];
    int head, count;
} null_events;

static void null_push(const PlatEvent& ev) {
    if (null_events.count == 256) return;
    null_events.queue[(null_events.head + null_events.count) % 256] = ev;
    null_events.count++;
}

int plat_window_create(const char*, int, int) { return 0; }
int plat_gl_create(void) { return 0; }
void plat_window_destroy(void) {}
int plat_display_fullscreen(int, int) { return 0; }
void plat_display_windowed(int, int) {}
void plat_window_minimize(void) {}
int plat_window_minimized(void) { return 0; }
void plat_swap(void) {}
void plat_message_box(const char*, const char*) {}

int plat_poll_event(PlatEvent* ev) {
    if (null_events.count == 0) return 0;
    *ev = null_events.queue[null_events.head];
    null_events.head = (null_events.head + 1) % 256;
    null_events.count--;
    return 1;
}

void plat_post_char(int ch) {
    PlatEvent ev = {};
    ev.type = PLAT_CHAR;
    ev.ch = ch & 0xFF;
    null_push(ev);
}

void plat_post_key_down(int vk) {
    PlatEvent ev = {};
    ev.type = PLAT_KEY_DOWN;
    ev.vk = vk & 0xFF;
    null_push(ev);
}

// The pointer as a test sets it: no window has the focus and no button is down until then.
static struct {
    int x, y, right_held, foreground;
} null_pointer;

void plat_null_pointer(int x, int y, int right_held, int foreground) {
    null_pointer.x = x;
    null_pointer.y = y;
    null_pointer.right_held = right_held;
    null_pointer.foreground = foreground;
}

void plat_cursor_show(int) {}
void plat_mouse_position(int* x, int* y) {
    *x = null_pointer.x;
    *y = null_pointer.y;
}
void plat_mouse_warp(int x, int y) {
    null_pointer.x = x;
    null_pointer.y = y;
}
int plat_right_button_held(void) { return null_pointer.right_held; }
int plat_is_foreground(void) { return null_pointer.foreground; }

int plat_audio_open(int) { return 0; }
int plat_audio_queued_bytes(void) { return 0; }
void plat_audio_queue(const int16_t*, int) {}
void plat_audio_pause(int) {}
void plat_audio_close(void) {}
