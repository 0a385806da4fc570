// The main loop: one iteration per frame, in a fixed order of calls.
// Sections: frame state; input and timers; movement report; drawing; the loop.
#include "core/frame.h"

#include <GL/gl.h>

#include <cstdio>

#include "audio/snd.h"
#include "community/ads.h"
#include "community/chat.h"
#include "community/presence.h"
#include "core/base.h"
#include "core/demo.h"
#include "core/display.h"
#include "core/input.h"
#include "core/scene.h"
#include "core/settings.h"
#include "core/title.h"
#include "gfx/txt.h"
#include "gfx/ui.h"
#include "net/net_conn.h"
#include "net/net_line.h"
#include "net/session.h"
#include "net/world_clock.h"
#include "platform/platform.h"
#include "world/board.h"
#include "world/home.h"
#include "world/render.h"

// ---- frame state -------------------------------------------------------------------

int app_running = 1;
int demo_mode = 0;
float run_time = 0.0f;
float scene_time = 0.0f;
int pause_open = 0, settings_open = 0, update_notice_open = 0, update_required = 0;
int cursor_shown = 1;
// Eased toward 0 or 1 by frame_attention, so the movement has no jumps.
float officer_attention = 0.0f;
// Seconds until the next chime; the first is due after 12 s of running time.
float announce_timer = 12.0f;
// Counts down through zero: above it the officer reads, from 0 to -1.6 he looks up.
static float attention_timer = 4.0f;

// Frames-per-second counter: frames in the current window of about one second.
static struct {
    int frames;
    // The result of the last finished window, which is what the screen shows.
    int measured;
    uint32_t window_start;
    int shown;
} fps;

// The movement report; last_x starts far away so that the first report is always sent.
static struct {
    // send_timer spaces the reports; keepalive_timer counts seconds since the last one sent.
    float send_timer, keepalive_timer;
    int last_x, last_z, last_heading, last_flags;
} mv = {0.0f, 0.0f, -99999, 0, 0, 0};

float frame_clamp_dt(unsigned now_ms, unsigned prev_ms) {
    // Unsigned subtraction stays right when the tick counter wraps: now 5 and prev 0xFFFFFFFB give
    // 10 ms. After a long stall the cap makes 500 ms count as 0.1 s, so nothing timed by dt leaps
    // ahead.
    float dt = (float)(now_ms - prev_ms) / 1000.0f;
    return dt > FRAME_DT_MAX ? FRAME_DT_MAX : dt;
}

// ---- input and timers ------------------------------------------------------------------

static void frame_cursor_rule(void) {
    int wanted = 1;
    // Mouse look hides the cursor only while walking in the hall or at home; an open overlay
    // brings it back for clicking.
    if (settings.mouselook && (scene == SCENE_HALL || scene == SCENE_HOME)) wanted = pause_open || settings_open;
    // The platform is called only on a change, not every frame.
    if (wanted != cursor_shown) {
        plat_cursor_show(wanted);
        cursor_shown = wanted;
    }
}

static void frame_sky(void) {
    float s = world_time_of_day();
    // Wraps the seconds into one day: 90000 s leaves 3600 s, so hour 1.0. Rounding down rather
    // than toward zero keeps a negative time within the day as well.
    float hour = (s - 86400.0f * (float)math_floor(s / 86400.0f)) / 3600.0f;
    sky_update(hour, &weather);
}

static void frame_announcements(float dt) {
    announce_timer -= dt;
    if (announce_timer > 0.0f) return;
    // The next chime follows after 35 to 65 s. The countdown runs only when frame_scene_input lets
    // it, so it stands still under an open overlay.
    announce_timer = 35.0f + 30.0f * rng_unit();
    snd_play(SND_CHIME, scene == SCENE_TITLE ? 0.35f : 0.55f);
}

// The officer looks up from his papers for about 1.6 s every 4 to 8 s, and all through the passport scenes.
static void frame_attention(float dt) {
    attention_timer -= dt;
    if (attention_timer < -1.6f) attention_timer = 4.0f + 4.0f * rng_unit();
    float target = attention_timer < 0.0f ? 1.0f : 0.0f;
    if (scene >= SCENE_OFFICER && scene <= SCENE_STAMP) target = 1.0f;
    // Closes a share of the remaining gap each frame: 0.1 of it at dt = 0.025, 0.4 at the longest
    // frame of 0.1 s. The clamp keeps the share from exceeding 1 and overshooting.
    officer_attention += math_clamp(4.0f * dt, 0.0f, 1.0f) * (target - officer_attention);
}

// The frame in which Esc closes an overlay still returns 0, so the same key press cannot also act
// on the scene.
int frame_overlay_input(void) {
    // Settings are tested before the pause menu, so with both open one Esc closes only the
    // settings.
    if (settings_open) {
        if (key_pressed(VK_ESCAPE)) settings_open = 0;
        return 0;
    }
    if (pause_open) {
        if (key_pressed(VK_ESCAPE)) pause_open = 0;
        return 0;
    }
    return 1;
}

static void frame_scene_input(float dt) {
    if (!frame_overlay_input()) return;
    if (!at_home && scene != SCENE_DIALUP) {
        board_update(dt);
        frame_announcements(dt);
    }
    frame_attention(dt);
    scene_update(dt);
}

// ---- movement report ------------------------------------------------------------------

static int mv_flags(void) {
    int flags = 0;
    const unsigned char* held = input.key_down;
    int walking = held[(int)'W'] || held[(int)'S'] || held[(int)'A'] || held[(int)'D'] || held[VK_UP] || held[VK_DOWN];
    // Shift alone reports nothing, since running counts only with a direction key held. With the
    // chat box open the letter keys are text, so no walking is reported.
    if (scene == SCENE_HALL && !chat_box_open && walking) flags = held[VK_SHIFT] ? MOVE_WALK | MOVE_RUN : MOVE_WALK;
    if (chat_box_open) flags |= MOVE_TYPING;
    if (scene >= SCENE_OFFICER && scene <= SCENE_STAMP) flags |= MOVE_AT_DESK;
    return flags;
}

// No ordinary position matches this value, so the comparison in mv_report fails and a report goes
// out. The 0.1 s spacing and the online test still apply.
void mv_report_force(void) { mv.last_x = -99999; }

void mv_report(float dt) {
    if (joined_place != PLACE_AIRPORT || net_state() != NET_ONLINE) return;
    if (demo_mode && demo_step_index() > 1) return;
    mv.send_timer += dt;
    mv.keepalive_timer += dt;
    if (mv.send_timer < 0.1f) return;
    mv.send_timer = 0.0f;
    float turns = player.yaw / (2.0f * MATH_PI);
    int x = (int)(player.x * 100.0f), z = (int)(player.z * 100.0f);
    // Whole turns are removed first, giving 0 to 628 in hundredths of a radian: yaw -1.3 becomes
    // 4.983 and is sent as 498.
    int heading = (int)((player.yaw - 2.0f * MATH_PI * (float)math_floor(turns)) * 100.0f);
    int flags = mv_flags();
    int dh = heading - mv.last_heading;
    if (dh < 0) dh = -dh;
    // Heading changes of up to 0.02 rad are ignored, but someone standing still is reported about
    // once a second.
    if (x == mv.last_x && z == mv.last_z && dh <= 2 && flags == mv.last_flags && mv.keepalive_timer < 1.0f) return;
    char sx[16], sz[16], sh[16], sf[16];
    std::snprintf(sx, sizeof sx, "%d", x);
    std::snprintf(sz, sizeof sz, "%d", z);
    std::snprintf(sh, sizeof sh, "%d", heading);
    std::snprintf(sf, sizeof sf, "%d", flags);
    net_send("MV", sx, sz, sh, sf);
    // Updated only when a report is sent, so a slow turn adds up against the last sent heading
    // until it passes the threshold.
    mv.last_x = x;
    mv.last_z = z;
    mv.last_heading = heading;
    mv.last_flags = flags;
    mv.keepalive_timer = 0.0f;
}

// ---- drawing -------------------------------------------------------------------------

static void frame_draw_3d(void) {
    if (scene <= SCENE_STAMP) {
        float shake = 0.0f;
        // A random jolt of up to 0.03 either way for a quarter of a second. It is added only to
        // the values passed on, so the camera returns to its exact place afterwards.
        if (scene == SCENE_STAMP && stamp_time > 0.6f && stamp_time < 0.85f) shake = (rng_unit() - 0.5f) * 0.06f;
        camera_begin(sky.sky_colour, camera.x + shake, camera.height + shake, camera.z, camera.yaw, camera.pitch);
        render_hall_scene(run_time, scene >= SCENE_OFFICER);
    } else if (scene == SCENE_HOME || scene == SCENE_COMPUTER) {
        camera_begin(0x1A2030, camera.x, camera.height, camera.z, camera.yaw, camera.pitch);
        render_home_scene(run_time, seated);
    } else {
        // Scenes without a 3D view still need a clear, or the previous frame would remain behind
        // the 2D layer.
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
}

void frame_draw_2d(void) {
    // The order of calls is the stacking order: what is drawn later covers what came before, so
    // the overlays and the frame rate lie on top.
    if (scene >= SCENE_HALL && scene <= SCENE_STAMP) presence_draw_labels();
    scene_draw_2d();
    if (scene == SCENE_HALL) chat_draw_box();
    scene_draw_banner();
    if (pause_open && !settings_open) pause_draw();
    if (settings_open) settings_draw();
    if (update_notice_open) update_notice_draw();
    if (fps.shown) {
        char text[32];
        std::snprintf(text, sizeof text, "%d fps", fps.measured);
        txt_draw_shadow(&font_bold, screen_w - 70, screen_h - 20, text, 0x80FF80);
    }
}

static void frame_draw(void) {
    frame_draw_3d();
    ui_begin_2d();
    frame_draw_2d();
}

static void frame_count(void) {
    fps.frames++;
    if (demo_mode) demo_count_frame();
    uint32_t now = plat_ticks_ms();
    // Unsigned subtraction survives a wrap of the tick counter. The count is shown as it is, not
    // divided by the exact window length, so a long frame at the end makes it slightly high.
    if (now - fps.window_start > 999) {
        fps.measured = fps.frames;
        fps.frames = 0;
        fps.window_start = now;
    }
}

// ---- the loop ---------------------------------------------------------------------------

// Step 1: every pending event through the window procedure. Returns 0 when the loop must end.
static int frame_pump(void) {
    PlatEvent ev;
    while (plat_poll_event(&ev)) input_handle_event(&ev);
    return app_running;
}

static void (*after_first_present)(void);

static void frame_step(float dt) {
    // Runs before any drawing, so a screenshot still shows the previous frame. Events it posts are
    // picked up by the next frame_pump.
    if (demo_mode) demo_frame(dt);
    frame_cursor_rule();
    run_time += dt;
    scene_time += dt;
    chat_copy_typed(input.chars_typed, input.char_count);
    net_tick(dt);
    presence_update(dt);
    ads_update(dt);
    frame_sky();
    mv_report(dt);
    if (key_pressed(VK_F3)) fps.shown = !fps.shown;
    frame_scene_input(dt);
    frame_draw();
    frame_count();
    plat_swap();
    if (after_first_present) {
        after_first_present();
        // Cleared after the call so that the hook runs once.
        after_first_present = nullptr;
    }
    snd_feed();
    // Comes last, because the chat, the overlays and the scene above all read this frame's input.
    input_end_frame();
}

void frame_run(void (*first_present)(void)) {
    after_first_present = first_present;
    uint32_t prev = plat_ticks_ms();
    fps.window_start = plat_ticks_ms();
    while (frame_pump()) {
        if (plat_window_minimized()) {
            plat_sleep_ms(50);
            snd_feed();
            // Moving prev along keeps the minimised time out of the next dt; sound is still fed so
            // that it can go on playing.
            prev = plat_ticks_ms();
            continue;
        }
        uint32_t start = plat_ticks_ms();
        frame_step(frame_clamp_dt(start, prev));
        uint32_t spent = plat_ticks_ms() - start;
        // Pads a frame to about 15 ms: 4 ms of work is followed by 11 ms of sleep.
        if (spent < 15) plat_sleep_ms((int)(15 - spent));
        // Taking the start, not the end, makes the next dt include this frame's work and sleep.
        prev = start;
    }
}
