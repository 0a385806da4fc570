// The figure batch: its matrix stack composes as OpenGL's model-view stack,
// quads facing away from the eye are left out (edge-on ones kept), a full
// batch drops further quads, and a person stays within the bound the hall's
// view test relies on.
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/tex.h"
#include "world/batch.h"
#include "world/figure.h"
#include "world/mesh.h"

namespace {

const float FAR_AWAY = 1000.0f;

// One unlit quad of slot 5 in the z = 0 plane facing +z.
void quad_facing_z(void) {
    mesh_quad(5, Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}, 0, 0, 1, 1, 0xFFFFFF, 1, 1, 1);
}

}  // namespace

TEST(Batch, MatrixStackComposesAsOpenGL) {
    enum Op { T, RX, RY, RZ };
    struct Step {
        Op op;
        float a, b, c;
    };
    struct Case {
        const char* name;
        Step steps[3];
        int count;
        Vec3 p0;   // where the quad's first corner (0, 0, 0) lands
        Vec3 p1;   // and its second, (1, 0, 0)
        Vec3 eye;  // on the side the moved quad faces
    } cases[] = {
        {"translate", {{T, 2, 3, 4}}, 1, {2, 3, 4}, {3, 3, 4}, {0, 0, FAR_AWAY}},
        {"yaw 90: +x turns to -z", {{RY, 90}}, 1, {0, 0, 0}, {0, 0, -1}, {FAR_AWAY, 0, 0}},
        {"roll 90: +x turns to +y", {{RZ, 90}}, 1, {0, 0, 0}, {0, 1, 0}, {0, 0, FAR_AWAY}},
        {"pitch 90 leaves +x", {{RX, 90}}, 1, {0, 0, 0}, {1, 0, 0}, {0, -FAR_AWAY, 0}},
        // Each call multiplies on the right: the translation is taken in the turned frame.
        {"turn, then move", {{RY, 90}, {T, 1, 0, 0}}, 2, {0, 0, -1}, {0, 0, -2}, {FAR_AWAY, 0, 0}},
        {"move, then turn", {{T, 1, 0, 0}, {RY, 90}}, 2, {1, 0, 0}, {1, 0, -1}, {FAR_AWAY, 0, 0}},
    };
    for (const Case& c : cases) {
        batch_begin(c.eye.x, c.eye.y, c.eye.z);
        for (int i = 0; i < c.count; i++) {
            const Step& s = c.steps[i];
            if (s.op == T) batch_translate(s.a, s.b, s.c);
            if (s.op == RX) batch_rotate(s.a, BATCH_AXIS_X);
            if (s.op == RY) batch_rotate(s.a, BATCH_AXIS_Y);
            if (s.op == RZ) batch_rotate(s.a, BATCH_AXIS_Z);
        }
        quad_facing_z();
        EXPECT_EQ(batch_quad_count(), 1) << c.name;
        if (batch_quad_count() == 1) {
            MeshVertex v0 = batch_vertex(0), v1 = batch_vertex(1);
            EXPECT_NEAR(v0.x, c.p0.x, 1e-5) << c.name;
            EXPECT_NEAR(v0.y, c.p0.y, 1e-5) << c.name;
            EXPECT_NEAR(v0.z, c.p0.z, 1e-5) << c.name;
            EXPECT_NEAR(v1.x, c.p1.x, 1e-5) << c.name;
            EXPECT_NEAR(v1.y, c.p1.y, 1e-5) << c.name;
            EXPECT_NEAR(v1.z, c.p1.z, 1e-5) << c.name;
        }
        batch_draw();
    }
}

TEST(Batch, PushAndPopRestoreAndAnOverflowingPushIsIgnoredWithItsPop) {
    batch_begin(0, 0, FAR_AWAY);
    batch_translate(1, 0, 0);
    for (int i = 0; i < BATCH_STACK_DEPTH + 3; i++) {
        batch_push();
        batch_translate(1, 0, 0);
    }
    for (int i = 0; i < BATCH_STACK_DEPTH + 3; i++) batch_pop();
    quad_facing_z();
    ASSERT_EQ(batch_quad_count(), 1);
    EXPECT_FLOAT_EQ(batch_vertex(0).x, 1.0f) << "back to the first translation";
    batch_draw();
}

TEST(Batch, QuadsFacingAwayAreLeftOut) {
    struct Case {
        const char* name;
        Vec3 eye;
        int kept;
    } cases[] = {
        {"in front", {0.5f, 0.5f, 3.0f}, 1},
        {"behind", {0.5f, 0.5f, -3.0f}, 0},
        {"edge-on, in its plane", {5.0f, 0.5f, 0.0f}, 1},
        {"just past edge-on: left to OpenGL", {5.0f, 0.5f, -0.001f}, 1},
        {"well past edge-on", {5.0f, 0.5f, -0.5f}, 0},
    };
    for (const Case& c : cases) {
        batch_begin(c.eye.x, c.eye.y, c.eye.z);
        quad_facing_z();
        EXPECT_EQ(batch_quad_count(), c.kept) << c.name;
        batch_draw();
    }
}

TEST(Batch, EachQuadKeepsItsSlotAndAFullBatchDropsTheRest) {
    batch_begin(0, 0, FAR_AWAY);
    for (int i = 0; i < BATCH_MAX_QUADS + 10; i++)
        mesh_quad(i % 2 ? SLOT_HAIR : SLOT_CLOTH, Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}, 0, 0, 1,
                  1, 0xFFFFFF, 1, 1, 1);
    EXPECT_EQ(batch_quad_count(), BATCH_MAX_QUADS);
    EXPECT_EQ(batch_slot(0), SLOT_CLOTH);
    EXPECT_EQ(batch_slot(1), SLOT_HAIR);
    EXPECT_EQ(batch_slot(BATCH_MAX_QUADS - 1), SLOT_HAIR);
    batch_draw();
    EXPECT_EQ(batch_quad_count(), 0) << "drawing empties it";
    EXPECT_EQ(mesh_sink(), &mesh_gl_sink) << "and gives the mesh sink back";
}

// Seen from the six sides, every face of every box is in front of one eye.
TEST(Batch, APersonStaysWithinHerBound) {
    const Vec3 EYES[6] = {{FAR_AWAY, 1, 0}, {-FAR_AWAY, 1, 0}, {0, FAR_AWAY, 0},
                          {0, -FAR_AWAY, 0}, {0, 1, FAR_AWAY}, {0, 1, -FAR_AWAY}};
    float widest = 0.0f;
    for (int style = 0; style < 4; style++)
        for (int sex = 1; sex <= 2; sex++)
            for (float phase = 0.0f; phase < 6.3f; phase += 0.35f)
                for (const Vec3& eye : EYES) {
                    Appearance a = {0, (uint8_t)style, 0, 0, (uint8_t)sex, 0};
                    batch_begin(eye.x, eye.y, eye.z);
                    figure_person(&a, 40, phase, 1.0f, phase * 3.0f);
                    for (int i = 0; i < 4 * batch_quad_count(); i++) {
                        MeshVertex v = batch_vertex(i);
                        float dy = v.y - FIGURE_BOUND_HEIGHT;
                        widest = std::fmax(widest, std::sqrt(v.x * v.x + dy * dy + v.z * v.z));
                    }
                    batch_draw();
                }
    EXPECT_GT(widest, 0.8f) << "the person was emitted";
    EXPECT_LT(widest, FIGURE_BOUND_RADIUS);
}
