// Vertex arrays for the figures drawn every frame. Quads emitted through the
// batch's mesh sink are moved by the batch's own matrix stack on the CPU, kept
// in one array and drawn as triangles, one glDrawElements per texture slot,
// instead of an immediate-mode primitive per box group and a driver flush at
// every matrix change and texture bind. A slot's quads keep their emission order.
#pragma once

#include "world/mesh.h"

const int BATCH_MAX_QUADS = 12288;  // per batch; later quads are dropped (64 people need about 8,300)
const int BATCH_STACK_DEPTH = 8;    // pushes beyond it are ignored, as their pops are

enum BatchAxis {
    BATCH_AXIS_X,
    BATCH_AXIS_Y,
    BATCH_AXIS_Z,
};

// Empties the batch, loads the identity and points the mesh sink at the batch.
// The eye (world units) is where the batch will be seen from: a quad that
// clearly faces away from it is left out, as the culling of back faces would
// drop it (the batch is drawn with that culling on); nearly edge-on quads are
// kept for OpenGL to decide.
void batch_begin(float eye_x, float eye_y, float eye_z);
// Restores the OpenGL sink and draws what was collected (texturing is on and
// the camera's model-view is current), then empties the batch.
void batch_draw(void);

// Draws quads (4 corners each, counter-clockwise from the front) from an
// array as triangles, with the texture and the states in force; the same
// path batch_draw takes. Used for other per-frame quads too (the snow).
void batch_draw_quads(const MeshVertex* vertices, int quad_count);

// The matrix stack, as OpenGL's model-view stack composes (each call
// multiplies on the right). Angles in degrees.
void batch_push(void);
void batch_pop(void);
void batch_translate(float x, float y, float z);
void batch_rotate(float degrees, int axis);

// ---- what the batch holds (for tests) ----
int batch_quad_count(void);
// Vertex i (0 .. 4 * batch_quad_count() - 1) in emission order, already moved
// by the matrix that was current when it was emitted, and its quad's slot.
// Quads left out as facing away are not counted.
MeshVertex batch_vertex(int i);
int batch_slot(int quad);
