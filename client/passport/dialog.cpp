/*
 * Presents the officer: a spoken line with up to three answers, and the separate short remark
 * shown on the forms. dialog_set loads a line and restarts its reveal; dialog_draw paints the
 * panel with only the revealed part of the text and lists the answers once the whole line is out.
 * A click is just recorded in dialog.mouse_answer, not acted on here. The remark lives in one
 * global buffer that each officer_say overwrites.
 */
#include "passport/dialog.h"

#include <cstdio>

#include "audio/snd.h"
#include "core/base.h"
#include "core/display.h"
#include "core/frame.h"
#include "core/input.h"
#include "gfx/txt.h"
#include "gfx/ui.h"
#include "net/session.h"
#include "world/render.h"

DialogState dialog = {0, "", 0, {nullptr, nullptr, nullptr}, 0.0f, 0, -1};
char OfficerRemark[OFFICER_REMARK_SIZE];
int officer_remark_offline = 0;
static char greeting[DIALOG_TEXT_SIZE];

// The text is copied, cut to DIALOG_TEXT_SIZE, but the answers are kept as pointers, so their
// strings must stay valid for as long as this dialog is shown.
void dialog_set(int mode, const char* text, int count, const char* a1, const char* a2, const char* a3) {
    dialog.dialog_mode = mode;
    str_copy(dialog.text, text, DIALOG_TEXT_SIZE);
    dialog.answer_count = count;
    dialog.answers[0] = a1;
    dialog.answers[1] = a2;
    dialog.answers[2] = a3;
    dialog.revealed = 0.0f;
    dialog.last_blip = 0;
}

void dialog_open(void) {
    if (signed_in) {
        std::snprintf(greeting, sizeof greeting,
                      txt_local(u8"С возвращением, %s! Паспорт при вас? Давайте, отмечу въезд."), passport.nick);
        dialog_set(6, greeting, 3, txt_local(u8"Вот, пожалуйста."),
                   txt_local(u8"Это не мой паспорт. (выйти из паспорта)"), txt_local(u8"Где я?"));
        return;
    }
    dialog_set(0, txt_local(u8"Добрый день! Документы, пожалуйста."), 3, txt_local(u8"Я здесь впервые."),
               txt_local(u8"У меня уже есть паспорт."), txt_local(u8"Где я?"));
}

// The answers start below the last wrapped line of the text.
static void dialog_draw_answers(int lines) {
    int W = screen_w;
    // With a screen height of 600 and two lines of text the answers start at y = 514, then 533 and
    // 552.
    int y = screen_h - 128 + 16 * lines + 10;
    for (int i = 0; i < dialog.answer_count; i++, y += 19) {
        // A null answer is skipped but still uses up its row, so the number shown remains the
        // array index plus one.
        if (!dialog.answers[i]) continue;
        int hover = ui_mouse_in(154, y - 2, W - 180, 18);
        char label[DIALOG_TEXT_SIZE];
        std::snprintf(label, sizeof label, "%d. %s", i + 1, dialog.answers[i]);
        Color32 colour = 0xFFE8A0;
        if (hover) {
            ui_fill_rect(154, y - 2, W - 180, 18, 0x50FFD060);
            colour = 0xFFFFFF;
        }
        txt_draw_shadow(&font_bold, 158, y, label, colour);
        if (hover && input.mouse_click) dialog.mouse_answer = i;
    }
}

void dialog_draw(void) {
    int W = screen_w, H = screen_h;
    int n = str_len(dialog.text);
    int r = (int)dialog.revealed;
    ui_fill_rect(14, H - 156, W - 20, 150, 0x70000000);
    ui_fill_rect(10, H - 160, W - 20, 150, 0xE0142038);
    ui_frame_rect(10, H - 160, W - 20, 150, 0xC8A050);
    ui_frame_rect(12, H - 158, W - 24, 146, 0x6A5228);
    ui_frame_rect(19, H - 151, 126, 132, 0xC8A050);
    portrait_view(20, H - 150, 124, 130, nullptr, 1, 6.0f * math_sin(0.6f * run_time), 0x6A7A98);
    txt_draw_shadow(&font_bold, 158, H - 150, txt_local(u8"Капитан Модемов, паспортный контроль"), 0xFFD060);
    int lines = txt_draw_wrapped(&font_normal, 158, H - 128, W - 180, 16, dialog.text, r, 0xF0F0F0);
    if (dialog.revealed < (float)n) {
        // Blinks while the text is still being revealed, a third of a second off and a third on:
        // at 0.4 s the product truncates to 1 and the dots show, at 0.7 s to 2 and they vanish.
        if ((int)(3.0f * run_time) % 2 == 1) txt_draw(&font_bold, 158, H - 34, "...", 0xC8A050);
    } else {
        dialog_draw_answers(lines);
    }
    if (dialog.dialog_mode != 5) {
        const char* hint = txt_local(u8"Esc — отойти");
        txt_draw(&font_normal, W - 20 - txt_width(&font_normal, hint), H - 28, hint, 0x8090B0);
    }
}

void officer_say(const char* text) {
    str_copy(OfficerRemark, text, OFFICER_REMARK_SIZE);
    officer_remark_offline = 0;
    snd_play(SND_CLICK, 0.6f);
}

void officer_say_offline(const char* text) {
    officer_say(text);
    // Must follow officer_say, which resets the flag to 0.
    officer_remark_offline = 1;
}

void officer_clear(void) {
    OfficerRemark[0] = 0;
    officer_remark_offline = 0;
}

void remark_draw(int x, int y) {
    const char* who = txt_local(u8"Офицер:");
    int w = txt_width(&font_bold, who);
    txt_draw(&font_bold, x, y, who, 0xB02020);
    // Wrapped lines align after the label, and the right edge stays at x + 320 whatever the
    // label's width: for w = 60 the text starts at x + 66 and is 254 wide.
    txt_draw_wrapped(&font_normal, x + w + 6, y, 314 - w, 15, OfficerRemark, -1, 0xB02020);
}
