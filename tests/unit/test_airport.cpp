// The real hall builder run once into the recording sink: lists, vertex
// counts, the blocker table, the advertisement slots, the signs and the glass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "community/ads.h"
#include "gfx/txt.h"
#include "test_mesh_recorder.h"
#include "world/airport.h"
#include "world/mesh.h"

namespace {

int32_t built_vertices;  // StaticVertexCount added by world_build_airport
// Zero when the font could not be made; the centring check, which needs real text widths, is then
// skipped.
int font_loaded;

struct AirportTest : ::testing::Test {
    // The hall is built a single time and the tests only read the recording, so they can run in
    // any order.
    static void SetUpTestSuite() {
        font_loaded = txt_raster_atlas(&font_bold, "Tahoma", 13, 700, nullptr);
        rec_reset();
        // The counter is global and may already hold vertices, so the difference is what counts.
        int32_t before = StaticVertexCount;
        world_build_airport();
        built_vertices = StaticVertexCount - before;
        std::printf("static vertices, hall and outside: %d\n", (int)built_vertices);
    }
    // Takes the recorder out of the mesh path, so that later suites in the same process do not
    // write into it.
    static void TearDownTestSuite() { mesh_set_sink(nullptr); }
};

TEST_F(AirportTest, ListsAreCompiledOnceInBuildOrder) {
    const unsigned expected[8] = {world_lists.bus,        world_lists.tug,  world_lists.trailer,
                                  world_lists.outside,    world_lists.night_windows, world_lists.hall,
                                  world_lists.hall_alpha, world_lists.hall_glass};
    ASSERT_EQ(rec.compiled_count, 8);
    for (int i = 0; i < 8; i++) {
        EXPECT_NE(expected[i], 0u);
        EXPECT_EQ(rec.compiled[i], expected[i]) << i;
        // Compares with the earlier entries only, which still covers every pair: two lists sharing
        // a number would overwrite each other.
        for (int j = 0; j < i; j++) EXPECT_NE(expected[i], expected[j]);
        EXPECT_GT(rec.list_vertices[expected[i]], 0) << i;
    }
    EXPECT_EQ(rec.errors, 0);  // no bind inside a primitive, every list closed flushed
    EXPECT_EQ(rec.list_vertices[0], 0);  // nothing emitted outside a list
    EXPECT_EQ(light_rig.simple, 0);
    EXPECT_EQ(mesh_batch.slot, -1);
}

TEST_F(AirportTest, StaticVertexCountNearTheBudget) {
    // The builder's counter and the recorder count separately, so a vertex missed by either one
    // shows here.
    EXPECT_EQ(built_vertices, rec.vert_count);
    // 5 % of 17200 is 860, so 16340 to 18060 passes. A deliberate change of the hall beyond that
    // needs a new figure here.
    EXPECT_NEAR((double)built_vertices, 17200.0, 17200.0 * 0.05);
    std::printf("hall %d, hall_alpha %d, hall_glass %d, outside %d, night_windows %d, bus %d, tug %d, trailer %d\n",
                rec.list_vertices[world_lists.hall], rec.list_vertices[world_lists.hall_alpha],
                rec.list_vertices[world_lists.hall_glass], rec.list_vertices[world_lists.outside],
                rec.list_vertices[world_lists.night_windows], rec.list_vertices[world_lists.bus],
                rec.list_vertices[world_lists.tug], rec.list_vertices[world_lists.trailer]);
}

// Lists must keep their geometry where it belongs: a wrong sign in a table
// row throws a piece through a wall.
TEST_F(AirportTest, GeometryStaysInItsPlace) {
    // Boxes in the coordinates of each list. Bus, tug and trailer are built around their own
    // origin, so their boxes are small and say nothing of where they are placed outside.
    struct Bounds {
        unsigned list;
        float x0, y0, z0, x1, y1, z1;
    } bounds[] = {
        {world_lists.hall, -10.3f, -0.2f, -12.3f, 10.3f, 4.7f, 8.3f},
        {world_lists.hall_glass, -10.05f, 0.1f, -12.0f, 10.0f, 4.2f, 8.0f},
        {world_lists.outside, -220.0f, -0.6f, -200.0f, -10.0f, 25.6f, 200.0f},
        {world_lists.night_windows, -32.52f, 1.0f, -17.5f, -10.6f, 7.0f, 33.2f},
        {world_lists.bus, -1.6f, 0.0f, -6.3f, 1.6f, 3.12f, 6.3f},
        {world_lists.tug, -0.9f, 0.0f, -1.6f, 0.9f, 1.92f, 1.3f},
        {world_lists.trailer, -0.7f, 0.0f, -1.1f, 0.7f, 1.58f, 1.7f},
    };
    const float E = 1e-3f;
    // The recorder goes on counting after its vertex array is full, so the loop must stop at
    // whichever is smaller.
    int n = rec.vert_count < Recorder::MAX_VERTS ? rec.vert_count : Recorder::MAX_VERTS;
    for (const Bounds& b : bounds) {
        // Counted first and checked once per list, so a misplaced piece gives one message instead
        // of one for each vertex.
        int outside = 0;
        for (int i = 0; i < n; i++) {
            if (rec.vert_list[i] != (int)b.list) continue;
            const MeshVertex& v = rec.verts[i];
            if (v.x < b.x0 - E || v.x > b.x1 + E || v.y < b.y0 - E || v.y > b.y1 + E || v.z < b.z0 - E ||
                v.z > b.z1 + E)
                outside++;
        }
        EXPECT_EQ(outside, 0) << "list " << b.list;
    }
}

TEST_F(AirportTest, HallStartsWithTheTessellatedFloor) {
    int first = -1;
    for (int i = 0; i < rec.vert_count; i++)
        if (rec.vert_list[i] == (int)world_lists.hall) {
            first = i;
            break;
        }
    // With no hall vertex first stays -1 and the loops below would read before the array.
    ASSERT_GE(first, 0);
    // 14 by 14 quads of four vertices, 784 in all, must come first in the hall list, flat at
    // height 0 and on slot 0.
    for (int i = first; i < first + 14 * 14 * 4; i++) {
        ASSERT_EQ(rec.vert_slot[i], 0);
        ASSERT_FLOAT_EQ(rec.verts[i].y, 0.0f);
    }
    // The floor is lit by the hall's point lights: brighter under a ceiling light than in a corner.
    float bright = 0, dark = 1;
    for (int i = first; i < first + 14 * 14 * 4; i++) {
        const MeshVertex& v = rec.verts[i];
        if (std::fabs(v.x) < 0.8f && std::fabs(v.z + 3.0f) < 0.8f && v.r > bright) bright = v.r;
        if (v.x < -9.9f && v.z < -11.9f && v.r < dark) dark = v.r;
    }
    // The starting values 0 and 1 make this fail when either spot has no vertex, so the test
    // cannot pass without having sampled both.
    EXPECT_GT(bright, dark + 0.05f);
}

TEST_F(AirportTest, BlockersInTableOrder) {
    // Each row is x0, z0, x1, z1; the first is a square 0.7 wide around (-5, -1). Rows are
    // compared by index, so a blocker added to the hall needs its row at the same place here.
    const BlockerRect expected[HALL_BLOCKER_COUNT] = {
        {-5.35f, -1.35f, -4.65f, -0.65f}, {4.65f, -1.35f, 5.35f, -0.65f},
        {-5.35f, 4.65f, -4.65f, 5.35f},   {4.65f, 4.65f, 5.35f, 5.35f},
        {-1.85f, -6.8f, 1.85f, -4.3f},
        {1.7f, -5.6f, 10.0f, -5.4f},      {-10.0f, -5.6f, -1.7f, -5.4f},
        {-1.16f, -3.6f, -1.04f, -1.6f},   {-1.16f, -1.6f, -1.04f, 0.4f},
        {-1.16f, 0.4f, -1.04f, 2.4f},     {-1.16f, 2.4f, -1.04f, 4.4f},
        {1.04f, -3.6f, 1.16f, -1.6f},     {1.04f, -1.6f, 1.16f, 0.4f},
        {1.04f, 0.4f, 1.16f, 2.4f},       {1.04f, 2.4f, 1.16f, 4.4f},
        {-3.36f, -3.6f, -3.24f, -1.6f},   {-3.36f, -1.6f, -3.24f, 0.4f},
        {-3.36f, 0.4f, -3.24f, 2.4f},     {-3.36f, 2.4f, -3.24f, 4.4f},
        {3.24f, -3.6f, 3.36f, -1.6f},     {3.24f, -1.6f, 3.36f, 0.4f},
        {3.24f, 0.4f, 3.36f, 2.4f},       {3.24f, 2.4f, 3.36f, 4.4f},
        {1.1f, 4.34f, 3.3f, 4.46f},       {-3.3f, 4.34f, -1.1f, 4.46f},
        {8.6f, -10.5f, 9.2f, -7.2f},      {8.6f, -2.0f, 9.2f, 1.3f},
        {-8.6f, -3.6f, -8.0f, -0.3f},
        {8.68f, 6.58f, 9.32f, 7.22f},     {-9.42f, 6.58f, -8.78f, 7.22f},
        {8.68f, -11.52f, 9.32f, -10.88f}, {-9.42f, -11.52f, -8.78f, -10.88f},
        {-5.32f, 1.68f, -4.68f, 2.32f},
        {-6.8f, -4.85f, -5.6f, -4.35f},   {5.6f, -4.85f, 6.8f, -4.35f},
        {-3.8f, 6.2f, -2.8f, 7.2f},       {3.1f, 6.4f, 4.1f, 7.4f},
        {6.9f, 1.9f, 7.9f, 2.9f},
    };
    ASSERT_EQ(blockers.count, HALL_BLOCKER_COUNT);
    for (int i = 0; i < HALL_BLOCKER_COUNT; i++) {
        const BlockerRect& b = blockers.rects[i];
        EXPECT_NEAR(b.x0, expected[i].x0, 1e-4) << "blocker " << i;
        EXPECT_NEAR(b.z0, expected[i].z0, 1e-4) << "blocker " << i;
        EXPECT_NEAR(b.x1, expected[i].x1, 1e-4) << "blocker " << i;
        EXPECT_NEAR(b.z1, expected[i].z1, 1e-4) << "blocker " << i;
        // The corners must be in rising order: a containment test such as the one in the barrier
        // test below would never hit a swapped rectangle.
        EXPECT_LT(b.x0, b.x1);
        EXPECT_LT(b.z0, b.z1);
    }
}

TEST_F(AirportTest, BarrierLineIsClosedAcrossTheWholeHall) {
    for (int step = 0; step <= 2000; step++) {
        // Worked out from the step number rather than added up, so rounding errors do not grow
        // along the 2001 samples.
        float x = -10.0f + 0.01f * (float)step;
        int covered = 0;
        for (int i = 0; i < HALL_BLOCKER_COUNT; i++) {
            const BlockerRect& b = blockers.rects[i];
            // Both ends count as covered. The barrier is made of three rectangles that overlap: at
            // x = -1.75 both the left one, ending at -1.7, and the middle one, starting at -1.85,
            // contain the point.
            if (x >= b.x0 && x <= b.x1 && -5.5f >= b.z0 && -5.5f <= b.z1) covered = 1;
        }
        ASSERT_TRUE(covered) << "gap at x = " << x;
    }
}

TEST_F(AirportTest, AdvertisementSlotsInOrder) {
    // Corners run lower left, lower right, upper right, upper left as seen by the reader, which
    // also fixes the side the picture faces. For the first lightbox the edges (0, 0, 0.9) and (0,
    // 1.35, 0) have a cross product along -x, from the wall at x = 9.81 into the hall.
    struct Slot {
        const char* name;
        int number;
        float p[4][3];
    } expected[8] = {
        {"air_screen", 1, {{-5.5f, 2.23f, 5.96f}, {-4.5f, 2.23f, 5.96f}, {-4.5f, 2.98f, 5.96f}, {-5.5f, 2.98f, 5.96f}}},
        {"air_screen", 2, {{4.5f, 2.23f, 5.96f}, {5.5f, 2.23f, 5.96f}, {5.5f, 2.98f, 5.96f}, {4.5f, 2.98f, 5.96f}}},
        {"air_screen", 3, {{-8.05f, 2.55f, 1.005f}, {-6.75f, 2.55f, 1.005f}, {-6.75f, 3.42f, 1.005f}, {-8.05f, 3.42f, 1.005f}}},
        {"air_lightbox", 1, {{9.81f, 1, 3.25f}, {9.81f, 1, 4.15f}, {9.81f, 2.35f, 4.15f}, {9.81f, 2.35f, 3.25f}}},
        {"air_lightbox", 2, {{9.81f, 1, 5.35f}, {9.81f, 1, 6.25f}, {9.81f, 2.35f, 6.25f}, {9.81f, 2.35f, 5.35f}}},
        {"air_lightbox", 3, {{-6.65f, 0.5f, -4.49f}, {-5.75f, 0.5f, -4.49f}, {-5.75f, 1.85f, -4.49f}, {-6.65f, 1.85f, -4.49f}}},
        {"air_lightbox", 4, {{5.75f, 0.5f, -4.49f}, {6.65f, 0.5f, -4.49f}, {6.65f, 1.85f, -4.49f}, {5.75f, 1.85f, -4.49f}}},
        {"air_banner", 1, {{-2.4f, 3.45f, 1.005f}, {2.4f, 3.45f, 1.005f}, {2.4f, 4.05f, 1.005f}, {-2.4f, 4.05f, 1.005f}}},
    };
    // Checked before the loops because they index the eight fixed slots and then one slot per
    // trolley straight after them.
    ASSERT_EQ(ads.count, HALL_AD_SLOT_COUNT);
    for (int i = 0; i < 8; i++) {
        const AdSlot& s = ads.slots[i];
        EXPECT_STREQ(s.name, expected[i].name) << i;
        EXPECT_EQ(s.number, expected[i].number) << i;
        for (int c = 0; c < 4; c++)
            for (int k = 0; k < 3; k++) EXPECT_NEAR(s.p[c][k], expected[i].p[c][k], 1e-4) << i << " corner " << c;
    }
    // The carts' plates ride on the trolleys and face each trolley's front (local -z).
    for (int t = 0; t < TROLLEY_COUNT; t++) {
        const AdSlot& s = ads.slots[8 + t];
        EXPECT_STREQ(s.name, "air_cart");
        EXPECT_EQ(s.number, t + 1);
        float yaw = Trolleys[t].yaw, c = std::cos(yaw), sn = std::sin(yaw);
        // The plate's first corner is (0.25, 0.735, -0.53) in the trolley's frame, turned by yaw
        // and moved to the trolley. At yaw 0 it lies at x + 0.25 and z - 0.53.
        EXPECT_NEAR(s.p[0][0], Trolleys[t].x + 0.25f * c - 0.53f * sn, 1e-4);
        EXPECT_NEAR(s.p[0][1], 0.735f, 1e-5);
        EXPECT_NEAR(s.p[0][2], Trolleys[t].z - 0.25f * sn - 0.53f * c, 1e-4);
        float e[3], f[3];
        for (int k = 0; k < 3; k++) {
            e[k] = s.p[1][k] - s.p[0][k];
            f[k] = s.p[3][k] - s.p[0][k];
        }
        // Cross product of the two edges leaving corner 0. The y part is left out because the
        // front direction it is compared with is horizontal.
        float nx = e[1] * f[2] - e[2] * f[1], nz = e[0] * f[1] - e[1] * f[0];
        // The trolley's front, local -z, becomes (-sn, -c) in the hall. Only the sign matters: at
        // yaw 0 the plate's normal must have a negative z.
        EXPECT_GT(nx * -sn + nz * -c, 0.0f) << "cart " << t;
    }
}

// Below the deck (y 0.14) a trolley has only its four wheels: two-sided quads
// 0.04 wide at x +-0.24..+-0.28 and 0.13 high, standing across the trolley at z -0.4 and 0.45.
TEST_F(AirportTest, TrolleyWheelsStandAcrossTheirAxles) {
    int n = rec.vert_count < Recorder::MAX_VERTS ? rec.vert_count : Recorder::MAX_VERTS;
    for (int t = 0; t < TROLLEY_COUNT; t++) {
        float c = std::cos(Trolleys[t].yaw), s = std::sin(Trolleys[t].yaw);
        int wheel_vertices = 0;
        // Start values beyond the expected range on either side, so the first wheel vertex
        // replaces both.
        float min_x = 1, max_x = 0;
        for (int i = 0; i < n; i++) {
            const MeshVertex& v = rec.verts[i];
            // The limit of 0.131 keeps wheel tops at 0.13 and leaves out the deck at 0.14.
            if (rec.vert_list[i] != (int)world_lists.hall || rec.vert_slot[i] != 8 || v.y > 0.131f) continue;
            float dx = v.x - Trolleys[t].x, dz = v.z - Trolleys[t].z;
            // The farthest wheel corner, (0.28, 0.45), is about 0.53 from the trolley's centre, so
            // a radius of 0.6 takes in the whole set.
            if (dx * dx + dz * dz > 0.6f * 0.6f) continue;
            float lx = dx * c - dz * s, lz = dx * s + dz * c;  // back into the trolley's frame
            wheel_vertices++;
            EXPECT_TRUE(std::fabs(lz + 0.4f) < 1e-4f || std::fabs(lz - 0.45f) < 1e-4f) << "trolley " << t << " z " << lz;
            min_x = std::fmin(min_x, std::fabs(lx));
            max_x = std::fmax(max_x, std::fabs(lx));
            EXPECT_TRUE(std::fabs(v.y) < 1e-5f || std::fabs(v.y - 0.13f) < 1e-5f) << "trolley " << t;
        }
        EXPECT_EQ(wheel_vertices, 4 * 2 * 4) << "trolley " << t;  // four wheels, both sides
        EXPECT_NEAR(min_x, 0.24f, 1e-4f) << "trolley " << t;
        EXPECT_NEAR(max_x, 0.28f, 1e-4f) << "trolley " << t;
    }
}

TEST_F(AirportTest, SevenSignsInHallAlpha) {
    // dx and dz give the direction the text runs in. The x position is missing because five signs
    // are centred and their start depends on the font's widths; the other two are checked by
    // themselves below.
    struct Sign {
        const char* text;
        float height;
        uint32_t rgb;
        float y, z, dx, dz;
    } expected[7] = {
        {u8"ПАСПОРТНЫЙ КОНТРОЛЬ", 0.3f, 0xFFFFFF, 3.42f, -4.33f, 1, 0},
        {u8"PASSPORT CONTROL", 0.2f, 0xFFD040, 3.1f, -4.33f, 1, 0},
        {u8"ВЫХОД 7  /  GATE 7", 0.22f, 0xFFFFFF, 2.62f, 7.94f, -1, 0},
        {u8"ВЫХОД В ГОРОД  /  EXIT", 0.22f, 0xFFFFFF, 2.62f, -11.94f, 1, 0},
        {u8"VINTRA CITY", 1.25f, 0xFF3020, 8.7f, 10.15f, -1, 0},
        {u8"VINTRA AIR", 0.55f, 0x1E4AA0, 3.25f, 3.8f, 0, -1},
        {u8"ОКНО 1", 0.14f, 0xFFFFFF, 2.44f, -4.39f, 1, 0},
    };
    ASSERT_EQ(rec.text_count, 7);
    for (int i = 0; i < 7; i++) {
        const RecText& t = rec.texts[i];
        // The recorder holds the text in the local encoding, so the UTF-8 literal is converted
        // before comparing.
        const char* local = txt_local(expected[i].text);
        EXPECT_STREQ(t.text, local) << i;
        EXPECT_FLOAT_EQ(t.height, expected[i].height) << i;
        EXPECT_EQ(t.rgb, expected[i].rgb) << i;
        EXPECT_FLOAT_EQ(t.y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(t.z, expected[i].z) << i;
        EXPECT_FLOAT_EQ(t.dx, expected[i].dx) << i;
        EXPECT_FLOAT_EQ(t.dz, expected[i].dz) << i;
    }
    EXPECT_FLOAT_EQ(rec.texts[4].x, -11.0f);
    EXPECT_FLOAT_EQ(rec.texts[5].x, -29.43f);
    if (font_loaded) {
        // Centred: the text's middle is at x = 0 whichever way it runs.
        const int centred[5] = {0, 1, 2, 3, 6};
        for (int i : centred) {
            // The pixel width scaled so that one line is as high as the sign: 150 pixels at a line
            // height of 15 and a sign height of 0.3 make 3.0. Such a text starts at x = -1.5 when
            // it runs along +x and at 1.5 when it runs along -x.
            float w = expected[i].height * (float)txt_width(&font_bold, txt_local(expected[i].text)) /
                      (float)font_bold.line_height;
            EXPECT_GT(w, 0.0f);
            EXPECT_NEAR(rec.texts[i].x + rec.texts[i].dx * w * 0.5f, 0.0f, 1e-4) << i;
        }
    }
    // Alpha test on and culling off around the foliage and texts, then restored.
    ASSERT_EQ(rec.state_count, 4);
    // The states are nested: culling, switched last, is restored first. A missing restore would
    // leak into whatever is drawn afterwards.
    const int states[4][2] = {
        {MESH_STATE_ALPHA_TEST, 1}, {MESH_STATE_CULL_FACE, 0}, {MESH_STATE_CULL_FACE, 1}, {MESH_STATE_ALPHA_TEST, 0}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rec.states[i][0], states[i][0]);
        EXPECT_EQ(rec.states[i][1], states[i][1]);
    }
}

TEST_F(AirportTest, GlassPanesAreFourWhiteQuadsOnSlot6) {
    EXPECT_EQ(rec.list_vertices[world_lists.hall_glass], 16);
    int n = 0;
    for (int i = 0; i < rec.vert_count && i < Recorder::MAX_VERTS; i++) {
        if (rec.vert_list[i] != (int)world_lists.hall_glass) continue;
        n++;
        EXPECT_EQ(rec.vert_slot[i], 6);
        EXPECT_EQ(rec_byte(rec.verts[i].r), 255);
        EXPECT_EQ(rec_byte(rec.verts[i].b), 255);
    }
    // Equal to the list's own count above, which shows that the slot and colour checks saw every
    // glass vertex and none was lost to a full recorder.
    EXPECT_EQ(n, 16);
}

TEST_F(AirportTest, BoardFaceShowsOneFlapCellPerTile) {
    int found = 0;
    for (int i = 0; i < rec.vert_count && i < Recorder::MAX_VERTS; i++) {
        if (rec.vert_slot[i] != 20) continue;
        // The third vertex is the corner opposite the first, so it carries the full texture
        // extent: 36 by 6 repeats, one for each flap cell.
        if (found == 2) {
            EXPECT_FLOAT_EQ(rec.verts[i].u, 36.0f);
            EXPECT_FLOAT_EQ(rec.verts[i].v, 6.0f);
            EXPECT_FLOAT_EQ(rec.verts[i].x, 9.7f);
        }
        found++;
    }
    // Four vertices are one quad. A face split up for lighting would give more, and the corner
    // picked above would no longer be the far one.
    EXPECT_EQ(found, 4);  // unlit: a single cell
}

}  // namespace
