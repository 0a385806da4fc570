/*
 * Runs the registration form. One shared record, card, holds the typed text and the chosen looks,
 * and card_draw both paints the controls and acts on clicks in the same pass. card_submit checks
 * that record locally, sends it as REG and marks the request pending through auth_begin; a refusal
 * comes back through card_refused, which turns the code word into a remark and a focus. card_open
 * has to run before the form is shown, because it resets the fields, focus, remark and pending
 * state that the rest relies on.
 */
#include "passport/card.h"

#include <cstdio>

#include "audio/snd.h"
#include "core/base.h"
#include "core/display.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/scene.h"
#include "gfx/tex.h"
#include "gfx/txt.h"
#include "gfx/ui.h"
#include "net/net_conn.h"
#include "net/net_line.h"
#include "net/session.h"
#include "passport/dialog.h"
#include "passport/login.h"
#include "world/render.h"

// Every limit stays below CARD_FIELD_SIZE (32), so a full field in one-byte CP1251 still has room
// for its terminating zero.
const int CARD_FIELD_LIMITS[CARD_FIELD_COUNT] = {16, 16, 16, 4, 24};
ArrivalCard card;

void card_repaint_photo(void) { tex_paint_portrait(SLOT_PHOTO, card.appearance, 0); }

void card_open(void) {
    mem_fill(card.field, 0, sizeof card.field);
    form_focus = 0;
    officer_clear();
    AuthPending = AUTH_NONE;  // a request that got no answer must not block this card
    // Leaves sex at 0, so neither box is ticked and card_check insists on a choice before anything
    // is sent.
    mem_fill(&card.appearance, 0, sizeof card.appearance);
    card.appearance.hair_colour = 1;
    card_repaint_photo();
    scene = SCENE_ARRIVAL_CARD;
    scene_time = 0.0f;
}

// row label, field (-1 for the sex boxes), field width, masked
static const struct {
    const char* label;
    int field, width, masked;
} CARD_ROWS[6] = {
    {u8"Ник (имя в Сети):", CARD_NICK, 170, 0},
    {u8"Пароль:", CARD_PASSWORD, 170, 1},
    {u8"Пароль ещё раз:", CARD_REPEAT, 170, 1},
    {u8"Пол:", -1, 0, 0},
    {u8"Год рождения:", CARD_YEAR, 60, 0},
    {u8"Город:", CARD_CITY, 170, 0},
};

// Returns 1 when the sex changed (the photo needs repainting).
static int sex_box(int bx, int y, int code, const char* label) {
    ui_bevel(bx, y - 1, 16, 16, BEVEL_WELL);
    if (card.appearance.sex == code) txt_draw(&font_bold, bx + 4, y, "x", 0x18287A);
    txt_draw(&font_normal, bx + 22, y, label, 0x303040);
    // The hit area covers the label as well as the box. It is 76 pixels wide and card_draw places
    // the two boxes 80 apart, so one click cannot hit both.
    if (!input.mouse_click || !ui_mouse_in(bx, y - 3, 76, 20)) return 0;
    snd_play(SND_CLICK, 0.5f);
    if (card.appearance.sex == code) return 0;
    card.appearance.sex = (uint8_t)code;
    // Hairstyle 0 is the short men's cut, 2 the long women's one.
    if (code == 1 && card.appearance.hairstyle == 2) card.appearance.hairstyle = 0;
    // Only the other sex's default cut is swapped; styles 1 and 3 survive a change. On a fresh
    // card (sex 0, style 0) ticking 2 therefore gives style 2.
    if (code == 2 && card.appearance.hairstyle == 0) card.appearance.hairstyle = 2;
    return 1;
}

static int picker(int x, int y, const char* label, uint8_t* value, int count) {
    // ui_selector works on an int while the looks are stored as bytes, so the value goes through a
    // local copy instead of a cast pointer.
    int index = *value;
    int changed = ui_selector(x, y, label, &index, count);
    *value = (uint8_t)index;
    return changed;
}

static void card_origin(int* x0, int* y0) {
    *x0 = (screen_w - 600) / 2;
    *y0 = (screen_h - 446) / 2;
}

// Has to stay equal to the rectangle card_draw passes to ui_paper_card. On an 800x600 screen the
// origin is (100, 77) and the board is {100, 83, 600, 446}.
UiRect card_board(void) {
    int x0, y0;
    card_origin(&x0, &y0);
    return UiRect{x0, y0 + 6, 600, 446};
}

void card_draw(void) {
    int x0, y0;
    card_origin(&x0, &y0);
    ui_paper_card(x0, y0 + 6, 600, 446);
    const char* head = txt_local(u8"АНКЕТА ПРИБЫВАЮЩЕГО");
    const char* sub = txt_local(u8"Arrival card  ·  Vintra City  ·  заполнять разборчиво");
    // Centres the text on the board: an inset of 18 and a span of 564 put the middle at x0 + 300.
    // A heading 200 wide starts at x0 + 200.
    txt_draw(&font_large, x0 + 18 + (564 - txt_width(&font_large, head)) / 2, y0 + 42, head, 0x202838);
    txt_draw(&font_normal, x0 + 18 + (564 - txt_width(&font_normal, sub)) / 2, y0 + 76, sub, 0x707080);
    int repaint = 0;
    for (int i = 0; i < 6; i++) {
        int y = y0 + 107 + 33 * i;
        txt_draw(&font_bold, x0 + 58, y, txt_local(CARD_ROWS[i].label), 0x303040);
        if (CARD_ROWS[i].field >= 0) {
            ui_text_field(CARD_ROWS[i].field, x0 + 188, y - 1, CARD_ROWS[i].width, card.field[CARD_ROWS[i].field],
                          CARD_ROWS[i].masked);
        } else {
            // The controls draw themselves as well as report changes, so results are gathered with
            // |=. A short-circuiting || would skip drawing the later controls once one had
            // changed.
            repaint |= sex_box(x0 + 188, y, 1, txt_local(u8"мужской"));
            repaint |= sex_box(x0 + 268, y, 2, txt_local(u8"женский"));
        }
    }
    txt_draw(&font_bold, x0 + 400, y0 + 100, txt_local(u8"Фото 3x4:"), 0x303040);
    ui_frame_rect(x0 + 399, y0 + 117, 152, 132, 0x404050);
    portrait_view(x0 + 400, y0 + 118, 150, 130, &card.appearance, 0, 35.0f * math_sin(0.9f * run_time), 0xB8C8D8);
    repaint |= picker(x0 + 396, y0 + 256, txt_local(u8"Лицо"), &card.appearance.face, 4);
    repaint |= picker(x0 + 396, y0 + 280, txt_local(u8"Причёска"), &card.appearance.hairstyle, 4);
    repaint |= picker(x0 + 396, y0 + 304, txt_local(u8"Цвет волос"), &card.appearance.hair_colour, 5);
    repaint |= picker(x0 + 396, y0 + 328, txt_local(u8"Одежда"), &card.appearance.clothing, 6);
    if (repaint) card_repaint_photo();
    if (OfficerRemark[0]) remark_draw(x0 + 58, y0 + 306);
    if (ui_button(x0 + 168, y0 + 386, 150, 26, txt_local(u8"Подать анкету"), 1)) card_submit();
    if (ui_button(x0 + 330, y0 + 386, 100, 26, txt_local(u8"Отмена"), 1)) {
        // dialog_open only loads the officer's text and answers, so the scene has to be switched
        // here.
        scene = SCENE_OFFICER;
        dialog_open();
    }
    txt_draw(&font_normal, x0 + 58, y0 + 418, txt_local(u8"Tab — следующее поле, Enter — подать, Esc — отмена"),
             0x9090A0);
}

// Tests CP1251 bytes: 0xC0 and above are the Russian letters, with Ё (0xA8) and ё (0xB8) lying
// outside that run. The parameter is unsigned because these bytes would be negative in a signed
// char.
static int nick_byte_ok(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == 0xA8 || c == 0xB8 ||
           c >= 0xC0 || c == '_' || c == '-' || c == '.';
}

static int year_value(const char* year) {
    int v = 0;
    // Assumes digits only, as the year field promises, and its limit of four keeps the result
    // small. "1984" builds up as 1, 19, 198, 1984; an empty string gives 0.
    for (const char* p = year; *p; p++) v = v * 10 + (*p - '0');
    return v;
}

// Says the remark and moves the focus (-1 leaves it); always returns 0.
static int refuse(const char* remark, int focus) {
    officer_say(remark);
    if (focus >= 0) form_focus = focus;
    return 0;
}

// The card's local checks in order; returns 1 when all pass, else says the
// remark, sets the focus and returns 0.
static int card_check(void) {
    // The first failing check wins, so the user sees one remark at a time. The focus numbers
    // passed to refuse are CardField indices; sex has no text field and passes -1.
    const char* nick = card.field[CARD_NICK];
    if (!nick[0]) return refuse(txt_local(u8"Ник-то как ваш? Без ника не пропущу."), 0);
    if (str_len(nick) < 3) return refuse(txt_local(u8"Ник коротковат. Хотя бы три буквы, пожалуйста."), 0);
    for (const char* p = nick; *p; p++)
        if (!nick_byte_ok((unsigned char)*p))
            return refuse(txt_local(u8"В нике только буквы, цифры, точка, минус и подчёркивание. Без пробелов."), 0);
    if (str_len(card.field[CARD_PASSWORD]) < 4)
        return refuse(txt_local(u8"Пароль слабенький. Минимум четыре символа — хакеры не дремлют."), 1);
    if (!str_eq(card.field[CARD_REPEAT], card.field[CARD_PASSWORD])) {
        card.field[CARD_REPEAT][0] = 0;
        return refuse(txt_local(u8"Пароли не совпадают. Перепишите внимательно, я подожду."), 2);
    }
    if (card.appearance.sex != 1 && card.appearance.sex != 2)
        return refuse(txt_local(u8"Пол отметьте, пожалуйста. Галочкой."), -1);
    const char* year = card.field[CARD_YEAR];
    int value = year_value(year);
    if (str_len(year) != 4 || value < 1920 || value > 2000)
        return refuse(txt_local(u8"Год рождения какой-то странный. Четыре цифры, от 1920 до 2000."), 3);
    if (str_len(card.field[CARD_CITY]) < 2) return refuse(txt_local(u8"А город? Откуда прибыли?"), 4);
    // Tested last, so mistakes in the form are reported even while offline. Nothing is queued: the
    // card keeps its contents and has to be submitted again after the reconnect.
    if (net_state() != NET_ONLINE) {
        officer_say_offline(
            txt_local(u8"Связь с базой паспортов пропала. Минутку — переподключаемся, потом подайте ещё раз."));
        net_reconnect_now();
        return 0;
    }
    return 1;
}

void card_submit(void) {
    // The checks run before the pending test, so a bad field still gets its remark while a request
    // is outstanding, but a second REG is not sent.
    if (!card_check() || AuthPending != AUTH_NONE) return;
    char sex[8], year[16], looks[APPEARANCE_TEXT_SIZE];
    std::snprintf(sex, sizeof sex, "%d", (int)card.appearance.sex);
    std::snprintf(year, sizeof year, "%d", year_value(card.field[CARD_YEAR]));
    appearance_format(&card.appearance, looks, sizeof looks);
    const char* fields[] = {"REG", card.field[CARD_NICK], card.field[CARD_PASSWORD], sex, year,
                            card.field[CARD_CITY], looks};
    net_send_fields(fields, 7);
    // Keeps the nick as sent, because the field can be edited before the reply arrives and
    // card_refused quotes this copy in the "taken" remark.
    str_copy(pending_login.nick, card.field[CARD_NICK], sizeof pending_login.nick);
    auth_begin(AUTH_REG);
    officer_say(txt_local(u8"Так... сверяю с базой. Минуточку."));
    snd_play(SND_CLICK, 0.6f);
}

void card_refused(const char* code) {
    char line[OFFICER_REMARK_SIZE];
    if (str_eq(code, "taken")) {
        std::snprintf(line, sizeof line, txt_local(u8"Ник «%s» уже занят другим жителем. Придумайте другой."),
                      pending_login.nick);
        refuse(line, 0);
    } else if (str_eq(code, "badnick")) {
        refuse(txt_local(u8"Такой ник не пойдёт: 3–16 букв или цифр, можно точку, минус, подчёркивание, хоть одна буква."), 0);
    } else if (str_eq(code, "mixed")) {
        refuse(txt_local(u8"Не смешивайте русские и латинские буквы в нике — так делают жулики."), 0);
    } else if (str_eq(code, "reserved")) {
        refuse(txt_local(u8"Этот ник служебный. Выберите другой, пожалуйста."), 0);
    } else if (str_eq(code, "badpass")) {
        refuse(txt_local(u8"Пароль: от 4 до 32 символов и не такой же, как ник."), 1);
    } else {
        // Any code not listed above ends here; the focus stays where it is since the faulty field
        // is unknown.
        refuse(txt_local(u8"Что-то в анкете не так. Проверьте год рождения и город."), -1);
    }
}
