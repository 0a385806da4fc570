// A whole connection's worth of server bytes through the client's receive path:
// the socket (one end of a local socket pair), net_tick's line cutting and its
// 16383-byte rule, the decoder and splitter, net_dispatch and every feature
// handler behind it (session and session.ini, presence, chat, advertising with
// a real cache file, clock, weather, the sign-in replies), and every frame the
// modules that consume what the messages set: presence playback, advertising
// with its texture uploads, and the 2D layout of name tags and speech bubbles
// (with made-up font metrics: no font is loaded). The first input byte picks the
// client's state before the server speaks; the rest is what the server sends,
// after which it closes the connection.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "community/ads.h"
#include "community/chat.h"
#include "community/presence.h"
#include "core/base.h"
#include "core/frame.h"
#include "core/profile.h"
#include "core/scene.h"
#include "core/display.h"
#include "core/settings.h"
#include "fuzz_support.h"
#include "gfx/tex.h"
#include "gfx/txt.h"
#include "net/fetch.h"
#include "net/net_conn.h"
#include "net/net_line.h"
#include "net/session.h"
#include "net/world_clock.h"
#include "passport/card.h"
#include "passport/dialog.h"
#include "passport/login.h"
#include "world/render.h"
#include "platform/plat_net.h"
#include "platform/platform.h"

// A valid cached picture under the key the seeds name: 4 x 3, two frames, three colours.
static const char CACHE_KEY[] = "0123456789abcdef";
static const uint8_t CACHE_FILE[] = {
    'V', 'T', 'A', '1', 4, 0, 3, 0, 2, 0, 3, 0, 0, 0, 0, 0,
    0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF,              // palette
    0, 0, 13, 0, 0, 0, 11, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2,  // frame 0: delay 0, 12 literals
    50, 0, 5, 0, 0, 0, 0xC4, 0x80, 2, 0x00, 7,       // frame 1: skip 5, 2 x index 2, index 7 (-> 0)
};

// The hall's surfaces as the hall builder registers them (positions do not matter here).
static void register_slots(void) {
    static const struct {
        const char* name;
        int count;
    } kinds[] = {{"air_screen", 3}, {"air_lightbox", 4}, {"air_banner", 1}, {"air_cart", 3}};
    float p0[3] = {0, 1, -5}, p1[3] = {2, 1, -5}, p2[3] = {2, 2, -5}, p3[3] = {0, 2, -5};
    for (const auto& k : kinds)
        for (int n = 1; n <= k.count; n++) ads_register_slot(k.name, n, p0, p1, p2, p3);
}

static volatile uint32_t upload_sum;

// Reads every byte an upload hands over, so a short buffer shows.
static void upload_check(int tex_slot, int allocate, int tex_w, int tex_h, int w, int h, const uint8_t* rgba) {
    FUZZ_CHECK(tex_slot >= AD_TEX_FIRST && tex_slot < AD_TEX_FIRST + AD_TEX_COUNT);
    FUZZ_CHECK(w >= 1 && w <= tex_w && h >= 1 && h <= tex_h && tex_w <= AD_TILE && tex_h <= AD_TILE);
    uint32_t sum = 0;
    for (int i = 0; i < w * h * 4; i++) sum += rgba[i];
    upload_sum = upload_sum + sum;
}

static void texture_ignore(int) {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("APPDATA", fuzz_temp_dir(), 1);
    data_dir_init();
    settings_load();
    char dir[PATH_SIZE], path[PATH_SIZE];
    data_path(dir, "cache");
    plat_make_dir(dir);
    ads_cache_path(CACHE_KEY, path);
    file_write(path, CACHE_FILE, (int)sizeof CACHE_FILE);
    net_init();
    net_client.library_ok = 0;  // no downloads: the fetcher refuses every job
    ads_upload = upload_check;
    tex_upload = texture_ignore;
    // Font metrics without a font: uneven advances so that wrapping has to work for it.
    for (int c = 0; c < 256; c++) {
        font_normal.advance[c] = c >= 32 ? (uint8_t)(3 + c % 9) : 0;
        font_bold.advance[c] = c >= 32 ? (uint8_t)(4 + c % 7) : 0;
    }
    font_normal.line_height = font_bold.line_height = 16;
    screen_w = 800;
    screen_h = 600;
    // The locally kept profile that ERR LOGIN "unknown" may restore.
    str_copy(profile.nick, "Tester", sizeof profile.nick);
    str_copy(profile.city, "Moscow", sizeof profile.city);
    profile.verifier = profile_verifier("Tester", "secret");
    profile.birth_year = 1980;
    profile.sex = 2;
    return 0;
}

static void reset_client(uint8_t config) {
    mem_fill(&session_ids, 0, sizeof session_ids);
    if (config & 0x80) str_copy(session_ids.token, "tok-1", sizeof session_ids.token);
    mem_fill(&passport, 0, sizeof passport);
    signed_in = 0;
    chat_own_name[0] = 0;
    own_user_id = 0;
    AuthPending = config & 3;
    joined_place = (config >> 2) & 3;
    static const int scenes[4] = {SCENE_TITLE, SCENE_HALL, SCENE_LOGIN, SCENE_HOME};
    scene = scenes[(config >> 4) & 3];
    at_home = scene == SCENE_HOME;
    profile_loaded = (config >> 6) & 1;
    str_copy(pending_login.nick, "tester", sizeof pending_login.nick);
    str_copy(pending_login.password, "secret", sizeof pending_login.password);
    badpass_count = 0;
    mem_fill(&login_form, 0, sizeof login_form);
    mem_fill(&card, 0, sizeof card);
    OfficerRemark[0] = 0;
    mem_fill(&update_notice, 0, sizeof update_notice);
    update_notice_open = update_required = 0;
    bye_text[0] = 0;
    online_count = -1;
    mem_fill(&player, 0, sizeof player);
    mem_fill(&camera, 0, sizeof camera);
    camera.height = 1.62f;
    view_camera = {0.0f, 1.62f, 0.0f, 0.0f, 0.0f, 800.0f / 600.0f};

    presence_clear();
    presence.clock = 0;
    presence.offset = 0;
    presence.offset_valid = 0;
    chat_log.count = 0;
    chat_box_open = 0;
    mem_fill(&world_clock, 0, sizeof world_clock);
    weather = Weather{1, 0, 0, 200, 0, 10, 300};
    for (int i = 0; i < ads.count; i++) ads_free_image(ads.slots[i].image);
    mem_fill(&ads, 0, sizeof ads);
    register_slots();
}

static void drain(int fd) {
    char buf[4096];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

// One frame of the modules that consume what the messages set, the 2D layout included.
static void frame(float dt) {
    presence_update(dt);
    ads_update(dt);
    float t = world_time_of_day();
    (void)t;
    static PresenceLabel labels[PRESENCE_SLOTS];
    bubble_frame_reset();
    int shown = presence_layout_labels(labels, PRESENCE_SLOTS);
    FUZZ_CHECK(shown >= 0 && shown <= PRESENCE_SLOTS);
    for (int i = 0; i < shown; i++) {
        const PresenceLabel& l = labels[i];
        FUZZ_CHECK(l.slot >= 0 && l.slot < PRESENCE_SLOTS);
        if (!l.has_bubble) continue;
        FUZZ_CHECK(l.box.lines >= 0 && l.box.lines <= BUBBLE_LINES_MAX);
        int len = (int)std::strlen(l.bubble_text);
        for (int k = 0; k < l.box.lines; k++)
            FUZZ_CHECK(l.box.starts[k] >= 0 && l.box.lengths[k] >= 0 && l.box.starts[k] + l.box.lengths[k] <= len);
    }
    for (int i = 0; i < ads.count; i++) {
        AdPlaceholder ph;
        ads_placeholder(i, &ph);
    }
    for (int i = 0; i < chat_log.count; i++) chat_line_colour(i);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    reset_client(data[0]);
    data++;
    size--;

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
    int server = pair[1];
    plat_socket_nonblocking(pair[0]);
    NetClient& n = net_client;
    n.socket = pair[0];
    n.state = NET_ONLINE;
    n.attempt = nullptr;
    n.recv_len = n.send_len = 0;
    n.idle_timer = n.ping_timer = 0;
    n.retry_count = 0;
    n.backoff = NET_BACKOFF_START;

    // The server writes what the socket takes and the client reads once a frame; a
    // few frames later the server closes its side and the client sees the end.
    size_t sent = 0;
    int frames = 0, quiet = 0;
    while (n.state == NET_ONLINE && frames < 400) {
        if (sent < size) {
            ssize_t w = send(server, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (w > 0) sent += (size_t)w;
        } else if (++quiet == 5) {
            shutdown(server, SHUT_WR);
        }
        net_tick(0.016f);
        drain(server);
        frame(0.016f);
        frames++;
    }
    FUZZ_CHECK(n.state != NET_ONLINE);
    FUZZ_CHECK(n.socket == PLAT_SOCKET_INVALID);
    close(server);
    for (int i = 0; i < 10; i++) frame(0.05f);
    FUZZ_CHECK(chat_log.count >= 0 && chat_log.count <= CHAT_LINES);
    FUZZ_CHECK(presence_count() >= 0 && presence_count() <= PRESENCE_SLOTS);
    FUZZ_CHECK(ads.count == 11);
    n.state = NET_OFFLINE;
    return 0;
}
