// Program entry: start-up in its fixed order, the main loop, shutdown.
#pragma once

// Returns the process exit code: 0 after a normal shutdown, 1 when the window
// or the OpenGL context cannot be created.
int app_main(int argc, char** argv);
// The fixed OpenGL state set once after the context exists (benchmarks reuse it).
void app_gl_fixed_state(void);
// 1 when "/demo" occurs anywhere in the arguments (case-sensitive, also inside a word).
int app_wants_demo(int argc, char** argv);
