#include "core/app.h"

#include <GL/gl.h>

#include "audio/snd.h"
#include "core/base.h"
#include "core/demo.h"
#include "core/display.h"
#include "core/frame.h"
#include "core/profile.h"
#include "core/settings.h"
#include "gfx/tex.h"
#include "gfx/txt.h"
#include "net/net_conn.h"
#include "net/session.h"
#include "platform/platform.h"
#include "world/airport.h"
#include "world/home.h"
#include "world/mesh.h"
#include "world/walk.h"

int app_wants_demo(int argc, char** argv) { return plat_command_line_has(argc, argv, "/demo"); }

void app_gl_fixed_state(void) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glShadeModel(GL_SMOOTH);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glHint(GL_FOG_HINT, GL_FASTEST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthFunc(GL_LEQUAL);
}

// Everything generated is made here once and kept for the whole run.
static int app_build_content(void) {
    tex_generate_all();
    if (!txt_init_fonts()) {
        plat_message_box("Vintra City", txt_local(u8"Не удалось загрузить шрифты. Установите пакет шрифтов и запустите игру снова."));
        return 0;
    }
    char cache[PATH_SIZE];
    data_path(cache, "cache");
    plat_make_dir(cache);
    net_init();
    net_start();
    world_build_airport();
    walk_record_hall();
    world_build_home();
    walk_record_home();
    return 1;
}

// Sound is made once the first frame is on the screen, the frame's snd_feed
// following as always: the synthesis draws from the generator as it did
// before the first frame (that frame draws nothing from it), the first buffers
// queued are silent as before, and the ambience starts.
static void app_start_sound(void) {
    snd_init();
    snd_loop(SND_AMBIENCE_HALL, 0.4f);
}

static void app_shutdown(void) {
    snd_shutdown();
    if (settings.fullscreen) plat_display_windowed(screen_w, screen_h);
    plat_window_destroy();
}

int app_main(int argc, char** argv) {
    data_dir_init();
    settings_load();
    session_load();
    profile_load();
    if (app_wants_demo(argc, argv)) {
        demo_mode = 1;
        settings.fullscreen = 0;
        settings.res = 1;
    }
    rng_seed(plat_ticks_ms() | 1u);
    txt_raster_fonts_start();  // while the window and the context are made
    if (!plat_window_create("Vintra City", 800, 600)) return 1;
    if (!plat_gl_create()) {
        plat_message_box("Vintra City", txt_local(u8"Не удалось включить OpenGL. Обновите драйвер видеокарты."));
        plat_window_destroy();
        return 1;
    }
    display_apply();
    app_gl_fixed_state();
    if (demo_mode) demo_log_start((const char*)glGetString(GL_RENDERER));
    if (!app_build_content()) {
        plat_window_destroy();
        return 1;
    }
    if (demo_mode) demo_log_vertices(StaticVertexCount);
    frame_run(app_start_sound);
    app_shutdown();
    return 0;
}
