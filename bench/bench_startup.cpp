// Start-up cost of the generated content: prints the time to paint every
// texture, rasterise the four fonts, synthesise the twenty sounds and build the
// static world, the way the program does at start-up. Run under Xvfb:
//   xvfb-run -a -s '-screen 0 1024x768x24' ./bench_startup [repeats]
#include <chrono>
#include <cstdio>
#include <cstdlib>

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

int main(int argc, char** argv) {
    int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
    if (repeats < 1) repeats = 1;
    if (!plat_window_create("bench startup", 800, 600) || !plat_gl_create()) {
        std::fprintf(stderr, "bench_startup: no window or OpenGL context (run under xvfb-run)\n");
        return 1;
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
    return 0;
}
