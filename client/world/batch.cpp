// Figure batches. Sections: state; the matrix stack; the recording sink; drawing.
#include "world/batch.h"

#include <GL/gl.h>

#include "core/base.h"
#include "gfx/tex.h"

// ---- state (one batch at a time; emptied by batch_begin and batch_draw) ----

// A 3 x 4 affine matrix, rows first: m[4 r + c] for the linear part (c < 3)
// and m[4 r + 3] for the translation.
struct BatchMatrix {
    float m[12];
};

static struct {
    MeshVertex vertices[BATCH_MAX_QUADS * 4];  // emission order
    MeshVertex sorted[BATCH_MAX_QUADS * 4];    // grouped by slot for drawing
    int16_t quad_slot[BATCH_MAX_QUADS];
    uint16_t indices[BATCH_MAX_QUADS * 6];  // two triangles per quad of sorted, made once
    int vertex_count;
    int slot;  // bound through the sink
    BatchMatrix stack[BATCH_STACK_DEPTH];
    int depth;    // stack[depth] is current
    int ignored;  // pushes past the top, matched by the pops that follow
    float eye[3];
    const MeshSink* previous;
} batch;

// ---- the matrix stack ----

static const BatchMatrix BATCH_IDENTITY = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};

static BatchMatrix* current(void) { return &batch.stack[batch.depth]; }

void batch_push(void) {
    if (batch.depth + 1 >= BATCH_STACK_DEPTH) {
        batch.ignored++;
        return;
    }
    batch.stack[batch.depth + 1] = batch.stack[batch.depth];
    batch.depth++;
}

void batch_pop(void) {
    if (batch.ignored > 0)
        batch.ignored--;
    else if (batch.depth > 0)
        batch.depth--;
}

void batch_translate(float x, float y, float z) {
    float* m = current()->m;
    for (int r = 0; r < 3; r++) m[4 * r + 3] += m[4 * r] * x + m[4 * r + 1] * y + m[4 * r + 2] * z;
}

// The rotation of glRotatef about a unit axis: columns a and b of the linear
// part turn into each other.
void batch_rotate(float degrees, int axis) {
    float rad = degrees * MATH_PI / 180.0f;
    float c = math_cos(rad), s = math_sin(rad);
    int a = axis == BATCH_AXIS_X ? 1 : axis == BATCH_AXIS_Y ? 2 : 0;
    int b = axis == BATCH_AXIS_X ? 2 : axis == BATCH_AXIS_Y ? 0 : 1;
    float* m = current()->m;
    for (int r = 0; r < 3; r++) {
        float ma = m[4 * r + a], mb = m[4 * r + b];
        m[4 * r + a] = ma * c + mb * s;
        m[4 * r + b] = mb * c - ma * s;
    }
}

// ---- the recording sink ----

static void rec_bind(int slot) { batch.slot = slot; }
static void rec_nothing(void) {}
// Quads turned further than this from edge-on (the sine of the angle between
// the quad's plane and the line of sight) count as facing away.
static const float BATCH_CULL_MARGIN = 1e-3f;

// Corners counter-clockwise seen from the front, as the emitters give them.
static int faces_away(const MeshVertex* q) {
    float ex = q[1].x - q[0].x, ey = q[1].y - q[0].y, ez = q[1].z - q[0].z;
    float fx = q[3].x - q[0].x, fy = q[3].y - q[0].y, fz = q[3].z - q[0].z;
    float nx = ey * fz - ez * fy, ny = ez * fx - ex * fz, nz = ex * fy - ey * fx;
    float dx = batch.eye[0] - q[0].x, dy = batch.eye[1] - q[0].y, dz = batch.eye[2] - q[0].z;
    float dot = nx * dx + ny * dy + nz * dz;
    if (dot >= 0.0f) return 0;
    float nn = nx * nx + ny * ny + nz * nz, dd = dx * dx + dy * dy + dz * dz;
    return dot * dot > BATCH_CULL_MARGIN * BATCH_CULL_MARGIN * nn * dd;
}

static void rec_vertex(const MeshVertex* v) {
    if (batch.vertex_count >= BATCH_MAX_QUADS * 4) return;
    const float* m = current()->m;
    MeshVertex out = *v;
    out.x = m[0] * v->x + m[1] * v->y + m[2] * v->z + m[3];
    out.y = m[4] * v->x + m[5] * v->y + m[6] * v->z + m[7];
    out.z = m[8] * v->x + m[9] * v->y + m[10] * v->z + m[11];
    if (batch.vertex_count % 4 == 0) batch.quad_slot[batch.vertex_count / 4] = (int16_t)batch.slot;
    batch.vertices[batch.vertex_count++] = out;
    if (batch.vertex_count % 4 == 0 && faces_away(&batch.vertices[batch.vertex_count - 4])) batch.vertex_count -= 4;
}
// Figures are never compiled into lists and write no text.
static unsigned rec_list_reserve(int) { return 0; }
static void rec_list_begin(unsigned) {}
static void rec_set_state(int, int) {}
static void rec_text_3d(const char*, float, float, float, float, float, float, uint32_t) {}

static const MeshSink BATCH_SINK = {rec_bind,       rec_nothing, rec_nothing,   rec_vertex, rec_list_reserve,
                                    rec_list_begin, rec_nothing, rec_set_state, rec_text_3d};

void batch_begin(float eye_x, float eye_y, float eye_z) {
    mesh_flush();  // closes whatever the previous sink had open
    batch.previous = mesh_sink();
    batch.eye[0] = eye_x;
    batch.eye[1] = eye_y;
    batch.eye[2] = eye_z;
    batch.vertex_count = 0;
    batch.slot = -1;
    batch.depth = 0;
    batch.ignored = 0;
    batch.stack[0] = BATCH_IDENTITY;
    mesh_set_sink(&BATCH_SINK);
}

int batch_quad_count(void) { return batch.vertex_count / 4; }
MeshVertex batch_vertex(int i) { return batch.vertices[i]; }
int batch_slot(int quad) { return batch.quad_slot[quad]; }

// ---- drawing ----

// Quad q of the sorted array is the triangles (0, 1, 3) and (1, 2, 3) of its
// corners: the split Mesa makes of a quad primitive, so the pixels are those
// the quads drew.
static_assert(BATCH_MAX_QUADS * 4 <= 65536, "indices are 16-bit");
static void make_indices(void) {
    static const int SPLIT[6] = {0, 1, 3, 1, 2, 3};
    for (int q = 0; q < BATCH_MAX_QUADS; q++)
        for (int k = 0; k < 6; k++) batch.indices[6 * q + k] = (uint16_t)(4 * q + SPLIT[k]);
}

void batch_draw(void) {
    mesh_flush();
    mesh_set_sink(batch.previous);
    int quads = batch.vertex_count / 4;
    // Counting sort by slot: each slot's quads stay in emission order.
    int first[TEX_SLOT_COUNT + 1] = {0};
    for (int q = 0; q < quads; q++) {
        int s = batch.quad_slot[q];
        if (s >= 0 && s < TEX_SLOT_COUNT) first[s + 1]++;
    }
    for (int s = 0; s < TEX_SLOT_COUNT; s++) first[s + 1] += first[s];
    int fill[TEX_SLOT_COUNT];
    for (int s = 0; s < TEX_SLOT_COUNT; s++) fill[s] = first[s];
    for (int q = 0; q < quads; q++) {
        int s = batch.quad_slot[q];
        if (s < 0 || s >= TEX_SLOT_COUNT) continue;
        mem_copy(&batch.sorted[4 * fill[s]++], &batch.vertices[4 * q], 4 * (int)sizeof(MeshVertex));
    }
    batch.vertex_count = 0;
    for (int s = 0; s < TEX_SLOT_COUNT; s++) {
        int n = first[s + 1] - first[s];
        if (n == 0) continue;
        glBindTexture(GL_TEXTURE_2D, TextureSlots[s]);
        batch_draw_quads(&batch.sorted[4 * first[s]], n);
    }
}

void batch_draw_quads(const MeshVertex* vertices, int quad_count) {
    if (quad_count <= 0) return;
    if (quad_count > BATCH_MAX_QUADS) quad_count = BATCH_MAX_QUADS;
    if (batch.indices[6 * BATCH_MAX_QUADS - 1] == 0) make_indices();
    const GLsizei stride = (GLsizei)sizeof(MeshVertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, &vertices[0].x);
    glColorPointer(3, GL_FLOAT, stride, &vertices[0].r);
    glTexCoordPointer(2, GL_FLOAT, stride, &vertices[0].u);
    glDrawElements(GL_TRIANGLES, 6 * quad_count, GL_UNSIGNED_SHORT, batch.indices);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
