// What the camera sees: spheres (the people) and the opening of the west
// glass wall (the view outside) against the view of camera_begin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "world/airport.h"
#include "world/render.h"

namespace {

struct Saved {
    ViewCamera camera = view_camera;
    ~Saved() { view_camera = camera; }
};

}  // namespace

TEST(CameraView, SpheresInAndOutOfView) {
    struct Case {
        const char* name;
        float yaw, pitch;
        float x, y, z;
        float radius;
        int seen;
    } cases[] = {
        {"straight ahead", 0, 0, 0, 0, -5, 0.1f, 1},
        {"behind", 0, 0, 0, 0, 5, 0.1f, 0},
        {"behind but reaching past the near plane", 0, 0, 0, 0, 0.5f, 0.6f, 1},
        // 45 degrees to the right: past the 37.6-degree half width at 4:3.
        {"right of the view", 0, 0, 5, 0, -5, 0.1f, 0},
        {"right of the view, large enough to reach in", 0, 0, 5, 0, -5, 2.0f, 1},
        {"above the view", 0, 0, 0, 5, -5, 0.1f, 0},
        {"above, pitched up to it", 0, 0.7f, 0, 5, -5, 0.1f, 1},
        {"beyond the far plane", 0, 0, 0, 0, -300, 1.0f, 0},
        {"yawed a quarter turn to +x", 1.5707964f, 0, 5, 0, 0, 0.1f, 1},
        {"yawed away from it", 1.5707964f, 0, 0, 0, -5, 0.1f, 0},
    };
    Saved saved;
    for (const Case& c : cases) {
        view_camera = ViewCamera{0, 0, 0, c.yaw, c.pitch, 4.0f / 3.0f};
        EXPECT_EQ(camera_sees_sphere(c.x, c.y, c.z, c.radius), c.seen) << c.name;
    }
}

// The demo tour's poses: the outside shows through the west wall's opening in
// some of them and not in others.
TEST(CameraView, TheWestOpeningFromTheTourPoses) {
    const HallBox& w = HALL_WINDOW;
    const float opening[4][3] = {{w.x0, w.y0, w.z0}, {w.x0, w.y1, w.z0}, {w.x1, w.y1, w.z1}, {w.x1, w.y0, w.z1}};
    struct Case {
        const char* name;
        float x, z, yaw, pitch;
        int seen;
    } cases[] = {
        {"at the booth, facing it", 0.0f, -3.6f, 0.0f, -0.04f, 0},
        {"lobby, turned toward the booth", -2.2f, 5.6f, 0.55f, -0.08f, 0},
        {"banner", 0.0f, 5.0f, 0.0f, 0.3f, 1},
        {"outside", -8.5f, 4.0f, -1.3f, 0.03f, 1},
        {"at the glass, facing away", -9.0f, 0.0f, 1.5707964f, 0.0f, 0},
        {"snow", -8.6f, -3.5f, -2.3f, 0.05f, 1},
    };
    Saved saved;
    for (const Case& c : cases) {
        view_camera = ViewCamera{c.x, 1.62f, c.z, c.yaw, c.pitch, 4.0f / 3.0f};
        EXPECT_EQ(camera_sees_points(opening, 4), c.seen) << c.name;
    }
    EXPECT_EQ(camera_sees_points(opening, 0), 1) << "no points: nothing to rule out";
}

namespace {

// Window pixel of a world point under the view of camera_begin (the GL
// transform written out), or 0 when it lies behind the near plane.
int project(const float p[3], int w, int h, float* px, float* py) {
    const ViewCamera& c = view_camera;
    float dx = p[0] - c.x, dy = p[1] - c.y, dz = p[2] - c.z;
    float r = dz * std::cos(c.yaw) - dx * std::sin(c.yaw);
    float ahead = -(r * std::cos(c.pitch) - dy * std::sin(c.pitch));
    float right = dx * std::cos(c.yaw) + dz * std::sin(c.yaw);
    float up = dy * std::cos(c.pitch) + r * std::sin(c.pitch);
    if (ahead < 0.05f) return 0;
    float t = std::tan(30.0f * 3.14159265f / 180.0f);
    *px = (right / (ahead * t * c.aspect) + 1.0f) * 0.5f * (float)w;
    *py = (up / (ahead * t) + 1.0f) * 0.5f * (float)h;
    return 1;
}

}  // namespace

// The outdoor steps are drawn only inside the rectangle of the west opening:
// every pixel a point of the opening falls on must lie inside it, with the
// opening in front, at the side, across the near plane or behind the eye.
TEST(CameraView, ScreenRectangleOfTheWestOpening) {
    const HallBox& o = HALL_WINDOW;
    const float opening[4][3] = {{o.x0, o.y0, o.z0}, {o.x0, o.y1, o.z0}, {o.x1, o.y1, o.z1}, {o.x1, o.y0, o.z1}};
    const int W = 800, H = 600;
    struct Case {
        const char* name;
        float x, z, yaw, pitch;
        int seen;
        int whole;  // all of it in front of the eye and on the screen
    } cases[] = {
        {"benchmark view, the opening at the left edge", 0.3f, 6.4f, -0.35f, -0.12f, 1, 0},
        {"outside: facing it, close", -8.5f, 4.0f, -1.3f, 0.03f, 1, 0},
        {"snow", -8.6f, -3.5f, -2.3f, 0.05f, 1, 0},
        {"banner, looking up past it", 0.0f, 5.0f, 0.0f, 0.3f, 1, 0},
        {"from the east wall, all of it in view", 9.5f, -2.0f, -1.5707964f, 0.0f, 1, 1},
        {"right at the glass, it crosses the near plane", -9.99f, 0.0f, -0.6f, 0.0f, 1, 0},
        {"facing away from it", -9.0f, 0.0f, 1.5707964f, 0.0f, 0, 0},
    };
    Saved saved;
    for (const Case& c : cases) {
        view_camera = ViewCamera{c.x, 1.62f, c.z, c.yaw, c.pitch, (float)W / (float)H};
        int rect[4] = {-1, -1, -1, -1};
        int got = camera_screen_rect(opening, 4, W, H, rect);
        EXPECT_EQ(got, c.seen) << c.name;
        if (!got) continue;
        EXPECT_TRUE(0 <= rect[0] && rect[0] < rect[2] && rect[2] <= W) << c.name;
        EXPECT_TRUE(0 <= rect[1] && rect[1] < rect[3] && rect[3] <= H) << c.name;
        // Points all over the opening: each one's pixel is inside.
        float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
        for (int i = 0; i <= 40; i++)
            for (int j = 0; j <= 40; j++) {
                float p[3] = {o.x0, o.y0 + (o.y1 - o.y0) * (float)j / 40.0f, o.z0 + (o.z1 - o.z0) * (float)i / 40.0f};
                float px, py;
                if (!project(p, W, H, &px, &py) || px < 0 || py < 0 || px >= W || py >= H) continue;
                EXPECT_TRUE(px >= rect[0] && px < rect[2] && py >= rect[1] && py < rect[3])
                    << c.name << ": (" << px << ", " << py << ")";
                lo[0] = std::min(lo[0], px), lo[1] = std::min(lo[1], py);
                hi[0] = std::max(hi[0], px), hi[1] = std::max(hi[1], py);
            }
        if (c.whole) {  // and no larger than the opening's pixels and the margin
            EXPECT_GE(lo[0] - rect[0], 1.0f) << c.name;
            EXPECT_LE(lo[0] - rect[0], 4.0f) << c.name;
            EXPECT_LE(rect[2] - hi[0], 4.0f) << c.name;
            EXPECT_LE(rect[3] - hi[1], 4.0f) << c.name;
        }
    }
    int rect[4];
    EXPECT_EQ(camera_screen_rect(opening, 0, W, H, rect), 0) << "no points";
    EXPECT_EQ(camera_screen_rect(opening, 4, 0, H, rect), 0) << "no window";
}
