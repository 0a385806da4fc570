// A mesh sink that records into arrays instead of calling OpenGL, shared by
// the world tests. It also flags what OpenGL would reject: a bind or a begin
// inside an open primitive, an end without one, a list closed with a
// primitive still open, a list compiled inside another.
#pragma once

#include <cstring>

#include "world/mesh.h"

struct RecText {
    char text[64];
    float x, y, z, dx, dz, height;
    uint32_t rgb;
};

struct RecQuadRun {
    int slot;   // bound for this run
    int first;  // first vertex index of the run
};

struct Recorder {
    static const int MAX_VERTS = 40000;
    static const int MAX_LISTS = 16;
    MeshVertex verts[MAX_VERTS];
    int vert_slot[MAX_VERTS];  // slot bound when the vertex arrived
    int vert_list[MAX_VERTS];  // list being compiled, 0 none
    int vert_count;            // may exceed MAX_VERTS; storage stops there
    int binds, begins, ends;
    int bound_slot;
    int open;
    int errors;
    unsigned next_list;
    unsigned compiling;
    unsigned compiled[MAX_LISTS];  // order in which lists were compiled
    int compiled_count;
    int list_vertices[MAX_LISTS + 1];  // by list id (ids are 1..16)
    int states[16][2];                 // (state, on) in order
    int state_count;
    RecText texts[16];
    int text_count;
};

inline Recorder rec;

inline void rec_bind(int slot) {
    if (rec.open) rec.errors++;
    rec.binds++;
    rec.bound_slot = slot;
}
inline void rec_begin(void) {
    if (rec.open) rec.errors++;
    rec.begins++;
    rec.open = 1;
}
inline void rec_end(void) {
    if (!rec.open) rec.errors++;
    rec.ends++;
    rec.open = 0;
}
inline void rec_vertex(const MeshVertex* v) {
    if (!rec.open) rec.errors++;
    int i = rec.vert_count++;
    if (rec.compiling <= (unsigned)Recorder::MAX_LISTS) rec.list_vertices[rec.compiling]++;
    if (i >= Recorder::MAX_VERTS) return;
    rec.verts[i] = *v;
    rec.vert_slot[i] = rec.bound_slot;
    rec.vert_list[i] = (int)rec.compiling;
}
inline unsigned rec_list_reserve(int count) {
    unsigned first = rec.next_list;
    rec.next_list += (unsigned)count;
    return first;
}
inline void rec_list_begin(unsigned list) {
    if (rec.compiling || !list) rec.errors++;
    rec.compiling = list;
    if (rec.compiled_count < Recorder::MAX_LISTS) rec.compiled[rec.compiled_count++] = list;
}
inline void rec_list_end(void) {
    if (!rec.compiling || rec.open || mesh_batch.open) rec.errors++;
    rec.compiling = 0;
}
inline void rec_set_state(int state, int on) {
    if (rec.state_count < 16) {
        rec.states[rec.state_count][0] = state;
        rec.states[rec.state_count][1] = on;
        rec.state_count++;
    }
}
inline void rec_text_3d(const char* text, float x, float y, float z, float dx, float dz, float height, uint32_t rgb) {
    if (rec.text_count >= 16) return;
    RecText* t = &rec.texts[rec.text_count++];
    std::strncpy(t->text, text, sizeof t->text - 1);
    t->text[sizeof t->text - 1] = 0;
    t->x = x;
    t->y = y;
    t->z = z;
    t->dx = dx;
    t->dz = dz;
    t->height = height;
    t->rgb = rgb;
}

inline const MeshSink rec_sink = {rec_bind,       rec_begin,   rec_end,       rec_vertex, rec_list_reserve,
                                  rec_list_begin, rec_list_end, rec_set_state, rec_text_3d};

// Empties the recorder, points the emitters at it and resets the batch.
inline void rec_reset(void) {
    std::memset(&rec, 0, sizeof rec);
    rec.next_list = 1;
    rec.bound_slot = -1;
    mesh_set_sink(&rec_sink);
    mesh_batch.slot = -1;
    mesh_batch.open = 0;
}

// Byte value of a recorded colour channel.
inline int rec_byte(float c) { return (int)(c * 255.0f + 0.5f); }
