// Hall pass benchmark: prints the time to build the static world at start-up
// and the frames per second of the hall pass at 800 x 600, empty and clear,
// then with 63 walking people and full snow. Run under Xvfb, where Mesa
// renders in software:
//   xvfb-run -a -s '-screen 0 1024x768x24' ./bench_hall [seconds per case]
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "community/presence.h"
#include "core/app.h"
#include "core/base.h"
#include "core/display.h"
#include "core/settings.h"
#include "gfx/tex.h"
#include "gfx/txt.h"
#include "platform/platform.h"
#include "world/airport.h"
#include "world/home.h"
#include "world/mesh.h"
#include "world/render.h"
#include "world/walk.h"

static double now_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// 63 users spread over the arrival side, each walking a small circle.
static void fill_people(int count) {
    presence_clear();
    for (int i = 0; i < count && i < PRESENCE_SLOTS; i++) {
        RemoteUser& u = presence.users[i];
        u.used = 1;
        u.id = 1000 + i;
        u.appearance = Appearance{(uint8_t)(i & 3), (uint8_t)((i >> 2) & 3), (uint8_t)(i % 5),
                                  (uint8_t)(i % 6), (uint8_t)(1 + (i & 1)), (uint8_t)(i & 3)};
        u.face_texture = face_texture_for(&u.appearance);
        u.x = -8.0f + (float)(i % 9) * 2.0f;
        u.z = -3.0f + (float)(i / 9) * 1.4f;
        u.samples[0] = MotionSample{0.0f, u.x, u.z, 0.0f, 1};
        u.sample_count = 1;
        u.walk_amount = 1.0f;
    }
}

static void move_people(int count, float t) {
    for (int i = 0; i < count && i < PRESENCE_SLOTS; i++) {
        RemoteUser& u = presence.users[i];
        u.walk_phase = t * 2.0f * MATH_PI * 1.2f / 1.35f + (float)i;
        u.heading = t * 0.5f + (float)i;
    }
}

struct Result {
    int frames;
    double seconds;
};

static Result run_case(float seconds, int people, const Weather& w, float hour) {
    fill_people(people);
    // The lobby view of the demo tour, turned toward the booth and the glass.
    Result r = {0, 0.0};
    double start = now_s();
    float t = 10.0f;
    while (r.seconds < seconds) {
        t += 1.0f / 60.0f;
        move_people(people, t);
        sky_update(hour, &w);
        camera_begin(sky.sky_colour, 0.3f, 1.62f, 6.4f, -0.35f, -0.12f);
        render_hall_scene(t, 0);
        plat_swap();
        r.frames++;
        r.seconds = now_s() - start;
    }
    glFinish();
    r.seconds = now_s() - start;
    return r;
}

int main(int argc, char** argv) {
    float seconds = argc > 1 ? (float)std::atof(argv[1]) : 5.0f;
    if (seconds <= 0.0f) seconds = 5.0f;
    if (!plat_window_create("Vintra City", 800, 600) || !plat_gl_create()) {
        std::printf("no window or OpenGL context\n");
        return 1;
    }
    settings.res = 1;
    settings.fullscreen = 0;
    display_apply();
    app_gl_fixed_state();
    std::printf("renderer: %s\n", (const char*)glGetString(GL_RENDERER));

    double t0 = now_s();
    tex_generate_all();
    double t1 = now_s();
    if (!txt_init_fonts()) {
        std::printf("no fonts\n");
        return 1;
    }
    double t2 = now_s();
    world_build_airport();
    walk_record_hall();
    double t3 = now_s();
    world_build_home();
    walk_record_home();
    glFinish();
    double t4 = now_s();
    std::printf("textures: %.1f ms, fonts: %.1f ms\n", (t1 - t0) * 1e3, (t2 - t1) * 1e3);
    std::printf("static world: airport %.1f ms, home %.1f ms, total %.1f ms; %d static vertices, %d blockers\n",
                (t3 - t2) * 1e3, (t4 - t3) * 1e3, (t4 - t2) * 1e3, (int)StaticVertexCount, blockers.count);

    const Weather clear = {1, 0, 0, 200, 0, 10, 300};
    const Weather snow = {WEATHER_SNOW, 0, 1000, 200, 450, -20, 300};
    struct Case {
        const char* name;
        int people;
        const Weather* w;
        float hour;
    } cases[] = {
        {"empty hall, clear, 18:30", 0, &clear, 18.5f},
        {"63 walking people, clear, 18:30", 63, &clear, 18.5f},
        {"63 walking people, full snow, 18:30", 63, &snow, 18.5f},
        {"63 walking people, full snow, noon", 63, &snow, 12.0f},
    };
    for (const Case& c : cases) {
        Result r = run_case(seconds, c.people, *c.w, c.hour);
        std::printf("hall pass 800x600, %-38s %6.1f fps (%d frames in %.2f s, %.2f ms/frame)\n", c.name,
                    (double)r.frames / r.seconds, r.frames, r.seconds, r.seconds * 1e3 / (double)r.frames);
    }
    plat_window_destroy();
    return 0;
}
