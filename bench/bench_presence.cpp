// Presence benchmark: prints the cost of presence_update, of one S snapshot
// with 63 entries and of presence_draw_labels (layout and the kit's calls
// into recording sinks, no window) with a full table of 64 walking users in
// front of the camera, a third of them with bubbles and a third typing.
//   ./bench_presence [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "community/presence.h"
#include "core/base.h"
#include "core/display.h"
#include "gfx/tex.h"
#include "gfx/txt.h"
#include "gfx/ui.h"
#include "net/session.h"
#include "world/render.h"

// The steady clock never steps backwards, so the difference of two readings is a true duration
// even if the system time is set meanwhile.
static double now_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Both counting sinks add to this, and main divides the total by the frame count at the end.
static long sink_calls;
static void count_rect(int, int, int, int, Color32, Color32) { sink_calls++; }
static void count_glyph(const FontAtlas*, unsigned char, int, int, Color32) { sink_calls++; }
static void no_upload(int) {}

// Eight walkers to a row, 1.7 apart, rows 2.0 apart going away from the camera; each circles its
// own spot with its index as phase. Walker 10 is in column 2 of row 1, so it moves about x = -2.6,
// z = -6.
static float walker_x(int i, float t) { return -6.0f + (float)(i % 8) * 1.7f + 0.8f * math_sin(t + (float)i); }
static float walker_z(int i, float t) { return -4.0f - (float)(i / 8) * 2.0f + 0.8f * math_cos(t * 0.7f + (float)i); }

// Builds the message, then times only the handler.
static double snapshot(int tenths, float t) {
    // Static, so the strings keep their buffers between calls. The fields point into them, so no
    // entry may change before the handler returns.
    static std::string entries[PRESENCE_SLOTS];
    static const char* fields[PRESENCE_SLOTS + 2];
    std::string time = std::to_string(tenths);
    fields[0] = "S";
    fields[1] = time.c_str();
    for (int i = 0; i < PRESENCE_SLOTS; i++) {
        // Positions travel as whole hundredths, -2.6 as -260. The ids 100 + i must match those
        // main enters.
        entries[i] = std::to_string(100 + i) + " " + std::to_string((int)(walker_x(i, t) * 100)) + " " +
                     std::to_string((int)(walker_z(i, t) * 100)) + " " + std::to_string(i * 10 % 628) + " " +
                     (i % 3 == 2 ? "5" : "1");
        fields[2 + i] = entries[i].c_str();
    }
    double a = now_s();
    // The count covers "S" and the time too: with 64 slots, 65 fields leave 63 entries, and the
    // last one built stays out.
    presence_on_snapshot(fields, PRESENCE_SLOTS + 1);  // 63 entries, as the server sends
    return now_s() - a;
}

int main(int argc, char** argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 20000;
    // Text that is no number reads as 0 and becomes 100, so the divisions by frames below cannot
    // be by zero.
    if (frames < 100) frames = 100;
    tex_upload = no_upload;
    ui_sink = count_rect;
    txt_sink = count_glyph;
    // No font is rasterised here; fixed advances give the label layout widths to work with.
    for (int c = 32; c < 256; c++) {
        font_normal.advance[c] = 7;
        font_bold.advance[c] = 8;
    }
    font_normal.line_height = font_bold.line_height = 16;
    screen_w = 800;
    screen_h = 600;
    view_camera = {0.0f, 1.62f, 6.0f, 0.0f, 0.0f, 800.0f / 600.0f};
    // Outside 100 to 163, so none of the walkers is the user's own figure.
    own_user_id = 1;
    presence_clear();
    for (int i = 0; i < PRESENCE_SLOTS; i++) {
        std::string id = std::to_string(100 + i), nick = "Walker" + std::to_string(i);
        const char* f[] = {"ENTER", id.c_str(), i % 4 == 3 ? "g" : "u", nick.c_str(), "1.1.2.3.4.1", "0", "0", "0", "1"};
        presence_on_enter(f, 9);
        if (i % 3 == 0) {
            str_copy(presence.users[i].bubble_text, txt_local(u8"Всем привет! Кто-нибудь знает, где паспортный контроль?"),
                     (int)sizeof presence.users[i].bubble_text);
            // Far beyond the 320 s of simulated time in a default run (20000 frames of 0.016 s).
            presence.users[i].bubble_time = 1e9f;
        }
    }

    const float dt = 0.016f;
    double update_s = 0.0, snapshot_s = 0.0, labels_s = 0.0;
    int snapshots = 0, tenths = 0;
    float t = 0.0f, next_report = 0.0f;
    for (int f = 0; f < frames; f++) {
        t += dt;
        if (t >= next_report) {
            snapshot_s += snapshot(tenths++, t);
            snapshots++;
            // Stepping from the due time, not from t, keeps the mean at ten snapshots per
            // simulated second although frames do not divide 0.1 evenly.
            next_report += 0.1f;
        }
        double a = now_s();
        presence_update(dt);
        double b = now_s();
        presence_draw_labels();
        double c = now_s();
        update_s += b - a;
        labels_s += c - b;
    }
    PresenceLabel labels[PRESENCE_SLOTS];
    int shown = presence_layout_labels(labels, PRESENCE_SLOTS);
    printf("users %d, labelled %d, frames %d, snapshots %d\n", presence_count(), shown, frames, snapshots);
    printf("presence_update       %8.2f us/frame\n", update_s / frames * 1e6);
    printf("S with 63 entries     %8.2f us/message\n", snapshot_s / snapshots * 1e6);
    printf("presence_draw_labels  %8.2f us/frame (%ld sink calls/frame)\n", labels_s / frames * 1e6,
           sink_calls / frames);
    return 0;
}
