// Session and message table. Sections: state; session.ini; greeting, loss and
// joining; appearance text; the server's messages (handlers, then the table).
#include "net/session.h"

#include <cstdio>

#include "community/ads.h"
#include "community/chat.h"
#include "community/presence.h"
#include "core/base.h"
#include "core/frame.h"
#include "core/ini.h"
#include "core/scene.h"
#include "gfx/txt.h"
#include "net/net_conn.h"
#include "net/net_line.h"
#include "net/world_clock.h"
#include "passport/dialog.h"
#include "passport/login.h"
#include "passport/stamp.h"
#include "platform/platform.h"
#include "world/walk.h"

// ---- state (main thread, whole run) -------------------------------------------

SessionIds session_ids;
Passport passport;
int signed_in = 0;
char chat_own_name[20];
int32_t own_user_id = 0;
int joined_place = PLACE_NONE;
int AuthPending = AUTH_NONE;
float auth_pending_age = 0.0f;
UpdateNotice update_notice;
char bye_text[200];
int32_t online_count = -1;

const char* const APPEARANCE_DEFAULT = "1.0.0.0.0.0";

// The build's identity in HELLO: protocol, build number, platform (PLAT_NAME).
static const char* const PROTOCOL_VERSION = "VTC/1";
static const char* const CLIENT_BUILD = "20";

// ---- session.ini ---------------------------------------------------------------

// It holds the session token: created readable and writable by the user only.
static const int SESSION_FILE_MODE = 0600;

static void session_path(char* path) { data_path(path, "session.ini"); }

void session_load(void) {
    char path[PATH_SIZE];
    session_path(path);
    ini_get_string(path, "session", "token", "", session_ids.token, sizeof session_ids.token);
    ini_get_string(path, "session", "guest", "", session_ids.guest, sizeof session_ids.guest);
}

// A value is one INI line: it ends at the first control character.
static void ini_value(char* dst, const char* src, int size) {
    int n = 0;
    while (n < size - 1 && (unsigned char)src[n] >= 0x20) {
        dst[n] = src[n];
        n++;
    }
    dst[n] = 0;
}

void session_save(void) {
    char path[PATH_SIZE];
    session_path(path);
    char token[sizeof session_ids.token], guest[sizeof session_ids.guest], nick[sizeof passport.nick];
    ini_value(token, session_ids.token, sizeof token);
    ini_value(guest, session_ids.guest, sizeof guest);
    ini_value(nick, signed_in ? passport.nick : "", sizeof nick);
    const IniEntry entries[] = {{"session", "token", token}, {"session", "guest", guest}, {"session", "nick", nick}};
    ini_write(path, entries, 3, SESSION_FILE_MODE);
}

void session_read_nick(char* out, int size) {
    char path[PATH_SIZE];
    session_path(path);
    ini_get_string(path, "session", "nick", "", out, size);
}

// An identity from the server is stored only when it can be written back as one line.
static int is_one_line(const char* s) {
    for (; *s; s++)
        if ((unsigned char)*s < 0x20) return 0;
    return 1;
}

// ---- the pending sign-in request ----------------------------------------------------

void auth_begin(int kind) {
    AuthPending = kind;
    auth_pending_age = 0.0f;
}

// A reply that never comes would otherwise block the forms for good.
void session_auth_tick(float dt) {
    if (AuthPending == AUTH_NONE) return;
    auth_pending_age += dt;
    if (auth_pending_age < AUTH_REPLY_TIMEOUT) return;
    AuthPending = AUTH_NONE;
    officer_say(txt_local(u8"Что-то база молчит — ответа я так и не дождался. Подайте ещё раз, пожалуйста."));
}

static int on_a_form(void) { return scene == SCENE_LOGIN || scene == SCENE_ARRIVAL_CARD; }

// ---- greeting, loss, joining ----------------------------------------------------

// Set while a BYE stops the network: its own text says why, and the loss
// notice would promise a reconnect that does not come.
static int bye_stopping = 0;

void session_hello(void) {
    if (officer_remark_offline) {
        if (on_a_form()) officer_say(txt_local(u8"О, связь снова есть. Можно подавать."));
        officer_remark_offline = 0;
    }
    net_send("HELLO", PROTOCOL_VERSION, CLIENT_BUILD, PLAT_NAME);
    if (session_ids.token[0])
        net_send("TOKEN", session_ids.token);
    else
        net_send("GUEST", session_ids.guest);
}

void session_on_lost(void) {
    presence_clear();
    if (AuthPending != AUTH_NONE)
        officer_say_offline(
            txt_local(u8"Связь оборвалась — ваш запрос до базы не дошёл. Как наладится, подайте ещё раз."));
    AuthPending = AUTH_NONE;
    if (joined_place == PLACE_AIRPORT) {
        if (!bye_stopping) chat_notice(txt_local(u8"Связь с сервером потеряна. Переподключаемся..."));
        joined_place = PLACE_REJOIN;
    }
}

void session_join_world(void) {
    if (joined_place == PLACE_AIRPORT || joined_place == PLACE_REJOIN || (scene != SCENE_TITLE && !at_home)) {
        presence_clear();
        net_send("JOIN", "airport");
        joined_place = PLACE_AIRPORT;
    } else if (joined_place == PLACE_HOME) {
        net_send("JOIN", "home");
    }
}

// ---- appearance text ------------------------------------------------------------

void appearance_format(const Appearance* a, char* out, int size) {
    std::snprintf(out, (size_t)size, "%d.%d.%d.%d.%d.%d", a->sex ? a->sex : 1, a->face, a->hairstyle,
                  a->hair_colour, a->clothing, a->trousers);
}

int appearance_parse(const char* text, Appearance* out) {
    const int LIMIT = 0x7FFFFFFF / 10;  // numbers saturate instead of wrapping
    int v[6];
    int n = 0;
    const char* p = text;
    while (n < 6 && *p) {
        if (*p < '0' || *p > '9') return 0;
        int x = 0;
        for (; *p >= '0' && *p <= '9'; p++) x = x >= LIMIT ? 0x7FFFFFFF : x * 10 + (*p - '0');
        v[n++] = x;
        if (*p == '.') p++;
    }
    if (n < 5 || (v[0] != 1 && v[0] != 2)) return 0;
    out->sex = (uint8_t)v[0];
    out->face = (uint8_t)(v[1] % 4);
    out->hairstyle = (uint8_t)(v[2] % 4);
    out->hair_colour = (uint8_t)(v[3] % 5);
    out->clothing = (uint8_t)(v[4] % 6);
    out->trousers = (uint8_t)(n == 6 ? v[5] % 4 : 0);
    return 1;
}

// ---- the server's messages ------------------------------------------------------
// Handlers get the field count the table guarantees; optional fields are checked here.

typedef void (*MessageHandler)(const char* const* f, int count);

static void on_chat(const char* const* f, int count) {
    chat_on_message(net_field_int(f[1]), f[2], f[3], str_eq(f[4], "sys"));
}

static void on_chaterr(const char* const* f, int count) { chat_notice(f[1]); }

static void on_corr(const char* const* f, int count) {
    player.x = (float)net_field_int(f[1]) / 100.0f;
    player.z = (float)net_field_int(f[2]) / 100.0f;
    walk_clamp_to_room(&player.x, &player.z);
}

static void on_welcome(const char* const* f, int count) { online_count = net_field_int(f[3]); }

// The spawn of the last JOINED "airport". The server sends the ENTERs of the
// people already there right after JOINED; one of them may stand on the
// spawn, and the camera would be inside the figure. Until the player moves
// (or SPAWN_SETTLE seconds pass), an ENTER on the spot moves the player aside.
static const float SPAWN_CLEARANCE = 0.7f;  // world units between the eye and a figure's centre
static const float SPAWN_SETTLE = 2.0f;     // seconds of the presence clock
static struct {
    int fresh;
    float x, z;
    double clock;
} spawn;

// Places to try, nearest first; sideways before back so the hall stays ahead.
static const float SPAWN_ASIDE[][2] = {
    {0.9f, 0.0f},  {-0.9f, 0.0f}, {0.9f, -0.9f}, {-0.9f, -0.9f}, {0.0f, -0.9f}, {0.9f, 0.9f},
    {-0.9f, 0.9f}, {1.8f, 0.0f},  {-1.8f, 0.0f}, {0.0f, -1.8f},  {1.8f, -1.8f}, {-1.8f, -1.8f},
};

static void spawn_keep_clear(void) {
    if (!spawn.fresh) return;
    if (at_home || player.x != spawn.x || player.z != spawn.z || presence.clock - spawn.clock > SPAWN_SETTLE) {
        spawn.fresh = 0;
        return;
    }
    if (!presence_figure_near(player.x, player.z, SPAWN_CLEARANCE)) return;
    for (const auto& d : SPAWN_ASIDE) {
        float x = spawn.x + d[0], z = spawn.z + d[1];
        if (world_blocked(x, z) || presence_figure_near(x, z, SPAWN_CLEARANCE)) continue;
        player.x = spawn.x = x;
        player.z = spawn.z = z;
        return;
    }
}

static void on_enter(const char* const* f, int count) {
    presence_on_enter(f, count);
    spawn_keep_clear();
}

static void on_joined(const char* const* f, int count) {
    if (!str_eq(f[1], "airport")) return;
    if (!at_home) {
        player.x = (float)net_field_int(f[3]) / 100.0f;
        player.z = (float)net_field_int(f[4]) / 100.0f;
        walk_clamp_to_room(&player.x, &player.z);
        spawn.fresh = 1;
        spawn.x = player.x;
        spawn.z = player.z;
        spawn.clock = presence.clock;
        spawn_keep_clear();
    }
    own_user_id = net_field_int(f[7]);
    mv_report_force();  // the new room hears where we stand at the next 10 Hz tick
}

static void on_update(const char* const* f, int count) {
    str_copy(update_notice.version, f[1], sizeof update_notice.version);
    update_required = net_field_int(f[3]) != 0 ? 1 : 0;
    str_copy(update_notice.link, f[4], sizeof update_notice.link);
    str_copy(update_notice.text, f[5], sizeof update_notice.text);
    update_notice_open = 1;
}

static int bye_blocks(const char* reason) {
    static const char* const BLOCKING[] = {"other_login", "ban", "kick", "old_version", "banned"};
    for (const char* r : BLOCKING)
        if (str_eq(reason, r)) return 1;
    return 0;
}

static void on_bye(const char* const* f, int count) {
    const char* reason = count > 1 ? f[1] : "";
    const char* text = count > 2 && f[2][0] ? f[2] : txt_local(u8"Сервер закрыл соединение.");
    str_copy(bye_text, text, sizeof bye_text);
    if (bye_blocks(reason)) {
        bye_stopping = 1;
        net_stop();
        bye_stopping = 0;
        if (str_eq(reason, "old_version")) {
            update_notice_open = 1;
            update_required = 1;
        }
    }
    chat_notice(bye_text);
}

// OK USER: fields 3 nick, 4 appearance, 5 sex, 6 birth year, 7 city, 8 passport
// number, 9 visit count, 10 token (kept when empty); field 2 is not read.
// A form still open means the user is waiting for this reply, even when its
// request timed out or the form was reopened: the sign-in goes on to the stamp.
static void on_ok_user(const char* const* f, int count) {
    int was_pending = AuthPending != AUTH_NONE || on_a_form();
    if (count >= 11) {
        signed_in = 1;
        str_copy(passport.nick, f[3], sizeof passport.nick);
        str_copy(chat_own_name, f[3], sizeof chat_own_name);
        appearance_parse(f[4], &passport.appearance);
        passport.sex = (uint8_t)net_field_int(f[5]);
        passport.birth_year = (int16_t)net_field_int(f[6]);
        str_copy(passport.city, f[7], sizeof passport.city);
        passport.passport_number = net_field_int(f[8]);
        passport.visit_count = net_field_int(f[9]);
        if (f[10][0] && is_one_line(f[10])) str_copy(session_ids.token, f[10], sizeof session_ids.token);
        session_save();
    }
    if (was_pending) {
        officer_clear();
        AuthPending = AUTH_NONE;
        stamp_start();
    }
    session_join_world();
}

static void on_ok(const char* const* f, int count) {
    if (str_eq(f[1], "USER")) {
        on_ok_user(f, count);
    } else if (str_eq(f[1], "GUEST") && count >= 4) {
        if (is_one_line(f[2])) str_copy(session_ids.guest, f[2], sizeof session_ids.guest);
        session_save();
        session_join_world();
    }
}

// The server no longer accepts the token: carry on as the installation's guest.
static void forget_token(void) {
    session_ids.token[0] = 0;
    signed_in = 0;
    chat_own_name[0] = 0;  // own lines are no longer the resident's
    session_save();
    net_send("GUEST", session_ids.guest);
}

static void on_err(const char* const* f, int count) {
    const char* text = count >= 4 ? f[3] : nullptr;
    if (str_eq(f[1], "TOKEN")) {
        forget_token();
    } else if (str_eq(f[1], "AUTH")) {
        chat_notice(text ? text : txt_local(u8"Вход запрещён."));
        forget_token();
        if (AuthPending != AUTH_NONE) {
            AuthPending = AUTH_NONE;
            officer_say(text ? text : txt_local(u8"Паспорт аннулирован."));
        }
    } else if (str_eq(f[1], "LOGIN") || str_eq(f[1], "REG")) {
        if (AuthPending != AUTH_NONE) auth_on_error(f[1], f[2], text ? text : "");
    }
}

struct MessageRow {
    const char* command;
    int min_fields;
    MessageHandler handler;
};

// Every message the client understands. A line with fewer fields than its row's
// minimum is ignored; unknown commands are ignored.
static const MessageRow MESSAGES[] = {
    // 1 server time (tenths of a second); 2.. "id x z heading flags" per moving user
    {"S", 2, presence_on_snapshot},
    // 1 id, 2 kind ("u..." registered), 3 nick, 4 appearance, 5 x, 6 z, 7 heading (x100), 8 flags
    {"ENTER", 9, on_enter},
    // 1 id
    {"LEAVE", 2, presence_on_leave},
    // 1 id, 2 kind, 3 nick, 4 appearance
    {"NAME", 5, presence_on_name},
    // 1 sender id, 2 sender nick (empty for guests), 3 text, 4 "sys" for a system message
    {"CHAT", 5, on_chat},
    // 1 text
    {"CHATERR", 2, on_chaterr},
    // 1 x, 2 z (x100): the player's own position
    {"CORR", 3, on_corr},
    // 1 slot name, 2 slot number, 3 ad id, 4 cache key, 5 size, 6 checksum, 7 path, 8 report serial
    {"AD", 9, ads_on_ad},
    // 1 kind name, 2..7 rain, snowfall, wetness, snow cover, temperature, wind
    {"WEATHER", 8, world_on_weather},
    // 2 time of day (s), 3 rate; field 1 is not read
    {"CLOCK", 4, world_on_clock},
    // 3 users online; fields 1 and 2 are not read
    {"WELCOME", 4, on_welcome},
    // 1 place, 3 x, 4 z (x100), 7 own user id; fields 2, 5 and 6 are not read
    {"JOINED", 8, on_joined},
    // 1 version, 3 mandatory flag, 4 link, 5 text; field 2 is not read
    {"UPDATE", 6, on_update},
    // 1 reason word (optional), 2 text (optional)
    {"BYE", 1, on_bye},
    // 1 "USER" or "GUEST", then their fields
    {"OK", 2, on_ok},
    // 1 "TOKEN", "AUTH", "LOGIN" or "REG", 2 code word, 3 text (optional)
    {"ERR", 3, on_err},
};

void net_dispatch(const char* const* fields, int count) {
    if (count < 1) return;
    for (const MessageRow& row : MESSAGES) {
        if (!str_eq(fields[0], row.command)) continue;
        if (count >= row.min_fields) row.handler(fields, count);
        return;
    }
}
