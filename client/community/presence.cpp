// Presence of other users. Sections: table and handlers; playback; faces;
// projection; text wrapping and bubbles; labels; figures (OpenGL).
#include "community/presence.h"

#include <GL/gl.h>

#include "core/base.h"
#include "core/display.h"
#include "gfx/tex.h"
#include "gfx/txt.h"
#include "gfx/ui.h"
#include "net/session.h"
#include "world/batch.h"
#include "world/figure.h"
#include "world/mesh.h"
#include "world/render.h"

// Server messages fill a fixed table of users, and motion arrives as timed samples that playback
// turns into one displayed position per user. Snapshot times estimate the offset between the local
// clock and server time; presence_update then reads each user's samples at clock minus offset
// minus delay and writes position, heading, flags and stride. The figure, shadow and label code
// reads only those displayed values, so the update has to run before drawing. Labels also need the
// camera set for the frame, and are laid out nearest first so that near tags and bubbles claim
// their place before far ones.
PresenceTable presence;

static const float JUMP_DISTANCE = 3.0f;   // world units between two frames: a teleport, no walking
static const float STRIDE_LENGTH = 1.35f;  // world units per stride cycle
static const float HEAD_HEIGHT = 1.86f;    // label anchor above the floor
static const float TAG_RANGE = 16.0f;
static const float BUBBLE_RANGE = 20.0f;
// 1 / tan(30 degrees). It scales the vertical axis directly and the horizontal one after division
// by the aspect ratio.
static const float COT_HALF_FOV = 1.7320516f;  // 60 degrees vertical

// ---- table and handlers --------------------------------------------------------

// Signed decimal: optional "-", digits up to the first non-digit; nothing reads as 0.
// Wraps like a 32-bit register instead of overflowing.
static int32_t read_int(const char* s, const char** end) {
    int neg = 0;
    if (*s == '-') {
        neg = 1;
        s++;
    }
    // Accumulating in unsigned keeps overflow defined, where signed overflow would not be. "-250"
    // gathers 250, and 0u - 250 converts back to -250.
    uint32_t v = 0;
    while (*s >= '0' && *s <= '9') v = v * 10u + (uint32_t)(*s++ - '0');
    // Without a digit this is where reading began, or just past a lone "-", so a caller that loops
    // has to step over the bad text itself.
    if (end) *end = s;
    return (int32_t)(neg ? 0u - v : v);
}

static int32_t field_int(const char* s) { return read_int(s, nullptr); }

void presence_clear(void) {
    // Zeroed sample counts also mean that the next first snapshot shifts only samples added after
    // this call.
    mem_fill(presence.users, 0, (int)sizeof presence.users);
    presence.offset_valid = 0;  // the stored offset is kept but unused until the next S
}

int presence_count(void) {
    int n = 0;
    for (int i = 0; i < PRESENCE_SLOTS; i++) n += presence.users[i].used ? 1 : 0;
    return n;
}

int presence_find(int32_t id) {
    // The used test matters because a user who left keeps the old id in the slot.
    for (int i = 0; i < PRESENCE_SLOTS; i++)
        if (presence.users[i].used && presence.users[i].id == id) return i;
    return -1;
}

int presence_figure_near(float x, float z, float radius) {
    for (int i = 0; i < PRESENCE_SLOTS; i++) {
        const RemoteUser* u = &presence.users[i];
        // Measured from the displayed position, not the newest sample. Squares are compared to
        // spare the root, and a figure exactly at radius does not count.
        float dx = u->x - x, dz = u->z - z;
        if (u->used && dx * dx + dz * dz < radius * radius) return 1;
    }
    return 0;
}

// Times on one user's timeline always increase, so interpolation never divides by zero.
static void add_sample(RemoteUser* u, double t, float x, float z, float heading, uint32_t flags) {
    if (u->sample_count == PRESENCE_SAMPLES) {
        mem_move(&u->samples[0], &u->samples[1], (int)sizeof(MotionSample) * (PRESENCE_SAMPLES - 1));
        u->sample_count--;
    }
    if (u->sample_count > 0) {
        double newest = u->samples[u->sample_count - 1].time;
        // A late or repeated stamp is placed just after the newest sample: with newest 12.0, both
        // 11.9 and 12.0 become 12.001. The negated test also catches a NaN.
        if (!(t > newest)) t = newest + 0.001;
    }
    MotionSample* s = &u->samples[u->sample_count++];
    s->time = t;
    s->x = x;
    s->z = z;
    s->heading = heading;
    s->flags = flags;
}

static void set_identity(RemoteUser* u, const char* kind, const char* nick) {
    // Only the first letter of kind is looked at. Anything but "u" is a guest, whose nick is
    // dropped even if one was sent.
    u->registered = kind[0] == 'u';
    if (u->registered)
        str_copy(u->nick, nick, (int)sizeof u->nick);
    else
        u->nick[0] = 0;
}

// ENTER id kind nick appearance x*100 z*100 heading*100 flags
void presence_on_enter(const char* const* fields, int count) {
    if (count < 9) return;
    int32_t id = field_int(fields[1]);
    // A repeated ENTER for a known id takes over its old slot, so one id does not occupy two
    // slots.
    int slot = presence_find(id);
    if (slot < 0)
        for (int i = 0; i < PRESENCE_SLOTS && slot < 0; i++)
            if (!presence.users[i].used) slot = i;
    if (slot < 0) return;  // full table
    RemoteUser* u = &presence.users[slot];
    // Wipes what the slot's former user left behind: samples, stride, bubble text and bubble time.
    mem_fill(u, 0, (int)sizeof *u);
    u->used = 1;
    u->id = id;
    set_identity(u, fields[2], fields[3]);
    if (!appearance_parse(fields[4], &u->appearance)) {
        Appearance def = {0, 0, 0, 0, 1, 0};  // "1.0.0.0.0.0"
        u->appearance = def;
    }
    // Has to follow the parse and its fallback, since the portrait is chosen from the final
    // appearance.
    u->face_texture = face_texture_for(&u->appearance);
    u->x = (float)field_int(fields[5]) / 100.0f;
    u->z = (float)field_int(fields[6]) / 100.0f;
    u->heading = (float)field_int(fields[7]) / 100.0f;
    u->flags = (uint32_t)field_int(fields[8]);
    // With a known offset this is the current playback time, so the user shows at once and later
    // samples continue from here: clock 100.0 and offset 40.0 give 59.8. Before the first snapshot
    // the raw clock is stored, and that snapshot subtracts lag plus delay, which also turns 100.0
    // into 59.8 when the lag is 40.0.
    double t = presence.offset_valid ? presence.clock - presence.offset - PRESENCE_DELAY : presence.clock;
    add_sample(u, t, u->x, u->z, u->heading, u->flags);
}

// NAME id kind nick appearance
void presence_on_name(const char* const* fields, int count) {
    if (count < 5) return;
    int slot = presence_find(field_int(fields[1]));
    // NAME changes identity and looks only. It does not add a user, and samples and displayed
    // motion stay as they are.
    if (slot < 0) return;
    RemoteUser* u = &presence.users[slot];
    set_identity(u, fields[2], fields[3]);
    if (appearance_parse(fields[4], &u->appearance)) u->face_texture = face_texture_for(&u->appearance);
}

// LEAVE id
void presence_on_leave(const char* const* fields, int count) {
    if (count < 2) return;
    int slot = presence_find(field_int(fields[1]));
    // The rest of the slot stays until an ENTER reuses and wipes it, so every reader has to test
    // used first.
    if (slot >= 0) presence.users[slot].used = 0;
}

// Up to five space-separated integers; returns how many were read.
static int read_entry(const char* p, int32_t* v) {
    int n = 0;
    while (n < 5 && *p) {
        // read_int may stop without moving, as on a letter, and gives 0. The skips to the next
        // space and past it guarantee progress, so "12 x 7" reads as 12, 0, 7.
        v[n++] = read_int(p, &p);
        while (*p && *p != ' ') p++;
        while (*p == ' ') p++;
    }
    return n;
}

// S time*10 "id x z heading flags" ...
void presence_on_snapshot(const char* const* fields, int count) {
    if (count < 2) return;
    int32_t stamp = field_int(fields[1]);
    double t = (double)stamp * 0.1;
    // The clock difference plus this line's travel time. A smaller lag means faster delivery:
    // clock 100.0 and stamp 600 give t = 60.0 and lag 40.0.
    double lag = presence.clock - t;
    // Follow the fastest delivery at once, drift slowly toward later ones.
    if (!presence.offset_valid) {
        presence.offset = lag;
        presence.offset_valid = 1;
        // ENTERs before this stamped their samples on the presence clock; move
        // them onto the server timeline as if the offset had been known then.
        for (int i = 0; i < PRESENCE_SLOTS; i++)
            for (int k = 0; k < presence.users[i].sample_count; k++)
                presence.users[i].samples[k].time -= lag + PRESENCE_DELAY;
    } else if (lag < presence.offset) {
        presence.offset = lag;
    } else {
        // Moves 2% of the way, so one delayed line hardly disturbs playback: offset 40.0 and lag
        // 40.5 give 40.01.
        presence.offset += (lag - presence.offset) * 0.02f;
    }
    // Lines with the same stamp count as one snapshot. The test for zero lets a very first stamp
    // of 0 count, although last_time also starts at 0.
    if (presence.stats.snapshots == 0 || stamp != presence.stats.last_time) presence.stats.snapshots++;
    presence.stats.last_time = stamp;
    for (int f = 2; f < count; f++) {
        int32_t v[5];
        // An entry with fewer than five numbers is skipped whole, because the rest of v would be
        // uninitialised.
        if (read_entry(fields[f], v) < 5) continue;
        if (v[0] == own_user_id) continue;
        int slot = presence_find(v[0]);
        // A snapshot carries no nick or appearance, so an unknown id cannot be added here and
        // waits for its ENTER.
        if (slot < 0) continue;
        presence.stats.entries++;
        add_sample(&presence.users[slot], t, (float)v[1] / 100.0f, (float)v[2] / 100.0f,
                   (float)v[3] / 100.0f, (uint32_t)v[4]);
    }
}

// ---- playback ----------------------------------------------------------------

// Into [-pi, pi) whatever the size, without a loop over turns.
static float wrap_angle(float a) {
    const float two_pi = 2.0f * MATH_PI;
    if (a >= -MATH_PI && a < MATH_PI) return a;
    // Subtracts the whole number of turns: for 3.5, (3.5 + pi) / 2pi is about 1.06, floor gives 1,
    // and the result is about -2.78.
    return a - two_pi * (float)math_floor((a + MATH_PI) / two_pi);
}

// Needs at least one sample, which presence_update checks.
static void playback_target(const RemoteUser* u, double p, MotionSample* out) {
    const MotionSample* s = u->samples;
    int n = u->sample_count;
    // Before the oldest sample the figure holds there. A lone sample is shown whatever p is, which
    // covers a user who has just entered.
    if (s[0].time >= p || n == 1) {
        *out = s[0];
        return;
    }
    // Finds the first sample at or after p. The oldest is already known to be earlier, so k - 1 is
    // a valid index and the pair encloses p.
    int k = 1;
    while (k < n && s[k].time < p) k++;
    if (k == n) {  // no extrapolation past the newest
        *out = s[n - 1];
        return;
    }
    double span = s[k].time - s[k - 1].time;
    // The fraction of the way between the two samples: times 10.0 and 10.2 with p = 10.05 give
    // 0.25.
    float f = span > 0.0 ? (float)((p - s[k - 1].time) / span) : 1.0f;
    out->time = p;
    out->x = math_lerp(s[k - 1].x, s[k].x, f);
    out->z = math_lerp(s[k - 1].z, s[k].z, f);
    // Turns the short way round: from 3.0 to -3.0 the difference -6.0 wraps to about 0.28, so the
    // heading passes through pi instead of swinging back through 0.
    out->heading = s[k - 1].heading + wrap_angle(s[k].heading - s[k - 1].heading) * f;
    // The flags are not blended; the sample being approached decides whether this stretch counts
    // as walking.
    out->flags = s[k].flags;
}

void presence_update(float dt) {
    presence.clock += dt;
    // One playback time serves all users, so their motions stay in step with one another.
    double p = presence.clock - presence.offset - PRESENCE_DELAY;
    for (int i = 0; i < PRESENCE_SLOTS; i++) {
        RemoteUser* u = &presence.users[i];
        if (!u->used || u->sample_count < 1) continue;
        MotionSample target;
        playback_target(u, p, &target);
        if (target.flags & (PRESENCE_FLAG_WALK | PRESENCE_FLAG_RUN)) {
            presence.stats.moving_frames++;
            if (p > u->samples[u->sample_count - 1].time) presence.stats.starved_frames++;
        }
        u->flags = target.flags;
        // The step from last frame's displayed position drives the legs, so it has to be measured
        // before x and z are overwritten.
        float dx = target.x - u->x, dz = target.z - u->z;
        float d = math_sqrt(dx * dx + dz * dz);
        // The figure still moves to the target below; zeroing d only keeps the legs from racing
        // through the gap.
        if (d > JUMP_DISTANCE) d = 0.0f;
        float speed = dt > 0.0f ? d / dt : 0.0f;
        // Eases toward full walk, reached at 1.5 units per second. With dt 0.05 and speed 0.75,
        // the goal is 0.5 and 40% of the gap is covered, so 0 becomes 0.2. The first clamp
        // prevents overshoot on frames longer than 1/8 s.
        u->walk_amount += math_clamp(dt * 8.0f, 0.0f, 1.0f) *
                          (math_clamp(speed / 1.5f, 0.0f, 1.0f) - u->walk_amount);
        // Phase follows distance rather than time, so the stride matches the ground covered: 0.675
        // units add half a cycle, pi.
        u->walk_phase += 2.0f * d * MATH_PI / STRIDE_LENGTH;
        u->x = target.x;
        u->z = target.z;
        // Smoothed on top of the interpolation, again by the short way. From dt = 1/12 s upward
        // the target heading is reached in one frame.
        u->heading += wrap_angle(target.heading - u->heading) * math_clamp(dt * 12.0f, 0.0f, 1.0f);
        if (u->bubble_time > 0.0f) u->bubble_time -= dt;
    }
}

// ---- faces -------------------------------------------------------------------

// Which appearance key each face slot holds; lives for the whole run.
static int face_keys[FACE_SLOT_COUNT];
// presence_clear leaves the keys alone, so a returning appearance finds its painted portrait
// again.
static int face_key_count;

int face_texture_for(const Appearance* a) {
    // Packs the four parts that select a portrait: face 2, hairstyle 3, hair colour 1 and sex 1
    // give 3 + 24 + 64 + 512 = 603. Keys stay distinct while face, hairstyle and hair colour are
    // each 0..7.
    int key = a->face + 1 + 8 * a->hairstyle + 64 * a->hair_colour + 512 * a->sex;
    for (int i = 0; i < face_key_count; i++)
        if (face_keys[i] == key) return FACE_SLOT_FIRST + i;
    if (face_key_count < FACE_SLOT_COUNT) {
        int i = face_key_count++;
        face_keys[i] = key;
        tex_paint_portrait(FACE_SLOT_FIRST + i, *a, 0);
        return FACE_SLOT_FIRST + i;
    }
    // Nothing is repainted, so the slot's other users keep their face. The remainder makes the
    // choice repeatable: key 603 gives 603 % 48 = 27, slot 58.
    return FACE_SLOT_FIRST + key % FACE_SLOT_COUNT;  // borrows another portrait
}

// ---- projection --------------------------------------------------------------

int world_to_screen(float px, float py, float pz, int* sx, int* sy, float* distance) {
    const ViewCamera* c = &view_camera;
    float dx = px - c->x, dy = py - c->y, dz = pz - c->z;
    *distance = math_sqrt(dx * dx + dy * dy + dz * dz);
    float cy = math_cos(c->yaw), sy_ = math_sin(c->yaw);
    float cp = math_cos(c->pitch), sp = math_sin(c->pitch);
    // Yaw is undone first, then pitch. The camera looks along negative depth, so points in front
    // have depth below 0.
    float r = dz * cy - dx * sy_;
    float depth = r * cp - dy * sp;
    *sx = 0;
    *sy = 0;
    // Rejects points behind the eye or closer than 0.1 units, which also keeps the divisions below
    // away from zero. The distance is already set, while sx and sy stay 0.
    if (depth > -0.1f) return 0;
    float ex = dx * cy + dz * sy_;
    // Dividing by the negative depth turns height above the view axis into a smaller sy, as a
    // top-left origin needs. One unit up at depth -1.732 lands on the top row.
    float ey = dy * cp + r * sp;
    float aspect = c->aspect;
    if (!(aspect > 0.0f)) aspect = screen_h > 0 ? (float)screen_w / (float)screen_h : 1.0f;
    *sx = (int)((1.0f + (-ex / depth) * COT_HALF_FOV / aspect) * 0.5f * (float)screen_w);
    *sy = (int)((1.0f + (ey / depth) * COT_HALF_FOV) * 0.5f * (float)screen_h);
    return 1;
}

// ---- text wrapping and bubbles -------------------------------------------------

int text_wrap(const char* text, int width, int* starts, int* lengths, int max_lines, int* widest) {
    // Unsigned, because CP1251 letters lie above 127 and would be negative indexes into the
    // advance table where char is signed.
    const unsigned char* s = (const unsigned char*)text;
    int len = str_len(text);
    int pos = 0, lines = 0;
    *widest = 0;
    // Text left over after max_lines is dropped without a mark.
    while (pos < len && lines < max_lines) {
        int start = pos, w = 0, i = pos;
        int last_space = -1, w_before_space = 0;
        while (i < len) {
            int adv = s[i] >= 32 ? font_normal.advance[s[i]] : 0;
            // The first character is accepted even if wider than the line; otherwise pos would not
            // advance and the loop would not end.
            if (i > start && w + adv > width) break;
            if (s[i] == ' ') {
                last_space = i;
                w_before_space = w;
            }
            w += adv;
            i++;
        }
        // Starts from a hard break at i, which stands when the text ends or a word is longer than
        // the line. With width 50 and advances of 10, "abc defg" stops at "e", and the cut goes
        // back to the space: "abc", width 30, then "defg".
        int line_len = i - start, line_w = w, next = i;
        if (i < len) {
            if (s[i] == ' ') {
                // the character that does not fit is itself the break
            } else if (last_space > start) {
                line_len = last_space - start;
                line_w = w_before_space;
                next = last_space;
            }
        }
        starts[lines] = start;
        lengths[lines] = line_len;
        lines++;
        if (line_w > *widest) *widest = line_w;
        pos = next;
        while (pos < len && s[pos] == ' ') pos++;
    }
    return lines;
}

struct BubbleRect {
    int x, y, w, h;
};

// Bubbles placed this frame, in drawing order; emptied by presence_draw_labels.
static BubbleRect bubble_rects[BUBBLE_RECTS_MAX];
static int bubble_rect_count;

void bubble_frame_reset(void) { bubble_rect_count = 0; }

// Fills b without drawing. The result depends on call order, because earlier bubbles of the frame
// stay put and this one moves.
void bubble_place(int ax, int ay, const char* text, BubbleBox* b) {
    b->lines = text_wrap(text, 190, b->starts, b->lengths, BUBBLE_LINES_MAX, &b->widest);
    int w = b->widest;
    // Leaves 6 pixels on either side of the text and 4 above and below. Three lines give a height
    // of 50.
    b->w = w + 12;
    b->h = b->lines * 14 + 8;
    b->x = ax - b->w / 2;
    // The 7 pixels under the box are the room for the tail.
    b->y = ay - b->h - 7;
    // Moving above one rectangle can run into another already checked, so the list is scanned
    // again until nothing moves. Each move goes up, so the box cannot swing between two positions;
    // 12 passes bound the work.
    for (int pass = 0; pass < 12; pass++) {
        int moved = 0;
        for (int i = 0; i < bubble_rect_count; i++) {
            const BubbleRect* r = &bubble_rects[i];
            if (b->x < r->x + r->w && r->x <= b->x + w + 11 && b->y < r->y + r->h && r->y < b->y + b->h) {
                // Leaves a gap of 3 pixels: a rectangle at y 100 sends a box of height 22 to y 75,
                // ending at 97.
                b->y = r->y - b->h - 3;
                moved = 1;
            }
        }
        if (!moved) break;
    }
    // With the list full the bubble is still placed, but later ones do not take it into account.
    if (bubble_rect_count < BUBBLE_RECTS_MAX) {
        BubbleRect* r = &bubble_rects[bubble_rect_count++];
        r->x = b->x;
        r->y = b->y;
        r->w = b->w;
        r->h = b->h;
    }
    if (b->x < 2) b->x = 2;
    // Keeps 2 pixels free at the right edge: on an 800 pixel screen a text width of 100 allows x
    // up to 686. The tail still points at ax, which is not shifted.
    if (b->x + w + 11 >= screen_w - 2) b->x = screen_w - 2 - w - 12;
    // Unmoved, the sum is exactly ay. A push lifts the box by at least 4 pixels, so the test tells
    // the two cases apart.
    b->pushed = b->y + b->h + 7 < ay - 1;
}

// Puts alpha in the top byte and masks whatever rgb holds there: 0x404040 with 235 gives
// 0xEB404040. Alpha has to be 0..255.
static Color32 with_alpha(uint32_t rgb, int alpha) { return ((uint32_t)alpha << 24) | (rgb & 0xFFFFFF); }

// text has to be the string given to bubble_place, since b holds only offsets into it.
static void bubble_paint(int ax, int ay, const char* text, float opacity, const BubbleBox* b) {
    int a = (int)(opacity * 235.0f), s = (int)(opacity * 90.0f);
    if (s > 0) ui_fill_rect(b->x + 2, b->y + 2, b->w, b->h, with_alpha(0x000000, s));
    if (a <= 0) return;
    const Color32 paper = with_alpha(0xFBFAF2, a), ink = with_alpha(0x404040, a);
    ui_fill_rect(b->x, b->y, b->w, b->h, paper);
    ui_frame_rect(b->x, b->y, b->w, b->h, ink);
    int bottom = b->y + b->h;
    if (b->pushed) {
        ui_fill_rect(ax, bottom, 1, ay - bottom, ink);
    } else {
        // Rows narrow downward from 12 pixels to an ink tip of 2. The widest lies on the box's
        // last row, bottom - 1, and opens the frame into the tail; the two single pixels after the
        // loop close its corners.
        for (int k = 6; k >= 1; k--) ui_fill_rect(ax - k, bottom + 5 - k, 2 * k, 1, k == 1 ? ink : paper);
        ui_fill_rect(ax - 7, bottom - 1, 1, 1, ink);
        ui_fill_rect(ax + 6, bottom - 1, 1, 1, ink);
    }
    char line[170];
    for (int i = 0; i < b->lines; i++) {
        // Leaves room for the terminating zero, since bubble_draw accepts text of any length.
        int n = b->lengths[i] < 169 ? b->lengths[i] : 169;
        mem_copy(line, text + b->starts[i], n);
        line[n] = 0;
        txt_draw(&font_normal, b->x + 6, b->y + 4 + 14 * i, line, with_alpha(0x101010, a));
    }
}

void bubble_draw(int anchor_x, int anchor_y, const char* text, float opacity) {
    BubbleBox b;
    bubble_place(anchor_x, anchor_y, text, &b);
    bubble_paint(anchor_x, anchor_y, text, opacity, &b);
}

// ---- labels ------------------------------------------------------------------

// Tags of people standing close would print over each other: a tag that meets
// a nearer one's rectangle moves up a line above it, as bubbles stack; up to
// 12 passes, the nearest tags stay where they are.
static void tag_stack(PresenceLabel* labels, int index) {
    PresenceLabel* l = &labels[index];
    int w = txt_width(&font_bold, presence.users[l->slot].nick), h = font_bold.line_height;
    for (int pass = 0; pass < 12; pass++) {
        int moved = 0;
        // Only nearer labels are compared, and their positions are already final, so each tag
        // depends on those before it and index 0 does not move.
        for (int j = 0; j < index; j++) {
            const PresenceLabel* o = &labels[j];
            if (!o->has_tag) continue;
            int ow = txt_width(&font_bold, presence.users[o->slot].nick);
            if (l->tag_x < o->tag_x + ow && o->tag_x < l->tag_x + w && l->tag_y < o->tag_y + h &&
                o->tag_y < l->tag_y + h) {
                l->tag_y = o->tag_y - h;
                moved = 1;
            }
        }
        if (!moved) break;
    }
}

int presence_layout_labels(PresenceLabel* out, int capacity) {
    int n = 0;
    for (int i = 0; i < PRESENCE_SLOTS && n < capacity; i++) {
        const RemoteUser* u = &presence.users[i];
        if (!u->used) continue;
        // Filled in place; n grows only once the label passes both tests, so a rejected one is
        // overwritten by the next.
        PresenceLabel* l = &out[n];
        if (!world_to_screen(u->x, HEAD_HEIGHT, u->z, &l->sx, &l->sy, &l->distance)) continue;
        if (l->distance > (float)PRESENCE_LABEL_RANGE) continue;
        l->slot = i;
        n++;
    }
    // The order decides priority: both tag_stack and bubble_place let earlier entries keep their
    // place.
    for (int i = 0; i < n; i++)  // exchange sort, nearest first
        for (int j = i + 1; j < n; j++)
            if (out[j].distance < out[i].distance) {
                PresenceLabel t = out[i];
                out[i] = out[j];
                out[j] = t;
            }
    // Has to precede the first bubble_place of the frame, or last frame's rectangles would push
    // the new bubbles up.
    bubble_frame_reset();
    for (int i = 0; i < n; i++) {
        PresenceLabel* l = &out[i];
        const RemoteUser* u = &presence.users[l->slot];
        l->has_tag = u->registered && u->nick[0] && l->distance < TAG_RANGE;
        if (l->has_tag) {
            l->tag_x = l->sx - txt_width(&font_bold, u->nick) / 2;
            l->tag_y = l->sy - 16;
            tag_stack(out, i);
            l->anchor_x = l->sx;
            // Taken after tag_stack, so a bubble rises together with its moved tag.
            l->anchor_y = l->tag_y - 1;
        } else {
            l->anchor_x = l->sx;
            l->anchor_y = l->sy - 1;
        }
        l->has_bubble = 0;
        // Spoken text wins over the typing dots, and is visible from farther away: 20 units
        // against 16.
        if (u->bubble_time > 0.0f && l->distance < BUBBLE_RANGE) {
            l->has_bubble = 1;
            l->bubble_text = u->bubble_text;
            // Full until the last second, then fading: 0.4 s left gives opacity 0.4.
            l->bubble_opacity = math_clamp(u->bubble_time, 0.0f, 1.0f);
        } else if ((u->flags & PRESENCE_FLAG_TYPING) && l->distance < TAG_RANGE) {
            l->has_bubble = 1;
            l->bubble_text = "...";
            l->bubble_opacity = 0.8f;
        }
        if (l->has_bubble) bubble_place(l->anchor_x, l->anchor_y, l->bubble_text, &l->box);
    }
    return n;
}

void presence_draw_labels(void) {
    static PresenceLabel labels[PRESENCE_SLOTS];
    int n = presence_layout_labels(labels, PRESENCE_SLOTS);
    for (int i = 0; i < n; i++) {
        const PresenceLabel* l = &labels[i];
        if (l->has_tag)
            txt_draw_shadow(&font_bold, l->tag_x, l->tag_y, presence.users[l->slot].nick, 0xFFE070);
        if (l->has_bubble) bubble_paint(l->anchor_x, l->anchor_y, l->bubble_text, l->bubble_opacity, &l->box);
    }
}

// ---- figures (OpenGL) -----------------------------------------------------------

// The visible figures' slots, nearest to the eye first (insertion sort);
// returns their count.
static int figures_in_view(int order[PRESENCE_SLOTS]) {
    float dist[PRESENCE_SLOTS];
    int n = 0;
    for (int i = 0; i < PRESENCE_SLOTS; i++) {
        const RemoteUser* u = &presence.users[i];
        if (!u->used || u->sample_count < 1) continue;
        // The test uses a sphere around the whole figure, so someone partly in view is kept.
        if (!camera_sees_sphere(u->x, FIGURE_BOUND_HEIGHT, u->z, FIGURE_BOUND_RADIUS)) continue;
        // Squared floor distance is enough for sorting.
        float dx = u->x - view_camera.x, dz = u->z - view_camera.z;
        float d = dx * dx + dz * dz;
        int k = n++;
        // Shifts farther entries down to open the gap. Equal distances stay in slot order.
        for (; k > 0 && dist[k - 1] > d; k--) {
            dist[k] = dist[k - 1];
            order[k] = order[k - 1];
        }
        dist[k] = d;
        order[k] = i;
    }
    return n;
}

// The figures as one batch, every person at her place, nearest first so that
// the depth test spares the shading of those she hides; those out of view are
// not emitted at all.
void presence_draw_avatars(float time) {
    light_set_ambient(0.66f, 0.64f, 0.62f);
    light_set_directional(0.3f, -0.6f, -0.6f, 0.42f, 0.40f, 0.36f);
    glEnable(GL_TEXTURE_2D);
    int order[PRESENCE_SLOTS];
    int n = figures_in_view(order);
    batch_begin(view_camera.x, view_camera.y, view_camera.z);
    for (int k = 0; k < n; k++) {
        int i = order[k];
        const RemoteUser* u = &presence.users[i];
        // Push and pop keep one person's translation and rotation from carrying over to the next.
        batch_push();
        batch_translate(u->x, 0.0f, u->z);
        // Converts radians to the degrees batch_rotate takes: heading 0 becomes 180 and heading pi
        // becomes 0.
        batch_rotate((MATH_PI - u->heading) * 180.0f / MATH_PI, BATCH_AXIS_Y);
        // Adding the slot number shifts each figure's time by a whole second per slot, so the
        // figures do not all get the same value.
        figure_person(&u->appearance, u->face_texture, u->walk_phase, u->walk_amount, time + (float)i);
        batch_pop();
    }
    batch_draw();
}

// Blended over the floor without writing depth, all in one primitive.
void presence_draw_shadows(void) {
    int shown = 0;
    for (int i = 0; i < PRESENCE_SLOTS; i++) shown += presence.users[i].used && presence.users[i].sample_count > 0;
    // Leaves before any OpenGL state is touched when there is nothing to draw.
    if (shown == 0) return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glColor4f(0.0f, 0.0f, 0.0f, 0.28f);
    glBegin(GL_QUADS);
    for (int i = 0; i < PRESENCE_SLOTS; i++) {
        const RemoteUser* u = &presence.users[i];
        if (!u->used || u->sample_count < 1) continue;
        // A square of 0.6 units, raised 0.005 so that it does not fight the floor for depth. The
        // corners run counter-clockwise seen from above, which makes the upper side the front face
        // under back-face culling.
        glVertex3f(u->x - 0.3f, 0.005f, u->z + 0.3f);
        glVertex3f(u->x + 0.3f, 0.005f, u->z + 0.3f);
        glVertex3f(u->x + 0.3f, 0.005f, u->z - 0.3f);
        glVertex3f(u->x - 0.3f, 0.005f, u->z - 0.3f);
    }
    glEnd();
    // Sets fixed values instead of restoring saved ones: depth writes on, blending off, texturing
    // on. The current colour stays at the shadow's black.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
}
