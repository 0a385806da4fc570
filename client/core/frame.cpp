// The main loop: one iteration per frame, in a fixed order of calls.
#include "core/frame.h"

#include <GL/gl.h>

#include <cstdio>

#include "core/base.h"
#include "core/display.h"
#include "core/input.h"
#include "core/scene.h"
#include "core/settings.h"
#include "platform/platform.h"

int app_running = 1;
int demo_mode = 0;
float run_time = 0.0f;
float scene_time = 0.0f;
int pause_open = 0, settings_open = 0, update_notice_open = 0, update_required = 0;
int cursor_shown = 1;
float officer_attention = 0.0f;
float announce_timer = 12.0f;

// Frames-per-second counter: frames in the current window of about one second.
static struct {
    int frames;
    int measured;
    uint32_t window_start;
    int shown;
} fps;

static uint32_t frame_prev_ms;

float frame_clamp_dt(unsigned now_ms, unsigned prev_ms) {
    float dt = (float)(now_ms - prev_ms) / 1000.0f;
    return dt > FRAME_DT_MAX ? FRAME_DT_MAX : dt;
}

// Step 1: every pending event through the window procedure. Returns 0 when the loop must end.
static int frame_pump(void) {
    PlatEvent ev;
    while (plat_poll_event(&ev)) input_handle_event(&ev);
    return app_running;
}

static void frame_cursor_rule(void) {
    int wanted = 1;
    if (settings.mouselook && (scene == SCENE_HALL || scene == SCENE_HOME)) wanted = pause_open || settings_open;
    if (wanted != cursor_shown) {
        plat_cursor_show(wanted);
        cursor_shown = wanted;
    }
}

static void frame_overlay_input(void) {
    if (settings_open) {
        if (key_pressed(VK_ESCAPE)) settings_open = 0;
        return;
    }
    if (pause_open) {
        if (key_pressed(VK_ESCAPE)) pause_open = 0;
        return;
    }
}

static void frame_draw(void) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

static void frame_count(void) {
    fps.frames++;
    uint32_t now = plat_ticks_ms();
    if (now - fps.window_start > 999) {
        fps.measured = fps.frames;
        fps.frames = 0;
        fps.window_start = now;
    }
}

static void frame_pace(uint32_t start) {
    uint32_t spent = plat_ticks_ms() - start;
    if (spent < 15) plat_sleep_ms((int)(15 - spent));
}

void frame_run(void) {
    frame_prev_ms = plat_ticks_ms();
    fps.window_start = frame_prev_ms;
    for (;;) {
        if (!frame_pump()) break;
        if (plat_window_minimized()) {
            plat_sleep_ms(50);
            frame_prev_ms = plat_ticks_ms();
            continue;
        }
        uint32_t start = plat_ticks_ms();
        float dt = frame_clamp_dt(start, frame_prev_ms);
        frame_cursor_rule();
        run_time += dt;
        scene_time += dt;
        if (key_pressed(VK_F3)) fps.shown = !fps.shown;
        frame_overlay_input();
        frame_draw();
        frame_count();
        plat_swap();
        input_end_frame();
        frame_pace(start);
        frame_prev_ms = start;
    }
}
