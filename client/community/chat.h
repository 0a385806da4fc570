// The public chat of the hall: the short history (also carrying the client's
// own notices under "Система"), the input box, and the speech bubbles it sets
// in the presence table. Main thread only.
#pragma once

#include <cstdint>

const int CHAT_LINES = 40;        // the 41st line drops the oldest
const int CHAT_INPUT_MAX = 150;   // characters; more are ignored silently
const int CHAT_TYPED_MAX = 128;   // characters copied from one frame's input

// Line colours, 0xRRGGBB.
const uint32_t CHAT_COLOUR_USER = 0xFFFFFF;
const uint32_t CHAT_COLOUR_GUEST = 0xC8C8C8;
const uint32_t CHAT_COLOUR_OWN = 0xA0E0FF;
const uint32_t CHAT_COLOUR_SERVER = 0xFFB040;  // CHAT with "sys"
const uint32_t CHAT_COLOUR_NOTICE = 0xFF8060;  // the client's notices, under "Система"

struct ChatLine {
    char name[20];
    char text[164];
    uint32_t colour;  // 0xRRGGBB
    double time;      // presence clock when added
};

// Lives for the whole run; never cleared, not even on reconnect.
struct ChatLog {
    ChatLine lines[CHAT_LINES];  // oldest first
    int count;
};

extern ChatLog chat_log;
extern int chat_box_open;                    // read by the movement report for the typing bit
extern char chat_input[CHAT_INPUT_MAX + 1];  // the typed text, CP1251

void chat_add(const char* name, const char* text, uint32_t colour);  // CP1251
void chat_notice(const char* text);  // chat_add under "Система" in CHAT_COLOUR_NOTICE
void chat_on_message(int32_t sender_id, const char* nick, const char* text, int is_system);

// The frame loop copies the frame's typed characters here before net_tick;
// chat_handle_keys reads only this copy.
void chat_copy_typed(const unsigned char* chars, int count);

void chat_open(void);
int chat_handle_keys(void);  // 1 while the box stays open (it consumed the input), else 0
void chat_send(void);

uint32_t chat_dim(uint32_t colour);  // the colour of a line older than 90 seconds
uint32_t chat_line_colour(int index); // a log line's colour now, dimmed by its age
const char* chat_box_shown_text(void);  // the end of the typed text that the field shows

void chat_draw_log(int hint);  // 2D; hint: show the "press Enter" line
void chat_draw_box(void);      // 2D; only while chat_box_open
