// Other users in the hall: the table of remote users filled by ENTER, NAME,
// LEAVE and the S snapshots, smooth playback of their motion 0.2 s behind the
// server, the figures in the 3D pass and the name tags and speech bubbles in
// the 2D pass. The user's own figure is never in the table. Main thread only.
#pragma once

#include <cstdint>

#include "core/types.h"

const int PRESENCE_SLOTS = 64;         // a 65th ENTER is ignored
const int PRESENCE_SAMPLES = 8;        // the ninth sample drops the oldest
const float PRESENCE_DELAY = 0.2f;     // seconds the playback runs behind the server
const int FACE_SLOT_FIRST = 31;        // texture slots 31..78 hold remote users' faces
const int FACE_SLOT_COUNT = 48;        // handed out in order, never freed; then borrowed
const int BUBBLE_RECTS_MAX = 64;       // bubble rectangles remembered per frame
const int BUBBLE_LINES_MAX = 6;
const int PRESENCE_LABEL_RANGE = 22;   // world units: nothing is labelled farther away

// Motion flags as the protocol carries them (MV, S, ENTER).
const uint32_t PRESENCE_FLAG_WALK = 1;
const uint32_t PRESENCE_FLAG_RUN = 2;
const uint32_t PRESENCE_FLAG_TYPING = 4;

// Times are double: server time grows with the server's uptime, and a float of
// 30 days keeps steps of 0.25 s, which makes walking figures judder.
struct MotionSample {
    double time;    // seconds on the playback timeline (presence clock - offset)
    float x, z;     // world units
    float heading;  // radians
    uint32_t flags;
};

struct RemoteUser {
    int used;
    int32_t id;        // the server's user id
    int registered;    // a signed-in resident; guests are 0
    char nick[20];     // empty for guests
    Appearance appearance;
    int face_texture;  // texture slot from face_texture_for
    MotionSample samples[PRESENCE_SAMPLES];  // oldest first
    int sample_count;
    float x, z;        // displayed position
    float heading;     // displayed heading, radians
    float walk_phase;  // stride phase, radians, grows without bound
    float walk_amount; // 0 standing .. 1 full walk
    uint32_t flags;    // motion flags of the sample being shown
    char bubble_text[164];
    float bubble_time; // seconds the bubble stays; <= 0 no bubble
};

// How well playback kept up, for the demo's closing report; counted for the whole run.
struct PresenceStats {
    uint32_t snapshots;       // server times S lines came with (a snapshot may take several lines)
    int32_t last_time;        // field 1 of the last S line
    uint32_t entries;         // their entries for figures in the table
    uint32_t moving_frames;   // figure-frames shown walking or running
    uint32_t starved_frames;  // of those, playback had passed the newest sample: the
                              // figure froze where it should have moved on
};

// Emptied by presence_clear (JOIN, connection loss, entering a room); the
// clock, the stored offset value and the stats live for the whole run.
struct PresenceTable {
    RemoteUser users[PRESENCE_SLOTS];
    double clock;      // seconds, advanced by every frame's dt, never reset; chat lines are stamped with it
    int offset_valid;
    double offset;     // estimate of presence clock minus server time, seconds
    PresenceStats stats;
};

extern PresenceTable presence;

void presence_clear(void);
int presence_count(void);    // used slots
int presence_find(int32_t id);  // first used slot with this id, or -1
int presence_figure_near(float x, float z, float radius);  // 1 when a shown figure stands within radius

// Handlers for net_dispatch; the dispatcher has checked the minimum field count
// (ENTER 9, NAME 5, LEAVE 2, S 2) and the handlers check it once more.
void presence_on_enter(const char* const* fields, int count);
void presence_on_name(const char* const* fields, int count);
void presence_on_leave(const char* const* fields, int count);
void presence_on_snapshot(const char* const* fields, int count);

void presence_update(float dt);  // every frame, after net_tick

// 3D pass of the hall: the figures, first of all, with the depth test, face
// culling and depth writes on and blending off (time: seconds); their ground
// shadows once the floor is drawn, after the advertising pass.
void presence_draw_avatars(float time);
void presence_draw_shadows(void);
// 2D pass (screen pixels, origin top left) in scenes 1..5: name tags and bubbles.
void presence_draw_labels(void);

// Projects a world point with the camera recorded by the 3D pass. Returns 1
// when the point is in front of the camera; sx, sy are window pixels.
int world_to_screen(float px, float py, float pz, int* sx, int* sy, float* distance);

// Texture slot of the face portrait for this appearance; paints it on first use.
int face_texture_for(const Appearance* a);

// Wraps text at width pixels of font_normal into at most max_lines lines.
// Returns the line count; widest gets the widest line's width in pixels.
int text_wrap(const char* text, int width, int* starts, int* lengths, int max_lines, int* widest);

// A speech bubble with its tail pointing at the anchor (pixels); opacity 0..1.
// Bubbles drawn in one frame are stacked so that they do not overlap.
void bubble_draw(int anchor_x, int anchor_y, const char* text, float opacity);

// ---- layout, shared by the drawing and the tests (no OpenGL) ----

struct BubbleBox {
    int x, y, w, h;        // the box after the on-screen correction
    int lines;
    int starts[BUBBLE_LINES_MAX], lengths[BUBBLE_LINES_MAX];
    int widest;
    int pushed;            // 1: moved up by earlier bubbles, the tail is a line
};

// Wraps, stacks against this frame's earlier bubbles and records the box.
void bubble_place(int anchor_x, int anchor_y, const char* text, BubbleBox* box);
void bubble_frame_reset(void);  // empties this frame's list of bubble rectangles

struct PresenceLabel {
    int slot;
    int sx, sy;            // projected head point
    float distance;
    int has_tag;           // draws the nick
    int tag_x, tag_y;
    int has_bubble;        // bubble_text or the typing "..."
    const char* bubble_text;
    float bubble_opacity;
    int anchor_x, anchor_y;
    BubbleBox box;
};

// Labels of this frame, nearest first, with their bubbles placed. Returns the count.
int presence_layout_labels(PresenceLabel* out, int capacity);
