// Character model: colours and proportions from the Appearance bytes (bytes
// above their ranges wrap), the officer's writing arms, and what a figure
// emits through the mesh sink.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/tex.h"
#include "world/figure.h"
#include "world/mesh.h"

TEST(FigureColours, AppearanceBytesWrap) {
    struct Case {
        Appearance a;
        uint32_t skin, hair, top, trousers;
        int style;
        float shoulders;
    } cases[] = {
        {{0, 0, 0, 0, 1, 0}, 0xF0C8A0, 0x2A1E16, 0x3050B0, 0x34507A, 0, 0.19f},
        {{3, 3, 4, 5, 2, 3}, 0x8A5A3A, 0x3A3A44, 0xE0A020, 0x3A4A34, 3, 0.17f},
        // Out of range: face 7 -> 3, hair colour 7 -> 2, clothing 7 -> 1, trousers 7 -> 3, style 6 -> 2.
        {{7, 6, 7, 7, 0, 7}, 0x8A5A3A, 0xD8B060, 0xB03030, 0x3A4A34, 2, 0.19f},
        {{255, 255, 255, 255, 255, 255}, 0x8A5A3A, 0x2A1E16, 0xE0E0E0, 0x3A4A34, 3, 0.19f},
        {{1, 1, 1, 2, 3, 1}, 0xE0B080, 0x6A4022, 0x30904A, 0x26262C, 1, 0.19f},
        {{2, 2, 3, 3, 2, 2}, 0xC08860, 0xA03A1A, 0xE0E0E0, 0x6A5A48, 2, 0.17f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(figure_skin_colour(&c.a), c.skin);
        EXPECT_EQ(figure_hair_colour(&c.a), c.hair);
        EXPECT_EQ(figure_top_colour(&c.a), c.top);
        EXPECT_EQ(figure_trousers_colour(&c.a), c.trousers);
        EXPECT_EQ(figure_hairstyle(&c.a), c.style);
        EXPECT_FLOAT_EQ(figure_shoulder_half_width(&c.a), c.shoulders);
    }
    // No appearance reads as all zero.
    EXPECT_EQ(figure_skin_colour(nullptr), 0xF0C8A0u);
    EXPECT_FLOAT_EQ(figure_shoulder_half_width(nullptr), 0.19f);
}

TEST(FigureOfficer, WritingArmsSwingInOppositePhase) {
    float lu, lf, ru, rf;
    figure_officer_arm_angles(-1, 0.0f, 0, &lu, &lf);
    EXPECT_FLOAT_EQ(lu, -25.0f);
    EXPECT_FLOAT_EQ(lf, -70.0f);

    float max_fore = -1000.0f, min_fore = 1000.0f, max_upper = -1000.0f;
    for (float t = 0.0f; t < 2.0f; t += 0.001f) {
        figure_officer_arm_angles(-1, t, 1, &lu, &lf);
        figure_officer_arm_angles(1, t, 1, &ru, &rf);
        // Phases +1.7 and -1.7 at 14 radians per second: the left arm repeats
        // the right arm's swing 3.4 / 14 s later, nearly in opposite phase.
        float left_later, unused;
        figure_officer_arm_angles(-1, t + 3.4f / 14.0f, 1, &unused, &left_later);
        EXPECT_NEAR(rf, left_later, 1e-3);
        if (lf > max_fore) max_fore = lf;
        if (lf < min_fore) min_fore = lf;
        if (lu > max_upper) max_upper = lu;
    }
    EXPECT_NEAR(max_fore, -62.0f, 1e-2);   // amplitude 8 at the forearm
    EXPECT_NEAR(min_fore, -78.0f, 1e-2);
    EXPECT_NEAR(max_upper, -22.6f, 1e-2);  // 2.4 at the upper arm
}

// What the figures emit, through an array sink.
namespace {

struct Emitted {
    std::vector<int> binds;
    std::vector<MeshVertex> vertices;
    int begins = 0, ends = 0;
};
Emitted* rec = nullptr;

void s_bind(int slot) { rec->binds.push_back(slot); }
void s_begin(void) { rec->begins++; }
void s_end(void) { rec->ends++; }
void s_vertex(const MeshVertex* v) { rec->vertices.push_back(*v); }
unsigned s_reserve(int) { return 1; }
void s_list_begin(unsigned) {}
void s_list_end(void) {}
void s_state(int, int) {}
void s_text(const char*, float, float, float, float, float, float, uint32_t) {}
const MeshSink ARRAY_SINK = {s_bind, s_begin, s_end, s_vertex, s_reserve, s_list_begin, s_list_end, s_state, s_text};

bool bound(const Emitted& e, int slot) {
    for (int s : e.binds)
        if (s == slot) return true;
    return false;
}

}  // namespace

TEST(FigureEmission, HeadMapsTheFaceSlotAndLeavesSimpleModeOn) {
    Emitted e;
    rec = &e;
    mesh_set_sink(&ARRAY_SINK);
    light_set_ambient(1.0f, 1.0f, 1.0f);
    light_add_point(0.0f, 0.1f, 0.2f, 1.0f, 1.0f, 1.0f, 5.0f);
    light_set_simple(0);
    Appearance a = {1, 2, 3, 0, 2, 0};
    figure_head(&a, 0, 40);
    mesh_set_sink(nullptr);
    rec = nullptr;

    EXPECT_EQ(light_rig.simple, 1);
    EXPECT_TRUE(bound(e, 40)) << "the face texture";
    EXPECT_TRUE(bound(e, SLOT_HAIR));
    EXPECT_EQ(e.begins, e.ends) << "ends with mesh_flush";
    EXPECT_EQ(e.vertices.size() % 4, 0u) << "simple mode: one quad per face";
    // Skull 3 faces, face 1, nose 5, ears 12, long hair 4 boxes of 6.
    EXPECT_EQ(e.vertices.size(), (size_t)(3 + 1 + 5 + 12 + 24) * 4);
}

TEST(FigureEmission, OfficerHeadWearsTheCap) {
    Emitted e;
    rec = &e;
    mesh_set_sink(&ARRAY_SINK);
    light_set_ambient(1.0f, 1.0f, 1.0f);
    figure_head(nullptr, 1, SLOT_OFFICER_FACE);
    mesh_set_sink(nullptr);
    rec = nullptr;
    EXPECT_TRUE(bound(e, SLOT_OFFICER_FACE));
    EXPECT_TRUE(bound(e, SLOT_CLOTH)) << "the cap's crown";
    // The officer's skin whatever the appearance: the first vertex is the lit skull.
    ASSERT_FALSE(e.vertices.empty());
    EXPECT_NEAR(e.vertices[0].r, 0xE8 / 255.0f, 1e-3);
    EXPECT_NEAR(e.vertices[0].g, 0xB8 / 255.0f, 1e-3);
    EXPECT_NEAR(e.vertices[0].b, 0x90 / 255.0f, 1e-3);
}
