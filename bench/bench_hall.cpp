// Hall pass benchmark: prints the time to build the static world at start-up
// and the frames per second of the hall pass at 800 x 600, empty and clear,
// then with 63 walking people and full snow; then the empty hall and the snowy
// crowd once more in quarter-second turns, and their ratio. Run under Xvfb,
// where Mesa renders in software:
//   xvfb-run -a -s '-screen 0 1024x768x24' ./bench_hall [seconds per case] [--case N]
// --case N runs only the Nth case (from 1), for a profiler. --shot FOLDER
// draws the crowd in a fixed pose (63 people, full snow, 18:30) instead, from
// the benchmark's view and the demo tour's views of the hall, and writes each
// as a 24-bit BMP there, so that builds can be compared picture by picture.
// Last, the fragments one frame of each case makes the rasteriser shade (and
// with --shot, those of each view).
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "community/presence.h"
#include "core/app.h"
#include "core/base.h"
#include "core/demo.h"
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

struct Case {
    const char* name;
    int people;
    Weather w;
    float hour;
};

static const Weather CLEAR = {1, 0, 0, 200, 0, 10, 300};
static const Weather FULL_SNOW = {WEATHER_SNOW, 0, 1000, 200, 450, -20, 300};
static const Case CASES[] = {
    {"empty hall, clear, 18:30", 0, CLEAR, 18.5f},
    {"63 walking people, clear, 18:30", 63, CLEAR, 18.5f},
    {"63 walking people, full snow, 18:30", 63, FULL_SNOW, 18.5f},
    {"63 walking people, full snow, noon", 63, FULL_SNOW, 12.0f},
};
const int CASE_COUNT = (int)(sizeof CASES / sizeof CASES[0]);
const int CASE_EMPTY = 0;
const int CASE_CROWD_SNOW = 2;

// Eye x, z, yaw and pitch (radians) of a view; the eye is 1.62 above the floor.
struct View {
    const char* name;
    float x, z, yaw, pitch;
};
// The benchmark's view: the lobby of the demo tour, turned toward the booth and the glass.
static const View BENCH_VIEW = {"crowd", 0.3f, 6.4f, -0.35f, -0.12f};
// The picture comparison also takes the demo tour's views of the hall.
static const View SHOT_VIEWS[] = {
    BENCH_VIEW,
    {"lobby", -2.2f, 5.6f, 0.55f, -0.08f},
    {"outside", -8.5f, 4.0f, -1.3f, 0.03f},
    {"snow", -8.6f, -3.5f, -2.3f, 0.05f},
    {"apron", -8.7f, -2.0f, -0.75f, 0.06f},
    {"ads", -3.0f, 7.6f, -0.88f, 0.3f},
    {"banner", 0.0f, 5.0f, 0.0f, 0.3f},
    {"booth", 0.0f, -3.0f, 0.0f, 0.0f},
};

static void draw_frame(const Case& c, const View& v, float t) {
    move_people(c.people, t);
    sky_update(c.hour, &c.w);
    camera_begin(sky.sky_colour, v.x, 1.62f, v.z, v.yaw, v.pitch);
    render_hall_scene(t, 0);
}

// What one frame asks of the rasteriser, the same on a loaded machine as on
// a quiet one: the fragment shader's runs (llvmpipe counts 16 for every 4x4
// block it shades, covered or not) and the samples that passed the depth test.
// Needs GL_ARB_pipeline_statistics_query: 0 without it.
struct Fragments {
    unsigned shaded, passed;
};
static int have_fragment_counts(void) {
    const char* ext = (const char*)glGetString(GL_EXTENSIONS);
    return ext && std::strstr(ext, "GL_ARB_pipeline_statistics_query");
}
static Fragments counted_frame(const Case& c, const View& v, float t) {
    GLuint q[2];
    glGenQueries(2, q);
    glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, q[0]);
    glBeginQuery(GL_SAMPLES_PASSED, q[1]);
    draw_frame(c, v, t);
    glEndQuery(GL_SAMPLES_PASSED);
    glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    Fragments f = {0, 0};
    glGetQueryObjectuiv(q[0], GL_QUERY_RESULT, &f.shaded);
    glGetQueryObjectuiv(q[1], GL_QUERY_RESULT, &f.passed);
    glDeleteQueries(2, q);
    return f;
}
static void print_fragments(const char* name, Fragments f) {
    std::printf("hall pass 800x600, %-38s %8u fragments shaded, %8u passed depth, a frame (%.2f and %.2f per pixel)\n",
                name, f.shaded, f.passed, (double)f.shaded / (800.0 * 600.0), (double)f.passed / (800.0 * 600.0));
}

// Each case's frame at a fixed time from the benchmark's view.
static void print_fragment_counts(void) {
    if (!have_fragment_counts()) return;
    for (const Case& c : CASES) {
        fill_people(c.people);
        print_fragments(c.name, counted_frame(c, BENCH_VIEW, 12.5f));
        plat_swap();
    }
}

// The crowd pose of the picture comparison, from each view: a fixed time, so
// a fixed stride phase and heading for everyone, and the snow at fixed heights.
static int write_shots(const char* folder) {
    int failed = 0;
    unsigned char* rgba = (unsigned char*)mem_alloc(screen_w * screen_h * 4);
    fill_people(CASES[CASE_CROWD_SNOW].people);
    int counts = have_fragment_counts();
    for (const View& v : SHOT_VIEWS) {
        if (counts) {
            char name[64];
            std::snprintf(name, sizeof name, "crowd pose, %s view", v.name);
            print_fragments(name, counted_frame(CASES[CASE_CROWD_SNOW], v, 12.5f));
        } else {
            draw_frame(CASES[CASE_CROWD_SNOW], v, 12.5f);
        }
        glFinish();
        glReadPixels(0, 0, screen_w, screen_h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        int size = 0;
        unsigned char* bmp = screenshot_encode(rgba, screen_w, screen_h, &size);
        char path[PATH_SIZE];
        std::snprintf(path, sizeof path, "%s/%s.bmp", folder, v.name);
        int ok = file_write(path, bmp, size);
        mem_free(bmp);
        std::printf("crowd pose written to %s: %s\n", path, ok ? "ok" : "failed");
        failed |= !ok;
    }
    mem_free(rgba);
    return failed;
}

// Frames of one case for the given seconds, added to r; t runs on.
static void run_frames(const Case& c, double seconds, float* t, Result* r) {
    fill_people(c.people);
    double start = now_s(), spent = 0.0;
    while (spent < seconds) {
        *t += 1.0f / 60.0f;
        draw_frame(c, BENCH_VIEW, *t);
        plat_swap();
        r->frames++;
        spent = now_s() - start;
    }
    glFinish();
    r->seconds += now_s() - start;
}

static Result run_case(float seconds, const Case& c) {
    Result r = {0, 0.0};
    float t = 10.0f;
    run_frames(c, seconds, &t, &r);
    return r;
}

static void print_rate(const Case& c, const Result& r) {
    std::printf("hall pass 800x600, %-38s %6.1f fps (%d frames in %.2f s, %.2f ms/frame)\n", c.name,
                (double)r.frames / r.seconds, r.frames, r.seconds, r.seconds * 1e3 / (double)r.frames);
}

// The empty hall and the snowy crowd in quarter-second turns, the given
// seconds each in all, so that a change in the machine's load during the run
// weighs on both alike; prints their frame rates and the ratio.
static void run_interleaved(float seconds) {
    const Case &a = CASES[CASE_EMPTY], &b = CASES[CASE_CROWD_SNOW];
    Result ra = {0, 0.0}, rb = {0, 0.0};
    float t = 10.0f;
    while (ra.seconds < seconds || rb.seconds < seconds) {
        run_frames(a, 0.25, &t, &ra);
        run_frames(b, 0.25, &t, &rb);
    }
    double fa = (double)ra.frames / ra.seconds, fb = (double)rb.frames / rb.seconds;
    std::printf("interleaved in quarter seconds: %s %.1f fps, %s %.1f fps, ratio %.2f\n", a.name, fa, b.name, fb,
                fb / fa);
}

int main(int argc, char** argv) {
    float seconds = 5.0f;
    int only = 0;
    const char* shots = nullptr;
    for (int i = 1; i < argc; i++) {
        if (str_eq(argv[i], "--case") && i + 1 < argc)
            only = std::atoi(argv[++i]);
        else if (str_eq(argv[i], "--shot") && i + 1 < argc)
            shots = argv[++i];
        else if (std::atof(argv[i]) > 0.0)
            seconds = (float)std::atof(argv[i]);
    }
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

    if (shots) {
        int rc = write_shots(shots);
        plat_window_destroy();
        return rc;
    }

    for (int i = 0; i < CASE_COUNT; i++) {
        if (only && only != i + 1) continue;
        print_rate(CASES[i], run_case(seconds, CASES[i]));
    }
    if (!only) {
        run_interleaved(seconds);
        print_fragment_counts();
    }
    plat_window_destroy();
    return 0;
}
