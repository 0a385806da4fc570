// Chat. Sections: log; incoming lines; input box keys and sending; drawing.
#include "community/chat.h"

#include <cstdio>

#include "audio/snd.h"
#include "community/presence.h"
#include "core/base.h"
#include "core/display.h"
#include "core/frame.h"
#include "core/input.h"
#include "gfx/txt.h"
#include "gfx/ui.h"
#include "net/net_conn.h"
#include "net/net_line.h"
#include "net/session.h"

ChatLog chat_log;
int chat_box_open;
char chat_input[CHAT_INPUT_MAX + 1];

// The frame's typed characters, copied by the frame loop; consumed by chat_handle_keys.
static unsigned char chat_typed[CHAT_TYPED_MAX];
static int chat_typed_count;

static const float CHAT_DIM_AGE = 90.0f;   // seconds by the presence clock
static const int LOG_SHOWN = 7;            // lines of the log on screen
static const int LOG_ROWS_PER_LINE = 4;
static const int LOG_WRAP = 368;           // pixels
static const int BOX_WRAP = 324;

static const char* system_name(void) { return txt_local(u8"Система"); }

// ---- log ---------------------------------------------------------------------

void chat_add(const char* name, const char* text, uint32_t colour) {
    if (chat_log.count == CHAT_LINES) {
        mem_move(&chat_log.lines[0], &chat_log.lines[1], (int)sizeof(ChatLine) * (CHAT_LINES - 1));
        chat_log.count--;
    }
    ChatLine* l = &chat_log.lines[chat_log.count++];
    str_copy(l->name, name, (int)sizeof l->name);
    str_copy(l->text, text, (int)sizeof l->text);
    l->colour = colour;
    l->time = presence.clock;
}

void chat_notice(const char* text) { chat_add(system_name(), text, CHAT_COLOUR_NOTICE); }

uint32_t chat_dim(uint32_t colour) { return ((colour >> 1) & 0x7F7F7F) + 0x202020; }

uint32_t chat_line_colour(int index) {
    const ChatLine* l = &chat_log.lines[index];
    return presence.clock - l->time > CHAT_DIM_AGE ? chat_dim(l->colour) : l->colour;
}

// ---- incoming lines --------------------------------------------------------------

void chat_on_message(int32_t sender_id, const char* nick, const char* text, int is_system) {
    if (is_system) {
        chat_add(nick, text, CHAT_COLOUR_SERVER);
        snd_play(SND_CHIME, 0.3f);
        return;
    }
    if (sender_id == own_user_id) {  // own lines are shown only when the server echoes them
        chat_add(chat_own_name[0] ? chat_own_name : txt_local(u8"Вы"), text, CHAT_COLOUR_OWN);
        return;
    }
    if (nick[0])
        chat_add(nick, text, CHAT_COLOUR_USER);
    else
        chat_add(txt_local(u8"Гость"), text, CHAT_COLOUR_GUEST);
    int slot = presence_find(sender_id);
    if (slot >= 0) {
        RemoteUser* u = &presence.users[slot];
        str_copy(u->bubble_text, text, (int)sizeof u->bubble_text);
        float t = 6.0f + (float)str_len(text) / 50.0f;
        u->bubble_time = t < 8.5f ? t : 8.5f;
    }
    snd_play(SND_CHAT, 0.5f);
}

// ---- input box ----------------------------------------------------------------

void chat_copy_typed(const unsigned char* chars, int count) {
    if (count < 0) count = 0;
    if (count > CHAT_TYPED_MAX) count = CHAT_TYPED_MAX;
    mem_copy(chat_typed, chars, count);
    chat_typed_count = count;
}

void chat_open(void) {
    chat_box_open = 1;
    chat_input[0] = 0;
}

// Per typed character, in order:
//   8          remove the last character (nothing on an empty text)
//   13         send and close                      -> 0
//   27         close, the text is discarded         -> 0
//   >= 32, 127 excluded, below 150 characters: append with a key click
// then the Escape key of this frame closes as well  -> 0
int chat_handle_keys(void) {
    if (!chat_box_open) return 0;
    int n = chat_typed_count;
    chat_typed_count = 0;  // consumed
    for (int i = 0; i < n; i++) {
        unsigned char c = chat_typed[i];
        int len = str_len(chat_input);
        if (c == 8) {
            if (len > 0) chat_input[len - 1] = 0;
        } else if (c == 13) {
            chat_send();
            return 0;
        } else if (c == 27) {
            chat_box_open = 0;
            return 0;
        } else if (c >= 32 && c != 127 && len < CHAT_INPUT_MAX) {
            chat_input[len] = (char)c;
            chat_input[len + 1] = 0;
            snd_play(SND_KEY, 0.25f);
        }
    }
    if (key_pressed(VK_ESCAPE)) {
        chat_box_open = 0;
        return 0;
    }
    return 1;
}

void chat_send(void) {
    if (chat_input[0]) {
        net_send("SAY", chat_input);
        if (net_state() != NET_ONLINE)  // the line was dropped
            chat_notice(txt_local(u8"Нет связи с сервером — сообщение не отправлено."));
    }
    chat_input[0] = 0;
    chat_box_open = 0;
}

// ---- drawing ------------------------------------------------------------------

static void draw_row(const FontAtlas* font, int x, int y, const char* s, int n, uint32_t colour) {
    char row[200];
    if (n > 199) n = 199;
    if (n < 0) n = 0;
    mem_copy(row, s, n);
    row[n] = 0;
    txt_draw_shadow(font, x, y, row, colour);
}

void chat_draw_log(int hint) {
    int first = chat_log.count > LOG_SHOWN ? chat_log.count - LOG_SHOWN : 0;
    static char shown[LOG_SHOWN][200];
    static int starts[LOG_SHOWN][LOG_ROWS_PER_LINE], lengths[LOG_SHOWN][LOG_ROWS_PER_LINE];
    int rows[LOG_SHOWN];
    int total = 0;
    for (int i = first; i < chat_log.count; i++) {
        int k = i - first, widest;
        snprintf(shown[k], sizeof shown[k], "%s: %s", chat_log.lines[i].name, chat_log.lines[i].text);
        rows[k] = text_wrap(shown[k], LOG_WRAP, starts[k], lengths[k], LOG_ROWS_PER_LINE, &widest);
        total += rows[k];
    }
    if (chat_log.count > 0) ui_fill_rect(4, 5, 380, total * 14 + 6, 0x70000814);
    int y = 8;
    for (int i = first; i < chat_log.count; i++) {
        int k = i - first;
        const ChatLine* l = &chat_log.lines[i];
        uint32_t colour = chat_line_colour(i);
        for (int r = 0; r < rows[k]; r++, y += 14) {
            const char* s = shown[k] + starts[k][r];
            if (r > 0) {
                draw_row(&font_normal, 16, y, s, lengths[k][r], colour);
                continue;
            }
            char head[24];
            snprintf(head, sizeof head, "%s:", l->name);
            txt_draw_shadow(&font_bold, 8, y, head, colour);
            int skip = str_len(l->name) + 1;
            if (shown[k][skip] == ' ') skip++;
            int x = 12 + txt_width(&font_bold, l->name) + txt_width(&font_bold, ":");
            draw_row(&font_normal, x, y, shown[k] + skip, lengths[k][0] - skip, colour);
        }
    }
    if (hint) {
        int hy = y + (chat_log.count > 0 ? 8 : 0);
        txt_draw_shadow(&font_normal, 8, hy, txt_local(u8"Нажмите ENTER, чтобы написать в чат"), 0xC8D0E0);
    }
}

// The part of the typed text the field shows: from the start of its last
// wrapped line, so the field scrolls to the end. Wrapped without a line limit
// so that the shown part always fits the field.
const char* chat_box_shown_text(void) {
    static int starts[CHAT_INPUT_MAX + 1], lengths[CHAT_INPUT_MAX + 1];
    int widest;
    int n = text_wrap(chat_input, BOX_WRAP, starts, lengths, CHAT_INPUT_MAX + 1, &widest);
    return n > 1 ? chat_input + starts[n - 1] : chat_input;
}

void chat_draw_box(void) {
    if (!chat_box_open) return;
    int x = (screen_w - 460) / 2, y = (screen_h - 92) / 2;
    ui_window(x, y, 460, 92, txt_local(u8"Сообщение в чат"));
    ui_bevel(x + 12, y + 32, 340, 24, BEVEL_WELL);
    const char* shown = chat_box_shown_text();
    txt_draw(&font_normal, x + 17, y + 37, shown, UI_BLACK);
    if (((int)(run_time * 2.5f)) % 2 == 1)  // the caret blinks with a period of 0.8 s
        ui_fill_rect(x + 18 + txt_width(&font_normal, shown), y + 36, 1, 15, UI_BLACK);
    if (ui_button(x + 360, y + 32, 88, 24, txt_local(u8"Отправить"), 1)) chat_send();
    char counter[96];
    snprintf(counter, sizeof counter, txt_local(u8"Enter — отправить, Esc — закрыть   %d/150"),
             str_len(chat_input));
    txt_draw(&font_normal, x + 12, y + 66, counter, 0x404040);
}
