// The arrival hall builder. Sections: light rigs, shell, passport control and
// barrier, furniture and advertising carriers, trolleys, foliage and signs,
// glass, and the build order.
//
// Coordinates are world units (hall floor y = 0, west glass wall at x = -10,
// north gate wall at z = 8, south city wall at z = -12); boxes are
// x0, y0, z0, x1, y1, z1; colours 0xRRGGBB; slots from gfx/tex.h.
#include "world/airport.h"

#include "community/ads.h"
#include "core/base.h"
#include "gfx/tex.h"
#include "gfx/txt.h"
#include "world/board.h"
#include "world/mesh.h"
#include "world/outside.h"

// Each row is x, z and yaw in radians. The row's position matters too: trolley() registers index +
// 1 as the number of the cart's advertisement, so reordering the rows swaps the pictures between
// the carts.
const TrolleyPlace Trolleys[TROLLEY_COUNT] = {
    {-3.3f, 6.7f, 0.35f},
    {3.6f, 6.9f, -0.25f},
    {7.4f, 2.4f, 1.3f},
};

const uint32_t WHITE = 0xFFFFFF;
const uint32_t SKIRTING = 0x505058;
const uint32_t SIGN_GREEN = 0x1E8A3A;
// Underside of the ceiling slab. build_shell writes the same 4.5 as plain numbers, so a change
// here alone moves only the upper ends of the hanging rods.
const float CEILING_Y = 4.5f;

// Arguments are passed straight through with a final 0, where box_unlit passes 1. mask lists the
// faces to emit, and callers leave out those that touch a wall, the floor or another box.
static void box(int slot, float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour, float scale,
                int mask) {
    mesh_box(slot, x0, y0, z0, x1, y1, z1, colour, scale, mask, 0);
}
static void box_unlit(int slot, float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour,
                      int mask) {
    mesh_box(slot, x0, y0, z0, x1, y1, z1, colour, 0.0f, mask, 1);
}

// A thin rod hanging from the ceiling: 0.02 square, centred on (x, z).
static void ceiling_rod(float x, float z, float y0) {
    // y0 is the top of whatever hangs there, 3.85 for the booth sign, which gives a rod 0.65 long.
    // Only the four sides are made, since one end meets the ceiling and the other the carried
    // object.
    box(SLOT_METAL, x - 0.01f, y0, z - 0.01f, x + 0.01f, CEILING_Y, z + 0.01f, WHITE, 0.0f,
        FACE_POS_X | FACE_NEG_X | FACE_POS_Z | FACE_NEG_Z);
}

// Corners go bottom left, bottom right, top right, top left as seen by someone facing the picture.
// Every caller keeps to this order; starting elsewhere would turn or mirror the advertisement.
// Name and number together identify the slot, so numbers run on within one name across the
// builders.
static void register_ad(const char* name, int number, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3) {
    const float a[3] = {p0.x, p0.y, p0.z}, b[3] = {p1.x, p1.y, p1.z};
    const float c[3] = {p2.x, p2.y, p2.z}, d[3] = {p3.x, p3.y, p3.z};
    ads_register_slot(name, number, a, b, c, d);
}

// ---- light rigs ----
static void light_outdoor(void) {
    light_set_ambient(0.62f, 0.62f, 0.66f);
    light_set_directional(0.6f, -1.0f, 0.3f, 0.38f, 0.38f, 0.36f);
}

static void light_hall(void) {
    light_set_ambient(0.5f, 0.5f, 0.54f);
    light_set_directional(1.0f, -0.6f, 0.2f, 0.28f, 0.3f, 0.38f);
    // The same 3 by 3 grid as px and pz in build_shell, so that each lamp at y = 4.3 sits just
    // under its visible light panel. Move both tables together.
    static const float xs[3] = {-6.0f, 0.0f, 6.0f}, zs[3] = {-9.0f, -3.0f, 3.0f};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) light_add_point(xs[i], 4.3f, zs[j], 0.5f, 0.47f, 0.4f, 7.5f);
    light_add_point(0.0f, 2.3f, -5.5f, 0.6f, 0.5f, 0.35f, 3.0f);  // warm light over the booth
    light_set_simple(0);
}

// ---- shell ----
static void build_shell(void) {
    const int SIDES = FACE_POS_X | FACE_NEG_X | FACE_POS_Z | FACE_NEG_Z;
    box(SLOT_GRANITE, -10, -0.2f, -12, 10, 0, 8, WHITE, 0.5f, FACE_TOP);
    box(SLOT_STONE, -10, 4.5f, -12, 10, 4.7f, 8, WHITE, 0.5f, FACE_BOTTOM);
    static const float px[3] = {-6.0f, 0.0f, 6.0f}, pz[3] = {-9.0f, -3.0f, 3.0f};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            box_unlit(SLOT_LIGHT_PANEL, px[i] - 0.7f, 4.47f, pz[j] - 0.7f, px[i] + 0.7f, 4.5f, pz[j] + 0.7f, WHITE,
                      FACE_ALL & ~FACE_TOP);

    // East wall (the arrivals board side).
    box(SLOT_WALL, 10, 0, -12, 10.3f, 4.5f, 8, WHITE, 0.5f, FACE_NEG_X);
    // Stands 0.05 into the hall, so only its front and top can be seen. The other walls' skirtings
    // follow the same pattern.
    box(SLOT_PLAIN, 9.95f, 0, -12, 10, 0.15f, 8, SKIRTING, 0.0f, FACE_NEG_X | FACE_TOP);

    // North wall (gate side).
    box(SLOT_WALL, -10, 0, 8, 10, 4.5f, 8.3f, WHITE, 0.5f, FACE_NEG_Z);
    box(SLOT_PLAIN, -10, 0, 7.95f, 10, 0.15f, 8, SKIRTING, 0.0f, FACE_NEG_Z | FACE_TOP);
    // The skirting runs the whole wall, behind the door as well. At 0.08 deep against the
    // skirting's 0.05, the door's face covers it; the city doors rely on the same difference.
    box(SLOT_DOOR, -1.2f, 0, 7.92f, 1.2f, 2.4f, 8, WHITE, 0.0f, FACE_NEG_Z);
    // The sign panels are 0.05 deep so that their texts (0.06 off the wall) stand in front.
    box_unlit(SLOT_PLAIN, -1.6f, 2.5f, 7.95f, 1.6f, 2.95f, 8, SIGN_GREEN, FACE_BOTTOM | FACE_NEG_Z);

    // South wall (city side).
    box(SLOT_WALL, -10, 0, -12.3f, 10, 4.5f, -12, WHITE, 0.5f, FACE_POS_Z);
    box(SLOT_PLAIN, -10, 0, -12, 10, 0.15f, -11.95f, SKIRTING, 0.0f, FACE_POS_Z | FACE_TOP);
    box(SLOT_DOOR, -2, 0, -12, 0, 2.4f, -11.93f, WHITE, 0.0f, FACE_POS_Z);
    box(SLOT_DOOR, 0, 0, -12, 2, 2.4f, -11.93f, WHITE, 0.0f, FACE_POS_Z);
    box_unlit(SLOT_PLAIN, -2.6f, 2.5f, -12, 2.6f, 2.95f, -11.95f, SIGN_GREEN, FACE_BOTTOM | FACE_POS_Z);

    // West glass wall: solid only below and above the glass.
    box(SLOT_WALL, -10.3f, 0, -12, -10, 0.4f, 8, WHITE, 0.5f, FACE_POS_X);
    box(SLOT_WALL, -10.3f, 4.2f, -12, -10, 4.5f, 8, WHITE, 0.5f, FACE_POS_X);
    box(SLOT_METAL, -10.05f, 0.36f, -12, -9.8f, 0.42f, 8, WHITE, 0.0f, FACE_ALL & ~FACE_NEG_X);
    // Nine posts divide the 20 units of wall into eight bays of 2.5: k = 0 gives z = -12 and k = 8
    // gives z = 8. They span x = -10.15 to -9.95, so the pane at x = -10.05 passes through them
    // and they show on both sides of the glass.
    for (int k = 0; k <= 8; k++) {
        float z = -12.0f + 2.5f * (float)k;
        box(SLOT_METAL, -10.15f, 0.4f, z - 0.07f, -9.95f, 4.2f, z + 0.07f, 0xC0C4CC, 0.0f, SIDES);
    }
    box(SLOT_METAL, -10.15f, 2.55f, -12, -9.95f, 2.65f, 8, 0xC0C4CC, 0.0f, FACE_ALL & ~FACE_NEG_X);

    // Columns with their bases; the blocker is a little wider than the shaft.
    static const float cols[4][2] = {{-5, -1}, {5, -1}, {-5, 5}, {5, 5}};
    // The two columns at z = 5 carry the TV sets. tv_set has their x of 5 and their north face at
    // z = 5.3 worked into its own numbers, so moving a column here leaves its set hanging in the
    // air.
    for (int i = 0; i < 4; i++) {
        float cx = cols[i][0], cz = cols[i][1];
        box(SLOT_WALL, cx - 0.3f, 0, cz - 0.3f, cx + 0.3f, 4.5f, cz + 0.3f, 0xE8E4DC, 0.5f, SIDES);
        box(SLOT_PLAIN, cx - 0.32f, 0, cz - 0.32f, cx + 0.32f, 0.15f, cz + 0.32f, SKIRTING, 0.0f, SIDES | FACE_TOP);
        world_add_blocker(cx - 0.35f, cz - 0.35f, cx + 0.35f, cz + 0.35f);
    }
}

// ---- passport control, barrier and queue ----
static void build_passport_control(void) {
    // The booth faces +z, toward the queue. The counter front leaves out its back and its top,
    // which the overhanging slab of the next line covers.
    box(SLOT_WOOD, -1.6f, 0, -4.7f, 1.6f, 1.1f, -4.5f, WHITE, 1.0f, FACE_POS_X | FACE_NEG_X | FACE_POS_Z);
    box(SLOT_WOOD, -1.7f, 1.1f, -4.75f, 1.7f, 1.16f, -4.3f, 0xC8A080, 1.0f, FACE_ALL);
    box(SLOT_METAL, -1.7f, 0, -6.6f, -1.5f, 2.45f, -4.5f, 0x9098B0, 0.0f, FACE_ALL);
    box(SLOT_METAL, 1.5f, 0, -6.6f, 1.7f, 2.45f, -4.5f, 0x9098B0, 0.0f, FACE_ALL);
    box(SLOT_WALL, -1.6f, 0, -6.7f, 1.6f, 2.4f, -6.5f, 0xD0C8B0, 0.8f, FACE_POS_Z);
    box(SLOT_PLAIN, -1.8f, 2.4f, -6.8f, 1.8f, 2.65f, -4.4f, 0x23356A, 0.0f, FACE_ALL);
    // A low strip along the counter whose top at y = 1.3 is the foot of the booth's pane, added at
    // z = -4.58 by build_hall_glass. The pane ends at y = 2.4 under the roof slab, so these
    // heights belong together.
    box(SLOT_METAL, -1.5f, 1.16f, -4.62f, 1.5f, 1.3f, -4.55f, WHITE, 0.0f, FACE_TOP | FACE_POS_Z);
    // The desk inside the booth. Its top at 0.78 is the base height of the three objects that
    // follow.
    box(SLOT_WOOD, -1.3f, 0, -5.3f, 1.3f, 0.78f, -4.75f, 0xB09070, 1.0f, FACE_TOP | FACE_POS_Z);
    box(SLOT_PLAIN, 0.55f, 0.78f, -5.25f, 1.0f, 1.15f, -4.85f, 0xD8D0B8, 0.0f, FACE_ALL);    // monitor
    box(SLOT_PLAIN, -0.3f, 0.78f, -5.15f, 0.3f, 0.8f, -4.95f, 0xD0C8B0, 0.0f, FACE_ALL);     // papers
    box(SLOT_PLAIN, -1.0f, 0.78f, -5.2f, -0.6f, 0.82f, -4.9f, 0x6A2A2A, 0.0f, FACE_ALL);     // stamp pad
    // One rectangle for the whole booth, given as x0, z0, x1, z1. It reaches 1.85 to each side
    // while the barrier's blockers start at 1.7, and this overlap leaves no gap to slip through.
    world_add_blocker(-1.85f, -6.8f, 1.85f, -4.3f);

    // Barrier: rails low and high on each side, then the posts, then its blockers.
    box(SLOT_METAL, 1.7f, 0, -5.56f, 10, 0.1f, -5.44f, WHITE, 0.0f, FACE_ALL);
    box(SLOT_METAL, 1.7f, 1.75f, -5.56f, 10, 1.85f, -5.44f, WHITE, 0.0f, FACE_ALL);
    box(SLOT_METAL, -10, 0, -5.56f, -1.7f, 0.1f, -5.44f, WHITE, 0.0f, FACE_ALL);
    box(SLOT_METAL, -10, 1.75f, -5.56f, -1.7f, 1.85f, -5.44f, WHITE, 0.0f, FACE_ALL);
    // Spaced 2.07 apart, so the fifth is at 1.7 + 4 * 2.07 = 9.98 and its outer part sinks into
    // the east wall.
    static const float posts[5] = {1.7f, 3.77f, 5.84f, 7.91f, 9.98f};  // inner edges
    for (int i = 0; i < 5; i++) {
        float x = posts[i];
        box(SLOT_METAL, x, 0, -5.56f, x + 0.08f, 1.85f, -5.44f, WHITE, 0.0f, FACE_ALL);
        // The mirrored post swaps its edges to keep the smaller x first: 3.77 to 3.85 in the east
        // becomes -3.85 to -3.77 in the west.
        box(SLOT_METAL, -x - 0.08f, 0, -5.56f, -x, 1.85f, -5.44f, WHITE, 0.0f, FACE_ALL);
    }
    world_add_blocker(1.7f, -5.6f, 10, -5.4f);
    world_add_blocker(-10, -5.6f, -1.7f, -5.4f);

    // Booth sign with its frame and hangers (its texts are in hall_alpha).
    box_unlit(SLOT_PLAIN, -2.7f, 2.95f, -4.45f, 2.7f, 3.85f, -4.35f, 0x183A8A, FACE_ALL);
    box(SLOT_PLAIN, -2.75f, 2.9f, -4.47f, 2.75f, 2.95f, -4.33f, 0xD0D0D0, 0.0f, FACE_ALL);
    ceiling_rod(-2.2f, -4.4f, 3.85f);
    ceiling_rod(2.2f, -4.4f, 3.85f);

    // Queue: 20 stanchions in four lines along z, then the belts between them.
    static const float qx[4] = {-1.1f, 1.1f, -3.3f, 3.3f};
    // The last value, 4.4, is also the line of the two cross belts below, which read it as qz[4].
    static const float qz[5] = {-3.6f, -1.6f, 0.4f, 2.4f, 4.4f};
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 5; j++) {
            // Base, pole and cap are stacked: each cylinder starts at the height where the one
            // before ends, 0.04 and then 1.0.
            mesh_cylinder(SLOT_PLAIN, qx[i], qz[j], 0.0f, 0.04f, 0.17f, 8, 0x303034, 0);
            mesh_cylinder(SLOT_METAL, qx[i], qz[j], 0.04f, 1.0f, 0.03f, 6, WHITE, 0);
            mesh_cylinder(SLOT_METAL, qx[i], qz[j], 1.0f, 1.04f, 0.045f, 6, WHITE, 0);
        }
    }
    // The belts are panels without thickness, so their blockers get a width of 0.12 around them.
    const float BELT_HALF = 0.06f;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float x = qx[i], z0 = qz[j], z1 = qz[j + 1];
            // The last argument grows with the length, 3.0 for these belts of 2 units and 3.3 for
            // the cross belts of 2.2, which keeps the belt pattern at one density.
            mesh_panel_2sided(SLOT_BELT, WHITE, x, z0, x, z1, 0.84f, 0.94f, 1.5f * (z1 - z0));
            world_add_blocker(x - BELT_HALF, z0, x + BELT_HALF, z1);
        }
    }
    // These shut the two side lanes at z = 4.4. The middle lane, x = -1.1 to 1.1, stays open at
    // that end, and all three lanes are open toward the booth.
    static const float cross[2][2] = {{1.1f, 3.3f}, {-3.3f, -1.1f}};  // along x at the queue's end
    for (int i = 0; i < 2; i++) {
        float x0 = cross[i][0], x1 = cross[i][1], z = qz[4];
        mesh_panel_2sided(SLOT_BELT, WHITE, x0, z, x1, z, 0.84f, 0.94f, 1.5f * (x1 - x0));
        world_add_blocker(x0, z - BELT_HALF, x1, z + BELT_HALF);
    }
}

// ---- furniture ----
// A row of six seats starting at (x, z0), running 3.3 toward +z; face = +1
// when the seats face +x, -1 when they face -x (the backs are on the other side).
static void seat_row(float x, float z0, int face) {
    // Six seats at a pitch of 0.55. The loop below has both numbers written out, so a different
    // seat count needs a new length here for the beam, the legs and the blocker to fit.
    const float ROW_LENGTH = 3.3f;
    // Always the smaller x of the back. For x = 8.9 and face = -1 the backs fill 9.08 to 9.14, the
    // wall side; for face = +1 they fill x - 0.24 to x - 0.18.
    float back_x0 = face < 0 ? x + 0.18f : x - 0.24f;  // 0.06 thick, on the back side
    for (int k = 0; k < 6; k++) {
        // Seats are 0.46 wide with 0.09 between them. In the row starting at z0 = -10.5 the last
        // seat runs from -7.7 to -7.24, just inside the row's end at -7.2.
        float s0 = z0 + 0.05f + 0.55f * (float)k, s1 = s0 + 0.46f;
        uint32_t c = (k & 1) ? 0xD86A1E : 0x2A5AB0;
        box(SLOT_PLAIN, x - 0.24f, 0.4f, s0, x + 0.24f, 0.46f, s1, c, 0.0f, FACE_ALL);
        box(SLOT_PLAIN, back_x0, 0.46f, s0, back_x0 + 0.06f, 0.92f, s1, c, 0.0f, FACE_ALL);
    }
    float z1 = z0 + ROW_LENGTH;
    box(SLOT_METAL, x - 0.03f, 0.3f, z0, x + 0.03f, 0.36f, z1, WHITE, 0.0f, FACE_ALL);
    const int SIDES = FACE_POS_X | FACE_NEG_X | FACE_POS_Z | FACE_NEG_Z;
    float legs[2] = {z0 + 0.3f, z1 - 0.3f};
    for (int i = 0; i < 2; i++)
        box(SLOT_METAL, x - 0.03f, 0, legs[i] - 0.03f, x + 0.03f, 0.3f, legs[i] + 0.03f, WHITE, 0.0f, SIDES);
    box(SLOT_PLAIN, x - 0.2f, 0, legs[0] - 0.12f, x + 0.2f, 0.02f, legs[0] + 0.12f, 0x404044, 0.0f,
        SIDES | FACE_TOP);
    world_add_blocker(x - 0.3f, z0, x + 0.3f, z1);
}

// One place serves two passes: build_seats_and_pots makes the pot and its blocker,
// build_hall_alpha the leaves. foliage is the height of the leaves above y = 0.45, so 1.6 puts
// their top at 2.05.
struct PlantPlace {
    float x, z, foliage;
};
static const PlantPlace Plants[5] = {
    {9.0f, 6.9f, 1.6f}, {-9.1f, 6.9f, 1.4f}, {9.0f, -11.2f, 1.5f}, {-9.1f, -11.2f, 1.6f}, {-5.0f, 2.0f, 1.2f},
};

static void build_seats_and_pots(void) {
    seat_row(8.9f, -10.5f, -1);
    seat_row(8.9f, -2.0f, -1);
    seat_row(-8.3f, -3.6f, +1);
    for (int i = 0; i < 5; i++) {
        const PlantPlace* p = &Plants[i];
        mesh_cylinder(SLOT_PLAIN, p->x, p->z, 0.0f, 0.5f, 0.28f, 10, 0xB0603A, 0);
        // A narrower dark disc rising 0.02 above the pot, which leaves the rim visible. The leaves
        // start lower, at y = 0.45, so that they seem to grow out of it.
        mesh_cylinder(SLOT_PLAIN, p->x, p->z, 0.5f, 0.52f, 0.25f, 10, 0x3A2A1C, 0);
        world_add_blocker(p->x - 0.32f, p->z - 0.32f, p->x + 0.32f, p->z + 0.32f);
    }
}

// TV set on the north face of a column (side -1 west, +1 east) and its screen.
static void tv_set(float side, int number) {
    // Multiplying by side mirrors the set about x = 0 but also reverses the order of its edges:
    // side = -1 gives -4.38 and -5.62. The next line sorts them, because boxes are given with the
    // smaller x first.
    float xa = side * 4.38f, xb = side * 5.62f;
    float x0 = xa < xb ? xa : xb, x1 = xa < xb ? xb : xa;
    box(SLOT_PLAIN, x0, 2.12f, 5.3f, x1, 3.1f, 5.95f, 0x34363C, 0.0f, FACE_ALL);
    float ha = side * 4.55f, hb = side * 5.45f;
    // The rear part of the set overlaps the column and sticks out 0.15 on either side of it. Its
    // +z face is left out because the main housing covers it.
    box(SLOT_PLAIN, ha < hb ? ha : hb, 2.25f, 5.0f, ha < hb ? hb : ha, 2.95f, 5.3f, 0x2A2C30, 0.0f,
        FACE_ALL & ~FACE_POS_Z);
    box(SLOT_PLAIN, x0, 3.1f, 5.3f, x1, 3.13f, 5.95f, 0x505258, 0.0f, FACE_ALL & ~FACE_BOTTOM);
    // Power lamp right of the screen's lower corner.
    float lx = side < 0 ? -4.46f : 5.52f;
    box_unlit(SLOT_PLAIN, lx - 0.02f, 2.15f, 5.95f, lx + 0.02f, 2.19f, 5.96f, 0x30FF30, FACE_POS_Z);
    // The screen is not mirrored like the housing. Its left edge is the smaller x on both columns,
    // because the viewer looks toward -z with +x on the right; mirroring would show the west
    // picture reversed.
    float s0 = side < 0 ? -5.5f : 4.5f, s1 = s0 + 1.0f;
    // The picture lies 0.01 in front of the housing's face at z = 5.95, since two surfaces in one
    // plane would flicker. The other carriers keep a small gap for the same reason.
    register_ad("air_screen", number, Vec3{s0, 2.23f, 5.96f}, Vec3{s1, 2.23f, 5.96f}, Vec3{s1, 2.98f, 5.96f},
                Vec3{s0, 2.98f, 5.96f});
}

static void build_ad_carriers(void) {
    tv_set(-1.0f, 1);
    tv_set(+1.0f, 2);

    box(SLOT_PLAIN, -8.12f, 2.48f, 0.92f, -6.68f, 3.48f, 1.0f, 0x141418, 0.0f, FACE_ALL);
    ceiling_rod(-7.9f, 0.96f, 3.48f);
    ceiling_rod(-6.9f, 0.96f, 3.48f);
    register_ad("air_screen", 3, Vec3{-8.05f, 2.55f, 1.005f}, Vec3{-6.75f, 2.55f, 1.005f},
                Vec3{-6.75f, 3.42f, 1.005f}, Vec3{-8.05f, 3.42f, 1.005f});

    static const float wall_box_z[2] = {3.17f, 5.27f};
    for (int i = 0; i < 2; i++) {
        float z0 = wall_box_z[i];
        box(SLOT_PLAIN, 9.82f, 0.92f, z0, 10.0f, 2.43f, z0 + 1.06f, 0xB8BCC4, 0.0f, FACE_ALL & ~FACE_POS_X);
        // The picture is inset 0.08 from each side of the 1.06 wide box. For z0 = 3.17 it runs
        // from 3.25 to 4.15.
        float a = z0 + 0.08f, b = z0 + 0.98f;
        register_ad("air_lightbox", i + 1, Vec3{9.81f, 1, a}, Vec3{9.81f, 1, b}, Vec3{9.81f, 2.35f, b},
                    Vec3{9.81f, 2.35f, a});
    }

    // Standing light boxes, west then east: base, body, blocker, picture.
    struct StandingBox {
        // All values are x coordinates, smaller one first. The east row is the west row negated
        // with each pair swapped, so an edit to one needs its mirror image in the other.
        float base_x0, base_x1, body_x0, body_x1, block_x0, block_x1, ad_x0, ad_x1;
    };
    static const StandingBox standing[2] = {
        {-6.75f, -5.65f, -6.72f, -5.68f, -6.8f, -5.6f, -6.65f, -5.75f},
        {5.65f, 6.75f, 5.68f, 6.72f, 5.6f, 6.8f, 5.75f, 6.65f},
    };
    for (int i = 0; i < 2; i++) {
        const StandingBox* b = &standing[i];
        box(SLOT_PLAIN, b->base_x0, 0, -4.82f, b->base_x1, 0.12f, -4.38f, 0x404248, 0.0f, FACE_ALL & ~FACE_BOTTOM);
        box(SLOT_PLAIN, b->body_x0, 0.12f, -4.75f, b->body_x1, 1.92f, -4.5f, 0xC8CCD4, 0.0f, FACE_ALL & ~FACE_BOTTOM);
        world_add_blocker(b->block_x0, -4.85f, b->block_x1, -4.35f);
        // Numbers 3 and 4 continue after the two wall boxes, which took 1 and 2 under the same
        // name.
        register_ad("air_lightbox", 3 + i, Vec3{b->ad_x0, 0.5f, -4.49f}, Vec3{b->ad_x1, 0.5f, -4.49f},
                    Vec3{b->ad_x1, 1.85f, -4.49f}, Vec3{b->ad_x0, 1.85f, -4.49f});
    }

    box(SLOT_PLAIN, -2.5f, 3.38f, 0.96f, 2.5f, 4.12f, 1.0f, 0x202228, 0.0f, FACE_ALL);
    ceiling_rod(-2.2f, 0.98f, 4.12f);
    ceiling_rod(2.2f, 0.98f, 4.12f);
    register_ad("air_banner", 1, Vec3{-2.4f, 3.45f, 1.005f}, Vec3{2.4f, 3.45f, 1.005f}, Vec3{2.4f, 4.05f, 1.005f},
                Vec3{-2.4f, 4.05f, 1.005f});
}

// ---- luggage trolleys ----
// Trolley-local (x, y, z) placed by the trolley's yaw about its centre.
static Vec3 trolley_point(const TrolleyPlace* t, float lx, float y, float lz) {
    // A rotation about the vertical axis followed by a shift to the trolley's place; y passes
    // through unchanged. Yaw 0 leaves the axes as they are, while a quarter turn sends local +z to
    // world +x and local +x to world -z.
    float c = math_cos(t->yaw), s = math_sin(t->yaw);
    return Vec3{t->x + lx * c + lz * s, y, t->z - lx * s + lz * c};
}

// A two-sided local quad given by its four corners in trolley space.
static void trolley_quad(const TrolleyPlace* t, int slot, uint32_t colour, const float q[4][3]) {
    mesh_quad_2sided(slot, trolley_point(t, q[0][0], q[0][1], q[0][2]), trolley_point(t, q[1][0], q[1][1], q[1][2]),
                     trolley_point(t, q[2][0], q[2][1], q[2][2]), trolley_point(t, q[3][0], q[3][1], q[3][2]),
                     colour);
}

static void trolley(int index) {
    const TrolleyPlace* t = &Trolleys[index];
    // The deck lies flat at 0.14. The quad after it rises from the deck's +z edge and leans
    // inward, from z = 0.5 to 0.42; the handle end is at local -z.
    const float deck[4][3] = {{-0.3f, 0.14f, -0.45f}, {0.3f, 0.14f, -0.45f}, {0.3f, 0.14f, 0.5f}, {-0.3f, 0.14f, 0.5f}};
    const float rear[4][3] = {{-0.3f, 0.14f, 0.5f}, {0.3f, 0.14f, 0.5f}, {0.3f, 0.8f, 0.42f}, {-0.3f, 0.8f, 0.42f}};
    trolley_quad(t, SLOT_METAL, 0x9098A0, deck);
    trolley_quad(t, SLOT_METAL, 0x80888E, rear);
    static const float upright_x[2] = {-0.3f, 0.27f};
    for (int i = 0; i < 2; i++) {
        // Strips 0.03 wide whose outer edges meet the deck's sides: -0.3 to -0.27 and 0.27 to 0.3.
        float x0 = upright_x[i], x1 = x0 + 0.03f;
        const float q[4][3] = {{x0, 0.14f, -0.45f}, {x1, 0.14f, -0.45f}, {x1, 1.05f, -0.52f}, {x0, 1.05f, -0.52f}};
        trolley_quad(t, SLOT_METAL, 0xA0A8B0, q);
    }
    const float handle[4][3] = {
        {-0.32f, 1.03f, -0.53f}, {0.32f, 1.03f, -0.53f}, {0.32f, 1.08f, -0.53f}, {-0.32f, 1.08f, -0.53f}};
    const float plate[4][3] = {
        {-0.27f, 0.72f, -0.505f}, {0.27f, 0.72f, -0.505f}, {0.27f, 1.0f, -0.525f}, {-0.27f, 1.0f, -0.525f}};
    trolley_quad(t, SLOT_PLAIN, 0xC02020, handle);
    trolley_quad(t, SLOT_PLAIN, 0xE0E0E0, plate);
    // Wheels: 0.04 wide (x 0.24..0.28 each side) and 0.13 high, across the trolley at their axle.
    static const float wheel_z[2] = {-0.4f, 0.45f};
    for (int i = 0; i < 2; i++) {
        for (int side = -1; side <= 1; side += 2) {
            // For side = -1 the corners run the other way, from -0.24 to -0.28. That does no harm
            // because trolley_quad makes two-sided quads.
            float x0 = 0.24f * (float)side, x1 = 0.28f * (float)side, z = wheel_z[i];
            const float q[4][3] = {{x0, 0.0f, z}, {x1, 0.0f, z}, {x1, 0.13f, z}, {x0, 0.13f, z}};
            trolley_quad(t, SLOT_PLAIN, 0x202020, q);
        }
    }
    // The blocker is a square along the world axes and does not turn with the yaw.
    world_add_blocker(t->x - 0.5f, t->z - 0.5f, t->x + 0.5f, t->z + 0.5f);
    // The picture faces local -z, where the viewer's left is +x, hence the start at +0.25. Its z
    // goes from -0.53 to -0.55 to follow the lean of the plate, staying about 0.025 in front of
    // it.
    register_ad("air_cart", index + 1, trolley_point(t, 0.25f, 0.735f, -0.53f), trolley_point(t, -0.25f, 0.735f, -0.53f),
                trolley_point(t, -0.25f, 0.985f, -0.55f), trolley_point(t, 0.25f, 0.985f, -0.55f));
}

static void build_hall(void) {
    build_shell();
    build_passport_control();
    // The arrivals board: housing and the flap face (one flap cell per tile).
    box(SLOT_PLAIN, 9.72f, 2.23f, -4.15f, 9.98f, 4.25f, 2.63f, 0x26262C, 0.0f, FACE_ALL);
    // 36 by 6 tiles over 6.48 by 1.32 units make each flap cell 0.18 wide and 0.22 high. The face
    // is 0.02 in front of the housing; resizing it without changing the tile counts would stretch
    // the cells.
    mesh_quad_corners(SLOT_BOARD_FACE, WHITE, 1, 9.7f, 2.35f, -4, 9.7f, 2.35f, 2.48f, 9.7f, 3.67f, 2.48f, 9.7f, 3.67f,
                      -4, 36, 6);
    build_seats_and_pots();
    build_ad_carriers();
    for (int i = 0; i < TROLLEY_COUNT; i++) trolley(i);
    // Has to run while the caller still has the hall list open, so that the geometry gathered so
    // far goes into that list.
    mesh_flush();
}

// ---- foliage and signs (hall_alpha) ----
enum SignDir { SIGN_POS_X, SIGN_NEG_X, SIGN_NEG_Z };

// Centred signs put their anchor at -w/2 (+w/2 when running toward -x).
struct SignRow {
    const char* text;  // UTF-8
    float height;
    uint32_t colour;
    // Centring is about x = 0 and works only for signs that run along x. With SIGN_NEG_Z the step
    // in x is zero, and the sign would simply start at x = 0.
    int centred;
    float x, y, z;     // x ignored when centred
    int dir;           // a SignDir
};
// The direction follows the side a sign is read from: on a face looking toward -z the text must
// run toward -x. Texts on panels stand 0.01 or 0.02 in front of them. The two rows that are not
// centred lie outside the hall, yet they are drawn with its alpha list.
static const SignRow Signs[7] = {
    {u8"ПАСПОРТНЫЙ КОНТРОЛЬ",      0.3f,  0xFFFFFF, 1, 0.0f,    3.42f, -4.33f,  SIGN_POS_X},
    {u8"PASSPORT CONTROL",         0.2f,  0xFFD040, 1, 0.0f,    3.1f,  -4.33f,  SIGN_POS_X},
    {u8"ВЫХОД 7  /  GATE 7",       0.22f, 0xFFFFFF, 1, 0.0f,    2.62f, 7.94f,   SIGN_NEG_X},
    {u8"ВЫХОД В ГОРОД  /  EXIT",   0.22f, 0xFFFFFF, 1, 0.0f,    2.62f, -11.94f, SIGN_POS_X},
    {u8"VINTRA CITY",              1.25f, 0xFF3020, 0, -11.0f,  8.7f,  10.15f,  SIGN_NEG_X},
    {u8"VINTRA AIR",               0.55f, 0x1E4AA0, 0, -29.43f, 3.25f, 3.8f,    SIGN_NEG_Z},
    {u8"ОКНО 1",                   0.14f, 0xFFFFFF, 1, 0.0f,    2.44f, -4.39f,  SIGN_POS_X},
};

// Width in world units of a text at this height in font_bold (0 before the fonts exist).
static float sign_width(const char* text, float height) {
    // Avoids a division by zero. With a width of 0 a centred sign begins at the middle instead of
    // straddling it, and stays so in the built list, so the fonts should be loaded before
    // world_build_airport runs.
    if (font_bold.line_height <= 0) return 0.0f;
    // Scales pixels by the ratio of sign height to line height: with a line height of 30, a text
    // 300 pixels wide at height 0.3 measures 3.0 units.
    return height * (float)txt_width(&font_bold, text) / (float)font_bold.line_height;
}

static void build_hall_alpha(void) {
    const MeshSink* s = mesh_sink();
    // Alpha test cuts out the empty parts of the leaf and letter images without any sorting by
    // depth; culling is off so that the signs can be seen from behind as well.
    s->set_state(MESH_STATE_ALPHA_TEST, 1);
    s->set_state(MESH_STATE_CULL_FACE, 0);
    for (int i = 0; i < 5; i++) {
        const PlantPlace* p = &Plants[i];
        float y1 = 0.45f + p->foliage;
        // Two upright panels cross along the diagonals of a 1.2 square, so the plant has some
        // width from every side. The second has a slightly different tint.
        mesh_panel_2sided(SLOT_PLANT, 0xFFFFFF, p->x - 0.6f, p->z - 0.6f, p->x + 0.6f, p->z + 0.6f, 0.45f, y1, 1.0f);
        mesh_panel_2sided(SLOT_PLANT, 0xE0FFE0, p->x - 0.6f, p->z + 0.6f, p->x + 0.6f, p->z - 0.6f, 0.45f, y1, 1.0f);
    }
    // Sends the leaves out before the signs, which bypass the mesh functions and go directly to
    // the sink.
    mesh_flush();
    for (int i = 0; i < 7; i++) {
        const SignRow* r = &Signs[i];
        // The converted text is both measured and drawn, as the width must belong to the bytes
        // that text_3d receives.
        const char* text = txt_local(r->text);
        float dx = r->dir == SIGN_POS_X ? 1.0f : r->dir == SIGN_NEG_X ? -1.0f : 0.0f;
        float dz = r->dir == SIGN_NEG_Z ? -1.0f : 0.0f;
        float x = r->x;
        // For a width of 4, a sign running toward +x starts at -2 and one running toward -x starts
        // at +2; both cover -2 to 2.
        if (r->centred) x = -dx * sign_width(text, r->height) * 0.5f;
        s->text_3d(text, x, r->y, r->z, dx, dz, r->height, r->colour);
    }
    // Puts both states back, so that the glass and whatever else is drawn after this list does not
    // inherit them.
    s->set_state(MESH_STATE_CULL_FACE, 1);
    s->set_state(MESH_STATE_ALPHA_TEST, 0);
}

// ---- glass (hall_glass, simple mode) ----
static void build_hall_glass(void) {
    light_set_simple(1);
    // Corners start at z = 8, the left end for someone inside looking west, so the pane's front is
    // toward the hall.
    mesh_quad_corners(SLOT_GLASS, WHITE, 1, -10.05f, 0.4f, 8, -10.05f, 0.4f, -12, -10.05f, 4.2f, -12, -10.05f, 4.2f, 8,
                      4, 0.8f);
    mesh_quad_corners(SLOT_GLASS, WHITE, 1, -1.5f, 1.3f, -4.58f, 1.5f, 1.3f, -4.58f, 1.5f, 2.4f, -4.58f, -1.5f, 2.4f,
                      -4.58f, 1, 0.4f);
    // The barrier panes fill the space between the rails, from the low rail's top at 0.1 to the
    // high rail's underside at 1.75, in the middle of their depth. The next call is the western
    // half.
    mesh_quad_corners(SLOT_GLASS, WHITE, 1, 1.7f, 0.1f, -5.5f, 10, 0.1f, -5.5f, 10, 1.75f, -5.5f, 1.7f, 1.75f, -5.5f,
                      3, 0.6f);
    mesh_quad_corners(SLOT_GLASS, WHITE, 1, -10, 0.1f, -5.5f, -1.7f, 0.1f, -5.5f, -1.7f, 1.75f, -5.5f, -10, 1.75f,
                      -5.5f, 3, 0.6f);
    // Comes before simple mode is switched off, so that the panes are finished under the mode they
    // were built for.
    mesh_flush();
    light_set_simple(0);
}

// ---- build order ----
void world_build_airport(void) {
    const MeshSink* s = mesh_sink();
    // The builders only add blockers, so without this a second build would keep the old ones and
    // add them all again.
    blockers.count = 0;
    board_init();

    // One request for eight consecutive numbers. The order of the table below decides which list
    // gets which: if first is 21, bus is 21, hall 26 and hall_glass 28.
    unsigned first = s->list_reserve(8);
    unsigned* lists[8] = {&world_lists.bus,     &world_lists.tug,  &world_lists.trailer,    &world_lists.outside,
                          &world_lists.night_windows, &world_lists.hall, &world_lists.hall_alpha, &world_lists.hall_glass};
    // A failed reservation gives 0, and then every list is set to 0 rather than to the numbers 1
    // to 7, which might belong to something else.
    for (int i = 0; i < 8; i++) *lists[i] = first ? first + (unsigned)i : 0;

    // A light rig must be in place before the geometry it lights is built. The outdoor rig covers
    // the three outside builders, and light_hall takes over only after them, so the hall lamps do
    // not reach the vehicles and scenery.
    light_outdoor();
    outside_build_vehicles();
    outside_build_scenery();
    outside_build_night_windows();

    light_hall();
    // The hall is split into three lists so that the solid parts, the cut-out leaves and signs,
    // and the glass can be drawn separately. Each builder flushes its geometry before its
    // list_end.
    s->list_begin(world_lists.hall);
    build_hall();
    s->list_end();

    s->list_begin(world_lists.hall_alpha);
    build_hall_alpha();
    s->list_end();

    s->list_begin(world_lists.hall_glass);
    build_hall_glass();
    s->list_end();
}
