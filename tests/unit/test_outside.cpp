// Vehicle loops and the per-frame light glows (recorded, no OpenGL).
#include <gtest/gtest.h>

#include <cmath>

#include "test_mesh_recorder.h"
#include "world/outside.h"
#include "world/render.h"

namespace {

const float PI = 3.14159265358979f;

// The two loops the vehicles drive: x0, z0, x1, z1, corner radius.
const float BUS[5] = {-27, -46, -13, 2, 5};
const float TUG[5] = {-24, -36, -6, -16, 3.5f};

VehiclePose on_loop(const float* L, int reverse, float d) {
    return loop_position(reverse, L[0], L[1], L[2], L[3], L[4], d);
}

TEST(LoopPosition, KnownPoses) {
    struct {
        const float* loop;
        int reverse;
        float d;
        float x, z, heading;
    } cases[] = {
        {BUS, 0, 0.0f, -22.0f, -46.0f, PI / 2},          // bus at t = 0, heading +x
        {TUG, 1, 0.0f, -20.5f, -36.0f, -PI / 2},         // tractor at t = 0, running backwards toward -x
        {TUG, 1, -3.25f, -17.25f, -36.0f, -PI / 2},      // a trailer before the start wraps to the loop's end
        {BUS, 0, -3.25f, -25.0259f, -44.9804f, 2.2208f}, // forward loop, negative distance: last corner
        {BUS, 0, 4.0f, -18.0f, -46.0f, PI / 2},          // end of the first straight
        {BUS, 0, 4.0f + 5 * PI / 2, -13.0f, -41.0f, 0.0f}, // after the first corner: heading +z
    };
    for (const auto& c : cases) {
        VehiclePose p = on_loop(c.loop, c.reverse, c.d);
        EXPECT_NEAR(p.x, c.x, 2e-3) << c.d;
        EXPECT_NEAR(p.z, c.z, 2e-3) << c.d;
        EXPECT_NEAR(std::remainder(p.heading - c.heading, 2 * PI), 0.0f, 2e-3) << c.d;
    }
}

// Walking the whole loop in small steps: constant speed, no jumps at the
// segment joins, heading along the motion, and the period P.
TEST(LoopPosition, ContinuousAtConstantSpeedBothWays) {
    struct {
        const float* loop;
        float period;
    } loops[] = {{BUS, 115.416f}, {TUG, 69.991f}};
    for (const auto& l : loops) {
        for (int reverse = 0; reverse <= 1; reverse++) {
            const float step = 0.05f;
            VehiclePose prev = on_loop(l.loop, reverse, -2.0f);
            for (int i = 1; i < (int)((l.period + 4) / step); i++) {
                float d = -2.0f + step * (float)i;
                VehiclePose p = on_loop(l.loop, reverse, d);
                float dx = p.x - prev.x, dz = p.z - prev.z, len = std::sqrt(dx * dx + dz * dz);
                ASSERT_NEAR(len, step, 0.01f) << "d = " << d << " reverse " << reverse;
                float mid = prev.heading + std::remainder(p.heading - prev.heading, 2 * PI) * 0.5f;
                ASSERT_GT(dx / len * std::sin(mid) + dz / len * std::cos(mid), 0.99f) << "d = " << d;
                prev = p;
            }
            VehiclePose a = on_loop(l.loop, reverse, 7.0f), b = on_loop(l.loop, reverse, 7.0f + l.period);
            EXPECT_NEAR(a.x, b.x, 0.02f);
            EXPECT_NEAR(a.z, b.z, 0.02f);
        }
    }
}

TEST(LoopPosition, ZeroLengthStraightsStillWork) {
    // A circle of radius 2 around (2, 2): both straights are 0 long.
    for (int i = 0; i < 40; i++) {
        VehiclePose p = loop_position(0, 0, 0, 4, 4, 2, 0.3f * (float)i);
        EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.z) || std::isnan(p.heading));
        EXPECT_NEAR(std::hypot(p.x - 2, p.z - 2), 2.0f, 1e-3) << i;
    }
    VehiclePose p = loop_position(0, 0, 0, 4, 4, 2, 0.0f);
    EXPECT_NEAR(p.x, 2.0f, 1e-5);
    EXPECT_NEAR(p.z, 0.0f, 1e-5);
    // A loop of no length at all stays put instead of dividing by zero.
    p = loop_position(0, 1, 1, 1, 1, 0, 5.0f);
    EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.z));
}

struct GlowTest : ::testing::Test {
    void SetUp() override {
        rec_reset();
        view_camera.yaw = 0.0f;
        rec_begin();  // the renderer opens the quad primitive on slot 29
    }
    void TearDown() override { mesh_set_sink(nullptr); }
};

TEST_F(GlowTest, SpriteFacesTheCameraAboutTheVerticalOnly) {
    glow_sprite(0x102030, 1, 2, 3, 0.5f);
    ASSERT_EQ(rec.vert_count, 4);
    const float expect[4][5] = {{0, 0, 0.5f, 1.5f, 3}, {1, 0, 1.5f, 1.5f, 3}, {1, 1, 1.5f, 2.5f, 3}, {0, 1, 0.5f, 2.5f, 3}};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(rec.verts[i].u, expect[i][0]);
        EXPECT_FLOAT_EQ(rec.verts[i].v, expect[i][1]);
        EXPECT_NEAR(rec.verts[i].x, expect[i][2], 1e-6);
        EXPECT_NEAR(rec.verts[i].y, expect[i][3], 1e-6);
        EXPECT_NEAR(rec.verts[i].z, expect[i][4], 1e-6);
        EXPECT_EQ(rec_byte(rec.verts[i].r), 0x10);
        EXPECT_EQ(rec_byte(rec.verts[i].g), 0x20);
        EXPECT_EQ(rec_byte(rec.verts[i].b), 0x30);
    }
    rec_reset();
    rec_begin();
    view_camera.yaw = PI / 2;  // looking along +x: the sprite spans z
    glow_sprite(0xFFFFFF, 1, 2, 3, 0.5f);
    EXPECT_NEAR(rec.verts[0].x, 1.0f, 1e-5);
    EXPECT_NEAR(rec.verts[0].z, 2.5f, 1e-5);
    EXPECT_NEAR(rec.verts[1].z, 3.5f, 1e-5);
}

TEST_F(GlowTest, RunwayLightsDimByDay) {
    struct {
        float n;
        int r, g, b;
    } cases[] = {{1.0f, 255, 230, 170}, {0.0f, 89, 80, 59}};
    for (const auto& c : cases) {
        rec_reset();
        rec_begin();
        VehiclePose bus = {-22, -46, PI / 2}, tug = {-20.5f, -36, -PI / 2};
        outside_draw_glows(0.05f, c.n, &bus, &tug);
        EXPECT_EQ(rec_byte(rec.verts[0].r), c.r);
        EXPECT_EQ(rec_byte(rec.verts[0].g), c.g);
        EXPECT_EQ(rec_byte(rec.verts[0].b), c.b);
        EXPECT_NEAR(rec.verts[0].x, -111.0f - 0.9f, 1e-4);  // first: west runway edge at z = -150
        EXPECT_NEAR(rec.verts[0].z, -150.0f, 1e-4);
        EXPECT_EQ(rec.errors, 0);
    }
}

TEST_F(GlowTest, SpriteSetAtAGivenTime) {
    // t = 0.05: approach lamps 0 and 1 lit, tower light off, beacon off (sin 0.3),
    // strobes on (trunc 0.4 = 0), tractor beacon on (sin 0.45 > 0.3).
    VehiclePose bus = {-22, -46, PI / 2}, tug = {-20.5f, -36, -PI / 2};
    outside_draw_glows(0.05f, 1.0f, &bus, &tug);
    const int sprites = 120 + 2 + 8 + 6 + 3 + 2 + 4 + 1 + 1;
    ASSERT_EQ(rec.vert_count, 4 * sprites);
    // The approach flash runs from the farthest lamp (z = -203) toward the runway.
    EXPECT_NEAR(rec.verts[4 * 120].z, -203.0f, 1e-3);
    EXPECT_NEAR(rec.verts[4 * 121].z, -197.0f, 1e-3);
    // Bus headlights sit 6.1 ahead of the bus (heading +x), either side.
    int head = 4 * (120 + 2 + 8 + 6 + 3 + 2);
    EXPECT_NEAR((rec.verts[head].x + rec.verts[head + 2].x) * 0.5f, -22.0f + 6.1f, 1e-3);
    EXPECT_NEAR((rec.verts[head].z + rec.verts[head + 2].z) * 0.5f, -46.0f - 1.07f, 1e-3);

    // At t = 1.0 the tower light (trunc 1.2 = 1) and the beacon (sin 6 < 0.7: off) change.
    rec_reset();
    rec_begin();
    outside_draw_glows(1.0f, 1.0f, &bus, &tug);
    int tower = 0;
    for (int i = 0; i < rec.vert_count; i += 4)
        if (std::fabs(rec.verts[i].y + 1.4f - 26.0f) < 1e-3f) tower++;
    EXPECT_EQ(tower, 1);
}

TEST_F(GlowTest, HeadlightPoolAheadOfTheBus) {
    rec_reset();  // the pool opens its own primitive
    VehiclePose bus = {-20, -40, 0};  // heading +z
    outside_draw_headlight_pool(&bus, 1.0f, 1.0f);
    ASSERT_EQ(rec.vert_count, 4);
    EXPECT_EQ(rec.bound_slot, 29);
    EXPECT_EQ(rec.begins, 1);
    EXPECT_EQ(rec.ends, 1);
    const float expect[4][2] = {{-22, -34.5f}, {-18, -34.5f}, {-16, -23}, {-24, -23}};
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(rec.verts[i].x, expect[i][0], 1e-4) << i;
        EXPECT_NEAR(rec.verts[i].z, expect[i][1], 1e-4) << i;
        EXPECT_FLOAT_EQ(rec.verts[i].y, -0.26f);
    }
    float v = 0.15f + 0.22f;
    EXPECT_NEAR(rec.verts[0].r, v, 1e-6);
    EXPECT_NEAR(rec.verts[0].g, v * 0.95f, 1e-6);
    EXPECT_NEAR(rec.verts[0].b, v * 0.8f, 1e-6);
}

}  // namespace
