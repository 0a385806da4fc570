// What the camera sees: spheres (the people) and the opening of the west
// glass wall (the view outside) against the view of camera_begin.
#include <gtest/gtest.h>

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
