// Mesh emitters. Sections: state, the OpenGL sink, lighting, the core quad
// emitter, derived emitters, helpers and blockers.
#include "world/mesh.h"

#include <GL/gl.h>

#include "core/base.h"
#include "gfx/tex.h"
#include "gfx/txt.h"

// ---- state (lives for the whole run) ----
LightRig light_rig;
// The same state mesh_flush leaves behind, so the first quad binds its texture and opens a
// primitive.
MeshBatch mesh_batch = {-1, 0};
BlockerTable blockers;
// Grows by four per emitted cell. Replaying a display list adds nothing, because its vertices were
// counted when it was recorded.
int32_t StaticVertexCount;
WorldLists world_lists;

// ---- the OpenGL sink ----
static void gl_bind(int slot) {
    // A slot out of range binds texture 0. While a list is being compiled the texture name found
    // here is recorded, so the slots must be filled before the static world is built.
    unsigned tex = (slot >= 0 && slot < TEX_SLOT_COUNT) ? TextureSlots[slot] : 0;
    glBindTexture(GL_TEXTURE_2D, tex);
}
static void gl_begin(void) { glBegin(GL_QUADS); }
static void gl_end(void) { glEnd(); }
static void gl_vertex(const MeshVertex* v) {
    // Colour and texture coordinate go first because glVertex takes whatever values are current at
    // that moment.
    glColor3f(v->r, v->g, v->b);
    glTexCoord2f(v->u, v->v);
    glVertex3f(v->x, v->y, v->z);
}
static unsigned gl_list_reserve(int count) { return glGenLists(count); }
// Without a list (reservation failed) the geometry is simply drawn once.
static int gl_compiling;
static void gl_list_begin(unsigned list) {
    // List 0 is not opened and gl_compiling stays 0, so gl_list_end skips the matching glEndList.
    if (!list) return;
    glNewList(list, GL_COMPILE);
    gl_compiling = 1;
}
static void gl_list_end(void) {
    if (gl_compiling) glEndList();
    gl_compiling = 0;
}
static void gl_set_state(int state, int on) {
    // Every value other than MESH_STATE_ALPHA_TEST is taken as face culling.
    GLenum cap = state == MESH_STATE_ALPHA_TEST ? GL_ALPHA_TEST : GL_CULL_FACE;
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}
static void gl_text_3d(const char* text, float x, float y, float z, float dx, float dz, float height, uint32_t rgb) {
    txt_draw_3d(&font_bold, text, x, y, z, dx, dz, height, rgb);
}

// The order must follow the fields of MeshSink. begin, end and list_end have the same type, so the
// compiler would not notice a swap.
const MeshSink mesh_gl_sink = {gl_bind,       gl_begin,    gl_end,       gl_vertex, gl_list_reserve,
                               gl_list_begin, gl_list_end, gl_set_state, gl_text_3d};

static const MeshSink* sink = &mesh_gl_sink;

// Switch sinks only after mesh_flush: a primitive still open would otherwise be ended on the new
// sink, which never began it.
void mesh_set_sink(const MeshSink* s) { sink = s ? s : &mesh_gl_sink; }
const MeshSink* mesh_sink(void) { return sink; }

void mesh_call_list(unsigned list) {
    // This goes straight to OpenGL even when another sink is set.
    if (list) glCallList(list);
}

// ---- lighting ----
void light_set_ambient(float r, float g, float b) {
    light_rig.ambient[0] = r;
    light_rig.ambient[1] = g;
    light_rig.ambient[2] = b;
    // Starting a rig with this call clears what the last one left, except the simple flag and the
    // stored direction, which has no effect while its colour is zero.
    light_rig.dir_colour[0] = light_rig.dir_colour[1] = light_rig.dir_colour[2] = 0.0f;
    light_rig.point_count = 0;
}

void light_set_directional(float dx, float dy, float dz, float r, float g, float b) {
    // light_at uses the dot product with this vector as a cosine, so it must have unit length. A
    // zero vector stays zero and gives no directional light.
    float len = math_sqrt(dx * dx + dy * dy + dz * dz);
    if (len > 0.0f) {
        dx /= len;
        dy /= len;
        dz /= len;
    }
    light_rig.dir[0] = dx;
    light_rig.dir[1] = dy;
    light_rig.dir[2] = dz;
    light_rig.dir_colour[0] = r;
    light_rig.dir_colour[1] = g;
    light_rig.dir_colour[2] = b;
}

void light_add_point(float x, float y, float z, float r, float g, float b, float radius) {
    // Extra lights are dropped silently, so the order of the calls decides which ones count.
    if (light_rig.point_count >= MAX_POINT_LIGHTS) return;
    PointLight* p = &light_rig.points[light_rig.point_count++];
    p->x = x;
    p->y = y;
    p->z = z;
    p->r = r;
    p->g = g;
    p->b = b;
    p->radius = radius;
}

// The flag is read as quads are emitted, so it affects later quads and not those already sent.
void light_set_simple(int flag) { light_rig.simple = flag ? 1 : 0; }

// Light reaching a point with normal n (unit or zero).
static void light_at(Vec3 p, Vec3 n, float out[3]) {
    const LightRig* L = &light_rig;
    // The sign is turned because dir points the way the light travels: a floor with normal +y
    // under light going straight down gets facing = 1.
    float facing = -(n.x * L->dir[0] + n.y * L->dir[1] + n.z * L->dir[2]);
    if (facing < 0.0f) facing = 0.0f;
    for (int c = 0; c < 3; c++) out[c] = L->ambient[c] + L->dir_colour[c] * facing;
    if (L->simple) return;
    for (int i = 0; i < L->point_count; i++) {
        const PointLight* pl = &L->points[i];
        float dx = pl->x - p.x, dy = pl->y - p.y, dz = pl->z - p.z;
        float d = math_sqrt(dx * dx + dy * dy + dz * dz);
        // Beyond the radius a light adds nothing, and a zero or negative radius is skipped here
        // before it can divide. The lower limit avoids dividing by a distance near zero.
        if (d >= pl->radius || d < 0.001f) continue;
        float k = (dx * n.x + dy * n.y + dz * n.z) / d;
        if (k <= 0.0f) continue;
        float fall = 1.0f - d / pl->radius;
        // The falloff reaches zero smoothly at the radius. Facing the light at half the radius, w
        // = 1 * 0.5 * 0.5 = 0.25; with k = 0.5 it is 0.675 * 0.25 = 0.169. The 0.35 keeps surfaces
        // at a shallow angle from going dark.
        float w = (0.65f * k + 0.35f) * fall * fall;
        out[0] += pl->r * w;
        out[1] += pl->g * w;
        out[2] += pl->b * w;
    }
}

static int channel_scaled(uint32_t colour, int shift, float light) {
    // Light sums are not limited before this point, so the clamp matters: 200 at light 1.5 would
    // be 300 and becomes 255, while 128 at 0.7 is 89.6 and truncates to 89.
    int c = (int)((float)((colour >> shift) & 0xFF) * light);
    if (c < 0) return 0;
    if (c > 255) return 255;
    return c;
}

// A vertex colour as the sink takes it: each channel of colour scaled by the
// light at p, truncated, clamped, over 255.
static void vertex_colour(uint32_t colour, Vec3 p, Vec3 n, int unlit, float out[3]) {
    // Full light is the starting value, so an unlit colour passes through unchanged.
    float light[3] = {1.0f, 1.0f, 1.0f};
    if (!unlit) light_at(p, n, light);
    out[0] = (float)channel_scaled(colour, 16, light[0]) / 255.0f;
    out[1] = (float)channel_scaled(colour, 8, light[1]) / 255.0f;
    out[2] = (float)channel_scaled(colour, 0, light[2]) / 255.0f;
}

// ---- the core quad emitter ----
int mesh_cells(float edge_length) {
    // An edge of 4 gives 3.33, truncated to 3, plus 1 = 4 cells of 1 unit. An edge below 1.2 stays
    // one cell, and from 15.6 upwards the limit of 14 holds.
    int n = (int)(edge_length / MESH_CELL_SIZE) + 1;
    if (n > MESH_MAX_CELLS) n = MESH_MAX_CELLS;
    if (n < 1) n = 1;
    return n;
}

static Vec3 vsub(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
static float vlen(Vec3 a) { return math_sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
static Vec3 vlerp(Vec3 a, Vec3 b, float t) {
    return Vec3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

static void batch_use(int slot) {
    // Quads that follow each other with the same slot share one primitive, so emitting by texture
    // keeps binds few.
    if (slot == mesh_batch.slot && mesh_batch.open) return;
    // OpenGL does not allow a texture bind between glBegin and glEnd, hence the order end, bind,
    // begin.
    if (mesh_batch.open) sink->end();
    sink->bind(slot);
    sink->begin();
    mesh_batch.open = 1;
    mesh_batch.slot = slot;
}

void mesh_quad(int slot, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, float ua, float va, float ub, float vb,
               uint32_t colour, int nu, int nv, int unlit) {
    Vec3 e = vsub(p1, p0), f = vsub(p3, p0);
    // The cross product of edges p0-p1 and p0-p3 points to the side from which the corners run
    // counter-clockwise. p2 plays no part, so the quad should be flat, and p2 may equal p3 to make
    // a triangle.
    Vec3 n = {e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x};
    float nl = vlen(n);
    // A quad without area keeps a zero normal and, when lit, receives only ambient light.
    if (nl > 0.0f) {
        n.x /= nl;
        n.y /= nl;
        n.z /= nl;
    }
    // Only the two edges that meet at p0 are measured; the opposite edges get the same number of
    // cells.
    if (nu < 1) nu = mesh_cells(vlen(e));
    if (nv < 1) nv = mesh_cells(vlen(f));
    // This overrides explicit counts too, since splitting a quad of one colour would gain nothing.
    if (unlit || light_rig.simple) nu = nv = 1;

    batch_use(slot);

    // Unlit or simple light is the same at every point of the quad (no point
    // lights): one colour serves all its vertices.
    const int uniform = unlit || light_rig.simple;
    float rgb[3];
    if (uniform) vertex_colour(colour, p0, n, unlit, rgb);
    // The four corners of a cell follow the order p0, p1, p2, p3, so each cell keeps the winding
    // of the whole quad.
    static const int corner_s[4] = {0, 1, 1, 0};
    static const int corner_t[4] = {0, 0, 1, 1};
    for (int j = 0; j < nv; j++) {
        for (int i = 0; i < nu; i++) {
            for (int c = 0; c < 4; c++) {
                // Neighbouring cells compute a shared corner from the same integers, so they get
                // the same position and leave no cracks.
                float s = (float)(i + corner_s[c]) / (float)nu;
                float t = (float)(j + corner_t[c]) / (float)nv;
                Vec3 a = vlerp(p0, p1, s);
                Vec3 b = vlerp(p3, p2, s);
                Vec3 p = vlerp(a, b, t);
                // Light is evaluated at the cell corners only and blended between them when drawn,
                // so larger cells blur a nearby point light.
                if (!uniform) vertex_colour(colour, p, n, unlit, rgb);
                MeshVertex v;
                v.r = rgb[0];
                v.g = rgb[1];
                v.b = rgb[2];
                v.u = ua + (ub - ua) * s;
                v.v = va + (vb - va) * t;
                v.x = p.x;
                v.y = p.y;
                v.z = p.z;
                sink->vertex(&v);
                StaticVertexCount++;
            }
        }
    }
}

void mesh_flush(void) {
    if (mesh_batch.open) sink->end();
    // Forgetting the slot forces a new bind for the next quad, which is needed when other code or
    // a replayed list has changed the texture. A second flush in a row does nothing.
    mesh_batch.slot = -1;
    mesh_batch.open = 0;
}

// ---- derived emitters ----
void mesh_box(int slot, float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour, float scale,
              int mask, int unlit) {
    float s = scale > 0.0f ? scale : 0.0f;
    float dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
    // U, V per face: the whole texture once when s = 0.
    float ux = s > 0.0f ? dx * s : 1.0f;
    float uy = s > 0.0f ? dy * s : 1.0f;
    float uz = s > 0.0f ? dz * s : 1.0f;
    // Each face starts at its lower left corner as seen from outside, which needs x0 < x1, y0 < y1
    // and z0 < z1. Swapping one pair would turn faces inwards, where they are lit wrongly and
    // culled.
    if (mask & FACE_POS_X)
        mesh_quad(slot, Vec3{x1, y0, z1}, Vec3{x1, y0, z0}, Vec3{x1, y1, z0}, Vec3{x1, y1, z1}, 0, 0, uz, uy, colour,
                  0, 0, unlit);
    if (mask & FACE_NEG_X)
        mesh_quad(slot, Vec3{x0, y0, z0}, Vec3{x0, y0, z1}, Vec3{x0, y1, z1}, Vec3{x0, y1, z0}, 0, 0, uz, uy, colour,
                  0, 0, unlit);
    if (mask & FACE_POS_Z)
        mesh_quad(slot, Vec3{x0, y0, z1}, Vec3{x1, y0, z1}, Vec3{x1, y1, z1}, Vec3{x0, y1, z1}, 0, 0, ux, uy, colour,
                  0, 0, unlit);
    if (mask & FACE_NEG_Z)
        mesh_quad(slot, Vec3{x1, y0, z0}, Vec3{x0, y0, z0}, Vec3{x0, y1, z0}, Vec3{x1, y1, z0}, 0, 0, ux, uy, colour,
                  0, 0, unlit);
    if (mask & FACE_TOP)
        mesh_quad(slot, Vec3{x0, y1, z1}, Vec3{x1, y1, z1}, Vec3{x1, y1, z0}, Vec3{x0, y1, z0}, 0, 0, ux, uz, colour,
                  0, 0, unlit);
    if (mask & FACE_BOTTOM)
        mesh_quad(slot, Vec3{x0, y0, z0}, Vec3{x1, y0, z0}, Vec3{x1, y0, z1}, Vec3{x0, y0, z1}, 0, 0, ux, uz, colour,
                  0, 0, unlit);
}

void mesh_box_solid(int slot, uint32_t colour, float x0, float y0, float z0, float x1, float y1, float z1) {
    mesh_box(slot, x0, y0, z0, x1, y1, z1, colour, 0.0f, FACE_ALL, 0);
}

void mesh_cylinder(int slot, float cx, float cz, float y0, float y1, float radius, int n, uint32_t colour, int unlit) {
    if (n < 1) return;
    Vec3 top = {cx, y1, cz};
    for (int i = 0; i < n; i++) {
        // The angles run negative so that b0, b1, t1, t0 is counter-clockwise from outside;
        // positive angles would turn the sides inwards and the cap downwards.
        float a0 = -2.0f * MATH_PI * (float)i / (float)n;
        float a1 = -2.0f * MATH_PI * (float)(i + 1) / (float)n;
        float c0 = math_cos(a0), s0 = math_sin(a0), c1 = math_cos(a1), s1 = math_sin(a1);
        Vec3 b0 = {cx + radius * c0, y0, cz + radius * s0};
        Vec3 b1 = {cx + radius * c1, y0, cz + radius * s1};
        Vec3 t0 = {cx + radius * c0, y1, cz + radius * s0};
        Vec3 t1 = {cx + radius * c1, y1, cz + radius * s1};
        mesh_quad(slot, b0, b1, t1, t0, (float)i / (float)n, 0, (float)(i + 1) / (float)n, 1, colour, 1, 1, unlit);
        // The top cap piece is a triangle written as a quad with its last corner repeated.
        mesh_quad(slot, top, t0, t1, t1, 0.5f, 0.5f, 1, 1, colour, 1, 1, unlit);
    }
}

// A ring point of a tube at angle th (radians).
static Vec3 tube_point(int axis, float o, float h, float at, float r, float th) {
    // Both forms turn counter-clockwise about the tube's own axis, so one corner order in
    // mesh_tube faces outwards for either, provided start < end.
    if (axis == TUBE_AXIS_Z) return Vec3{o + r * math_cos(th), h + r * math_sin(th), at};
    return Vec3{at, h + r * math_cos(th), o + r * math_sin(th)};
}

void mesh_tube(int slot, int axis, int n, float o, float h0, float h1, float start, float end, float r0, float r1,
               uint32_t colour, int caps, int wrap) {
    if (n < 1) return;
    // Along x both rings sit at height h0; h1 plays no part.
    float he = axis == TUBE_AXIS_Z ? h1 : h0;
    Vec3 cs = axis == TUBE_AXIS_Z ? Vec3{o, h0, start} : Vec3{start, h0, o};
    Vec3 ce = axis == TUBE_AXIS_Z ? Vec3{o, h1, end} : Vec3{end, h0, o};
    for (int i = 0; i < n; i++) {
        float th0 = 2.0f * MATH_PI * (float)i / (float)n;
        float th1 = 2.0f * MATH_PI * (float)(i + 1) / (float)n;
        Vec3 s0 = tube_point(axis, o, h0, start, r0, th0);
        Vec3 s1 = tube_point(axis, o, h0, start, r0, th1);
        Vec3 e0 = tube_point(axis, o, he, end, r1, th0);
        Vec3 e1 = tube_point(axis, o, he, end, r1, th1);
        float u0 = 0.0f, u1 = 1.0f;
        if (wrap) {
            // The sine maps the lowest point to 0, the sides to 0.5 and the top to 1, so the
            // texture climbs one side and is mirrored down the other. Without wrap each segment
            // shows its full width.
            u0 = (math_sin(th0) + 1.0f) * 0.5f;
            u1 = (math_sin(th1) + 1.0f) * 0.5f;
        }
        mesh_quad(slot, s0, s1, e1, e0, u0, 0, u1, 1, colour, 1, 1, 0);
        // The ring points are swapped compared with the end cap, so the two caps face opposite
        // ways. If the wall uses another slot, each segment with a cap switches the batch twice.
        if (caps & CAP_START) mesh_quad(SLOT_PLAIN, cs, s1, s0, s0, 0, 0, 1, 1, colour, 1, 1, 0);
        if (caps & CAP_END) mesh_quad(SLOT_PLAIN, ce, e0, e1, e1, 0, 0, 1, 1, colour, 1, 1, 0);
    }
}

void mesh_quad_2sided(int slot, Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, uint32_t colour) {
    mesh_quad(slot, p0, p1, p2, p3, 0, 0, 1, 1, colour, 1, 1, 0);
    // Swapping left and right reverses the winding, so the back has its own normal and light. Its
    // u also starts at the viewer's left, so the picture is not mirrored from behind.
    mesh_quad(slot, p1, p0, p3, p2, 0, 0, 1, 1, colour, 1, 1, 0);
}

void mesh_quad_corners(int slot, uint32_t colour, int unlit, float x0, float y0, float z0, float x1, float y1,
                       float z1, float x2, float y2, float z2, float x3, float y3, float z3, float ub, float vb) {
    mesh_quad(slot, Vec3{x0, y0, z0}, Vec3{x1, y1, z1}, Vec3{x2, y2, z2}, Vec3{x3, y3, z3}, 0, 0, ub, vb, colour, 0,
              0, unlit);
}

void mesh_panel_2sided(int slot, uint32_t colour, float x0, float z0, float x1, float z1, float y0, float y1,
                       float u_repeat) {
    // Unlike mesh_quad_2sided, the cell count here follows the edge lengths, so point lights can
    // vary along a long panel.
    mesh_quad_corners(slot, colour, 0, x0, y0, z0, x1, y0, z1, x1, y1, z1, x0, y1, z0, u_repeat, 1);
    mesh_quad_corners(slot, colour, 0, x1, y0, z1, x0, y0, z0, x0, y1, z0, x1, y1, z1, u_repeat, 1);
}

// ---- helpers and blockers ----
uint32_t color_lerp(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        float ca = (float)((a >> shift) & 0xFF), cb = (float)((b >> shift) & 0xFF);
        int c = (int)math_lerp(ca, cb, t);
        // A t outside 0..1 can leave the byte range; without the clamp the value would spill into
        // the neighbouring channel.
        if (c < 0) c = 0;
        if (c > 255) c = 255;
        out |= (uint32_t)c << shift;
    }
    return out;
}

void world_add_blocker(float x0, float z0, float x1, float z1) {
    // A full table drops the rectangle silently. The order of the corners is not checked here, so
    // the caller must pass the smaller x and z first.
    if (blockers.count >= MAX_BLOCKERS) return;
    blockers.rects[blockers.count++] = BlockerRect{x0, z0, x1, z1};
}
