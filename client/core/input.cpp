// The window procedure: platform events into the frame's InputFrame, and mouse look.
#include "core/input.h"

#include "core/base.h"
#include "core/display.h"
#include "core/frame.h"
#include "core/scene.h"
#include "core/settings.h"

InputFrame input;

// Mouse-look state: the last cursor position; x = -1 when there is none.
static int look_last_x = -1, look_last_y = -1;

// A scan of the list, so presses dropped because it was full are not found; after input_clear_keys
// the answer is 0 even for a key still held.
int key_pressed(int vk) {
    for (int i = 0; i < input.key_count; i++)
        if (input.keys_pressed[i] == vk) return 1;
    return 0;
}

void input_clear_keys(void) { input.key_count = 0; }

void input_end_frame(void) {
    input.key_count = 0;
    input.char_count = 0;
    input.mouse_click = 0;
}

static void on_key_down(const PlatEvent* ev) {
    if (ev->vk < 0 || ev->vk > 255) return;
    // Auto-repeat enters the list only for Backspace, so another held key counts once per press.
    if ((!ev->repeat || ev->vk == VK_BACK) && input.key_count < INPUT_MAX_KEYS)
        input.keys_pressed[input.key_count++] = ev->vk;
    // Set outside the list's limit: a press that found the list full still counts as held.
    input.key_down[ev->vk] = 1;
    if (ev->system && ev->vk == VK_F4) app_running = 0;
}

static void on_activate(int active) {
    if (settings.fullscreen) {
        if (active) {
            display_apply();
        } else {
            plat_display_windowed(screen_w, screen_h);
            plat_window_minimize();
        }
    }
    if (!active && (scene == SCENE_HALL || scene == SCENE_HOME)) pause_open = 1;
    // A key released while another window has the focus may send no key-up here, so the held
    // states are cleared on both activation and deactivation; otherwise a key could stay down.
    mem_fill(input.key_down, 0, sizeof input.key_down);
}

void input_handle_event(const PlatEvent* ev) {
    switch (ev->type) {
    case PLAT_KEY_DOWN: on_key_down(ev); break;
    case PLAT_KEY_UP:
        if (ev->vk >= 0 && ev->vk <= 255) input.key_down[ev->vk] = 0;
        break;
    case PLAT_CHAR:
        if (input.char_count < INPUT_MAX_CHARS) input.chars_typed[input.char_count++] = (unsigned char)ev->ch;
        break;
    case PLAT_MOUSE_DOWN:
        input.mouse_click = 1;
        input.mouse_x = ev->x;
        input.mouse_y = ev->y;
        input.mouse_held = 1;
        break;
    case PLAT_MOUSE_UP: input.mouse_held = 0; break;
    case PLAT_MOUSE_MOVE:
        input.mouse_x = ev->x;
        input.mouse_y = ev->y;
        break;
    case PLAT_SIZE:
        // A minimized window can report a zero size; the last real size is kept for the layout and
        // for the centre used by mouse_look.
        if (ev->w && ev->h) {
            screen_w = ev->w;
            screen_h = ev->h;
        }
        break;
    case PLAT_ACTIVATE: on_activate(ev->active); break;
    case PLAT_CLOSE:
    case PLAT_QUIT: app_running = 0; break;
    default: break;
    }
}

void mouse_look(void) {
    int active = (settings.mouselook && plat_is_foreground()) || plat_right_button_held();
    if (!active || pause_open || settings_open) {
        look_last_x = -1;  // the next look starts afresh
        return;
    }
    int cx, cy;
    plat_mouse_position(&cx, &cy);
    if (settings.mouselook) {
        // Captured look: the cursor is held at the centre of the client area.
        int mx = screen_w / 2, my = screen_h / 2;
        // The first captured frame only warps the cursor, since its distance from the centre is
        // not a movement. Later, at width 800, a cursor at x = 410 turns yaw by (410 - 400) *
        // 0.004 = 0.04.
        if (look_last_x != -1) {
            player.yaw += (float)(cx - mx) * 0.004f;
            player.pitch -= (float)(cy - my) * 0.004f;
        }
        plat_mouse_warp(mx, my);
        look_last_x = mx;
        look_last_y = my;
        return;
    }
    // While dragging with the right button the cursor moves freely, so the turn is measured from
    // its previous position and the first frame only records one.
    if (look_last_x != -1) {
        player.yaw += (float)(cx - look_last_x) * 0.006f;
        player.pitch -= (float)(cy - look_last_y) * 0.006f;
    }
    look_last_x = cx;
    look_last_y = cy;
}
