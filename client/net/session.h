// The client's side of the "VTC/1" protocol: the greeting, the identities
// (session.ini), the room joined, the pending sign-in request, and the table
// of every server message with its minimum field count (net_dispatch).
// Main thread only.
#pragma once

#include <cstdint>

#include "core/types.h"

// Read from session.ini at start-up, written back by session_save.
struct SessionIds {
    char token[40];  // a credential; empty when not signed in
    char guest[40];  // empty until the server assigns one
};
extern SessionIds session_ids;

// The signed-in resident, filled by OK USER; valid while signed_in is 1.
struct Passport {
    char nick[20];
    Appearance appearance;
    uint8_t sex;          // 1 male, 2 female
    int16_t birth_year;
    char city[28];
    int32_t passport_number;
    int32_t visit_count;  // above 1: a returning resident
};
extern Passport passport;
extern int signed_in;

extern char chat_own_name[20];  // own chat lines are listed under it; set by OK USER, cleared by LOGOUT and a refused token
extern int32_t own_user_id;     // from JOINED "airport"

enum Place {
    PLACE_NONE = 0,     // nothing joined yet
    PLACE_AIRPORT = 1,
    PLACE_HOME = 2,
    PLACE_REJOIN = 3,   // was in the airport when the connection was lost
};
extern int joined_place;  // a Place; also set by the scenes that send JOIN

enum AuthPendingKind {
    AUTH_NONE = 0,
    AUTH_REG = 1,
    AUTH_LOGIN = 2,
    AUTH_RESTORE = 3,
};
// Set by the forms when they send LOGIN or REG; cleared by OK USER, ERR AUTH,
// auth_on_error, a lost connection, the reply timeout or a form opening.
extern int AuthPending;
const float AUTH_REPLY_TIMEOUT = 20.0f;  // seconds without a reply before the request is given up
extern float auth_pending_age;          // seconds since the pending request was sent
void auth_begin(int kind);              // a form sent LOGIN or REG: AuthPending = kind, the age restarts
// Once a frame with the scene update: gives up a request unanswered for
// AUTH_REPLY_TIMEOUT and has the officer say so (the forms may send it again).
void session_auth_tick(float dt);

// Filled by UPDATE; shown with update_notice_open / update_required (core/frame.h).
struct UpdateNotice {
    char version[16];
    char link[96];
    char text[200];
};
extern UpdateNotice update_notice;

extern char bye_text[200];  // the last BYE text; the connection banner shows it while offline
extern int32_t online_count;  // users online from the last WELCOME; -1 until one arrives

// session.ini in the data folder, section [session].
void session_load(void);  // token and guest at start-up (missing: empty)
void session_save(void);  // token, guest, nick (empty unless signed in); the file is private to the user
void session_read_nick(char* out, int size);  // "nick" as stored, for the login form

void session_hello(void);       // right after a connection opens: HELLO, then TOKEN or GUEST
void session_on_lost(void);     // an open connection was lost or stopped
void session_join_world(void);  // after OK USER and OK GUEST: JOIN the room the user is in

// Appearance on the wire: "sex.face.hairstyle.hair_colour.clothing.trousers".
const int APPEARANCE_TEXT_SIZE = 72;  // holds six 32-bit numbers with their dots
extern const char* const APPEARANCE_DEFAULT;  // "1.0.0.0.0.0"
void appearance_format(const Appearance* a, char* out, int size);  // sex 0 is written as 1
int appearance_parse(const char* text, Appearance* out);  // 1 on success; on failure out is untouched

// Every received line, count >= 1; field 0 is the command word.
void net_dispatch(const char* const* fields, int count);
