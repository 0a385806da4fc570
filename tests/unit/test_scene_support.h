// Fixtures for the scene, title and passport tests: a frame driver that runs
// the scene update and the 2D layers in the main loop's order, recorders for
// what each frame draws (no OpenGL), the fonts the layouts measure with, the
// real hall and home blockers, and the send queue of an "online" client.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/snd.h"
#include "community/chat.h"
#include "community/presence.h"
#include "core/base.h"
#include "core/display.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/profile.h"
#include "core/scene.h"
#include "core/settings.h"
#include "core/title.h"
#include "gfx/txt.h"
#include "gfx/ui.h"
#include "net/net_conn.h"
#include "net/net_line.h"
#include "net/session.h"
#include "net/world_clock.h"
#include "passport/card.h"
#include "passport/dialog.h"
#include "passport/login.h"
#include "passport/stamp.h"
#include "test_os.h"
#include "world/airport.h"
#include "world/home.h"
#include "world/mesh.h"
#include "world/walk.h"

namespace scene_test {

// ---- what a frame draws ----------------------------------------------------------

struct Rect {
    int x, y, w, h;
    Color32 top, bottom;
};
struct Text {  // consecutive glyphs of one draw, joined
    const FontAtlas* font;
    int x, y, end;
    Color32 colour;
    std::string s;
};

inline std::vector<Rect>& rects() {
    static std::vector<Rect> r;
    return r;
}
inline std::vector<Text>& texts() {
    static std::vector<Text> t;
    return t;
}

inline void record_rect(int x, int y, int w, int h, Color32 top, Color32 bottom) {
    rects().push_back({x, y, w, h, top, bottom});
}

inline void record_glyph(const FontAtlas* font, unsigned char c, int x, int y, Color32 colour) {
    std::vector<Text>& all = texts();
    if (!all.empty()) {
        Text& t = all.back();
        // Wrapped text places no glyph for the spaces between its words.
        if (t.font == font && t.y == y && t.colour == colour && x == t.end + font->advance[(unsigned char)' ']) {
            t.s += ' ';
            t.end = x;
        }
        if (t.font == font && t.y == y && t.end == x && t.colour == colour) {
            t.s += (char)c;
            t.end += font->advance[c];
            return;
        }
    }
    all.push_back({font, x, y, x + font->advance[c], colour, std::string(1, (char)c)});
}

// The last drawn text equal to s (CP1251), null when none; a shadowed text is
// drawn shadow first, so this is the visible copy.
inline const Text* find_text(const std::string& s) {
    const std::vector<Text>& all = texts();
    for (size_t i = all.size(); i-- > 0;)
        if (all[i].s == s) return &all[i];
    return nullptr;
}
inline bool drawn(const std::string& s) { return find_text(s) != nullptr; }
// Any drawn text that contains part (CP1251).
inline bool drawn_part(const std::string& part) {
    for (const Text& t : texts())
        if (t.s.find(part) != std::string::npos) return true;
    return false;
}
inline bool rect_drawn(int x, int y, int w, int h, Color32 colour) {
    for (const Rect& r : rects())
        if (r.x == x && r.y == y && r.w == w && r.h == h && r.top == colour) return true;
    return false;
}

// The CP1251 form of a UTF-8 text (any text, not only literals).
inline std::string L(const std::string& utf8) {
    std::vector<char> out(utf8.size() + 1);
    txt_utf8_to_cp1251(utf8.c_str(), out.data(), (int)out.size());
    return out.data();
}

// ---- fonts and the world ----------------------------------------------------------

inline void load_fonts() {
    static bool done = false;
    if (done) return;
    done = true;
    ASSERT_EQ(txt_raster_atlas(&font_normal, "Tahoma", 13, 400, nullptr), 1);
    ASSERT_EQ(txt_raster_atlas(&font_bold, "Tahoma", 13, 700, nullptr), 1);
    ASSERT_EQ(txt_raster_atlas(&font_large, "Tahoma", 30, 700, nullptr), 1);
    ASSERT_EQ(txt_raster_atlas(&font_mono, "Courier New", 16, 700, nullptr), 1);
}

inline void n_bind(int) {}
inline void n_begin(void) {}
inline void n_end(void) {}
inline void n_vertex(const MeshVertex*) {}
inline unsigned n_reserve(int count) {
    static unsigned next = 1;
    unsigned first = next;
    next += (unsigned)count;
    return first;
}
inline void n_list_begin(unsigned) {}
inline void n_list_end(void) {}
inline void n_state(int, int) {}
inline void n_text(const char*, float, float, float, float, float, float, uint32_t) {}
const MeshSink NULL_MESH = {n_bind, n_begin, n_end, n_vertex, n_reserve, n_list_begin, n_list_end, n_state, n_text};

// The hall's and the home room's blockers, recorded as start-up records them.
inline void build_world() {
    static bool done = false;
    if (done) return;
    done = true;
    mesh_set_sink(&NULL_MESH);
    world_build_airport();
    walk_record_hall();
    world_build_home();
    walk_record_home();
}

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// ---- the fixture ----------------------------------------------------------------------

// One fresh data folder and a reset journey per test. Portraits go to a mesh
// sink that keeps nothing; rectangles and glyphs to the recorders.
class SceneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        load_fonts();
        build_world();
    }
    void SetUp() override {
        app_data = os_temp_dir("vintra-scene");
        ASSERT_NE(app_data, "");
        os_setenv("APPDATA", app_data.c_str());
        data_dir_init();
        mesh_set_sink(&NULL_MESH);
        ui_sink = record_rect;
        txt_sink = record_glyph;
        rects().clear();
        texts().clear();
        std::memset(&input, 0, sizeof input);
        screen_w = 800;
        screen_h = 600;
        settings.res = 1;
        settings.fullscreen = 0;
        settings.sound = 1;
        settings.mouselook = 0;
        str_copy(settings.host, "127.0.0.1", sizeof settings.host);
        settings.port = 1;  // replaced by a dead or scripted port where a test connects
        app_running = 1;
        run_time = scene_time = 0.0f;
        pause_open = settings_open = update_notice_open = update_required = 0;
        scene = SCENE_TITLE;
        at_home = 0;
        seated = 0;
        stamp_time = dialup_time = home_time = 0.0f;
        stamped = 0;
        mem_fill(&session_ids, 0, sizeof session_ids);
        mem_fill(&passport, 0, sizeof passport);
        signed_in = 0;
        chat_own_name[0] = 0;
        joined_place = PLACE_NONE;
        AuthPending = AUTH_NONE;
        OfficerRemark[0] = 0;
        badpass_count = 0;
        mem_fill(&login_form, 0, sizeof login_form);
        mem_fill(&pending_login, 0, sizeof pending_login);
        profile_loaded = 0;
        bye_text[0] = 0;
        online_count = -1;
        world_clock.valid = 0;
        weather = Weather{1, 0, 0, 200, 0, 10, 300};
        chat_box_open = 0;
        chat_log.count = 0;
        presence_clear();
        form_focus = 0;
        dialog_set(0, "", 1, "", nullptr, nullptr);
        dialog.mouse_answer = -1;
        net_init();
        net_client.send_len = 0;
    }
    void TearDown() override {
        net_stop();
        net_client.send_len = 0;
        ui_sink = nullptr;
        txt_sink = nullptr;
        mesh_set_sink(nullptr);
        os_remove_dir(app_data);
    }

    std::string app_data;  // this test's APPDATA folder, removed afterwards

    // The client as if connected: lines queue up and are read back before any flush.
    static void go_online() {
        net_client.state = NET_ONLINE;
        net_client.send_len = 0;
    }
    // What was queued since the last call (and empties the queue).
    static std::string sent() {
        std::string s(net_client.send_queue, (size_t)net_client.send_len);
        net_client.send_len = 0;
        return s;
    }
    // An offline client whose reconnect attempt goes to a port where nothing listens.
    void go_offline_loopback(int dead_port) {
        net_stop();
        settings.port = dead_port;
    }

    // ---- input of the next frame ----
    static void press(int vk) {
        if (input.key_count < INPUT_MAX_KEYS) input.keys_pressed[input.key_count++] = vk;
    }
    static void type(const std::string& bytes) {
        for (char c : bytes)
            if (input.char_count < INPUT_MAX_CHARS) input.chars_typed[input.char_count++] = (unsigned char)c;
    }
    static void hold(int vk, int down) { input.key_down[vk] = (unsigned char)down; }
    static void click(int x, int y) {
        input.mouse_x = x;
        input.mouse_y = y;
        input.mouse_click = 1;
        input.mouse_held = 1;
    }
    static void point(int x, int y) {
        input.mouse_x = x;
        input.mouse_y = y;
    }
    // Clicks the middle of the label a previous frame drew (a button's or an answer's).
    static void click_label(const std::string& label) {
        const Text* t = find_text(label);
        ASSERT_NE(t, nullptr) << "not drawn: " << label;
        click((t->x + t->end) / 2, t->y + 6);
    }

    // One frame in the main loop's order: clocks, the chat's copy of the typed
    // characters, the overlays' precedence over the scene, the scene's update,
    // then the 2D layers and overlays; the frame's input ends with it.
    // live: a real connection is serviced (net_tick) as in the program.
    void frame(float dt, bool live = false) {
        run_time += dt;
        scene_time += dt;
        chat_copy_typed(input.chars_typed, input.char_count);
        if (live) net_tick(dt);
        if (frame_overlay_input()) scene_update(dt);
        rects().clear();
        texts().clear();
        frame_draw_2d();
        input_end_frame();
        input.mouse_held = 0;
    }
    void frames(float seconds, float dt, bool live = false) {
        int n = (int)(seconds / dt + 0.5f);
        for (int i = 0; i < n; i++) frame(dt, live);
    }
    // Frames until the officer's whole line is shown (at most 10 s).
    void until_revealed(float dt = 0.05f) {
        for (int i = 0; i < (int)(10.0f / dt) && dialog.revealed < (float)str_len(dialog.text); i++) frame(dt);
        frame(dt);  // the answers are drawn once the text is whole
    }
};

}  // namespace scene_test
