// Mesh emitters with per-vertex software lighting, texture batching, the vertex
// sink every vertex goes through, the display-list handles of the static world,
// the blocker table and the static vertex counter.
//
// Conventions: y up, hall floor y = 0, ground outside y = -0.3, world units,
// colours 0xRRGGBB, textures named by TextureSlots slot number. Quads are given
// counter-clockwise as seen from the side they face.
#pragma once

#include <cstdint>

struct Vec3 {
    float x, y, z;
};

// ---- light rig (one global instance; whoever emits sets the whole rig first) ----
const int MAX_POINT_LIGHTS = 24;  // the 25th is dropped

struct PointLight {
    float x, y, z;
    float r, g, b;
    float radius;
};

struct LightRig {
    float ambient[3];    // nominally 0..1, not clamped
    float dir[3];        // unit direction the light travels in
    float dir_colour[3];
    PointLight points[MAX_POINT_LIGHTS];
    int point_count;
    int simple;  // 1: no tessellation, point lights ignored (ambient and directional still apply)
};

extern LightRig light_rig;

void light_set_ambient(float r, float g, float b);  // also zeroes the directional colour and drops every point light
void light_set_directional(float dx, float dy, float dz, float r, float g, float b);  // direction normalised here
void light_add_point(float x, float y, float z, float r, float g, float b, float radius);
void light_set_simple(int flag);

// ---- batching ----
struct MeshBatch {
    int slot;  // current texture slot, -1 = none (its value at start)
    int open;  // 1 while a quad primitive is open
};

extern MeshBatch mesh_batch;

// ---- the vertex sink ----
// Every emitter writes through the current sink. The default sink is OpenGL
// (immediate mode, display lists, txt_draw_3d); tests point it at arrays.
// Colours reach the sink as floats 0..1 (a byte colour c arrives as c / 255).
struct MeshVertex {
    float r, g, b;
    float u, v;
    float x, y, z;
};

enum MeshState {
    MESH_STATE_ALPHA_TEST = 1,
    MESH_STATE_CULL_FACE = 2,
};

struct MeshSink {
    void (*bind)(int slot);    // bind TextureSlots[slot] as the 2D texture
    void (*begin)(void);       // open a quad primitive
    void (*end)(void);         // close it
    void (*vertex)(const MeshVertex* v);  // colour, texture coordinate, position, in that order
    unsigned (*list_reserve)(int count);  // first of count consecutive display lists, 0 on failure
    void (*list_begin)(unsigned list);    // start compiling
    void (*list_end)(void);
    void (*set_state)(int state, int on); // a MeshState, switched inside a list being compiled
    // 3D text in font_bold, opaque colour 0xRRGGBB (see txt_draw_3d).
    void (*text_3d)(const char* text, float x, float y, float z, float dx, float dz, float height, uint32_t rgb);
};

extern const MeshSink mesh_gl_sink;
void mesh_set_sink(const MeshSink* sink);  // null restores mesh_gl_sink
const MeshSink* mesh_sink(void);

// ---- emitters ----
enum MeshFace {
    FACE_POS_X = 1,
    FACE_NEG_X = 2,
    FACE_TOP = 4,
    FACE_BOTTOM = 8,
    FACE_POS_Z = 16,
    FACE_NEG_Z = 32,
    FACE_ALL = 63,
};

const float MESH_CELL_SIZE = 1.2f;  // one cell per 1.2 units of edge
const int MESH_MAX_CELLS = 14;      // per edge

int mesh_cells(float edge_length);  // trunc(len / 1.2) + 1, at most 14

// The core emitter. nu / nv below 1: chosen from the edge lengths. Unlit or simple: 1 x 1.
void mesh_quad(int slot, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, float ua, float va, float ub, float vb,
               uint32_t colour, int nu, int nv, int unlit);
// Faces in the order +x, -x, +z, -z, top, bottom, each when its MeshFace flag is in mask.
// scale <= 0: every face shows the whole texture once; otherwise it tiles extent * scale.
void mesh_box(int slot, float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour, float scale,
              int mask, int unlit);
void mesh_box_solid(int slot, uint32_t colour, float x0, float y0, float z0, float x1, float y1, float z1);
// Vertical cylinder without a bottom cap; n side segments.
void mesh_cylinder(int slot, float cx, float cz, float y0, float y1, float radius, int n, uint32_t colour, int unlit);
// Horizontal truncated cone. axis 2: along z (rings at (o, h0, start) r0 and (o, h1, end) r1);
// otherwise along x (rings at height h0, depth o). caps: bit 1 start, bit 2 end (slot 8).
// wrap: u follows the height around a z tube.
const int TUBE_AXIS_Z = 2;
const int TUBE_AXIS_X = 0;
const int CAP_START = 1;
const int CAP_END = 2;
void mesh_tube(int slot, int axis, int n, float o, float h0, float h1, float start, float end, float r0, float r1,
               uint32_t colour, int caps, int wrap);
void mesh_quad_2sided(int slot, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, uint32_t colour);
void mesh_quad_corners(int slot, uint32_t colour, int unlit, float x0, float y0, float z0, float x1, float y1,
                       float z1, float x2, float y2, float z2, float x3, float y3, float z3, float ub, float vb);
// A vertical panel between two floor points, seen from both sides.
void mesh_panel_2sided(int slot, uint32_t colour, float x0, float z0, float x1, float z1, float y0, float y1,
                       float u_repeat);
// Ends the open primitive and forgets the slot; every display list ends with it.
void mesh_flush(void);

// ---- helpers ----
uint32_t color_lerp(uint32_t a, uint32_t b, float t);  // per channel math_lerp, truncated

// ---- blockers: floor rectangles the player cannot enter ----
// The hall's come first, then the home room's; the walking module remembers the
// count after each builder. Filled once at start-up.
const int MAX_BLOCKERS = 96;  // the 97th is dropped

struct BlockerRect {
    float x0, z0, x1, z1;  // x0 < x1, z0 < z1
};

struct BlockerTable {
    BlockerRect rects[MAX_BLOCKERS];
    int count;
};

extern BlockerTable blockers;
void world_add_blocker(float x0, float z0, float x1, float z1);

// Every vertex mesh_quad has emitted since start (the people too); read once
// right after the static world is built.
extern int32_t StaticVertexCount;

// ---- display lists of the static world (0 = not built) ----
struct WorldLists {
    unsigned hall;           // opaque interior
    unsigned hall_alpha;     // foliage and sign text: alpha test, no culling
    unsigned hall_glass;     // translucent panes
    unsigned outside;        // apron, aircraft, buildings (multiplied by the window tint at night)
    unsigned night_windows;  // lit windows, drawn after the tint
    unsigned bus;            // vehicle models in their local frame
    unsigned tug;
    unsigned trailer;
    unsigned room;           // home room, opaque, with the view out of the window
    unsigned room_glass;     // its window pane
};

extern WorldLists world_lists;

// Plays a display list through the sink's owner (OpenGL); 0 is ignored.
void mesh_call_list(unsigned list);
