// The demo tour: a table of timed steps, each taking a screenshot, logging the
// frame rate and acting on the real scenes.
#include "core/demo.h"

#include <GL/gl.h>

#include <cstdio>

#include "community/chat.h"
#include "community/presence.h"
#include "core/base.h"
#include "core/display.h"
#include "core/frame.h"
#include "core/scene.h"
#include "core/settings.h"
#include "gfx/txt.h"
#include "net/net_conn.h"
#include "net/session.h"
#include "net/world_clock.h"
#include "passport/card.h"
#include "passport/dialog.h"
#include "platform/platform.h"
#include "platform/plat_keys.h"

const int DEMO_LOG_SIZE = 2048;

// Lives for the whole run in demo mode.
static struct {
    int step;
    // Seconds since the last step ran; also times the delayed Enter.
    float timer;
    // 1 while an Enter is waiting to be posted by demo_frame.
    int press_enter;
    char log[DEMO_LOG_SIZE];
    // Frames drawn since the last log line, which resets it.
    int frames;
    float last_log_time;
} demo;

struct DemoStep {
    float duration;    // seconds after the previous step ran
    const char* shot;  // screenshot file, or null
    const char* name;  // log name, or null
};

// Indexed by step; the tour runs 0..9, 14, 10..13.
static const DemoStep DEMO_STEPS[15] = {
    {3.0f, "shot01_title.bmp", "title"},
    {6.0f, nullptr, nullptr},
    {6.0f, "shot02_lobby.bmp", "lobby"},
    {4.0f, "shot03_bubbles.bmp", "bubbles"},
    {2.5f, "shot04_chatbox.bmp", "chatbox"},
    {2.0f, "shot05_sent.bmp", "sent"},
    {3.0f, "shot06_outside.bmp", "outside"},
    {3.0f, "shot07_snow.bmp", "snow"},
    {4.0f, "shot08_apron.bmp", "apron"},
    {3.0f, "shot09_ads.bmp", "ads"},
    {4.0f, "shot10_dialog.bmp", "dialog"},
    {3.0f, "shot11_form.bmp", "form"},
    {2.0f, "shot12_stamp.bmp", "stamp"},
    {3.0f, "shot13_loading.bmp", "loading"},
    {3.0f, "shot09b_banner.bmp", "banner"},
};

int demo_step_index(void) { return demo.step; }

void demo_count_frame(void) { demo.frames++; }

// Text that no longer fits in the log is cut silently.
static void demo_append(const char* text) { str_append(demo.log, text, DEMO_LOG_SIZE); }

void demo_log_start(const char* renderer) {
    char line[200];
    str_copy(line, renderer ? renderer : "", sizeof line);
    demo_append(line);
    demo_append("\r\n");
}

void demo_log_vertices(int static_vertices) {
    char line[80];
    std::snprintf(line, sizeof line, "static vertices (hall+outside+room): %d\r\n", static_vertices);
    demo_append(line);
}

void demo_log_line(const char* name) {
    float span = run_time - demo.last_log_time;
    // Average over the whole span since the previous line: 180 frames in 3.0 s log 60. A zero span
    // logs 0 instead of dividing by it.
    int rate = span > 0.0f ? (int)((float)demo.frames / span) : 0;
    char line[80];
    std::snprintf(line, sizeof line, "%s: %d fps\r\n", name, rate);
    demo_append(line);
    demo.frames = 0;
    demo.last_log_time = run_time;
}

// Both sets must move together: drawing uses the camera, while the movement report reads the
// player.
void pose_set(float x, float z, float yaw, float pitch) {
    camera.height = 1.62f;
    camera.x = x;
    camera.z = z;
    camera.yaw = yaw;
    camera.pitch = pitch;
    player.x = x;
    player.z = z;
    player.yaw = yaw;
    player.pitch = pitch;
}

void post_chars(const char* text) {
    // Reading through unsigned char keeps CP1251 letters at 0x80 to 0xFF; a signed char would post
    // them as negative values.
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) plat_post_char(*p);
}

// Writes the lowest byte first whatever the machine's byte order: 54 in four bytes becomes 36 00
// 00 00 in hex.
static void put_le(unsigned char* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = (unsigned char)(v >> (8 * i));
}

// BMP rows are padded to a multiple of 4 bytes: for w = 5, 15 bytes of pixels become (15 + 3) / 4
// * 4 = 16. The 54 bytes in front are the 14-byte file header and the 40-byte info header. Header
// fields not written here, and the row padding, stay zero because mem_alloc clears the buffer.
unsigned char* screenshot_encode(const unsigned char* rgba, int w, int h, int* size) {
    int stride = (3 * w + 3) / 4 * 4;
    *size = 54 + stride * h;
    unsigned char* bmp = (unsigned char*)mem_alloc(*size);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put_le(bmp + 2, (uint32_t)*size, 4);
    put_le(bmp + 10, 54, 4);
    put_le(bmp + 14, 40, 4);
    put_le(bmp + 18, (uint32_t)w, 4);
    // A positive height marks the rows as bottom-up, the order in which glReadPixels delivers
    // them, so no flip is needed.
    put_le(bmp + 22, (uint32_t)h, 4);
    put_le(bmp + 26, 1, 2);
    put_le(bmp + 28, 24, 2);
    for (int i = 0; i < w * h; i++) {
        unsigned char* px = bmp + 54 + (i / w) * stride + 3 * (i % w);
        // BMP stores blue, green, red, so the channels are swapped and alpha is dropped.
        px[0] = rgba[4 * i + 2];
        px[1] = rgba[4 * i + 1];
        px[2] = rgba[4 * i + 0];
    }
    return bmp;
}

void screenshot_save(const char* name) {
    int w = screen_w, h = screen_h;
    unsigned char* rgba = (unsigned char*)mem_alloc(w * h * 4);
    // Four bytes per pixel keep each row a multiple of 4, so OpenGL's default pack alignment adds
    // no padding that the encoder would misread.
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    int size = 0;
    unsigned char* bmp = screenshot_encode(rgba, w, h, &size);
    char path[PATH_SIZE];
    data_path(path, name);
    file_write(path, bmp, size);
    mem_free(bmp);
    mem_free(rgba);
}

// Only the nickname is typed, through posted characters that arrive in a later frame; the other
// fields are written straight into the card.
static void demo_fill_card(void) {
    card_open();
    char nick[32];
    // The tick count modulo 100000 adds up to five digits, so repeated tours rarely ask for the
    // same nickname.
    std::snprintf(nick, sizeof nick, txt_local(u8"Тест%u"), (unsigned)(plat_ticks_ms() % 100000u));
    post_chars(nick);
    str_copy(card.field[CARD_PASSWORD], settings.demo_password, CARD_FIELD_SIZE);
    str_copy(card.field[CARD_REPEAT], settings.demo_password, CARD_FIELD_SIZE);
    str_copy(card.field[CARD_YEAR], "1989", CARD_FIELD_SIZE);
    str_copy(card.field[CARD_CITY], txt_local(u8"Ереван"), CARD_FIELD_SIZE);
    card.appearance.sex = 1;
    card.appearance.face = 1;
    card.appearance.hairstyle = 3;
    card.appearance.hair_colour = 0;
    card.appearance.clothing = 1;
    card_repaint_photo();
    // Enter is put off so that the posted nickname is delivered first; demo_frame sends it 0.6 s
    // into the next step.
    demo.press_enter = 1;
}

// For the network tests: what the connection and the playback met during the tour.
// On the standard error stream, which the user never sees; demo.log keeps its form.
static void demo_report_network(void) {
    const PresenceStats& p = presence.stats;
    std::fprintf(stderr,
                 "demo network: connects %d, online %.1f s, received %llu bytes, snapshots %u, entries %u, "
                 "moving frames %u, starved frames %u\n",
                 net_client.connects, net_online_seconds(), (unsigned long long)net_client.bytes_received,
                 p.snapshots, p.entries, p.moving_frames, p.starved_frames);
}

static void demo_finish(void) {
    if (signed_in) demo_append(passport.nick);
    char path[PATH_SIZE];
    data_path(path, "demo.log");
    file_write(path, demo.log, str_len(demo.log));
    demo_report_network();
    // The current frame still runs to its end; the loop stops at the next frame_pump.
    app_running = 0;
}

// The row's actions; returns the next step index.
static int demo_act(int step) {
    // Each action prepares the picture that the following row takes. Step 3, for example, opens
    // the chat and types a line, and row 4 then saves it as the chatbox shot.
    switch (step) {
    case 0: enter_airport(); break;
    case 1: pose_set(0.3f, 6.4f, 0.12f, -0.12f); break;
    case 2: pose_set(-2.2f, 5.6f, 0.55f, -0.08f); break;
    case 3:
        chat_open();
        post_chars(txt_local(u8"Всем привет! Я тут впервые, где паспортный контроль?"));
        break;
    case 4: plat_post_char(13); break;
    case 5: pose_set(-8.5f, 4.0f, -1.3f, 0.03f); break;
    case 6:
        pose_set(-8.6f, -3.5f, -2.3f, 0.05f);
        world_apply_demo_snow();
        break;
    case 7: pose_set(-8.7f, -2.0f, -0.75f, 0.06f); break;
    case 8: pose_set(-3.0f, 7.6f, -0.88f, 0.3f); break;
    // The banner row sits last in the table but runs here: 9 goes to 14, which returns to 10.
    case 9: pose_set(0.0f, 5.0f, 0.0f, 0.3f); return 14;
    case 14:
        pose_set(0.0f, -3.0f, 0.0f, 0.0f);
        scene = SCENE_OFFICER;
        dialog_open();
        return 10;
    case 10: demo_fill_card(); break;
    case 12:
        dialup_start();
        dialup_time = 3.4f;
        break;
    // 15 is past the table, so demo_frame runs no further step.
    case 13: demo_finish(); return 15;
    default: break;
    }
    return step + 1;
}

void demo_frame(float dt) {
    demo.timer += dt;
    // The wait must stay shorter than the following row's duration (3 s for step 11), because each
    // step resets the timer. Both a key press and character 13 are posted, as a real Enter
    // produces both.
    if (demo.press_enter && demo.timer > 0.6f) {
        demo.press_enter = 0;
        plat_post_key_down(VK_RETURN);
        plat_post_char(13);
    }
    // The step test comes first, so the table is never indexed past its last row, 14.
    if (demo.step > 14 || demo.timer < DEMO_STEPS[demo.step].duration) return;
    // The overshoot is dropped, so each duration counts from the frame in which the previous step
    // really ran.
    demo.timer = 0.0f;
    const DemoStep& row = DEMO_STEPS[demo.step];
    // Screenshot and log line come before the action, so they describe the finished row and not
    // the pose about to be set.
    if (row.shot) screenshot_save(row.shot);
    if (row.name) demo_log_line(row.name);
    demo.step = demo_act(demo.step);
    // Holds from the moment step 5 has run and is set again at every later step, 14 included.
    if (demo.step > 5) world_demo_snow = 1;
}
