#include "core/display.h"

#include "core/settings.h"
#include "platform/platform.h"

const Resolution RESOLUTIONS[3] = {
    {640, 480},
    {800, 600},
    {1024, 768},
};

int screen_w = 800, screen_h = 600;

void display_apply(void) {
    Resolution r = RESOLUTIONS[settings.res];
    // A refused full-screen mode becomes a window of the same size; settings.ini keeps the wish.
    if (settings.fullscreen && !plat_display_fullscreen(r.w, r.h)) settings.fullscreen = 0;
    if (!settings.fullscreen) plat_display_windowed(r.w, r.h);
    screen_w = r.w;
    screen_h = r.h;
}
