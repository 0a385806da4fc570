// The home room builder after the hall's, as at start-up: its lists, vertex
// count, its three blockers after the hall's 38, and the monitor screen.
#include <gtest/gtest.h>

#include <cstdio>

#include "test_mesh_recorder.h"
#include "world/airport.h"
#include "world/home.h"
#include "world/mesh.h"

namespace {

// Set once by the suite set-up as a difference of counts, so the hall's vertices are left out.
int32_t room_vertices;

// The hall and room are built once for the suite, and the tests share that recording. The monitor
// test resets the recorder, so tests that read the build's lists and vertices have to run before
// it.
struct HomeTest : ::testing::Test {
    static void SetUpTestSuite() {
        rec_reset();
        world_build_airport();
        int32_t before = StaticVertexCount;
        world_build_home();
        room_vertices = StaticVertexCount - before;
        std::printf("static vertices, home room: %d\n", (int)room_vertices);
    }
    static void TearDownTestSuite() { mesh_set_sink(nullptr); }
};

TEST_F(HomeTest, TwoListsNearTheBudget) {
    // The hall accounts for indices 0 to 7, so the room's two lists come at 8 and 9, opaque part
    // before glass.
    ASSERT_EQ(rec.compiled_count, 10);
    EXPECT_EQ(rec.compiled[8], world_lists.room);
    EXPECT_EQ(rec.compiled[9], world_lists.room_glass);
    EXPECT_NE(world_lists.room, 0u);
    EXPECT_NE(world_lists.room, world_lists.room_glass);
    EXPECT_NE(world_lists.room, world_lists.hall);
    EXPECT_EQ(rec.errors, 0);
    EXPECT_EQ(rec.list_vertices[world_lists.room_glass], 4);
    // The glass is a single quad, so its 4 vertices plus the room list must make up the whole
    // growth of the count.
    EXPECT_EQ(rec.list_vertices[world_lists.room] + 4, room_vertices);
    // Five percent of 1450 is 72.5, so 1378 to 1522 vertices pass.
    EXPECT_NEAR((double)room_vertices, 1450.0, 1450.0 * 0.05);
    EXPECT_EQ(light_rig.simple, 0);
}

// Inside the window everything stays in the room; the view lies beyond the north wall.
TEST_F(HomeTest, RoomGeometryStaysInTheRoom) {
    int inside = 0, beyond = 0, stray = 0;
    // The second bound keeps the index inside the array should the count exceed its capacity.
    for (int i = 0; i < rec.vert_count && i < Recorder::MAX_VERTS; i++) {
        if (rec.vert_list[i] != (int)world_lists.room) continue;
        const MeshVertex& v = rec.verts[i];
        // A vertex exactly at z = -2.7 counts as beyond, which is why the stray test below has no
        // lower z limit.
        if (v.z < -2.7f + 1e-4f) {  // the view, and the back of the window wall
            beyond++;
            continue;
        }
        inside++;
        if (v.x < -2.2f - 1e-4f || v.x > 2.2f + 1e-4f || v.y < -0.1f - 1e-4f || v.y > 2.7f + 1e-4f ||
            v.z > 2.7f + 1e-4f)
            stray++;
    }
    EXPECT_GT(beyond, 0);
    // Without a minimum here, zero strays would also pass when no vertex matched the list.
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(stray, 0);
}

TEST_F(HomeTest, ThreeBlockersAfterTheHalls) {
    const BlockerRect expected[HOME_BLOCKER_COUNT] = {
        {-2.1f, -0.3f, -1.05f, 1.95f},  // bed
        {-0.05f, -2.6f, 1.65f, -1.75f}, // desk
        {0.3f, -1.7f, 0.9f, -1.1f},     // chair
    };
    ASSERT_EQ(blockers.count, HALL_BLOCKER_COUNT + HOME_BLOCKER_COUNT);
    for (int i = 0; i < HOME_BLOCKER_COUNT; i++) {
        const BlockerRect& b = blockers.rects[HALL_BLOCKER_COUNT + i];
        EXPECT_FLOAT_EQ(b.x0, expected[i].x0) << i;
        EXPECT_FLOAT_EQ(b.z0, expected[i].z0) << i;
        EXPECT_FLOAT_EQ(b.x1, expected[i].x1) << i;
        EXPECT_FLOAT_EQ(b.z1, expected[i].z1) << i;
    }
}

TEST_F(HomeTest, MonitorSwitchesScreenWithTheSeatedFlag) {
    struct {
        int seated;
        int slot;
        // The third case repeats the first to show that the seated screen does not stick.
        int grey;
    } cases[] = {{0, 15, 0xC0}, {1, 14, 0xFF}, {0, 15, 0xC0}};
    for (const auto& c : cases) {
        rec_reset();
        light_set_ambient(0, 0, 0);  // unlit: the rig must not matter
        home_draw_monitor(c.seated);
        ASSERT_EQ(rec.vert_count, 4);
        EXPECT_EQ(rec.begins, 1);
        EXPECT_EQ(rec.ends, 1);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(rec.vert_slot[i], c.slot);
            EXPECT_EQ(rec_byte(rec.verts[i].r), c.grey);
            EXPECT_EQ(rec_byte(rec.verts[i].g), c.grey);
            EXPECT_EQ(rec_byte(rec.verts[i].b), c.grey);
            EXPECT_FLOAT_EQ(rec.verts[i].x, HomeMonitorCorners[i].x);
            EXPECT_FLOAT_EQ(rec.verts[i].y, HomeMonitorCorners[i].y);
            EXPECT_FLOAT_EQ(rec.verts[i].z, -2.047f);
        }
        // Corner 2 carries the texture's (1, 1), which ties the image's orientation to the corner
        // order.
        EXPECT_FLOAT_EQ(rec.verts[2].u, 1.0f);
        EXPECT_FLOAT_EQ(rec.verts[2].v, 1.0f);
    }
}

}  // namespace
