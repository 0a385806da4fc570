// Emitter maths, lighting, batching and the small tables of the mesh module,
// all through the recording sink (no OpenGL).
#include <gtest/gtest.h>

#include <cmath>

#include "test_mesh_recorder.h"
#include "world/mesh.h"

namespace {

// Sends shapes through the mesh emitters and checks the vertices, colours and sink calls that
// arrive in rec. Vertices are stored in emission order, four to a quad, so tests find a cell or
// face by its index. The light rig, the batch and the recorder are globals: the fixture resets
// them before each test, and a test that emits again calls rec_reset when it needs indices and
// counts to start from zero.
const Vec3 O = {0, 0, 0};

struct MeshTest : ::testing::Test {
    void SetUp() override {
        rec_reset();
        // Setting the ambient light also clears the directional and point lights, so none survive
        // from an earlier test. For the same reason a test must set its ambient light before
        // adding others.
        light_set_ambient(0.5f, 0.5f, 0.5f);
        light_set_simple(0);
    }
    void TearDown() override { mesh_set_sink(nullptr); }
};

// Normal of a recorded quad (vertices i .. i+3) from its first two edges.
Vec3 quad_normal(int i) {
    // The result is the cross product of edges 0-1 and 0-3, so corners running anticlockwise as
    // seen by the viewer give a normal towards the viewer: (1,0,0) x (0,1,0) = (0,0,1). It is not
    // normalised, and is zero for a collapsed quad.
    const MeshVertex* v = &rec.verts[i];
    float ex = v[1].x - v[0].x, ey = v[1].y - v[0].y, ez = v[1].z - v[0].z;
    float fx = v[3].x - v[0].x, fy = v[3].y - v[0].y, fz = v[3].z - v[0].z;
    return Vec3{ey * fz - ez * fy, ez * fx - ex * fz, ex * fy - ey * fx};
}

TEST_F(MeshTest, CellCountsFollowEdgeLength) {
    // Length 15 gives 13 cells and 16 reaches the cap of 14, which 400 also gets. Zero length
    // still gives one cell, so a collapsed quad emits four vertices.
    struct {
        float len;
        int cells;
    } cases[] = {{0.0f, 1}, {1.0f, 1}, {2.0f, 2}, {3.0f, 3}, {15.0f, 13}, {16.0f, 14}, {20.0f, 14}, {400.0f, 14}};
    for (const auto& c : cases) EXPECT_EQ(mesh_cells(c.len), c.cells) << c.len;
}

TEST_F(MeshTest, QuadTessellatesEachEdgeOnItsOwn) {
    // A count of 0 means the cells come from the edge length, while any other count here is taken
    // as given. With nu = 3 and nv = 0, a 20 x 20 quad gives 3 * 14 cells, or 168 vertices.
    struct {
        float eu, ev;  // lengths along p0->p1 and p0->p3
        int nu, nv;    // as passed
        int vertices;
    } cases[] = {
        {2.0f, 20.0f, 0, 0, 2 * 14 * 4},
        {20.0f, 2.0f, 0, 0, 14 * 2 * 4},
        {0.0f, 0.0f, 0, 0, 4},       // degenerate: one cell
        {20.0f, 20.0f, 3, 0, 3 * 14 * 4},
        {20.0f, 20.0f, 1, 1, 4},
    };
    for (const auto& c : cases) {
        rec_reset();
        mesh_quad(8, O, Vec3{c.eu, 0, 0}, Vec3{c.eu, c.ev, 0}, Vec3{0, c.ev, 0}, 0, 0, 1, 1, 0xFFFFFF, c.nu, c.nv, 0);
        EXPECT_EQ(rec.vert_count, c.vertices) << c.eu << " x " << c.ev;
    }
}

TEST_F(MeshTest, CellsAreBilinearWithTextureRectangle) {
    mesh_quad(8, O, Vec3{2, 0, 0}, Vec3{2, 2, 0}, Vec3{0, 2, 0}, 0.5f, 0.0f, 1.5f, 4.0f, 0xFFFFFF, 2, 2, 0);
    ASSERT_EQ(rec.vert_count, 16);
    // Row 0, column 1: corners (1,0) (2,0) (2,1) (1,1), s,t from 0.5 to 1.
    const MeshVertex* v = &rec.verts[4];
    EXPECT_FLOAT_EQ(v[0].x, 1.0f);
    EXPECT_FLOAT_EQ(v[0].y, 0.0f);
    EXPECT_FLOAT_EQ(v[2].x, 2.0f);
    EXPECT_FLOAT_EQ(v[2].y, 1.0f);
    // Texture coordinates are interpolated like positions: halfway along, u = 0.5 + 0.5 * (1.5 -
    // 0.5) = 1, and halfway up, v = 0.5 * 4 = 2.
    EXPECT_FLOAT_EQ(v[0].u, 1.0f);
    EXPECT_FLOAT_EQ(v[1].u, 1.5f);
    EXPECT_FLOAT_EQ(v[3].v, 2.0f);
    // Row 1 starts back at column 0.
    EXPECT_FLOAT_EQ(rec.verts[8].x, 0.0f);
    EXPECT_FLOAT_EQ(rec.verts[8].y, 1.0f);
}

TEST_F(MeshTest, UnlitColourIsExactWhateverTheRig) {
    light_set_ambient(0.1f, 2.0f, 0.0f);
    light_set_directional(0, 0, -1, 3, 3, 3);
    light_add_point(0.5f, 0.5f, 1.0f, 5, 5, 5, 10);
    // The final 1 marks the quad as unlit, which also overrides the requested 5 x 5 cells.
    mesh_quad(8, O, Vec3{10, 0, 0}, Vec3{10, 10, 0}, Vec3{0, 10, 0}, 0, 0, 1, 1, 0x30FF30, 5, 5, 1);
    ASSERT_EQ(rec.vert_count, 4);  // unlit quads are never tessellated
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rec_byte(rec.verts[i].r), 0x30);
        EXPECT_EQ(rec_byte(rec.verts[i].g), 0xFF);
        EXPECT_EQ(rec_byte(rec.verts[i].b), 0x30);
    }
}

TEST_F(MeshTest, SimpleModeEmitsOneCellAndIgnoresPointLights) {
    // A quad facing +z lit head-on by the directional light.
    light_set_ambient(0.25f, 0.25f, 0.25f);
    // The vector is the direction in which the light travels, so -z strikes a +z face with cosine
    // 1.
    light_set_directional(0, 0, -2, 0.5f, 0.25f, 0.0f);
    light_add_point(5, 5, 1, 1, 1, 1, 20);
    light_set_simple(1);
    mesh_quad(8, O, Vec3{10, 0, 0}, Vec3{10, 10, 0}, Vec3{0, 10, 0}, 0, 0, 1, 1, 0xC8C8C8, 0, 0, 0);
    ASSERT_EQ(rec.vert_count, 4);
    for (int i = 0; i < 4; i++) {
        // 0xC8 is 200, so red is 200 * (0.25 + 0.5) = 150, green 200 * (0.25 + 0.25) = 100, and
        // blue, with ambient light only, 200 * 0.25 = 50.
        EXPECT_EQ(rec_byte(rec.verts[i].r), 150);
        EXPECT_EQ(rec_byte(rec.verts[i].g), 100);
        EXPECT_EQ(rec_byte(rec.verts[i].b), 50);
    }
    // The same quad out of simple mode picks the point light up.
    light_set_simple(0);
    rec_reset();
    mesh_quad(8, O, Vec3{10, 0, 0}, Vec3{10, 10, 0}, Vec3{0, 10, 0}, 0, 0, 1, 1, 0xC8C8C8, 1, 1, 0);
    // The directional light has no blue, so a blue value above 50 can only come from the point
    // light.
    EXPECT_GT(rec_byte(rec.verts[0].b), 50);
}

TEST_F(MeshTest, AmbientResetDropsPointAndDirectionalLight) {
    // The lights are added before the ambient call on purpose, to show that the call discards
    // them.
    light_set_directional(0, 0, -1, 1, 1, 1);
    light_add_point(0, 0, 1, 1, 1, 1, 5);
    light_add_point(0, 0, 2, 1, 1, 1, 5);
    light_set_ambient(0.25f, 0.5f, 0.75f);
    EXPECT_EQ(light_rig.point_count, 0);
    mesh_quad(8, O, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}, 0, 0, 1, 1, 0xFFFFFF, 1, 1, 0);
    // Channels are truncated to bytes before they reach the sink: 255 * 0.25 = 63.75 is recorded
    // as 63, not 64.
    EXPECT_EQ(rec_byte(rec.verts[0].r), 63);
    EXPECT_EQ(rec_byte(rec.verts[0].g), 127);
    EXPECT_EQ(rec_byte(rec.verts[0].b), 191);
}

TEST_F(MeshTest, PointLightFollowsDistanceAndAngle) {
    // Light 1 unit in front of p0 of a +z-facing quad, radius 4: k = 1, fall (3/4)^2.
    light_set_ambient(0, 0, 0);
    light_add_point(0, 0, 1, 1, 1, 1, 4);
    mesh_quad(8, O, Vec3{3, 0, 0}, Vec3{3, 3, 0}, Vec3{0, 3, 0}, 0, 0, 1, 1, 0xFFFFFF, 1, 1, 0);
    // Brightness is (0.65k + 0.35) * (1 - d/radius)^2, with k the cosine. Here d = 1 and k = 1, so
    // 255 * 0.5625 gives 143.
    EXPECT_EQ(rec_byte(rec.verts[0].r), (int)(255 * (0.65f + 0.35f) * 0.75f * 0.75f));
    // At (3, 0, 0): d = sqrt(10) < 4, k = 1/d.
    float d = std::sqrt(10.0f), k = 1.0f / d, f = 1.0f - d / 4.0f;
    // The light is one unit above the plane, so the cosine is 1/d; the result is 6. At (3, 3, 0)
    // the distance is sqrt(19), about 4.36, which is beyond the radius of 4.
    EXPECT_EQ(rec_byte(rec.verts[1].r), (int)(255 * (0.65f * k + 0.35f) * f * f));
    // (3, 3, 0) is out of range.
    EXPECT_EQ(rec_byte(rec.verts[2].r), 0);
}

TEST_F(MeshTest, PointLightAtAVertexOrBehindAddsNothing) {
    light_set_ambient(0.25f, 0.25f, 0.25f);
    // At zero distance there is no direction to the light, so this corner must be left out rather
    // than divided by zero.
    light_add_point(0, 0, 0, 1, 1, 1, 5);    // exactly at p0
    // The 0.35 term does not depend on the cosine, so a light behind or level with the face has to
    // be rejected outright or it would still brighten it.
    light_add_point(1, 1, -1, 1, 1, 1, 5);   // behind the quad
    mesh_quad(8, O, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}, 0, 0, 1, 1, 0xFFFFFF, 1, 1, 0);
    EXPECT_EQ(rec_byte(rec.verts[0].r), 63);
    // The other corners see the first light in the quad's plane (cosine 0): nothing either.
    EXPECT_EQ(rec_byte(rec.verts[2].r), 63);
}

TEST_F(MeshTest, DegenerateQuadGetsAmbientOnly) {
    light_set_ambient(0.25f, 0.25f, 0.25f);
    // Both lights come from above, so a made-up upward normal for the collapsed quad would show as
    // a value over 63.
    light_set_directional(0, -1, 0, 1, 1, 1);
    light_add_point(0, 1, 0, 1, 1, 1, 5);
    mesh_quad(8, O, O, O, O, 0, 0, 1, 1, 0xFFFFFF, 0, 0, 0);
    ASSERT_EQ(rec.vert_count, 4);
    EXPECT_EQ(rec_byte(rec.verts[0].r), 63);
}

TEST_F(MeshTest, BrightLightsClampAt255) {
    light_set_ambient(3, 3, 3);
    mesh_quad(8, O, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}, 0, 0, 1, 1, 0x805010, 1, 1, 0);
    // Channels clamp separately: 0x80 * 3 = 384 becomes 255, while 0x50 * 3 = 240 and 0x10 * 3 =
    // 48 pass unchanged.
    EXPECT_EQ(rec_byte(rec.verts[0].r), 255);
    EXPECT_EQ(rec_byte(rec.verts[0].g), 240);
    EXPECT_EQ(rec_byte(rec.verts[0].b), 48);
}

TEST_F(MeshTest, DirectionalLightIsNormalisedAndFacingOnly) {
    light_set_directional(0, 0, -10, 1, 1, 1);
    EXPECT_FLOAT_EQ(light_rig.dir[2], -1.0f);
    light_set_ambient(0, 0, 0);
    light_set_directional(0, 0, 10, 1, 1, 1);  // travels away from a +z face
    mesh_quad(8, O, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}, 0, 0, 1, 1, 0xFFFFFF, 1, 1, 0);
    EXPECT_EQ(rec_byte(rec.verts[0].r), 0);
}

TEST_F(MeshTest, BoxFacesPointOutwardInTableOrder) {
    // Simple mode emits one cell per face, so face f starts at vertex 4 * f.
    light_set_simple(1);
    mesh_box(8, 1, 2, 3, 2, 4, 7, 0xFFFFFF, 0, FACE_ALL, 0);
    ASSERT_EQ(rec.vert_count, 24);
    const float cx = 1.5f, cy = 3.0f, cz = 5.0f;
    const Vec3 expected[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}};
    for (int f = 0; f < 6; f++) {
        Vec3 n = quad_normal(4 * f);
        float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        ASSERT_GT(len, 0.0f);
        EXPECT_NEAR(n.x / len, expected[f].x, 1e-5) << "face " << f;
        EXPECT_NEAR(n.y / len, expected[f].y, 1e-5) << "face " << f;
        EXPECT_NEAR(n.z / len, expected[f].z, 1e-5) << "face " << f;
        // The face lies on the side its normal names.
        const MeshVertex& v = rec.verts[4 * f];
        // A face can have the right winding and still be on the wrong side of the box. The dot
        // product with the offset from the centre catches that: for +x the offset is 2 - 1.5 =
        // 0.5.
        EXPECT_GT((v.x - cx) * expected[f].x + (v.y - cy) * expected[f].y + (v.z - cz) * expected[f].z, 0.0f);
    }
}

TEST_F(MeshTest, BoxMaskAndTiling) {
    light_set_simple(1);
    // The +x face is emitted first although the mask names the top first, because the order is
    // that of the face table.
    mesh_box(8, 0, 0, 0, 4, 2, 6, 0xFFFFFF, 0.5f, FACE_TOP | FACE_POS_X, 0);
    ASSERT_EQ(rec.vert_count, 8);
    // +x first: U = dz * s, V = dy * s.
    EXPECT_FLOAT_EQ(rec.verts[2].u, 3.0f);
    EXPECT_FLOAT_EQ(rec.verts[2].v, 1.0f);
    // top: U = dx * s, V = dz * s.
    EXPECT_FLOAT_EQ(rec.verts[6].u, 2.0f);
    EXPECT_FLOAT_EQ(rec.verts[6].v, 3.0f);

    rec_reset();
    mesh_box(8, 0, 0, 0, 4, 2, 6, 0xFFFFFF, -1.0f, FACE_ALL, 0);  // negative scale: texture once
    ASSERT_EQ(rec.vert_count, 24);
    for (int f = 0; f < 6; f++) {
        EXPECT_FLOAT_EQ(rec.verts[4 * f + 2].u, 1.0f);
        EXPECT_FLOAT_EQ(rec.verts[4 * f + 2].v, 1.0f);
    }
}

TEST_F(MeshTest, BatchingBindsOnlyOnSlotChange) {
    Vec3 a = {1, 0, 0}, b = {1, 1, 0}, c = {0, 1, 0};
    mesh_quad(3, O, a, b, c, 0, 0, 1, 1, 0xFFFFFF, 1, 1, 0);
    mesh_quad(3, O, a, b, c, 0, 0, 1, 1, 0xFFFFFF, 1, 1, 0);
    // Two quads on the same slot share one bind and one open primitive.
    EXPECT_EQ(rec.binds, 1);
    EXPECT_EQ(rec.begins, 1);
    EXPECT_EQ(rec.ends, 0);
    mesh_flush();
    EXPECT_EQ(rec.ends, 1);
    // Slot -1 forgets the binding, which forces the next quad to bind again whatever its slot.
    EXPECT_EQ(mesh_batch.slot, -1);
    EXPECT_EQ(mesh_batch.open, 0);

    rec_reset();
    mesh_quad(3, O, a, b, c, 0, 0, 1, 1, 0xFFFFFF, 1, 1, 0);
    mesh_quad(4, O, a, b, c, 0, 0, 1, 1, 0xFFFFFF, 1, 1, 0);  // closes the first primitive
    EXPECT_EQ(rec.ends, 1);
    EXPECT_EQ(rec.vert_slot[4], 4);
    mesh_flush();
    mesh_flush();  // nothing open: no extra end
    EXPECT_EQ(rec.begins, 2);
    EXPECT_EQ(rec.ends, 2);
    // The recorder counts an error for a bind inside an open primitive, so zero proves the end
    // came before the second bind.
    EXPECT_EQ(rec.errors, 0);
    // After a flush the same slot binds again.
    mesh_quad(4, O, a, b, c, 0, 0, 1, 1, 0xFFFFFF, 1, 1, 0);
    EXPECT_EQ(rec.binds, 3);
}

TEST_F(MeshTest, CylinderSidesAndTopCap) {
    light_set_simple(1);
    mesh_cylinder(8, 1, 2, 0, 3, 0.5f, 8, 0xFFFFFF, 0);
    // Each of the 8 segments emits a side quad and then a cap quad, 8 vertices in all.
    ASSERT_EQ(rec.vert_count, 8 * 8);
    // First side quad starts at angle 0 and runs to -2pi/8.
    EXPECT_NEAR(rec.verts[0].x, 1.5f, 1e-5);
    EXPECT_NEAR(rec.verts[0].z, 2.0f, 1e-5);
    EXPECT_NEAR(rec.verts[1].z, 2.0f - 0.5f * std::sin(2 * M_PI / 8), 1e-5);
    EXPECT_FLOAT_EQ(rec.verts[1].u, 1.0f / 8.0f);
    // Even quads are sides, each followed by its cap. The midpoint of a side's first edge, taken
    // relative to the axis at (1, 2), points outwards and is compared with the normal.
    for (int q = 0; q < 16; q += 2) {
        Vec3 side = quad_normal(4 * q);
        float mx = (rec.verts[4 * q].x + rec.verts[4 * q + 1].x) * 0.5f - 1.0f;
        float mz = (rec.verts[4 * q].z + rec.verts[4 * q + 1].z) * 0.5f - 2.0f;
        EXPECT_GT(side.x * mx + side.z * mz, 0.0f) << "side " << q / 2 << " faces out";
        Vec3 cap = quad_normal(4 * (q + 1));
        EXPECT_GT(cap.y, 0.0f) << "cap " << q / 2 << " faces up";
    }
}

TEST_F(MeshTest, TubeSidesFaceOutAndCapsUseSlot8) {
    light_set_simple(1);
    mesh_tube(30, TUBE_AXIS_Z, 10, -31, 2.6f, 2.6f, -20, 9, 1.55f, 1.55f, 0xFFFFFF, CAP_START | CAP_END, 1);
    ASSERT_EQ(rec.vert_count, 10 * 3 * 4);
    for (int i = 0; i < 10; i++) {
        // Each segment emits side, start cap and end cap, so the sides are three quads apart.
        int q = 3 * i;
        EXPECT_EQ(rec.vert_slot[4 * q], 30);
        EXPECT_EQ(rec.vert_slot[4 * (q + 1)], 8);
        Vec3 side = quad_normal(4 * q);
        float my = (rec.verts[4 * q].y + rec.verts[4 * q + 1].y) * 0.5f - 2.6f;
        float mx = (rec.verts[4 * q].x + rec.verts[4 * q + 1].x) * 0.5f + 31.0f;
        EXPECT_GT(side.x * mx + side.y * my, 0.0f);
        EXPECT_LT(quad_normal(4 * (q + 1)).z, 0.0f);  // start cap faces -z
        EXPECT_GT(quad_normal(4 * (q + 2)).z, 0.0f);  // end cap faces +z
    }
    // Wrap: u follows the height, (sin theta + 1) / 2.
    EXPECT_FLOAT_EQ(rec.verts[0].u, 0.5f);
    // Vertex 1 lies at 36 degrees, so u = (0.588 + 1) / 2, about 0.794.
    EXPECT_NEAR(rec.verts[1].u, (std::sin(2 * M_PI / 10) + 1) * 0.5, 1e-5);

    // Along x the rings sit at height h0 and depth o; h1 is ignored.
    rec_reset();
    // The 99 would show up in the y values if h1 were used. Without caps, 8 segments give 32
    // vertices.
    mesh_tube(8, TUBE_AXIS_X, 8, 5, 1, 99, 2, 3, 0.5f, 0.5f, 0xFFFFFF, 0, 0);
    ASSERT_EQ(rec.vert_count, 32);
    EXPECT_FLOAT_EQ(rec.verts[0].x, 2.0f);
    EXPECT_FLOAT_EQ(rec.verts[0].y, 1.5f);
    EXPECT_FLOAT_EQ(rec.verts[0].z, 5.0f);
    EXPECT_FLOAT_EQ(rec.verts[2].x, 3.0f);
    EXPECT_GT(quad_normal(0).y, 0.0f);
}

TEST_F(MeshTest, TwoSidedPanelsFaceBothWays) {
    mesh_panel_2sided(9, 0xFFFFFF, 0, 0, 2, 0, 0, 1, 3.0f);
    ASSERT_EQ(rec.vert_count, 16);  // 2-unit floor edge: 2 cells per side
    // The front takes vertices 0 to 7, so the back starts at 8.
    Vec3 a = quad_normal(0), b = quad_normal(8);
    EXPECT_GT(a.z, 0.0f);
    EXPECT_LT(b.z, 0.0f);
    EXPECT_FLOAT_EQ(rec.verts[5].u, 3.0f);  // second cell ends at the u repeat

    rec_reset();
    mesh_quad_2sided(8, O, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}, 0xFFFFFF);
    ASSERT_EQ(rec.vert_count, 8);
    EXPECT_GT(quad_normal(0).z, 0.0f);
    EXPECT_LT(quad_normal(4).z, 0.0f);
}

TEST_F(MeshTest, StaticVertexCountCountsQuadVertices) {
    // The counter is not reset by the fixture, so only the difference means anything: 2 x 2 cells
    // of 4 vertices.
    int32_t before = StaticVertexCount;
    mesh_quad(8, O, Vec3{2, 0, 0}, Vec3{2, 2, 0}, Vec3{0, 2, 0}, 0, 0, 1, 1, 0xFFFFFF, 0, 0, 0);
    EXPECT_EQ(StaticVertexCount - before, 16);
}

TEST_F(MeshTest, ColorLerpPerChannelTruncated) {
    // At one half, 0x7E and 0x16 give (126 + 22) / 2 = 74, or 0x4A, and 127.5 is cut to 0x7F. With
    // t = 2 red would reach 510, but it must stop at 0xFF without spilling into other bits.
    struct {
        uint32_t a, b;
        float t;
        uint32_t out;
    } cases[] = {
        {0x000000, 0xFFFFFF, 0.5f, 0x7F7F7F},
        {0x7E8A9A, 0x161C2A, 0.0f, 0x7E8A9A},
        {0x7E8A9A, 0x161C2A, 1.0f, 0x161C2A},
        {0x7E8A9A, 0x161C2A, 0.5f, 0x4A5362},
        {0x102030, 0x102030, 0.37f, 0x102030},
        {0x000000, 0xFF0000, 2.0f, 0xFF0000},  // out of range stays a colour
    };
    for (const auto& c : cases) EXPECT_EQ(color_lerp(c.a, c.b, c.t), c.out) << std::hex << c.a << " " << c.b;
}

TEST_F(MeshTest, FixedTablesDropTheOverflow) {
    light_set_ambient(0, 0, 0);
    for (int i = 0; i < MAX_POINT_LIGHTS + 3; i++) light_add_point((float)i, 0, 0, 1, 1, 1, 1);
    EXPECT_EQ(light_rig.point_count, MAX_POINT_LIGHTS);
    // The last slot still holds the light added when the table filled up, so later ones are
    // dropped and do not replace it.
    EXPECT_FLOAT_EQ(light_rig.points[MAX_POINT_LIGHTS - 1].x, (float)(MAX_POINT_LIGHTS - 1));

    // The fixture does not touch the blockers, so the test empties the table itself, before
    // filling it and again at the end so that nothing is left for later tests.
    blockers.count = 0;
    for (int i = 0; i < MAX_BLOCKERS + 5; i++) world_add_blocker((float)i, 0, (float)i + 1, 1);
    EXPECT_EQ(blockers.count, MAX_BLOCKERS);
    EXPECT_FLOAT_EQ(blockers.rects[MAX_BLOCKERS - 1].x0, (float)(MAX_BLOCKERS - 1));
    blockers.count = 0;
}

}  // namespace
