// Start-up cost of the generated content: prints the time to paint every
// texture, rasterise the four fonts, synthesise the twenty sounds and build the
// static world, the way the program does at start-up. Then, in turns, the time
// from starting a process to its first frame on the screen, for a bare SDL
// OpenGL window (this program again, with --bare-window: the platform layer's
// window and context, one cleared frame) and for the program itself against a
// closed loopback port; the frame is seen as the end-to-end tests see it
// (tests/e2e/x11win drawn). Run under Xvfb:
//   xvfb-run -a -s '-screen 0 1024x768x24' ./bench_startup [repeats]
#include <GL/gl.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/snd.h"
#include "core/app.h"
#include "core/base.h"
#include "gfx/tex.h"
#include "gfx/txt.h"
#include "platform/platform.h"
#include "world/airport.h"
#include "world/home.h"
#include "world/mesh.h"

static double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

template <typename F>
static double time_ms(F step) {
    double t0 = now_ms();
    step();
    return now_ms() - t0;
}

static const char* const BARE_TITLE = "bench bare window";

// The baseline: what any SDL OpenGL program does before its first frame.
static int bare_window(void) {
    if (!plat_window_create(BARE_TITLE, 800, 600) || !plat_gl_create()) return 1;
    plat_display_windowed(800, 600);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    plat_swap();
    for (;;) {  // until the benchmark ends it
        PlatEvent ev;
        while (plat_poll_event(&ev)) {}
        plat_sleep_ms(5);
    }
}

static void content_figures(int repeats) {
    if (!plat_window_create("bench startup", 800, 600) || !plat_gl_create()) {
        std::fprintf(stderr, "bench_startup: no window or OpenGL context (run under xvfb-run)\n");
        std::exit(1);
    }
    app_gl_fixed_state();
    double tex = 0, fonts = 0, sounds = 0, world = 0;
    for (int i = 0; i < repeats; i++) {
        tex += time_ms([] { tex_generate_all(); });
        fonts += time_ms([] { txt_init_fonts(); });
        sounds += time_ms([] { snd_synthesize_all(); });
    }
    // The world builders append blockers and lists: once, as at start-up.
    world = time_ms([] {
        world_build_airport();
        world_build_home();
    });
    std::printf("textures  %8.2f ms (mean of %d)\n", tex / repeats, repeats);
    std::printf("fonts     %8.2f ms (mean of %d)\n", fonts / repeats, repeats);
    std::printf("sounds    %8.2f ms (mean of %d)\n", sounds / repeats, repeats);
    std::printf("world     %8.2f ms (once, %d static vertices)\n", world, (int)StaticVertexCount);
    std::printf("total     %8.2f ms\n", (tex + fonts + sounds) / repeats + world);
    plat_window_destroy();
}

// Starts argv with APPDATA set to appdata; the child's pid.
static pid_t start(const std::vector<std::string>& args, const std::string& appdata) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid != 0) return pid;
    setenv("APPDATA", appdata.c_str(), 1);
    // Quiet: the program's and the audio library's messages are not figures.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Milliseconds from starting the program to its first frame on the screen, or
// -1 when none came within 60 s.
static double first_frame_ms(const std::vector<std::string>& program, const char* title, const std::string& x11win,
                             const std::string& appdata) {
    double t0 = now_ms();
    pid_t child = start(program, appdata);
    pid_t watcher = start({x11win, "drawn", title, "60"}, appdata);
    int status = 0;
    waitpid(watcher, &status, 0);
    double ms = now_ms() - t0;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1.0;
}

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1.0 : v[v.size() / 2];
}

// The program's data folder: settings that point it at a closed loopback port.
static std::string make_appdata(void) {
    char folder[] = "/tmp/bench_startup.XXXXXX";
    if (!mkdtemp(folder)) return "";
    std::string dir = std::string(folder) + "/VintraCity";
    plat_make_dir(dir.c_str());
    const char ini[] = "[net]\r\nhost=127.0.0.1\r\nport=1\r\nhttp_port=1\r\n";
    file_write((dir + "/settings.ini").c_str(), ini, (int)sizeof ini - 1);
    return folder;
}

static void first_frame_figures(const char* self, int repeats) {
    std::string bin = self;
    bin = bin.substr(0, bin.find_last_of('/') + 1) + "..";
    std::string vintra = bin + "/vintra", x11win = bin + "/tests/e2e/x11win";
    std::string appdata = make_appdata();
    std::vector<double> bare, program;
    for (int i = 0; i < repeats; i++) {
        bare.push_back(first_frame_ms({self, "--bare-window"}, BARE_TITLE, x11win, appdata));
        program.push_back(first_frame_ms({vintra}, "Vintra City", x11win, appdata));
    }
    double b = median(bare), p = median(program);
    std::printf("first frame, bare SDL OpenGL window %8.1f ms (median of %d)\n", b, repeats);
    std::printf("first frame, vintra                 %8.1f ms (median of %d), %.2f x the bare window\n", p, repeats,
                b > 0.0 ? p / b : 0.0);
    if (!appdata.empty()) std::system(("rm -rf '" + appdata + "'").c_str());
}

int main(int argc, char** argv) {
    if (argc > 1 && str_eq(argv[1], "--bare-window")) return bare_window();
    int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
    if (repeats < 1) repeats = 1;
    content_figures(repeats);
    first_frame_figures(argv[0], repeats);
    return 0;
}
