// display_apply on a real (virtual) display: the client size of each resolution,
// the centred window, and the fall-back to a window when full screen is refused.
#include <SDL.h>
#include <gtest/gtest.h>

#include "core/display.h"
#include "core/settings.h"
#include "platform/platform.h"

class Display : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(plat_window_create("display test", 800, 600), 1); }
    static void TearDownTestSuite() { plat_window_destroy(); }
    static SDL_Window* window() { return SDL_GetWindowFromID(1); }  // the suite's only window
    static void settle() {
        PlatEvent ev;
        for (int i = 0; i < 10; i++) {
            while (plat_poll_event(&ev)) {
            }
            SDL_Delay(5);
        }
    }
};

// Without a window manager the outer and the client rectangle are the same.
TEST_F(Display, WindowedIsCentredOrAtTheCorner) {
    SDL_Rect desk;
    ASSERT_EQ(SDL_GetDisplayBounds(0, &desk), 0);
    for (int res = 0; res < 3; res++) {
        settings.res = res;
        settings.fullscreen = 0;
        display_apply();
        settle();
        const Resolution r = RESOLUTIONS[res];
        EXPECT_EQ(screen_w, r.w);
        EXPECT_EQ(screen_h, r.h);
        int w, h, x, y;
        SDL_GetWindowSize(window(), &w, &h);
        SDL_GetWindowPosition(window(), &x, &y);
        EXPECT_EQ(w, r.w);
        EXPECT_EQ(h, r.h);
        EXPECT_EQ(x, desk.w > r.w ? (desk.w - r.w) / 2 : 0) << res;
        EXPECT_EQ(y, desk.h > r.h ? (desk.h - r.h) / 2 : 0) << res;
        EXPECT_TRUE(SDL_GetWindowFlags(window()) & SDL_WINDOW_SHOWN);
    }
}

TEST_F(Display, RefusedFullScreenBecomesAWindowOfTheSameSize) {
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    for (int res = 0; res < 3; res++) {
        const Resolution r = RESOLUTIONS[res];
        SDL_DisplayMode want = {0, r.w, r.h, 0, nullptr}, got;
        bool available = SDL_GetClosestDisplayMode(0, &want, &got) && got.w == r.w && got.h == r.h;
        settings.res = res;
        settings.fullscreen = 1;
        display_apply();
        settle();
        EXPECT_EQ(settings.fullscreen, available ? 1 : 0) << res;
        EXPECT_EQ((SDL_GetWindowFlags(window()) & SDL_WINDOW_FULLSCREEN) != 0, available) << res;
        EXPECT_EQ(screen_w, r.w);
        EXPECT_EQ(screen_h, r.h);
    }
    settings.fullscreen = 0;
    display_apply();
    settle();
    EXPECT_EQ(SDL_GetWindowFlags(window()) & SDL_WINDOW_FULLSCREEN, 0u);
    SDL_DisplayMode now;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &now), 0);
    EXPECT_EQ(now.w, desktop.w);  // the desktop's mode is back
    EXPECT_EQ(now.h, desktop.h);
}
