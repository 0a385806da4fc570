// The home room: a 4 x 5 room, 2.6 high, centred on the origin, window in the
// north wall (z = -2.5) onto a night city, door in the south wall (z = 2.5).
// Sections: the view outside, the room, the glass, the per-frame pass.
// Boxes are x0, y0, z0, x1, y1, z1 in world units; colours 0xRRGGBB.
#include "world/home.h"

#include <GL/gl.h>

#include "gfx/tex.h"
#include "world/render.h"

// Builds a room's static geometry once and then replays it each frame. world_build_home records
// the outside view, the shell and the furniture in one display list and the window pane in
// another, and the furniture step also registers the floor blockers. The build functions emit
// through the shared mesh batch and light rig, so the rig must be set before they run and the
// batch flushed before a list ends. render_home_scene plays the opaque list, draws the monitor
// screen directly because its picture depends on the seated flag, and blends the pane last.
const Vec3 HomeMonitorCorners[4] = {
    {0.43f, 0.82f, -2.047f}, {0.77f, 0.82f, -2.047f}, {0.77f, 1.08f, -2.047f}, {0.43f, 1.08f, -2.047f}};

const uint32_t WHITE = 0xFFFFFF;
// The four upright faces, for posts and bases whose ends are hidden or given separately.
const int SIDES = FACE_POS_X | FACE_NEG_X | FACE_POS_Z | FACE_NEG_Z;

static void box(int slot, float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour, float scale,
                int mask) {
    mesh_box(slot, x0, y0, z0, x1, y1, z1, colour, scale, mask, 0);
}
static void solid(int slot, float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour) {
    mesh_box(slot, x0, y0, z0, x1, y1, z1, colour, 0.0f, FACE_ALL, 0);
}
// Standing on the floor: no bottom face.
static void standing(int slot, float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour) {
    mesh_box(slot, x0, y0, z0, x1, y1, z1, colour, 0.0f, FACE_ALL & ~FACE_BOTTOM, 0);
}
// Passes unlit = 1, so the colour reaches the screen as given whatever the light rig holds.
static void lamp(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour, int mask) {
    mesh_box(SLOT_PLAIN, x0, y0, z0, x1, y1, z1, colour, 0.0f, mask, 1);
}

static void light_room_outside(void) {
    // The ambient call comes first because it zeroes the directional colour and drops the point
    // lights; after the next line it would wipe out the directional light.
    light_set_ambient(0.4f, 0.38f, 0.4f);
    // The light travels down and towards +z, in from the window. Its length is about 1.095, so an
    // upward face gets 0.4 / 1.095 = 0.365 of the colour and a face towards -z gets 0.913.
    light_set_directional(0.2f, -0.4f, 1.0f, 0.22f, 0.25f, 0.34f);
}

// ---- the view out of the window (simple mode) ----
static void build_view(void) {
    // With simple on, each quad is a single cell, so the 60-unit ground plane costs four vertices.
    light_set_simple(1);
    mesh_quad_corners(SLOT_NIGHT_CITY, WHITE, 1, -14, -6, -14, 8, -6, -14, 8, 10, -14, -14, 10, -14, 3, 1);
    box(SLOT_GRASS, -30, -7, -30, 30, -6, -2.7f, 0x707070, 0.1f, FACE_TOP);
    // The block stands to the left of the window, so only its +x and +z faces can be seen from the
    // room.
    box(SLOT_PLAIN, -6, -6, -8, -3, 6, -6, 0x2A303C, 0.0f, FACE_POS_X | FACE_POS_Z);
    static const float rows[3][2] = {{-4.0f, -3.4f}, {-0.8f, -0.2f}, {2.4f, 3.0f}};
    static const float cols[3][2] = {{-5.6f, -5.2f}, {-4.7f, -4.3f}, {-3.8f, -3.4f}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            if (r == 2 && c == 2) continue;  // the top right window is left out
            // The middle column is grey in each row: three of the eight windows look dark and five
            // glow.
            uint32_t colour = c == 1 ? 0x404850 : 0xF0D080;
            // The visible face is at z = -5.97, 0.03 in front of the wall at -6, so the two do not
            // fight in the depth buffer.
            lamp(cols[c][0], rows[r][0], -5.98f, cols[c][1], rows[r][1], -5.97f, colour, FACE_POS_Z);
        }
    mesh_flush();
    light_set_simple(0);
}

// ---- the room (tessellated, lit by the ceiling lamp) ----
static void build_shell(void) {
    const float WP = 0.8f;  // wallpaper tiling
    // The 4 x 5 floor is split into 4 x 5 cells of 1 unit, which gives the ceiling lamp vertices
    // to light; the texture repeats 2.8 by 3.5 times.
    box(SLOT_PARQUET, -2, -0.1f, -2.5f, 2, 0, 2.5f, WHITE, 0.7f, FACE_TOP);
    box(SLOT_PLAIN, -2, 2.6f, -2.5f, 2, 2.7f, 2.5f, 0xE8E4D8, 0.0f, FACE_BOTTOM);
    // The wall boxes extend outwards from the room, so their inner faces lie exactly on its bounds
    // and only those faces are emitted.
    box(SLOT_WALLPAPER, -2.2f, 0, -2.5f, -2, 2.6f, 2.5f, WHITE, WP, FACE_POS_X);
    box(SLOT_WALLPAPER, 2, 0, -2.5f, 2.2f, 2.6f, 2.5f, WHITE, WP, FACE_NEG_X);
    box(SLOT_WALLPAPER, -2, 0, 2.5f, 2, 2.6f, 2.7f, WHITE, WP, FACE_NEG_Z);
    // North wall around the window opening x -1.5..-0.3, y 0.9..2.
    box(SLOT_WALLPAPER, -2, 0, -2.7f, 2, 0.9f, -2.5f, WHITE, WP, FACE_POS_Z | FACE_TOP);
    // The extra face on each of the four north wall pieces is a side of the opening, 0.2 deep;
    // without it one would see through the wall's thickness.
    box(SLOT_WALLPAPER, -2, 2, -2.7f, 2, 2.6f, -2.5f, WHITE, WP, FACE_POS_Z | FACE_BOTTOM);
    box(SLOT_WALLPAPER, -2, 0.9f, -2.7f, -1.5f, 2, -2.5f, WHITE, WP, FACE_POS_Z | FACE_POS_X);
    box(SLOT_WALLPAPER, -0.3f, 0.9f, -2.7f, 2, 2, -2.5f, WHITE, WP, FACE_POS_Z | FACE_NEG_X);

    const uint32_t FRAME = 0xF0F0F0;
    solid(SLOT_PLAIN, -1.6f, 0.86f, -2.62f, -0.2f, 0.92f, -2.3f, FRAME);     // sill
    solid(SLOT_PLAIN, -1.5f, 1.97f, -2.62f, -0.3f, 2.0f, -2.55f, FRAME);     // head
    solid(SLOT_PLAIN, -0.93f, 0.92f, -2.62f, -0.87f, 1.97f, -2.55f, FRAME);  // mullion
    solid(SLOT_PLAIN, -1.5f, 1.6f, -2.62f, -0.3f, 1.64f, -2.55f, FRAME);     // transom
    solid(SLOT_PLAIN, -1.95f, 0.5f, -2.5f, -1.75f, 0.85f, -2.42f, 0xC8C8C0); // radiator
    // Skirting: only the faces seen from the room.
    box(SLOT_WOOD, -2, 0, -2.5f, -1.97f, 0.08f, 2.5f, 0x8A5A30, 0.0f, FACE_POS_X | FACE_TOP);
    box(SLOT_WOOD, 1.97f, 0, -2.5f, 2, 0.08f, 2.5f, 0x8A5A30, 0.0f, FACE_NEG_X | FACE_TOP);
    // The door's room-side face is at z = 2.46, where the handle begins; a change to one depth
    // needs the same change to the other.
    box(SLOT_WOOD, 0.75f, 0, 2.46f, 1.7f, 2.05f, 2.5f, 0xC09060, 0.0f, FACE_NEG_Z);
    solid(SLOT_METAL, 0.85f, 1.0f, 2.42f, 0.95f, 1.04f, 2.46f, WHITE);      // door handle
}

static void build_furniture(void) {
    // Bed, with the carpet on the wall above it.
    standing(SLOT_WOOD, -2, 0, -0.2f, -1.1f, 0.4f, 1.9f, 0x9A6A40);
    box(SLOT_PLAID, -1.98f, 0.4f, -0.18f, -1.12f, 0.55f, 1.4f, WHITE, 1.2f, FACE_ALL);
    solid(SLOT_CLOTH, -1.98f, 0.4f, 1.4f, -1.12f, 0.5f, 1.88f, 0xF4F0E8);
    solid(SLOT_CLOTH, -1.9f, 0.5f, 1.45f, -1.2f, 0.64f, 1.82f, WHITE);
    // Arguments are x0, z0, x1, z1, a little wider than the bed. This function adds three
    // blockers, and HOME_BLOCKER_COUNT must match that number.
    world_add_blocker(-2.1f, -0.3f, -1.05f, 1.95f);
    box(SLOT_RUG, -2, 0.7f, -0.3f, -1.97f, 2.2f, 1.9f, WHITE, 0.0f, FACE_POS_X);

    // Desk.
    box(SLOT_WOOD, 0, 0.72f, -2.5f, 1.6f, 0.76f, -1.8f, 0xC89868, 1.5f, FACE_ALL);
    standing(SLOT_WOOD, 0.02f, 0, -2.48f, 0.06f, 0.72f, -1.82f, 0xA87848);
    standing(SLOT_WOOD, 1.1f, 0, -2.48f, 1.58f, 0.72f, -1.82f, 0xA87848);
    solid(SLOT_PLAIN, 1.3f, 0.5f, -1.82f, 1.38f, 0.54f, -1.8f, 0x303030);  // drawer knob
    world_add_blocker(-0.05f, -2.6f, 1.65f, -1.75f);

    // Computer: monitor (its screen is drawn per frame), keyboard, mouse, system unit.
    solid(SLOT_PLAIN, 0.38f, 0.78f, -2.42f, 0.82f, 1.12f, -2.05f, 0xD8D0B8);
    solid(SLOT_PLAIN, 0.46f, 0.82f, -2.49f, 0.74f, 1.06f, -2.42f, 0xC8C0A8);
    solid(SLOT_PLAIN, 0.5f, 0.76f, -2.35f, 0.7f, 0.78f, -2.1f, 0xC0B8A0);
    lamp(0.76f, 0.795f, -2.05f, 0.79f, 0.81f, -2.045f, 0x30FF30, FACE_POS_Z);
    solid(SLOT_PLAIN, 0.36f, 0.76f, -1.98f, 0.86f, 0.785f, -1.84f, 0xE0D8C0);
    for (int k = 0; k < 10; k++) {
        // Keys are 0.04 wide at a step of 0.048, leaving gaps of 0.008. The last one ends at 0.38
        // + 0.432 + 0.04 = 0.852, just inside the keyboard edge at 0.86.
        float x = 0.38f + 0.048f * (float)k;
        box(SLOT_PLAIN, x, 0.785f, -1.96f, x + 0.04f, 0.795f, -1.86f, 0xB8B0A0, 0.0f, FACE_TOP | FACE_POS_Z);
    }
    solid(SLOT_PLAIN, 0.95f, 0.76f, -1.95f, 1.01f, 0.78f, -1.86f, 0xE0D8C0);
    standing(SLOT_PLAIN, 1.15f, 0, -2.4f, 1.38f, 0.48f, -1.95f, 0xD8D0B8);
    box(SLOT_PLAIN, 1.18f, 0.38f, -1.95f, 1.35f, 0.41f, -1.945f, 0x707070, 0.0f, FACE_POS_Z);

    // Modem with its lamps (only the first is lit), telephone.
    solid(SLOT_PLAIN, 1.08f, 0.76f, -2.4f, 1.42f, 0.81f, -2.18f, 0x3A3A40);
    for (int k = 0; k < 5; k++) {
        float x = 1.12f + 0.05f * (float)k;
        lamp(x, 0.78f, -2.18f, x + 0.02f, 0.795f, -2.175f, k == 0 ? 0x40FF40 : 0x602020, FACE_POS_Z);
    }
    solid(SLOT_PLAIN, 0.08f, 0.76f, -2.4f, 0.3f, 0.84f, -2.2f, 0xB02828);
    solid(SLOT_PLAIN, 0.07f, 0.84f, -2.36f, 0.31f, 0.88f, -2.3f, 0x902020);

    // Office chair.
    solid(SLOT_CLOTH, 0.35f, 0.44f, -1.65f, 0.85f, 0.5f, -1.15f, 0x8A2A2A);
    solid(SLOT_CLOTH, 0.35f, 0.5f, -1.2f, 0.85f, 1.0f, -1.14f, 0x8A2A2A);
    // The seat and the base hide the ends of the post, so it needs only its sides.
    box(SLOT_METAL, 0.58f, 0, -1.42f, 0.62f, 0.44f, -1.38f, WHITE, 0.0f, SIDES);
    box(SLOT_PLAIN, 0.4f, 0, -1.6f, 0.8f, 0.04f, -1.2f, 0x202020, 0.0f, SIDES | FACE_TOP);
    world_add_blocker(0.3f, -1.7f, 0.9f, -1.1f);

    // Posters on the east wall.
    box(SLOT_POSTER, 1.98f, 1.15f, -1.4f, 2, 2.1f, -0.7f, WHITE, 0.0f, FACE_NEG_X);
    box(SLOT_POSTER, 1.98f, 1.05f, -0.3f, 2, 2.2f, 0.55f, WHITE, 0.0f, FACE_NEG_X);
    box(SLOT_POSTER, 1.98f, 1.2f, 0.95f, 2, 2.05f, 1.65f, WHITE, 0.0f, FACE_NEG_X);

    // Ceiling lamp and rug.
    mesh_cylinder(SLOT_PLAIN, 0, 0, 2.3f, 2.45f, 0.25f, 8, 0xF0E0A0, 0);
    box(SLOT_PLAIN, -0.01f, 2.45f, -0.01f, 0.01f, 2.6f, 0.01f, 0x202020, 0.0f, SIDES);
    lamp(-0.2f, 2.29f, -0.2f, 0.2f, 2.3f, 0.2f, 0xFFF8D0, FACE_BOTTOM);
    // Raised 0.01 above the floor to keep the two surfaces apart in the depth buffer.
    box(SLOT_RUG, -1, 0, -0.4f, 0.6f, 0.01f, 1.4f, 0xC0A0A0, 0.0f, FACE_TOP);
}

void world_build_home(void) {
    const MeshSink* s = mesh_sink();
    // The two lists are consecutive, so the second handle is first + 1. When the reservation fails
    // both stay 0, which mesh_call_list ignores.
    unsigned first = s->list_reserve(2);
    world_lists.room = first;
    world_lists.room_glass = first ? first + 1 : 0;

    light_room_outside();
    s->list_begin(world_lists.room);
    build_view();
    light_room_outside();
    // At a floor point right below, d = 2.3 gives a falloff of (1 - 2.3 / 5) squared = 0.29, so
    // the lamp adds about 0.22 to red.
    light_add_point(0, 2.3f, 0, 0.75f, 0.66f, 0.48f, 5.0f);  // the ceiling lamp
    build_shell();
    build_furniture();
    // The open primitive must be closed inside the list. Forgetting the slot also makes the next
    // list bind its own texture.
    mesh_flush();
    s->list_end();

    s->list_begin(world_lists.room_glass);
    light_set_simple(1);
    // The pane lies at z = -2.6, within the depth of the frame, and has its own list because it is
    // drawn with blending.
    mesh_quad_corners(SLOT_GLASS, WHITE, 1, -1.5f, 0.92f, -2.6f, -0.3f, 0.92f, -2.6f, -0.3f, 1.97f, -2.6f, -1.5f, 1.97f,
                      -2.6f, 0.6f, 0.5f);
    mesh_flush();
    light_set_simple(0);
    s->list_end();
}

void home_draw_monitor(int seated) {
    // The corners are 0.003 in front of the monitor case, whose front is at z = -2.05; moving the
    // case means moving them too.
    const Vec3* c = HomeMonitorCorners;
    mesh_quad(seated ? SLOT_DESKTOP : SLOT_DARK_GLASS, c[0], c[1], c[2], c[3], 0, 0, 1, 1,
              seated ? 0xFFFFFF : 0xC0C0C0, 1, 1, 1);
    mesh_flush();
}

void render_home_scene(float t, int seated) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    fog_set(4.0f, 18.0f, 0x1A2030);
    mesh_call_list(world_lists.room);

    // Fog is off for the screen alone, so its picture keeps its own colours at any distance.
    glDisable(GL_FOG);
    home_draw_monitor(seated);
    glEnable(GL_FOG);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The pane is still depth tested but writes no depth. It comes after the opaque geometry
    // because blending needs the colours behind it.
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    mesh_call_list(world_lists.room_glass);
    // Depth writes must come back on here, since glClear leaves the depth buffer untouched while
    // the mask is off.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
}
