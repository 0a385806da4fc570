// The scripted tour started by "/demo": poses, typed input posted to the own
// window, a forced snowfall, the officer, a test registration, the stamp and
// the dial-up; a screenshot and a frames-per-second log line at each step; the
// log as demo.log at the end.
#pragma once

void demo_frame(float dt);    // once per frame, before the scene update (demo mode only)
void demo_count_frame(void);  // once per drawn frame
int demo_step_index(void);    // the step about to run; the movement report stops after step 1
void demo_log_start(const char* renderer);   // first log line, at most 199 characters of it
void demo_log_vertices(int static_vertices);  // second log line
void demo_log_line(const char* name);  // "%s: %d fps\r\n" since the previous line
void pose_set(float x, float z, float yaw, float pitch);  // camera and player alike
void post_chars(const char* text);     // one posted character per byte, delivered next frame
// The previous frame as a 24-bit bottom-up BMP in the data folder.
void screenshot_save(const char* name);
// The BMP image of w x h RGBA pixels (rows bottom-up as read back) into a
// fresh buffer of *size bytes; the caller frees it with mem_free.
unsigned char* screenshot_encode(const unsigned char* rgba, int w, int h, int* size);
