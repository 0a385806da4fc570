// Outside the hall. Sections: vehicle models (bus, tug, trailer), the static
// scenery with the aircraft, the lit windows, the loops the vehicles drive,
// and the per-frame light glows.
//
// World units; the ground outside is at y = -0.3. Vehicle models are in their
// local frame: y up from the ground contact, +z forward, +x to the right side.
// Every list here is emitted in simple mode under the outdoor light rig.
#include "world/outside.h"

#include <GL/gl.h>

#include "core/base.h"
#include "gfx/tex.h"
#include "world/render.h"

// Emits the outdoor geometry into the world's lists when the airport is built, then animates it
// each frame. Every moving thing is a function of the time t and keeps no state between frames:
// outside_draw_vehicles turns t into loop poses, plays the vehicle lists there and hands the bus
// and tractor poses back. The caller passes those same poses to the glow and headlight functions,
// so the lights sit on the vehicles just drawn. Lamp post positions are shared by the posts and
// their halos; the other lights repeat model coordinates by hand, so moving a model means moving
// its lights too.
const float LampPosts[LAMP_POST_COUNT][2] = {{-12.5f, -24.0f}, {-12.5f, -52.0f}, {-38.0f, -36.0f}};

const int SIDES = FACE_POS_X | FACE_NEG_X | FACE_POS_Z | FACE_NEG_Z;

static void box(int slot, float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour, int mask) {
    mesh_box(slot, x0, y0, z0, x1, y1, z1, colour, 0.0f, mask, 0);
}
static void box_tiled(int slot, float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour,
                      float scale, int mask) {
    mesh_box(slot, x0, y0, z0, x1, y1, z1, colour, scale, mask, 0);
}
// The final 1 marks the box as unlit, so lamps, glazing and signs keep their given colour instead
// of being shaded by the light rig.
static void box_unlit(int slot, float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour,
                      int mask) {
    mesh_box(slot, x0, y0, z0, x1, y1, z1, colour, 0.0f, mask, 1);
}

// Pairs with list_close. Simple lighting is a global mode, so it is switched on per list and must
// be switched off again before other geometry is emitted.
static void list_open(unsigned list) {
    mesh_sink()->list_begin(list);
    light_set_simple(1);
}
static void list_close(void) {
    // Pending batched geometry has to go out while the list is still recording; flushed after
    // list_end it would be missing from this list.
    mesh_flush();
    light_set_simple(0);
    mesh_sink()->list_end();
}

// ---- vehicle models ----
// Four wheels on two axles: tyre tubes along x from track to track + width on
// each side, with a hub disc on the outer side.
static void wheels(float track, float axle_z, float radius, float width) {
    const uint32_t TYRE = 0x18181A, HUB = 0xA0A4AA;
    // Hubs are discs at 45 % of the tyre radius, 0.01 further out than the tyre's end cap, so the
    // two caps are not coplanar and do not flicker.
    float hub_r = 0.45f * radius;
    for (int a = -1; a <= 1; a += 2) {
        // The axles lie at +axle_z and -axle_z. The hub height equals the radius, so the tyres
        // touch the model's y = 0.
        float z = axle_z * (float)a;
        // Rings run toward +x so that the tyres' normals point outward.
        mesh_tube(SLOT_PLAIN, TUBE_AXIS_X, 8, z, radius, radius, -(track + width), -track, radius, radius, TYRE,
                  CAP_START | CAP_END, 0);
        mesh_tube(SLOT_PLAIN, TUBE_AXIS_X, 6, z, radius, radius, -(track + width) - 0.01f, -(track + width), hub_r,
                  hub_r, HUB, CAP_START, 0);
        mesh_tube(SLOT_PLAIN, TUBE_AXIS_X, 8, z, radius, radius, track, track + width, radius, radius, TYRE,
                  CAP_START | CAP_END, 0);
        mesh_tube(SLOT_PLAIN, TUBE_AXIS_X, 6, z, radius, radius, track + width, track + width + 0.01f, hub_r, hub_r,
                  HUB, CAP_END, 0);
    }
}

// A dark sheet of which only the top face is emitted, at y = 0.02. With draw_list_at's offset of
// -0.29 it lies at -0.27, above the apron (-0.29) and the painted lines (-0.28).
static void ground_shadow(float half_x, float half_z) {
    box(SLOT_PLAIN, -half_x, 0.01f, -half_z, half_x, 0.02f, half_z, 0x1C1E20, FACE_TOP);
}

static void build_bus(void) {
    box(SLOT_PLAIN, -1.45f, 0.28f, -6, 1.45f, 0.95f, 6, 0xE6EAEC, FACE_ALL);
    // The two stripes stand 0.01 outside the body panel, which keeps them from fighting with it
    // for depth.
    box(SLOT_PLAIN, -1.46f, 0.7f, -6, 1.46f, 0.86f, 6, 0x2050A0, FACE_POS_X | FACE_NEG_X);
    box(SLOT_PLAIN, -1.46f, 0.86f, -6, 1.46f, 0.9f, 6, 0xC02828, FACE_POS_X | FACE_NEG_X);
    // The glass is one continuous band set 0.01 inside the body width; the white pillars drawn
    // next at the full width divide it into windows.
    box_unlit(SLOT_PLAIN, -1.44f, 0.95f, -6, 1.44f, 2.55f, 6, 0x5E7E86, SIDES);
    for (int k = 0; k < 9; k++) {
        // Nine pillar centres run from -5.95 to 5.95, since 8 * 1.4875 = 11.9, which puts one at
        // each end of the bus.
        float z = -5.95f + 1.4875f * (float)k;
        box(SLOT_PLAIN, -1.45f, 0.95f, z - 0.08f, 1.45f, 2.55f, z + 0.08f, 0xFFFFFF, FACE_POS_X | FACE_NEG_X);
    }
    // Doors exist on the +x side only. loop_position runs the bus so that this side faces outward
    // from its loop, which on the x1 straight is toward the terminal.
    static const float doors[3][2] = {{-4.3f, -2.9f}, {-0.7f, 0.7f}, {2.9f, 4.3f}};
    for (int i = 0; i < 3; i++) {
        // Each door is split by a dark strip 0.03 wide at its middle, e.g. -4.3 to -2.9 gives a
        // seam at z = -3.6.
        float z0 = doors[i][0], z1 = doors[i][1], zm = (z0 + z1) * 0.5f;
        box(SLOT_PLAIN, 1.45f, 0.32f, z0, 1.47f, 2.5f, z1, 0x30444C, FACE_POS_X);
        box(SLOT_PLAIN, 1.47f, 0.32f, zm - 0.015f, 1.475f, 2.5f, zm + 0.015f, 0x202020, FACE_POS_X);
    }
    box(SLOT_PLAIN, -1.45f, 2.55f, -6, 1.45f, 2.88f, 6, 0xF0F2F2, FACE_ALL & ~FACE_BOTTOM);
    box(SLOT_PLAIN, -0.8f, 2.88f, -2.2f, 0.8f, 3.12f, 1.8f, 0xB8BCC0, FACE_ALL & ~FACE_BOTTOM);
    box_unlit(SLOT_PLAIN, -1.36f, 0.98f, 6, 1.36f, 2.48f, 6.01f, 0x24323A, FACE_POS_Z);
    box_unlit(SLOT_PLAIN, -1.36f, 0.98f, -6.01f, 1.36f, 2.48f, -6, 0x24323A, FACE_NEG_Z);
    // Lamps and signs are thin unlit plates 0.01 in front of the end panels. The head and tail
    // light sprites in outside_draw_glows are placed to match these plates.
    box_unlit(SLOT_PLAIN, -0.9f, 2.58f, 6, 0.9f, 2.78f, 6.01f, 0xFF9A20, FACE_POS_Z);
    box_unlit(SLOT_PLAIN, 0.85f, 0.45f, 6, 1.3f, 0.66f, 6.01f, 0xFFF4D0, FACE_POS_Z);
    box_unlit(SLOT_PLAIN, -1.3f, 0.45f, 6, -0.85f, 0.66f, 6.01f, 0xFFF4D0, FACE_POS_Z);
    box_unlit(SLOT_PLAIN, 0.95f, 0.45f, -6.01f, 1.3f, 0.7f, -6, 0xE02020, FACE_NEG_Z);
    box_unlit(SLOT_PLAIN, -1.3f, 0.45f, -6.01f, -0.95f, 0.7f, -6, 0xE02020, FACE_NEG_Z);
    // The tyres reach x = 1.2 + 0.26 = 1.46, just proud of the 1.45 body, so they show without any
    // wheel arches.
    wheels(1.2f, 4.3f, 0.42f, 0.26f);
    ground_shadow(1.6f, 6.3f);
}

static void build_tug(void) {
    const uint32_t YELLOW = 0xE8B020, DARK = 0x303030;
    box(SLOT_PLAIN, -0.75f, 0.22f, -1.2f, 0.75f, 0.85f, 1.2f, YELLOW, FACE_ALL);
    box(SLOT_PLAIN, -0.76f, 0.22f, -1.21f, 0.76f, 0.4f, 1.21f, DARK, SIDES);
    static const float post_z[2] = {-1.06f, -0.06f};
    for (int i = 0; i < 2; i++)
        for (int s = -1; s <= 1; s += 2) {
            float x = 0.66f * (float)s, z = post_z[i];
            box(SLOT_PLAIN, x - 0.04f, 0.85f, z - 0.04f, x + 0.04f, 1.85f, z + 0.04f, DARK, SIDES);
        }
    box(SLOT_PLAIN, -0.75f, 1.85f, -1.15f, 0.75f, 1.92f, 0.03f, YELLOW, FACE_ALL);
    box(SLOT_PLAIN, -0.4f, 0.85f, -0.9f, 0.4f, 1.0f, -0.4f, 0x202020, FACE_ALL & ~FACE_BOTTOM);
    box_unlit(SLOT_PLAIN, -0.62f, 0.95f, -0.08f, 0.62f, 1.6f, -0.04f, 0x3A4A50, FACE_POS_Z | FACE_NEG_Z);
    box_unlit(SLOT_PLAIN, 0.4f, 0.5f, 1.2f, 0.65f, 0.65f, 1.21f, 0xFFF4D0, FACE_POS_Z);
    box_unlit(SLOT_PLAIN, -0.65f, 0.5f, 1.2f, -0.4f, 0.65f, 1.21f, 0xFFF4D0, FACE_POS_Z);
    // The hitch ends at z = -1.6. Its length, the trailer's drawbar and the spacing in
    // outside_draw_vehicles have to be changed together.
    box(SLOT_PLAIN, -0.1f, 0.3f, -1.6f, 0.1f, 0.38f, -1.2f, DARK, FACE_ALL & ~FACE_POS_Z);
    wheels(0.62f, 0.75f, 0.3f, 0.18f);
    ground_shadow(0.9f, 1.3f);
}

static void build_trailer(void) {
    const uint32_t GREY = 0x6A6E74;
    box(SLOT_PLAIN, -0.65f, 0.32f, -1.05f, 0.65f, 0.42f, 1.05f, GREY, FACE_ALL);
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sz = -1; sz <= 1; sz += 2) {
            // Post centres are inset by half the post thickness, so the outer faces end flush with
            // the deck edge: 0.625 + 0.025 = 0.65.
            float x = 0.625f * (float)sx, z = 1.025f * (float)sz;
            box(SLOT_PLAIN, x - 0.025f, 0.42f, z - 0.025f, x + 0.025f, 1.5f, z + 0.025f, GREY, SIDES);
        }
    box(SLOT_PLAIN, -0.7f, 1.5f, -1.1f, 0.7f, 1.58f, 1.1f, 0x2A4A8A, FACE_ALL);
    // Suitcases: colour and top height, filled row by row over the 3 x 3 cells.
    static const float cell_x[3][2] = {{-0.6f, -0.24f}, {-0.2f, 0.16f}, {0.2f, 0.56f}};
    static const float cell_z[3][2] = {{-0.95f, -0.4f}, {-0.29f, 0.26f}, {0.37f, 0.92f}};
    static const struct {
        uint32_t colour;
        float top;
    } cases[7] = {
        {0x8A2A22, 0.67f}, {0x2A2A30, 0.79f}, {0x3A6A3A, 0.67f}, {0xB08A40, 0.79f},
        {0x5A3A6A, 0.67f}, {0x705040, 0.79f}, {0x2A4A70, 0.97f},
    };
    for (int i = 0; i < 7; i++) {
        // Seven cases for nine cells leave the last two empty: i = 6 gives row 2, column 0, the
        // tallest case at 0.97. More than nine entries would index past cell_z.
        int row = i / 3, col = i % 3;
        box(SLOT_PLAIN, cell_x[col][0], 0.42f, cell_z[row][0], cell_x[col][1], cases[i].top, cell_z[row][1],
            cases[i].colour, FACE_ALL & ~FACE_BOTTOM);
    }
    // The drawbar reaches z = 1.7 at the height of the tug's hitch, so it meets the vehicle ahead.
    box(SLOT_PLAIN, -0.04f, 0.3f, 1.05f, 0.04f, 0.36f, 1.7f, 0x404040, FACE_ALL & ~FACE_NEG_Z);
    wheels(0.5f, 0.75f, 0.2f, 0.12f);
}

void outside_build_vehicles(void) {
    list_open(world_lists.bus);
    build_bus();
    list_close();
    list_open(world_lists.tug);
    build_tug();
    list_close();
    list_open(world_lists.trailer);
    build_trailer();
    list_close();
}

// ---- the aircraft (nose toward +z, fuselage centred on x = -31) ----
struct FlatPiece {
    // Four corners in order around the edge, in world coordinates.
    Vec3 p[4];
    uint32_t colour;
};
// Two cockpit panes, then for each side the wing's upper and lower skin, winglet and tailplane,
// and finally both faces of the fin. The sides mirror about x = -31, so paired x values add up to
// -62; for example -46.5 and -15.5 are the wing tips. Mirroring reverses the winding, which is
// harmless because the pieces are emitted two-sided.
static const FlatPiece AircraftPieces[12] = {
    {{{-32.13f, 2.95f, 11.5f}, {-31.95f, 2.95f, 12.35f}, {-31.55f, 3.2f, 12.2f}, {-31.8f, 3.35f, 11.4f}}, 0x182028},
    {{{-29.87f, 2.95f, 11.5f}, {-30.05f, 2.95f, 12.35f}, {-30.45f, 3.2f, 12.2f}, {-30.2f, 3.35f, 11.4f}}, 0x182028},
    {{{-32.4f, 1.95f, -6.5f}, {-32.4f, 1.95f, 0.5f}, {-46.5f, 2.75f, -6.6f}, {-46.5f, 2.75f, -9.0f}}, 0xD8DCE0},
    {{{-32.4f, 1.8f, -6.5f}, {-32.4f, 1.8f, 0.5f}, {-46.5f, 2.68f, -6.6f}, {-46.5f, 2.68f, -9.0f}}, 0xA8ACB4},
    {{{-46.5f, 2.68f, -9.0f}, {-46.5f, 2.68f, -6.6f}, {-46.6f, 3.6f, -8.2f}, {-46.6f, 3.6f, -9.3f}}, 0xC02828},
    {{{-31.6f, 3.55f, -25.6f}, {-31.6f, 3.55f, -21.6f}, {-37.0f, 3.9f, -25.0f}, {-37.0f, 3.9f, -26.6f}}, 0xD8DCE0},
    {{{-29.6f, 1.95f, -6.5f}, {-29.6f, 1.95f, 0.5f}, {-15.5f, 2.75f, -6.6f}, {-15.5f, 2.75f, -9.0f}}, 0xD8DCE0},
    {{{-29.6f, 1.8f, -6.5f}, {-29.6f, 1.8f, 0.5f}, {-15.5f, 2.68f, -6.6f}, {-15.5f, 2.68f, -9.0f}}, 0xA8ACB4},
    {{{-15.5f, 2.68f, -9.0f}, {-15.5f, 2.68f, -6.6f}, {-15.4f, 3.6f, -8.2f}, {-15.4f, 3.6f, -9.3f}}, 0xC02828},
    {{{-30.4f, 3.55f, -25.6f}, {-30.4f, 3.55f, -21.6f}, {-25.0f, 3.9f, -25.0f}, {-25.0f, 3.9f, -26.6f}}, 0xD8DCE0},
    {{{-31.14f, 3.9f, -19.0f}, {-31.14f, 3.7f, -26.0f}, {-31.1f, 9.4f, -27.2f}, {-31.1f, 9.4f, -24.2f}}, 0xC02828},
    {{{-30.86f, 3.9f, -19.0f}, {-30.86f, 3.7f, -26.0f}, {-30.9f, 9.4f, -27.2f}, {-30.9f, 9.4f, -24.2f}}, 0xC02828},
};

static void build_aircraft(void) {
    const float X = -31.0f;
    const int SEG = 10;
    // The hull is a chain of tubes. Neighbours must agree in centre height and radius where they
    // meet, as at z = 9 (2.6 and 1.55), or a gap opens. Only the nose and tail ends are capped.
    mesh_tube(SLOT_LIVERY, TUBE_AXIS_Z, SEG, X, 2.6f, 2.6f, -20.0f, 9.0f, 1.55f, 1.55f, 0xFFFFFF, 0, 1);
    mesh_tube(SLOT_LIVERY, TUBE_AXIS_Z, SEG, X, 2.6f, 2.5f, 9.0f, 11.4f, 1.55f, 1.25f, 0xFFFFFF, 0, 1);
    mesh_tube(SLOT_LIVERY, TUBE_AXIS_Z, SEG, X, 2.5f, 2.25f, 11.4f, 12.9f, 1.25f, 0.7f, 0xFFFFFF, 0, 1);
    mesh_tube(SLOT_PLAIN, TUBE_AXIS_Z, SEG, X, 2.25f, 2.15f, 12.9f, 13.6f, 0.7f, 0.12f, 0xE8E8E8, CAP_END, 0);
    mesh_tube(SLOT_LIVERY, TUBE_AXIS_Z, SEG, X, 3.2f, 2.6f, -26.5f, -20.0f, 0.35f, 1.55f, 0xFFFFFF, CAP_START, 1);
    // The count repeats the size of AircraftPieces and has to change with it.
    for (int i = 0; i < 12; i++) {
        const FlatPiece* f = &AircraftPieces[i];
        mesh_quad_2sided(SLOT_PLAIN, f->p[0], f->p[1], f->p[2], f->p[3], f->colour);
    }
    box(SLOT_PLAIN, -29.5f, 1.9f, 6.8f, -29.47f, 3.6f, 7.9f, 0x9AA0A8, FACE_POS_X);
    static const float engine_x[2] = {-37.3f, -24.7f};
    for (int i = 0; i < 2; i++) {
        float ex = engine_x[i], h = 1.05f;
        mesh_tube(SLOT_PLAIN, TUBE_AXIS_Z, SEG, ex, h, h, -3.6f, 0.9f, 0.78f, 0.78f, 0xC8CCD2, 0, 0);
        mesh_tube(SLOT_PLAIN, TUBE_AXIS_Z, SEG, ex, h, h, 0.9f, 0.95f, 0.78f, 0.6f, 0x202428, CAP_END, 0);
        mesh_tube(SLOT_PLAIN, TUBE_AXIS_Z, SEG, ex, h, h, -4.4f, -3.6f, 0.35f, 0.7f, 0x707478, CAP_START, 0);
        box(SLOT_PLAIN, ex - 0.12f, 1.75f, -3.0f, ex + 0.12f, 2.2f, 0.2f, 0xB8BCC4, FACE_ALL);
    }
    const uint32_t LEG = 0x50545A, TYRE = 0x1A1A1C;
    static const float leg_x[2] = {-33.75f, -28.55f}, wheel_x[2] = {-34.05f, -28.85f};
    for (int i = 0; i < 2; i++) {
        box(SLOT_PLAIN, leg_x[i], -0.3f, -4.6f, leg_x[i] + 0.3f, 1.6f, -4.2f, LEG, FACE_ALL);
        // The wheel centre at 0.15 minus the radius 0.45 puts the tyre on the ground at -0.3. The
        // nose wheel gets there with 0.05 and 0.35.
        mesh_tube(SLOT_PLAIN, TUBE_AXIS_X, 8, -4.4f, 0.15f, 0.15f, wheel_x[i], wheel_x[i] + 0.9f, 0.45f, 0.45f, TYRE,
                  CAP_START | CAP_END, 0);
    }
    box(SLOT_PLAIN, -31.12f, -0.3f, 10.6f, -30.88f, 1.4f, 10.9f, LEG, FACE_ALL);
    mesh_tube(SLOT_PLAIN, TUBE_AXIS_X, 8, 10.75f, 0.05f, 0.05f, -31.35f, -30.65f, 0.35f, 0.35f, TYRE,
              CAP_START | CAP_END, 0);
}

// ---- static scenery ----
void outside_build_scenery(void) {
    list_open(world_lists.outside);
    // The flat layers are kept apart by height alone: grass -0.3, apron -0.29, runway and painted
    // lines -0.28. The renderer then lays puddles at -0.275, snow at -0.27 and the headlight pool
    // at -0.26, so a new layer needs a free height between these.
    box_tiled(SLOT_GRASS, -220, -0.6f, -200, -10.3f, -0.3f, 200, 0xFFFFFF, 0.08f, FACE_TOP);
    box_tiled(SLOT_PLAIN, -50, -0.6f, -200, -10.3f, -0.29f, 200, 0x6E6E6A, 0.25f, FACE_TOP);
    mesh_quad_corners(SLOT_ASPHALT, 0xFFFFFF, 0, -110, -0.28f, 150, -80, -0.28f, 150, -80, -0.28f, -150, -110, -0.28f,
                      -150, 1, 10);
    box(SLOT_PLAIN, -31.1f, -0.285f, -60, -30.9f, -0.28f, 14.5f, 0xD8B020, FACE_TOP);
    box(SLOT_PLAIN, -33.5f, -0.285f, 14.4f, -28.5f, -0.28f, 14.7f, 0xD8B020, FACE_TOP);
    for (int k = 0; k < 12; k++) {
        // Twelve dashes, each 2 long with a gap of 2, starting at z = -44 and ending at z = 2.
        float z0 = -44.0f + 4.0f * (float)k;
        box(SLOT_PLAIN, -27.2f, -0.285f, z0, -27.0f, -0.28f, z0 + 2.0f, 0xE0E0D8, FACE_TOP);
    }
    build_aircraft();
    // The aircraft's shadow lies at -0.282, above the apron but just under the yellow line at
    // -0.28, so the line stays visible through it.
    box(SLOT_PLAIN, -33.2f, -0.285f, -26, -28.8f, -0.282f, 13, 0x3C3C3E, FACE_TOP);

    // Jet bridge from the terminal to the front door.
    box(SLOT_PLAIN, -29, 2.6f, 6.5f, -10.4f, 4.4f, 8.5f, 0x8A8E96, FACE_ALL);
    box(SLOT_PLAIN, -29.6f, 2.5f, 6.3f, -28.8f, 4.5f, 8.7f, 0x50545C, FACE_ALL);
    box(SLOT_PLAIN, -22, -0.3f, 7.2f, -21, 2.6f, 7.8f, 0x50545C, FACE_ALL);
    box(SLOT_PLAIN, -22.6f, -0.3f, 6.9f, -20.4f, 0.4f, 8.1f, 0x30343A, FACE_ALL);

    // Control tower.
    const float TX = -62.0f, TZ = -45.0f;
    mesh_cylinder(SLOT_PLAIN, TX, TZ, -0.3f, 22.0f, 2.2f, 8, 0xC8C8C0, 0);
    mesh_cylinder(SLOT_PLAIN, TX, TZ, 22.0f, 25.0f, 4.0f, 8, 0x40586A, 0);
    mesh_cylinder(SLOT_PLAIN, TX, TZ, 25.0f, 25.6f, 4.3f, 8, 0x505050, 0);
    mesh_cylinder(SLOT_PLAIN, TX, TZ, 22.6f, 24.6f, 3.9f, 8, 0xC8E0D0, 1);

    // Terminal facade either side of the hall's glass wall.
    box_tiled(SLOT_WALL, -10.3f, -0.3f, -40, -10, 6, -12, 0x9AA2A8, 0.3f, FACE_NEG_X);
    box_tiled(SLOT_WALL, -10.3f, -0.3f, 8.3f, -10, 6, 60, 0x9AA2A8, 0.3f, FACE_NEG_X);
    box(SLOT_PLAIN, -10.6f, 4.5f, -40, -10, 6, 60, 0x7A8288, FACE_NEG_X | FACE_TOP);

    // Neighbouring building (the "VINTRA CITY" text stands on its sign board).
    const int BUILDING_FACES = FACE_NEG_Z | FACE_TOP | FACE_NEG_X;
    box_tiled(SLOT_WALL, -22, -0.3f, 10, -10.3f, 8, 70, 0x8A9298, 0.25f, BUILDING_FACES);
    box(SLOT_PLAIN, -22.3f, 8, 9.7f, -10.3f, 8.5f, 70, 0x5A6066, BUILDING_FACES);
    box(SLOT_PLAIN, -21.5f, 8.5f, 10.2f, -10.8f, 8.6f, 10.4f, 0x303030, FACE_ALL);

    // Lamp posts: pole, head, glowing face underneath.
    for (int i = 0; i < LAMP_POST_COUNT; i++) {
        float x = LampPosts[i][0], z = LampPosts[i][1];
        box(SLOT_METAL, x - 0.15f, -0.3f, z - 0.15f, x + 0.15f, 18, z + 0.15f, 0x8A8A90, SIDES | FACE_TOP);
        box(SLOT_PLAIN, x - 1.2f, 18, z - 0.4f, x + 1.2f, 18.6f, z + 0.4f, 0x404044, FACE_ALL);
        // The glowing plate hangs 0.02 below the head so that it hides the head's own bottom face.
        // The halo sprites are centred just under it, at 17.8.
        box_unlit(SLOT_PLAIN, x - 1.1f, 17.98f, z - 0.35f, x + 1.1f, 18, z + 0.35f, 0xFFD8A0, FACE_BOTTOM);
    }
    list_close();
}

// ---- lit windows (drawn after the night tint, so they stay bright) ----
void outside_build_night_windows(void) {
    list_open(world_lists.night_windows);
    for (int k = 0; k < 30; k++) {
        if (k == 27) continue;  // the front door is there
        float z0 = -17.5f + 0.85f * (float)k, z1 = z0 + 0.3f;
        // At this height, 0.44 above the hull axis, the round hull is about 1.49 from its centre
        // line; the panes stand 1.52 out, so they are not buried in it.
        box_unlit(SLOT_PLAIN, -29.5f, 2.92f, z0, -29.48f, 3.16f, z1, 0xE8C888, FACE_POS_X);
        box_unlit(SLOT_PLAIN, -32.52f, 2.92f, z0, -32.5f, 3.16f, z1, 0xE8C888, FACE_NEG_X);
    }
    for (int k = 0; k < 6; k++) {
        float x0 = -28.5f + 3.0f * (float)k;
        box_unlit(SLOT_PLAIN, x0, 3.2f, 6.48f, x0 + 1.0f, 3.9f, 6.5f, 0xD8C890, FACE_NEG_Z);
    }
    for (int f = 0; f < 3; f++) {
        float y0 = 1.0f + 2.3f * (float)f, y1 = y0 + 1.4f;
        for (int i = 0; i < 7; i++) {
            // A fixed pattern stands in for randomness, so the building looks the same on every
            // build. On the lowest floor (f = 0) panes 0 and 5 are dark, 3 and 6 pale, and the
            // rest warm. Both walls use the same colour for the same f and i.
            uint32_t c = (3 * f + 2 * i) % 5 == 0 ? 0x303844 : (f + i) % 3 == 0 ? 0xC0D0D8 : 0xE0C880;
            float x0 = -21.2f + 1.6f * (float)i;
            box_unlit(SLOT_PLAIN, x0, y0, 9.98f, x0 + 1.0f, y1, 10, c, FACE_NEG_Z);
            float z0 = 12.0f + 3.2f * (float)i;
            box_unlit(SLOT_PLAIN, -22.02f, y0, z0, -22, y1, z0 + 2.0f, c, FACE_NEG_X);
        }
    }
    list_close();
}

// ---- vehicle loops ----
VehiclePose loop_position(int reverse, float x0, float z0, float x1, float z1, float r, float d) {
    const float HALF_PI = MATH_PI * 0.5f;
    float a = (x1 - x0) - 2.0f * r, b = (z1 - z0) - 2.0f * r;
    float q = r * HALF_PI;
    float P = 2.0f * a + 2.0f * b + 4.0f * q;
    VehiclePose pose = {x0, z0, 0.0f};
    // Written as a negation so that a NaN perimeter is caught too; it also keeps the division
    // below from dividing by zero.
    if (!(P > 0.0f)) return pose;  // a degenerate loop stands still at its corner
    // Using floor rather than truncation brings negative distances into the lap as well, which the
    // trailers need: at t = 0 they are still behind the start. With P = 70, d = -3.25 becomes
    // 66.75.
    float s = d - P * (float)math_floor(d / P);
    // Mirroring the distance runs the same path backwards; the direction is negated further down
    // so the vehicle still faces the way it moves.
    if (reverse) s = P - s;

    int k = 0;
    float len = a;
    for (k = 0; k < 8; k++) {
        len = (k & 1) ? q : ((k & 2) ? b : a);
        // The last piece accepts whatever is left, so rounding in the subtractions cannot carry s
        // past the end of the loop.
        if (s <= len || k == 7) break;
        s -= len;
    }
    // The guard covers straights of length zero, which occur when the corners use up a whole side.
    float f = len > 0.0f ? s / len : 0.0f;
    float dx = 0.0f, dz = 0.0f;
    switch (k) {
    case 0: pose.x = x0 + r + f * a; pose.z = z0; dx = 1; break;
    case 2: pose.x = x1; pose.z = z0 + r + f * b; dz = 1; break;
    case 4: pose.x = x1 - r - f * a; pose.z = z1; dx = -1; break;
    case 6: pose.x = x0; pose.z = z1 - r - f * b; dz = -1; break;
    default: {
        float cx = (k == 1 || k == 3) ? x1 - r : x0 + r;
        float cz = (k == 1 || k == 7) ? z0 + r : z1 - r;
        // Each arc starts a quarter turn after the previous one: k = 1 sweeps -90 to 0 degrees
        // about the (x1, z0) corner's centre, k = 7 sweeps 180 to 270 and closes the loop. The
        // tangent is the derivative of the position by th.
        float th = f * HALF_PI + (float)(k >> 1) * HALF_PI - HALF_PI;
        pose.x = cx + r * math_cos(th);
        pose.z = cz + r * math_sin(th);
        dx = -math_sin(th);
        dz = math_cos(th);
    }
    }
    if (reverse) {
        dx = -dx;
        dz = -dz;
    }
    // The arguments are (dx, dz), not the usual (y, x), so heading 0 means +z and a quarter turn
    // means +x, as VehiclePose and glRotatef about +y expect.
    pose.heading = math_atan2(dx, dz);
    return pose;
}

void draw_list_at(unsigned list, float x, float z, float heading) {
    glPushMatrix();
    // -0.29 is the top of the apron, so a model's y = 0 rests on it. The rotation is issued after
    // the translation and therefore turns the model about its own origin.
    glTranslatef(x, -0.29f, z);
    glRotatef(heading * 180.0f / MATH_PI, 0.0f, 1.0f, 0.0f);
    mesh_call_list(list);
    glPopMatrix();
}

// Bus loop (forward) and tractor loop (driven backwards), distances per second.
const float BUS_LOOP[5] = {-27.0f, -46.0f, -13.0f, 2.0f, 5.0f};
// The bus loop has straights of 4 and 38 and arcs of 7.85, about 115.4 in all, so a lap takes
// about 32 s. At t = 5 the distance 18 leaves 6.15 on the second straight: x = -13, z = -34.85,
// heading 0.
const float BUS_SPEED = 3.6f;
// Stored as x0, z0, x1, z1, corner radius. The perimeter is about 70, so a lap takes about 27 s.
const float TUG_LOOP[5] = {-24.0f, -36.0f, -6.0f, -16.0f, 3.5f};
const float TUG_SPEED = 2.6f;

void outside_draw_vehicles(float t, VehiclePose* bus, VehiclePose* tractor) {
    VehiclePose b = loop_position(0, BUS_LOOP[0], BUS_LOOP[1], BUS_LOOP[2], BUS_LOOP[3], BUS_LOOP[4], BUS_SPEED * t);
    draw_list_at(world_lists.bus, b.x, b.z, b.heading);
    VehiclePose g = loop_position(1, TUG_LOOP[0], TUG_LOOP[1], TUG_LOOP[2], TUG_LOOP[3], TUG_LOOP[4], TUG_SPEED * t);
    draw_list_at(world_lists.tug, g.x, g.z, g.heading);
    for (int k = 1; k <= 3; k++) {
        // Trailers are the tractor's own path sampled 3.25, 6 and 8.75 behind it, so they follow
        // through corners without any joint simulation. On a straight the first drawbar ends at
        // 1.7 - 3.25 = -1.55, just inside the hitch ending at -1.6; the next ends at 1.7 - 2.75 =
        // -1.05, exactly the rear edge of the trailer ahead.
        float d = TUG_SPEED * t - 2.75f * (float)k - 0.5f;
        VehiclePose p = loop_position(1, TUG_LOOP[0], TUG_LOOP[1], TUG_LOOP[2], TUG_LOOP[3], TUG_LOOP[4], d);
        draw_list_at(world_lists.trailer, p.x, p.z, p.heading);
    }
    // Either output may be null when the caller does not need that pose.
    if (bus) *bus = b;
    if (tractor) *tractor = g;
}

// ---- glows ----
void glow_sprite(uint32_t colour, float x, float y, float z, float size) {
    // (cos yaw, 0, sin yaw) is the camera's right-hand direction on the ground. Size is half the
    // edge, so the square is 2 * size wide and high, centred on the point.
    float c = math_cos(view_camera.yaw) * size, s = math_sin(view_camera.yaw) * size;
    MeshVertex v;
    v.r = (float)((colour >> 16) & 0xFF) / 255.0f;
    v.g = (float)((colour >> 8) & 0xFF) / 255.0f;
    v.b = (float)(colour & 0xFF) / 255.0f;
    static const float corner[4][3] = {{0, 0, -1}, {1, 0, 1}, {1, 1, 1}, {0, 1, -1}};  // u, v, side
    const MeshSink* sink = mesh_sink();
    for (int i = 0; i < 4; i++) {
        float side = corner[i][2], up = corner[i][1] ? size : -size;
        v.u = corner[i][0];
        v.v = corner[i][1];
        v.x = x + side * c;
        v.y = y + up;
        v.z = z + side * s;
        // Vertices go straight to the sink without bind, begin or end, so many sprites share one
        // primitive; the caller must have opened it.
        sink->vertex(&v);
    }
}

// Each channel of (r, g, b) scaled by the glow factor, truncated.
static uint32_t dimmed(int r, int g, int b, float G) {
    // Factors up to 1 keep each channel within its 8 bits; a larger one could spill into the
    // neighbouring channel. With G = 0.35, (255, 230, 170) becomes (89, 80, 59).
    return ((uint32_t)(int)((float)r * G) << 16) | ((uint32_t)(int)((float)g * G) << 8) | (uint32_t)(int)((float)b * G);
}

void outside_draw_glows(float t, float n, const VehiclePose* bus, const VehiclePose* tractor) {
    // Lights keep 35 % of their strength by day and reach full strength at n = 1. Sprites given a
    // literal colour below ignore this factor.
    float G = 0.35f + 0.65f * n;
    uint32_t edge = dimmed(255, 230, 170, G), taxi = dimmed(60, 90, 255, G), centre = dimmed(240, 240, 220, G);
    for (int i = 0; i < 30; i++) {
        float z = -150.0f + 10.0f * (float)i;
        glow_sprite(edge, -111.0f, 0.1f, z, 0.9f);
        glow_sprite(edge, -79.0f, 0.1f, z, 0.9f);
        glow_sprite(taxi, -46.0f, 0.05f, z + 5.0f, 0.55f);
        glow_sprite(centre, -95.0f, 0.0f, z + 5.0f, 0.45f);
    }
    // Approach flashes run from the farthest lamp toward the runway.
    for (int i = 0; i <= 8; i++) {
        // Each lamp starts 0.11 of a cycle after the previous one and stays lit for 0.12, so the
        // flash passes on without a dark gap. A cycle lasts 1 / 2.2 = 0.45 s, and i = 0 is the
        // farthest lamp at z = -203.
        float p = 2.2f * t - 0.11f * (float)i;
        if (p - (float)math_floor(p) < 0.12f) glow_sprite(0xFFFFFF, -95.0f, 0.6f, -155.0f - 6.0f * (float)(8 - i), 2.2f);
    }
    uint32_t threshold = dimmed(40, 255, 80, G);
    for (int i = 0; i < 8; i++) glow_sprite(threshold, -111.0f + 4.5f * (float)i, 0.1f, -151.0f, 0.8f);
    uint32_t halo = dimmed(255, 190, 110, G), lamp = dimmed(255, 240, 200, G);
    for (int i = 0; i < LAMP_POST_COUNT; i++) {
        glow_sprite(halo, LampPosts[i][0], 17.8f, LampPosts[i][1], 4.0f);
        glow_sprite(lamp, LampPosts[i][0], 17.8f, LampPosts[i][1], 1.3f);
    }
    // On and off alternate every 1 / 1.2 = 0.83 s.
    if ((int)(1.2f * t) & 1) glow_sprite(0xFF2010, -62.0f, 26.0f, -45.0f, 1.4f);

    glow_sprite(0xFF2020, -46.5f, 2.75f, -8.6f, 0.6f);
    glow_sprite(0x20FF40, -15.5f, 2.75f, -8.6f, 0.6f);
    glow_sprite(0xFFFFFF, -31.0f, 9.3f, -27.2f, 0.5f);
    if (math_sin(6.0f * t) > 0.7f) glow_sprite(0xFF3020, -31.0f, 4.3f, -4.0f, 1.0f);
    // Lit for one eighth of a second out of every ten, so the wing tips flash once in 1.25 s.
    if ((int)(8.0f * t) % 10 == 0) {
        glow_sprite(0xFFFFFF, -46.6f, 2.8f, -8.8f, 1.6f);
        glow_sprite(0xFFFFFF, -15.4f, 2.8f, -8.8f, 1.6f);
    }

    if (bus) {
        float sh = math_sin(bus->heading), ch = math_cos(bus->heading);
        uint32_t head = dimmed(255, 245, 210, G), tail = dimmed(255, 40, 30, G);
        for (int side = 1; side >= -1; side -= 2) {
            float o = 1.07f * (float)side;
            // The model's forward is (sin, cos) and its +x is (cos, -sin) in world x and z. 6.1
            // places the sprite just ahead of the lamp plates at 6.01, and 0.26 is their mid
            // height of about 0.55 less the 0.29 ground offset.
            glow_sprite(head, bus->x + 6.1f * sh + o * ch, 0.26f, bus->z + 6.1f * ch - o * sh, 0.55f);
        }
        for (int side = 1; side >= -1; side -= 2) {
            float o = 1.1f * (float)side;
            glow_sprite(tail, bus->x - 6.1f * sh + o * ch, 0.3f, bus->z - 6.1f * ch - o * sh, 0.35f);
        }
    }
    if (tractor) {
        float sg = math_sin(tractor->heading), cg = math_cos(tractor->heading);
        glow_sprite(dimmed(255, 245, 210, G), tractor->x + 1.25f * sg, 0.3f, tractor->z + 1.25f * cg, 0.45f);
        // The amber light above the canopy is on for about 0.28 s of each 0.70 s period.
        if (math_sin(9.0f * t) > 0.3f)
            glow_sprite(0xFF9010, tractor->x - 0.5f * sg, 1.75f, tractor->z - 0.5f * cg, 0.5f);
    }
}

void outside_draw_headlight_pool(const VehiclePose* bus, float wetness, float n) {
    if (!bus) return;
    // Strength grows with wetness and darkness: 0.077 on a dry day, 0.37 on a soaked night.
    float v = 0.15f * wetness + 0.22f * (0.35f + 0.65f * n);
    float sh = math_sin(bus->heading), ch = math_cos(bus->heading);
    // Bus frame (lateral, forward) and texture corners.
    static const float corner[4][4] = {{-2, 5.5f, 0, 0}, {2, 5.5f, 1, 0}, {4, 17, 1, 1}, {-4, 17, 0, 1}};
    const MeshSink* sink = mesh_sink();
    // This binds a texture and opens its own primitive, so the caller must have closed the glow
    // quads first; OpenGL does not allow a bind between begin and end.
    sink->bind(SLOT_GLOW);
    sink->begin();
    for (int i = 0; i < 4; i++) {
        float lat = corner[i][0], fwd = corner[i][1];
        MeshVertex m;
        m.r = v;
        m.g = v * 0.95f;
        m.b = v * 0.8f;
        m.u = corner[i][2];
        m.v = corner[i][3];
        m.x = bus->x + lat * ch + fwd * sh;
        m.y = -0.26f;
        m.z = bus->z - lat * sh + fwd * ch;
        sink->vertex(&m);
    }
    sink->end();
}
