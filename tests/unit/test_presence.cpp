// Remote users: the handlers' field rules, playback of the snapshots 0.2 s
// behind, the projection, text wrapping and the label and bubble layout
// (fixed-width fonts, no window).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "community/presence.h"
#include "core/base.h"
#include "core/display.h"
#include "gfx/tex.h"
#include "gfx/txt.h"
#include "gfx/ui.h"
#include "net/session.h"
#include "world/render.h"

namespace {

std::vector<int> painted;  // face slots handed to the texture upload
void record_upload(int slot) { painted.push_back(slot); }

struct Rect {
    int x, y, w, h;
    Color32 colour;
};
std::vector<Rect> rects;
void record_rect(int x, int y, int w, int h, Color32 top, Color32) { rects.push_back({x, y, w, h, top}); }
void drop_glyph(const FontAtlas*, unsigned char, int, int, Color32) {}

// Sends one message to a handler as net_dispatch would.
void enter(int id, const char* kind, const char* nick, const char* app, const char* x = "0",
           const char* z = "0", const char* heading = "0", const char* flags = "0") {
    std::string ids = std::to_string(id);
    const char* f[] = {"ENTER", ids.c_str(), kind, nick, app, x, z, heading, flags};
    presence_on_enter(f, 9);
}

void snapshot(int server_tenths, std::vector<std::string> entries) {
    std::string t = std::to_string(server_tenths);
    std::vector<const char*> f = {"S", t.c_str()};
    for (auto& e : entries) f.push_back(e.c_str());
    presence_on_snapshot(f.data(), (int)f.size());
}

RemoteUser* user(int id) {
    int slot = presence_find(id);
    return slot < 0 ? nullptr : &presence.users[slot];
}

class Presence : public ::testing::Test {
protected:
    void SetUp() override {
        tex_upload = record_upload;
        ui_sink = record_rect;
        txt_sink = drop_glyph;
        rects.clear();
        for (int c = 0; c < 256; c++) {
            font_normal.advance[c] = c >= 32 ? 7 : 0;
            font_bold.advance[c] = c >= 32 ? 8 : 0;
        }
        font_normal.line_height = font_bold.line_height = 16;
        presence_clear();
        presence.clock = 100.0f;
        own_user_id = 0;
        screen_w = 800;
        screen_h = 600;
        view_camera = {0.0f, 1.62f, 0.0f, 0.0f, 0.0f, 800.0f / 600.0f};
    }
};

TEST_F(Presence, ReportsEvery100msPlayBetweenTheSurroundingReports) {
    // A user walking +x at 1 unit/s; the server reports every 100 ms and each
    // report arrives 50 ms after it was taken.
    enter(5, "u", "Walker", "1.0.0.0.0.0");
    const float dt = 0.01f;
    int next_report = 0;
    float start = presence.clock;
    int checked = 0;
    for (int frame = 0; frame < 300; frame++) {
        float now = presence.clock - start;
        while (next_report * 0.1f + 0.05f <= now + 1e-4f) {
            std::string e = "5 " + std::to_string(next_report * 10) + " 0 0 1";
            snapshot(next_report, {e});
            next_report++;
        }
        presence_update(dt);
        if (frame < 60) continue;  // the first reports fill the buffer
        float p = presence.clock - presence.offset - PRESENCE_DELAY;
        int before = (int)std::floor(p / 0.1f);
        float lo = before * 0.1f, hi = (before + 1) * 0.1f;
        const RemoteUser* u = user(5);
        ASSERT_GE(u->x, lo - 1e-3f) << "frame " << frame;
        ASSERT_LE(u->x, hi + 1e-3f) << "frame " << frame;
        ASSERT_NEAR(u->x, p, 2e-3f);
        checked++;
    }
    EXPECT_GT(checked, 200);
    EXPECT_NEAR(presence.offset, presence.clock - 0.05f - (next_report - 1) * 0.1f, 0.06f);
    EXPECT_GT(user(5)->walk_amount, 0.5f);
}

// A figure walking 1.5 units/s reported every 100 ms, played at 60 frames a
// second, on a server that has been up for days: it must move every frame by
// about 1.5 / 60, however large the server's clock has grown.
TEST_F(Presence, PlaybackStaysSmoothAfterLongServerUptime) {
    const int DAY_TENTHS = 864000;
    for (int days : {0, 7, 30, 365}) {
        SCOPED_TRACE(days);
        presence_clear();
        presence.clock = 100.0;
        enter(5, "u", "Walker", "1.0.0.0.0.0");
        const int first = days * DAY_TENTHS;
        const float dt = 1.0f / 60.0f;
        double start = presence.clock;
        int next = 0, moved = 0, steps = 0;
        float largest = 0.0f, last_x = 0.0f;
        for (int frame = 0; frame < 480; frame++) {
            double now = presence.clock - start;
            while (next * 0.1 + 0.05 <= now) {  // each report arrives 50 ms after it was taken
                snapshot(first + next, {"5 " + std::to_string(next * 15) + " 0 0 1"});
                next++;
            }
            presence_update(dt);
            float x = user(5)->x;
            if (frame >= 60) {
                steps++;
                if (x > last_x) moved++;
                largest = std::fmax(largest, x - last_x);
            }
            last_x = x;
        }
        EXPECT_EQ(moved, steps);
        EXPECT_LT(largest, 1.5f * dt + 0.002f);
    }
}

// The demo's closing report. A snapshot is one server time, however many lines carry it;
// a frame counts as stood still only for a figure shown walking whose playback has passed
// its newest report, never for one that stopped or stands.
TEST_F(Presence, StatsCountStalledWalkersNotStandingFigures) {
    presence.stats = PresenceStats{};
    enter(5, "u", "Walker", "1.0.0.0.0.0");
    enter(6, "u", "Stander", "1.0.0.0.0.0");
    double start = presence.clock;
    // Reports every 100 ms for 1 s (each in two lines), arriving 50 ms after they were
    // taken; then nothing for 0.5 s; then one saying the walker has stopped.
    auto report_due = [](int k) { return k < 10 || k == 15; };
    int k = 0;
    uint32_t stalled_by_stop = 0;
    for (int frame = 0; frame < 250; frame++) {
        double now = presence.clock - start;
        for (; k <= 15 && k * 0.1 + 0.05 <= now + 1e-6; k++) {
            if (!report_due(k)) continue;
            snapshot(k, {"5 " + std::to_string(k * 10) + " 0 0 " + (k == 15 ? "0" : "1")});
            snapshot(k, {"6 0 0 0 0"});
        }
        presence_update(0.01f);
        if (k == 16 && !stalled_by_stop) stalled_by_stop = presence.stats.starved_frames;
    }
    EXPECT_EQ(presence.stats.snapshots, 11u);
    EXPECT_EQ(presence.stats.entries, 22u);
    // Playback passes the report of 0.9 s at 1.15 s and the stop arrives at 1.55 s.
    EXPECT_NEAR(presence.stats.starved_frames, 40u, 2u);
    EXPECT_EQ(presence.stats.starved_frames, stalled_by_stop);
    EXPECT_NEAR(presence.stats.moving_frames, 150u, 2u);  // from the first report to the stop
}

TEST_F(Presence, OffsetFollowsTheFastestReportAndCreepsTowardLateOnes) {
    presence.clock = 10.0f;
    snapshot(50, {});  // lag 5.0
    ASSERT_EQ(presence.offset_valid, 1);
    EXPECT_FLOAT_EQ(presence.offset, 5.0f);
    snapshot(40, {});  // lag 6.0: late, 2 % of the difference
    EXPECT_NEAR(presence.offset, 5.02f, 1e-4f);
    snapshot(70, {});  // lag 3.0: faster, taken at once
    EXPECT_FLOAT_EQ(presence.offset, 3.0f);
    presence_clear();
    EXPECT_EQ(presence.offset_valid, 0);
    snapshot(20, {});  // the first S after a clear sets it again, even when later
    EXPECT_FLOAT_EQ(presence.offset, 8.0f);
}

TEST_F(Presence, SampleTimesAlwaysIncrease) {
    enter(3, "g", "", "1.0.0.0.0.0");
    snapshot(500, {"3 0 0 0 0"});
    snapshot(500, {"3 10 0 0 0"});
    snapshot(499, {"3 20 0 0 0"});
    const RemoteUser* u = user(3);
    ASSERT_EQ(u->sample_count, 4);
    EXPECT_NEAR(u->samples[2].time - u->samples[1].time, 0.001f, 1e-4f);
    EXPECT_NEAR(u->samples[3].time - u->samples[2].time, 0.001f, 1e-4f);
}

TEST_F(Presence, NinthSamplePushesOutTheOldest) {
    enter(3, "g", "", "1.0.0.0.0.0");
    presence_on_snapshot(std::vector<const char*>{"S", "1"}.data(), 2);  // offset valid
    for (int i = 0; i < 9; i++) snapshot(10 + i, {"3 " + std::to_string(i * 100) + " 0 0 0"});
    const RemoteUser* u = user(3);
    ASSERT_EQ(u->sample_count, PRESENCE_SAMPLES);
    EXPECT_FLOAT_EQ(u->samples[0].x, 1.0f);  // ENTER's sample and the first report are gone
    EXPECT_FLOAT_EQ(u->samples[7].x, 8.0f);
    EXPECT_NEAR(u->samples[0].time, 1.1f, 1e-4f);
}

// The server clock can be far behind the client's (a server started after the
// client): samples from ENTERs before the first S must not hold the figure.
TEST_F(Presence, EnterBeforeTheFirstSnapshotJoinsTheServerTimeline) {
    presence.clock = 500.0f;
    enter(6, "g", "", "1.0.0.0.0.0");
    snapshot(100, {"6 100 0 0 1"});  // server time 10 s
    const RemoteUser* u = user(6);
    ASSERT_EQ(u->sample_count, 2);
    EXPECT_LT(u->samples[0].time, u->samples[1].time);
    EXPECT_NEAR(u->samples[1].time, 10.0f, 1e-3f);
    for (int i = 0; i < 30; i++) presence_update(0.01f);
    EXPECT_FLOAT_EQ(u->x, 1.0f);  // reached the report within 0.3 s
}

TEST_F(Presence, JumpAndTurnRules) {
    enter(4, "g", "", "1.0.0.0.0.0", "0", "0", "310");
    RemoteUser* u = user(4);
    // a 5-unit move between two frames: placed at once, no walking
    u->samples[0] = {0.0f, 5.0f, 0.0f, 3.1f, 0};
    u->sample_count = 1;
    presence_update(0.02f);
    EXPECT_FLOAT_EQ(u->x, 5.0f);
    EXPECT_FLOAT_EQ(u->walk_phase, 0.0f);
    EXPECT_FLOAT_EQ(u->walk_amount, 0.0f);
    // a 0.03-unit step walks
    u->samples[0].x = 5.03f;
    presence_update(0.02f);
    EXPECT_NEAR(u->walk_phase, 2.0f * 0.03f * MATH_PI / 1.35f, 1e-4f);
    EXPECT_GT(u->walk_amount, 0.0f);
    // heading 3.1 toward -3.1 turns the short way, about 0.08 radians
    u->heading = 3.1f;
    u->samples[0].heading = -3.1f;
    presence_update(0.1f);  // full step: 0.1 * 12 clamps to 1
    EXPECT_NEAR(u->heading, 3.1f + (2.0f * MATH_PI - 6.2f), 1e-3f);
}

TEST_F(Presence, InterpolatedHeadingTakesTheShortWay) {
    enter(4, "g", "", "1.0.0.0.0.0", "0", "0", "310");
    RemoteUser* u = user(4);
    presence.clock = 0.0f;
    presence.offset_valid = 1;
    presence.offset = -0.6f;  // after a 0.1 s frame the playback time is 0.5
    u->samples[0] = {0.0f, 0.0f, 0.0f, 3.1f, 0};
    u->samples[1] = {1.0f, 1.0f, 0.0f, -3.1f, 4};
    u->sample_count = 2;
    u->heading = 3.1f;
    presence_update(0.1f);
    EXPECT_NEAR(u->x, 0.5f, 1e-4f);
    EXPECT_NEAR(u->heading, 3.1f + (2.0f * MATH_PI - 6.2f) * 0.5f, 1e-3f);
    EXPECT_EQ(u->flags, 4u);  // flags of the later sample
}

TEST_F(Presence, SnapshotEntries) {
    own_user_id = 7;
    enter(1, "u", "A", "1.0.0.0.0.0");
    enter(2, "u", "B", "1.0.0.0.0.0");
    enter(7, "u", "Me", "1.0.0.0.0.0");  // the server should not, but the client copes
    snapshot(100, {"1 150 -250 314 3 99", "2 100 200 0", "7 100 100 0 0", "9 1 1 1 1", "", "-"});
    EXPECT_EQ(user(1)->sample_count, 2);
    const MotionSample& s = user(1)->samples[1];
    EXPECT_FLOAT_EQ(s.x, 1.5f);
    EXPECT_FLOAT_EQ(s.z, -2.5f);
    EXPECT_FLOAT_EQ(s.heading, 3.14f);
    EXPECT_EQ(s.flags, 3u);
    EXPECT_EQ(user(2)->sample_count, 1);  // four numbers: skipped
    EXPECT_EQ(user(7)->sample_count, 1);  // own id
    EXPECT_EQ(presence_count(), 3);
}

TEST_F(Presence, EnterNameLeaveFieldRules) {
    enter(10, "g", "Ignored", "2.3.2.1.4.2", "-150", "275", "157", "4");
    const RemoteUser* u = user(10);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->registered, 0);
    EXPECT_STREQ(u->nick, "");
    EXPECT_EQ(u->appearance.sex, 2);
    EXPECT_EQ(u->appearance.face, 3);
    EXPECT_FLOAT_EQ(u->x, -1.5f);
    EXPECT_FLOAT_EQ(u->z, 2.75f);
    EXPECT_FLOAT_EQ(u->heading, 1.57f);
    EXPECT_EQ(u->flags, 4u);

    enter(11, "user", "Very long nickname beyond", "x.1.2");  // bad appearance: the default
    u = user(11);
    EXPECT_EQ(u->registered, 1);
    EXPECT_STREQ(u->nick, "Very long nickname ");  // 19 characters
    Appearance def = {0, 0, 0, 0, 1, 0};
    EXPECT_EQ(0, std::memcmp(&u->appearance, &def, sizeof def));
    EXPECT_EQ(u->face_texture, face_texture_for(&def));

    const char* bad_name[] = {"NAME", "11", "u", "Renamed", "3.1.1.1.1"};
    presence_on_name(bad_name, 5);  // bad appearance: kept
    EXPECT_STREQ(u->nick, "Renamed");
    EXPECT_EQ(0, std::memcmp(&u->appearance, &def, sizeof def));
    const char* good_name[] = {"NAME", "11", "g", "Gone", "2.1.1.1.1"};
    presence_on_name(good_name, 5);
    EXPECT_EQ(u->registered, 0);
    EXPECT_STREQ(u->nick, "");
    EXPECT_EQ(u->appearance.sex, 2);
    EXPECT_EQ(u->face_texture, face_texture_for(&u->appearance));
    const char* unknown[] = {"NAME", "99", "u", "X", "1.0.0.0.0"};
    presence_on_name(unknown, 5);
    EXPECT_EQ(presence_find(99), -1);

    // a second ENTER with the same id resets that slot instead of taking another
    int slot = presence_find(10);
    enter(10, "u", "Again", "1.0.0.0.0.0", "100");
    EXPECT_EQ(presence_find(10), slot);
    EXPECT_EQ(presence.users[slot].sample_count, 1);
    EXPECT_EQ(presence_count(), 2);

    const char* leave[] = {"LEAVE", "10"};
    presence_on_leave(leave, 2);
    EXPECT_EQ(presence_find(10), -1);
    EXPECT_EQ(presence_count(), 1);
}

TEST_F(Presence, FullTableIgnoresThe65thEnter) {
    for (int i = 0; i < PRESENCE_SLOTS; i++) enter(1000 + i, "g", "", "1.0.0.0.0.0");
    EXPECT_EQ(presence_count(), 64);
    enter(5000, "g", "", "1.0.0.0.0.0");
    EXPECT_EQ(presence_find(5000), -1);
    enter(1003, "u", "Known", "1.0.0.0.0.0");  // a known id still refreshes
    EXPECT_STREQ(user(1003)->nick, "Known");
    presence_clear();
    EXPECT_EQ(presence_count(), 0);
}

TEST_F(Presence, WorldToScreen) {
    struct Case {
        float x, y, z;
        int visible, sx, sy;
    } cases[] = {
        {0.0f, 1.62f, -10.0f, 1, 400, 300},  // straight ahead: the centre
        {1.0f, 1.62f, -10.0f, 1, 451, 300},  // +x is to the right
        {0.0f, 2.62f, -10.0f, 1, 400, 248},  // up is up
        {0.0f, 1.62f, 10.0f, 0, 0, 0},       // behind
        {0.0f, 1.62f, -0.05f, 0, 0, 0},      // too close
    };
    for (const Case& c : cases) {
        int sx, sy;
        float d;
        EXPECT_EQ(world_to_screen(c.x, c.y, c.z, &sx, &sy, &d), c.visible) << c.x << " " << c.y << " " << c.z;
        if (!c.visible) continue;
        EXPECT_EQ(sx, c.sx);
        EXPECT_EQ(sy, c.sy);
        EXPECT_NEAR(d, std::sqrt(c.x * c.x + (c.y - 1.62f) * (c.y - 1.62f) + c.z * c.z), 1e-4f);
    }
    view_camera.yaw = MATH_PI / 2.0f;  // facing +x
    int sx, sy;
    float d;
    EXPECT_EQ(world_to_screen(10.0f, 1.62f, 0.0f, &sx, &sy, &d), 1);
    EXPECT_NEAR(sx, 400, 1);
    EXPECT_EQ(world_to_screen(10.0f, 1.62f, -5.0f, &sx, &sy, &d), 1);
    EXPECT_EQ(sx, 140);  // -z is now on the left
}

TEST_F(Presence, TextWrap) {
    struct Case {
        const char* text;
        int width, max_lines;
        std::vector<std::string> lines;
        int widest;
    } cases[] = {
        {"hello world", 35, 6, {"hello", "world"}, 35},        // the space that does not fit breaks
        {"ab cd ef", 42, 6, {"ab cd", "ef"}, 35},               // break at the last space
        {"abcdefghij", 28, 6, {"abcd", "efgh", "ij"}, 28},      // no space: before the character
        {"a  b", 7, 6, {"a", "b"}, 7},                          // spaces at a break are skipped
        {"x", 1, 6, {"x"}, 7},                                  // the first character is always taken
        {"", 100, 6, {}, 0},
        {"aaaa bbbb cccc dddd", 28, 2, {"aaaa", "bbbb"}, 28},   // the rest is not shown
    };
    for (const Case& c : cases) {
        int starts[8], lengths[8], widest;
        int n = text_wrap(c.text, c.width, starts, lengths, c.max_lines, &widest);
        ASSERT_EQ(n, (int)c.lines.size()) << c.text;
        for (int i = 0; i < n; i++) EXPECT_EQ(std::string(c.text + starts[i], lengths[i]), c.lines[i]) << c.text;
        EXPECT_EQ(widest, c.widest) << c.text;
    }
    std::string long_text;
    for (int i = 0; i < 80; i++) long_text += "word ";
    BubbleBox b;
    bubble_frame_reset();
    bubble_place(400, 300, long_text.c_str(), &b);
    EXPECT_EQ(b.lines, BUBBLE_LINES_MAX);  // 400 characters: six lines, cut there
    EXPECT_LE(b.widest, 190);
    EXPECT_EQ(b.h, 6 * 14 + 8);
}

// Three users side by side at one distance, each with a bubble.
TEST_F(Presence, BubblesStackUpwardThreePixelsApart) {
    const float xs[] = {-0.3f, 0.0f, 0.3f};
    for (int i = 0; i < 3; i++) {
        enter(20 + i, "u", "Nick", "1.0.0.0.0.0");
        RemoteUser* u = user(20 + i);
        u->x = xs[i];
        u->z = -std::sqrt(100.0f - xs[i] * xs[i]);  // all 10 units from the camera on the floor plane
        str_copy(u->bubble_text, "Hello there", sizeof u->bubble_text);
        u->bubble_time = 5.0f;
    }
    PresenceLabel labels[PRESENCE_SLOTS];
    int n = presence_layout_labels(labels, PRESENCE_SLOTS);
    ASSERT_EQ(n, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(labels[i].has_tag);
        EXPECT_TRUE(labels[i].has_bubble);
        EXPECT_EQ(labels[i].anchor_y, labels[i].tag_y - 1);  // the tags stack too, the bubbles sit on them
    }
    EXPECT_FALSE(labels[0].box.pushed);
    EXPECT_EQ(labels[0].box.y, labels[0].anchor_y - labels[0].box.h - 7);
    EXPECT_TRUE(labels[1].box.pushed);
    EXPECT_EQ(labels[1].box.y, labels[0].box.y - labels[1].box.h - 3);
    EXPECT_TRUE(labels[2].box.pushed);
    EXPECT_EQ(labels[2].box.y, labels[1].box.y - labels[2].box.h - 3);
}

// Name tags of people standing close: a tag whose rectangle meets a nearer
// one's moves up a line above it; tags clear of each other stay put.
TEST_F(Presence, OverlappingNameTagsStackFartherUp) {
    struct Case {
        const char* what;
        std::vector<float> xs, zs;  // positions, listed nearest first
        std::vector<int> on;        // the tag each one sits on, -1: its usual place
    } cases[] = {
        {"two side by side", {-0.2f, 0.2f}, {-6.0f, -6.5f}, {-1, 0}},
        {"three in a row", {0.0f, 0.1f, -0.1f}, {-6.0f, -6.3f, -6.6f}, {-1, 0, 1}},
        {"far apart", {-2.0f, 2.0f}, {-6.0f, -6.5f}, {-1, -1}},
        {"the third clear of both", {-0.2f, 0.2f, 3.0f}, {-6.0f, -6.5f, -7.0f}, {-1, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        presence_clear();
        for (size_t i = 0; i < c.xs.size(); i++) {
            enter(60 + (int)i, "u", i % 2 ? "Марина" : "Dimo", "1.0.0.0.0.0");
            RemoteUser* u = user(60 + (int)i);
            u->x = c.xs[i];
            u->z = c.zs[i];
        }
        PresenceLabel l[PRESENCE_SLOTS];
        int n = presence_layout_labels(l, PRESENCE_SLOTS);
        ASSERT_EQ(n, (int)c.xs.size());
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(presence.users[l[i].slot].id, 60 + i);
            EXPECT_EQ(l[i].tag_x, l[i].sx - txt_width(&font_bold, presence.users[l[i].slot].nick) / 2);
            int on = c.on[i];
            EXPECT_EQ(l[i].tag_y, on < 0 ? l[i].sy - 16 : l[on].tag_y - 16) << "tag " << i;
            EXPECT_EQ(l[i].anchor_y, l[i].tag_y - 1);
        }
    }
}

TEST_F(Presence, LabelsSortNearestFirstAndKeepTheirRanges) {
    struct Who {
        int id;
        const char* kind;
        float z, bubble;
        uint32_t flags;
    } who[] = {
        {30, "u", -12.0f, 0.0f, 0},  // tag only
        {31, "g", -5.0f, 3.0f, 0},   // guest with a bubble: no tag
        {32, "u", -17.0f, 4.0f, 0},  // bubble up to 20, tag below 16 only
        {33, "u", -18.0f, 0.0f, 4},  // typing beyond 16: nothing
        {34, "u", -8.0f, 0.0f, 4},   // typing: "..." at 0.8
        {35, "u", -21.0f, 0.0f, 0},  // beyond 20 but kept (22)
        {36, "u", -23.0f, 2.0f, 0},  // beyond 22: dropped
    };
    for (const Who& w : who) {
        enter(w.id, w.kind, "Nick", "1.0.0.0.0.0");
        RemoteUser* u = user(w.id);
        u->z = w.z;
        u->x = 0.0f;
        u->flags = w.flags;
        u->bubble_time = w.bubble;
        str_copy(u->bubble_text, "hi", sizeof u->bubble_text);
    }
    PresenceLabel l[PRESENCE_SLOTS];
    int n = presence_layout_labels(l, PRESENCE_SLOTS);
    ASSERT_EQ(n, 6);
    const int order[] = {31, 34, 30, 32, 33, 35};
    for (int i = 0; i < n; i++) EXPECT_EQ(presence.users[l[i].slot].id, order[i]);
    EXPECT_FALSE(l[0].has_tag);
    EXPECT_TRUE(l[0].has_bubble);
    EXPECT_EQ(l[0].anchor_y, l[0].sy - 1);
    EXPECT_STREQ(l[1].bubble_text, "...");
    EXPECT_FLOAT_EQ(l[1].bubble_opacity, 0.8f);
    EXPECT_TRUE(l[2].has_tag);
    EXPECT_FALSE(l[2].has_bubble);
    EXPECT_EQ(l[2].tag_x, l[2].sx - 4 * 8 / 2);
    EXPECT_EQ(l[1].tag_y, l[1].sy - 16);
    EXPECT_EQ(l[2].tag_y, l[1].tag_y - 16);  // all stand in one line: the farther tag stacks
    EXPECT_FALSE(l[3].has_tag);
    EXPECT_TRUE(l[3].has_bubble);
    EXPECT_FALSE(l[4].has_bubble);
    EXPECT_FALSE(l[5].has_tag);
}

TEST_F(Presence, BubbleFadesDuringItsLastSecond) {
    enter(40, "g", "", "1.0.0.0.0.0");
    RemoteUser* u = user(40);
    u->z = -5.0f;
    u->samples[0].z = -5.0f;
    str_copy(u->bubble_text, "fading", sizeof u->bubble_text);
    u->bubble_time = 1.5f;
    presence_update(1.0f);
    EXPECT_NEAR(u->bubble_time, 0.5f, 1e-5f);
    PresenceLabel l[PRESENCE_SLOTS];
    ASSERT_EQ(presence_layout_labels(l, PRESENCE_SLOTS), 1);
    EXPECT_NEAR(l[0].bubble_opacity, 0.5f, 1e-5f);

    rects.clear();
    presence_draw_labels();
    ASSERT_GE(rects.size(), 2u);
    EXPECT_EQ(rects[0].colour >> 24, (uint32_t)(0.5f * 90.0f));  // shadow
    EXPECT_EQ(rects[1].colour, (uint32_t)(0.5f * 235.0f) << 24 | 0xFBFAF2u);

    rects.clear();
    bubble_frame_reset();
    bubble_draw(400, 300, "gone", 0.0f);  // faded out: nothing at all
    EXPECT_TRUE(rects.empty());
    bubble_draw(400, 300, "tiny", 0.004f);  // box alpha 0, shadow alpha 0
    EXPECT_TRUE(rects.empty());

    u->bubble_time = 0.05f;
    presence_update(0.1f);
    EXPECT_LE(u->bubble_time, 0.0f);
    ASSERT_EQ(presence_layout_labels(l, PRESENCE_SLOTS), 1);
    EXPECT_FALSE(l[0].has_bubble);
}

TEST_F(Presence, BubbleStaysOnScreenAndDrawsItsTail) {
    BubbleBox b;
    bubble_frame_reset();
    bubble_place(1, 300, "left edge", &b);
    EXPECT_EQ(b.x, 2);
    bubble_place(799, 100, "right edge", &b);
    EXPECT_EQ(b.x + b.w, 800 - 2);
    rects.clear();
    bubble_frame_reset();
    bubble_draw(400, 300, "tail", 1.0f);
    // shadow, box, four outline sides, six tail rows, two corner pixels, no text rects
    ASSERT_EQ(rects.size(), 14u);
    EXPECT_EQ(rects[6].y, 300 - 7 + 5 - 6);  // row 6 just under the box bottom - 1
    EXPECT_EQ(rects[6].w, 12);
    EXPECT_EQ(rects[11].w, 2);
    EXPECT_EQ(rects[11].colour & 0xFFFFFF, 0x404040u);
}

}  // namespace
