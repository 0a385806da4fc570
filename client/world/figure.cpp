// Character model: the head, the seated officer and the walking person, built
// from lit boxes in simple mode every frame. The officer and the person are
// placed with the figure batch's matrix stack; each separately transformed
// group ends with mesh_flush, as the mesh emitters' batching wants.
#include "world/figure.h"

#include "core/base.h"
#include "gfx/tex.h"
#include "world/batch.h"
#include "world/mesh.h"

// Colour tables, indexed by the Appearance bytes (0xRRGGBB).
static const uint32_t FIGURE_SKIN[4] = {0xF0C8A0, 0xE0B080, 0xC08860, 0x8A5A3A};
static const uint32_t FIGURE_HAIR[5] = {0x2A1E16, 0x6A4022, 0xD8B060, 0xA03A1A, 0x3A3A44};
static const uint32_t FIGURE_CLOTHING[6] = {0x3050B0, 0xB03030, 0x30904A, 0xE0E0E0, 0x404040, 0xE0A020};
static const uint32_t FIGURE_TROUSERS[4] = {0x34507A, 0x26262C, 0x6A5A48, 0x3A4A34};

// The officer's fixed looks.
const uint32_t OFFICER_SKIN = 0xE8B890;
const uint32_t OFFICER_UNIFORM = 0x3E5A4A;
const uint32_t OFFICER_SHIRT = 0xB8D0E8;
const uint32_t OFFICER_TIE = 0x22262E;
const uint32_t OFFICER_EPAULETTE = 0xC8A830;
const uint32_t OFFICER_HAIR = 0x4A3020;
const uint32_t CAP_CROWN = 0x34503E;
const uint32_t CAP_BAND = 0xA02020;
const uint32_t CAP_VISOR = 0x1A1A1A;
const uint32_t CAP_BADGE = 0xE0C040;
const uint32_t SHOE_COLOUR = 0x2A2420;

// All zeros, so a missing appearance gets entry 0 of each colour table, hairstyle 0 and the wider
// shoulders.
static const Appearance FIGURE_NO_APPEARANCE = {0, 0, 0, 0, 0, 0};

// Each accessor below reads through this, so a null app is allowed there and in the drawing
// functions that use them.
static const Appearance* looks(const Appearance* app) {
    return app ? app : &FIGURE_NO_APPEARANCE;
}

// The index reduction must match the table's length: a mask for the tables of 4, a remainder for
// those of 5 and 6. A hair_colour of 7 picks entry 2.
uint32_t figure_skin_colour(const Appearance* app) { return FIGURE_SKIN[looks(app)->face & 3]; }
uint32_t figure_hair_colour(const Appearance* app) { return FIGURE_HAIR[looks(app)->hair_colour % 5]; }
uint32_t figure_top_colour(const Appearance* app) { return FIGURE_CLOTHING[looks(app)->clothing % 6]; }
uint32_t figure_trousers_colour(const Appearance* app) { return FIGURE_TROUSERS[looks(app)->trousers & 3]; }
int figure_hairstyle(const Appearance* app) { return looks(app)->hairstyle & 3; }
float figure_shoulder_half_width(const Appearance* app) { return looks(app)->sex == 2 ? 0.17f : 0.19f; }

// k is -1 or 1 and shifts the sine by 1.7 rad either way, so the two arms move out of step.
// Writing swings s within -8..8, giving the upper arm -27.4..-22.6 and the forearm -78..-62
// degrees; at rest they are -25 and -70. The forearm's angle is relative to the upper arm, so at
// rest the sum of -95 points it forward and nearly level.
void figure_officer_arm_angles(int k, float t, int writing, float* upper_deg, float* fore_deg) {
    float s = writing ? 8.0f * math_sin(14.0f * t + 1.7f * (float)k) : 0.0f;
    *upper_deg = 0.3f * s - 25.0f;
    *fore_deg = s - 70.0f;
}

// Shorthand for the solid boxes of the figures: x, y, z ranges.
static void box(int slot, uint32_t colour, float x0, float x1, float y0, float y1, float z0, float z1) {
    // The ranges given axis by axis are regrouped here into a low corner and a high corner.
    mesh_box_solid(slot, colour, x0, y0, z0, x1, y1, z1);
}

// Head space: y = 0 is the underside of the skull, and the face looks along +z from z = 0.12. The
// boxes stand slightly proud of the skull (0.118 against 0.11 at the sides) so that their faces do
// not coincide with its own.
static void head_hair(const Appearance* app) {
    uint32_t c = figure_hair_colour(app);
    int style = figure_hairstyle(app);
    // The skull is emitted without a top face, so this box has to close it whatever the style.
    box(SLOT_HAIR, c, -0.118f, 0.118f, 0.21f, 0.285f, -0.128f, 0.122f);  // top, every style
    if (style == 2) {
        // Long: the back reaches down, plus side locks.
        box(SLOT_HAIR, c, -0.118f, 0.118f, -0.12f, 0.27f, -0.13f, -0.09f);
        box(SLOT_HAIR, c, -0.125f, -0.105f, -0.08f, 0.25f, -0.1f, 0.06f);
        box(SLOT_HAIR, c, 0.105f, 0.125f, -0.08f, 0.25f, -0.1f, 0.06f);
        return;
    }
    box(SLOT_HAIR, c, -0.118f, 0.118f, 0.06f, 0.27f, -0.13f, -0.09f);  // back
    if (style == 1) {
        // Five tufts, 0.03 wide at a step of 0.045, run from x = -0.1 to 0.11 in two staggered
        // rows. They start at 0.28, sunk 0.005 into the top box, so no gap shows.
        for (int i = 0; i < 5; i++) {
            float x0 = -0.1f + 0.045f * (float)i;
            float z0 = (i % 2 == 0) ? -0.08f : -0.02f;
            box(SLOT_HAIR, c, x0, x0 + 0.03f, 0.28f, 0.33f, z0, z0 + 0.06f);
        }
    } else if (style == 3) {
        box(SLOT_HAIR, c, -0.12f, 0.04f, 0.17f, 0.28f, 0.1f, 0.13f);  // fringe
    }
}

// Takes the place of head_hair for an officer. The band is 0.002 larger than the crown at the
// sides, front and back, which keeps it visible without depth fighting.
static void head_cap(void) {
    box(SLOT_HAIR, OFFICER_HAIR, -0.115f, 0.115f, 0.06f, 0.24f, -0.13f, -0.1f);
    box(SLOT_CLOTH, CAP_CROWN, -0.13f, 0.13f, 0.22f, 0.33f, -0.135f, 0.13f);
    box(SLOT_PLAIN, CAP_BAND, -0.132f, 0.132f, 0.22f, 0.25f, -0.137f, 0.132f);
    box(SLOT_PLAIN, CAP_VISOR, -0.11f, 0.11f, 0.215f, 0.23f, 0.12f, 0.22f);
    box(SLOT_PLAIN, CAP_BADGE, -0.02f, 0.02f, 0.26f, 0.3f, 0.13f, 0.14f);
}

// Draws at the current matrix, so the caller places the head first. Simple lighting is still on at
// return; the callers here switch it off. With officer set, app is not read.
void figure_head(const Appearance* app, int officer, int face_slot) {
    light_set_simple(1);
    uint32_t skin = officer ? OFFICER_SKIN : figure_skin_colour(app);
    // Skull and face are the same box split by face mask, because the front needs its own texture;
    // white leaves that texture untinted.
    mesh_box(SLOT_PLAIN, -0.11f, 0.0f, -0.12f, 0.11f, 0.26f, 0.12f, skin, 0.0f,
             FACE_POS_X | FACE_NEG_X | FACE_BOTTOM, 0);                       // skull
    mesh_box(face_slot, -0.11f, 0.0f, -0.12f, 0.11f, 0.26f, 0.12f, 0xFFFFFF, 0.0f, FACE_POS_Z, 0);  // face
    mesh_box(SLOT_PLAIN, -0.016f, 0.08f, 0.12f, 0.016f, 0.13f, 0.145f, skin, 0.0f, FACE_ALL & ~FACE_NEG_Z,
             0);                                                             // nose
    box(SLOT_PLAIN, skin, -0.125f, -0.11f, 0.09f, 0.15f, -0.02f, 0.02f);     // ears
    box(SLOT_PLAIN, skin, 0.11f, 0.125f, 0.09f, 0.15f, -0.02f, 0.02f);
    if (officer)
        head_cap();
    else
        head_hair(app);
    mesh_flush();
}

// Needs a batch begun: the batch_ calls move only vertices recorded by the batch's sink. The
// uniform is drawn in either case; officer chooses between fixed skin with a cap and the skin and
// hair of app.
void figure_officer(const Appearance* app, int officer, float t, float head_yaw, float head_pitch, int writing) {
    mesh_flush();  // whoever drew before may have bound another texture
    light_set_simple(1);
    uint32_t skin = officer ? OFFICER_SKIN : figure_skin_colour(app);
    box(SLOT_CLOTH, OFFICER_UNIFORM, -0.21f, 0.21f, 0.55f, 1.28f, -0.13f, 0.12f);    // torso
    // Shirt and tie are stacked outward from the torso's front at z = 0.12, each starting where
    // the one beneath ends.
    box(SLOT_CLOTH, OFFICER_SHIRT, -0.06f, 0.06f, 1.0f, 1.28f, 0.12f, 0.125f);       // shirt front
    box(SLOT_PLAIN, OFFICER_TIE, -0.018f, 0.018f, 1.02f, 1.24f, 0.125f, 0.135f);     // tie
    box(SLOT_PLAIN, OFFICER_EPAULETTE, -0.24f, -0.12f, 1.25f, 1.29f, -0.06f, 0.06f);
    box(SLOT_PLAIN, OFFICER_EPAULETTE, 0.12f, 0.24f, 1.25f, 1.29f, -0.06f, 0.06f);
    box(SLOT_PLAIN, skin, -0.05f, 0.05f, 1.28f, 1.34f, -0.05f, 0.05f);               // neck
    mesh_flush();

    for (int k = -1; k <= 1; k += 2) {
        float upper, fore;
        figure_officer_arm_angles(k, t, writing, &upper, &fore);
        batch_push();
        batch_translate(0.27f * (float)k, 1.24f, 0.0f);
        batch_rotate(upper, BATCH_AXIS_X);
        box(SLOT_CLOTH, OFFICER_UNIFORM, -0.06f, 0.06f, -0.3f, 0.02f, -0.06f, 0.06f);  // upper arm
        mesh_flush();
        // The elbow is set in the already rotated frame, so it follows the upper arm. At 0.28 down
        // it lies inside the 0.3 long box, which covers the joint as it bends. One pop undoes both
        // joints.
        batch_translate(0.0f, -0.28f, 0.0f);
        batch_rotate(fore, BATCH_AXIS_X);
        box(SLOT_CLOTH, OFFICER_UNIFORM, -0.05f, 0.05f, -0.28f, 0.0f, -0.05f, 0.05f);  // forearm
        box(SLOT_PLAIN, skin, -0.045f, 0.045f, -0.36f, -0.28f, -0.04f, 0.03f);         // hand
        mesh_flush();
        batch_pop();
    }

    batch_push();
    batch_translate(0.0f, 1.34f, 0.0f);
    // Yaw comes before pitch so that the head nods about its own turned axis; the other order
    // would tilt it sideways.
    batch_rotate(head_yaw, BATCH_AXIS_Y);
    batch_rotate(head_pitch, BATCH_AXIS_X);
    figure_head(app, officer, SLOT_OFFICER_FACE);
    batch_pop();
    light_set_simple(0);
}

// The origin is on the ground between the feet. amount scales the bob and the swing of legs and
// arms, so 0 leaves a standing person with only the idle sway.
void figure_person(const Appearance* app, int face_slot, float phase, float amount, float idle) {
    mesh_flush();
    light_set_simple(1);
    float w = figure_shoulder_half_width(app);
    uint32_t skin = figure_skin_colour(app);
    uint32_t top = figure_top_colour(app);
    uint32_t trousers = figure_trousers_colour(app);
    float sp = math_sin(phase);

    batch_push();
    // The lift peaks when the legs pass each other: at phase 0 they are vertical and the body is
    // up by 0.035, at a quarter turn they are 32 degrees out and it is down (amount 1). The outer
    // push carries it to the whole body.
    batch_translate(0.0f, 0.035f * math_abs(math_cos(phase)) * amount, 0.0f);  // a bob twice per stride

    for (int k = -1; k <= 1; k += 2) {
        batch_push();
        // The hip height equals the distance down to the sole, 0.84, so a straight leg just
        // reaches the ground.
        batch_translate(0.085f * (float)k, 0.84f, 0.0f);
        batch_rotate((float)k * sp * 32.0f * amount, BATCH_AXIS_X);
        box(SLOT_CLOTH, trousers, -0.07f, 0.07f, -0.78f, 0.02f, -0.07f, 0.07f);   // leg
        box(SLOT_PLAIN, SHOE_COLOUR, -0.075f, 0.075f, -0.84f, -0.76f, -0.08f, 0.14f);
        mesh_flush();
        batch_pop();
    }

    box(SLOT_CLOTH, trousers, -(w + 0.01f), w + 0.01f, 0.8f, 0.92f, -0.105f, 0.105f);  // hips
    box(SLOT_CLOTH, top, -w, w, 0.9f, 1.37f, -0.1f, 0.1f);                             // torso
    box(SLOT_PLAIN, skin, -0.05f, 0.05f, 1.36f, 1.42f, -0.05f, 0.05f);                 // neck
    mesh_flush();

    for (int k = -1; k <= 1; k += 2) {
        float fk = (float)k;
        batch_push();
        batch_translate((w + 0.055f) * fk, 1.33f, 0.0f);
        // Arms swing against the legs, with a slight idle sway, held a little away from the body.
        batch_rotate(2.0f * math_sin(1.3f * idle + fk) - fk * sp * 26.0f * amount, BATCH_AXIS_X);
        // Being the later call, this tilt acts on the arm before the swing does; its sign follows
        // the side, so both hands move outward.
        batch_rotate(4.0f * fk, BATCH_AXIS_Z);
        box(SLOT_CLOTH, top, -0.05f, 0.05f, -0.3f, 0.03f, -0.05f, 0.05f);        // upper arm
        box(SLOT_PLAIN, skin, -0.042f, 0.042f, -0.55f, -0.3f, -0.042f, 0.042f);  // forearm and hand
        mesh_flush();
        batch_pop();
    }

    // Still inside the outer push, so the head bobs with the body; it starts 0.01 below the neck's
    // top to hide the seam.
    batch_translate(0.0f, 1.41f, 0.0f);
    figure_head(app, 0, face_slot);
    batch_pop();
    light_set_simple(0);
}
