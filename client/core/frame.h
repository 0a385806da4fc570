// The main loop and the frame state it owns (main thread only).
#pragma once

extern int app_running;  // the loop runs while 1
extern int demo_mode;    // fixed for the whole run
extern float run_time;   // seconds since start-up, advanced by the clamped frame time
extern float scene_time; // reset on entering the hall, opening the arrival card or the login form
extern int pause_open, settings_open, update_notice_open, update_required;
extern int cursor_shown;
extern float officer_attention;  // 0..1, read by the hall renderer
extern float announce_timer;

// Flags of the movement report "MV".
enum MoveFlags {
    MOVE_WALK = 1,
    MOVE_RUN = 2,
    MOVE_TYPING = 4,
    MOVE_AT_DESK = 8,
};

const float FRAME_DT_MAX = 0.1f;
float frame_clamp_dt(unsigned now_ms, unsigned prev_ms);  // (now - prev) / 1000, at most 0.1 s
// The loop, until app_running is 0. first_present (may be null) runs once, right
// after the first frame is presented and before that frame's snd_feed.
void frame_run(void (*first_present)(void));
// Overlays come first: Esc closes the settings dialog, else the pause menu; returns 1
// when neither is open and the scene may take this frame's input.
int frame_overlay_input(void);
// The 2D half of the frame's drawing, after ui_begin_2d: labels, the scene's layer,
// the chat box, the banner, the overlays and the frame rate.
void frame_draw_2d(void);  // until app_running is 0
// The 10 Hz movement report "MV", once per frame after sky_update; sent only in the
// airport while online (in the demo tour only during its first two steps).
void mv_report(float dt);
void mv_report_force(void);  // the next movement report goes out whatever changed (after JOINED)
