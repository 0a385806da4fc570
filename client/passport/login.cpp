/*
 * Turns the typed nick and password into a LOGIN request and the server's refusals into remarks by
 * the officer. login_submit checks the form and the link, keeps a copy in pending_login and sends.
 * A refusal enters through auth_on_error, which ends the pending request and then either
 * re-registers an old local profile or lets login_refused word the answer. AuthPending ties the
 * two ends together: while it is set, a further submit is dropped.
 */
#include "passport/login.h"

#include <cstdio>

#include "core/base.h"
#include "core/display.h"
#include "core/profile.h"
#include "core/scene.h"
#include "gfx/txt.h"
#include "gfx/ui.h"
#include "net/net_conn.h"
#include "net/net_line.h"
#include "net/session.h"
#include "passport/card.h"
#include "passport/dialog.h"

LoginForm login_form;
PendingLogin pending_login;
int badpass_count = 0;

UiRect login_board(void) { return UiRect{(screen_w - 420) / 2, (screen_h - 300) / 2, 420, 300}; }

void login_draw(void) {
    const UiRect b = login_board();
    int x0 = b.x, y0 = b.y;
    ui_paper_card(x0, y0, 420, 300);
    const char* head = txt_local(u8"ПАСПОРТ, ПОЖАЛУЙСТА");
    // Centres the heading in 384 pixels starting at 18, so its middle is x0 + 210, half of the
    // 420-pixel board.
    txt_draw(&font_large, x0 + 18 + (384 - txt_width(&font_large, head)) / 2, y0 + 36, head, 0x202838);
    txt_draw(&font_normal, x0 + 58, y0 + 76, txt_local(u8"Сверка с базой жителей Сети (локальной)"), 0x707080);
    txt_draw(&font_bold, x0 + 58, y0 + 106, txt_local(u8"Ник:"), 0x303040);
    ui_text_field(0, x0 + 148, y0 + 105, 190, login_form.nick, 0);
    txt_draw(&font_bold, x0 + 58, y0 + 139, txt_local(u8"Пароль:"), 0x303040);
    ui_text_field(1, x0 + 148, y0 + 138, 190, login_form.password, 1);
    if (OfficerRemark[0]) remark_draw(x0 + 58, y0 + 172);
    // The click acts in the middle of drawing. The remark above has been drawn by now, so one set
    // by login_submit appears with the next draw.
    if (ui_button(x0 + 88, y0 + 240, 130, 26, txt_local(u8"Предъявить"), 1)) login_submit();
    if (ui_button(x0 + 230, y0 + 240, 100, 26, txt_local(u8"Назад"), 1)) {
        scene = SCENE_OFFICER;
        dialog_open();
    }
}

// The empty-field checks come before the link check, so a missing nick or password is reported
// even when offline. Each of them moves form_focus to the field that needs typing.
void login_submit(void) {
    if (!login_form.nick[0]) {
        officer_say(txt_local(u8"Ник назовите, пожалуйста."));
        form_focus = 0;
        return;
    }
    if (!login_form.password[0]) {
        officer_say(txt_local(u8"А пароль? Без пароля не пропущу."));
        form_focus = 1;
        return;
    }
    if (net_state() != NET_ONLINE) {
        officer_say_offline(txt_local(u8"Связь с базой паспортов пропала. Минутку — переподключаемся."));
        net_reconnect_now();
        return;
    }
    if (AuthPending != AUTH_NONE) return;  // a request is already on its way
    // The reply is judged against what was sent, not against what the form holds by then. The
    // buffers leave room for the 16-character field limit.
    str_copy(pending_login.nick, login_form.nick, sizeof pending_login.nick);
    str_copy(pending_login.password, login_form.password, sizeof pending_login.password);
    auth_begin(AUTH_LOGIN);
    net_send("LOGIN", login_form.nick, login_form.password);
    officer_say(txt_local(u8"Секундочку, ищу вас в базе..."));
}

// An "unknown" nick that the old local profile knows, with its password: the
// passport is re-registered from the profile. Returns 1 when REG went out.
static int restore_old_passport(int was_pending) {
    // Only a refused LOGIN may start a restore; a refusal that arrives with AUTH_RESTORE pending
    // can't start another one.
    if (was_pending != AUTH_LOGIN || !profile_loaded) return 0;
    // Case is ignored here, but REG below sends the profile's own spelling: typing "VASYA" for a
    // stored "Vasya" registers "Vasya".
    if (!str_eq_nocase(profile.nick, pending_login.nick)) return 0;
    // The profile offers only a verifier to compare with, so the password for REG has to come from
    // pending_login.
    if (profile_verifier(pending_login.nick, pending_login.password) != profile.verifier) return 0;
    Appearance a;
    a.face = profile.face;
    a.hairstyle = profile.hairstyle;
    a.hair_colour = profile.hair_colour;
    a.clothing = profile.clothing;
    // A profile with sex 0 is registered as 1.
    a.sex = profile.sex ? profile.sex : 1;
    a.trousers = 0;
    char sex[8], year[16], looks[APPEARANCE_TEXT_SIZE];
    std::snprintf(sex, sizeof sex, "%d", (int)a.sex);
    std::snprintf(year, sizeof year, "%d", (int)profile.birth_year);
    appearance_format(&a, looks, sizeof looks);
    const char* fields[] = {"REG", profile.nick, pending_login.password, sex, year, profile.city, looks, "1"};
    // The count covers the word REG and its seven values; it must change together with the array.
    net_send_fields(fields, 8);
    auth_begin(AUTH_RESTORE);
    officer_say(txt_local(u8"О, паспорт старого образца! Сейчас перепишу его в новую базу."));
    return 1;
}

static void login_refused(const char* code, const char* text) {
    char line[OFFICER_REMARK_SIZE];
    if (str_eq(code, "unknown")) {
        // Names the nick that was sent, as the field may have been edited since. A long line is
        // cut to the size of OfficerRemark.
        std::snprintf(line, sizeof line, txt_local(u8"Ник «%s» в базе не значится. Может, вы здесь впервые?"),
                      pending_login.nick);
        officer_say(line);
        form_focus = 0;
    } else if (str_eq(code, "badpass")) {
        // Counted before the wording is chosen: replies 1 and 2 get the first line, the third and
        // later ones the second.
        badpass_count++;
        officer_say(badpass_count < 3
                        ? txt_local(u8"Нет, пароль не тот. Ещё разок? Только без паники.")
                        : txt_local(u8"Пароль опять не тот. Вспоминайте, я не тороплюсь. Очередь подождёт."));
        login_form.password[0] = 0;
        form_focus = 1;
    } else if (str_eq(code, "banned")) {
        officer_say(text[0] ? text : txt_local(u8"Паспорт аннулирован."));
    } else {
        officer_say(txt_local(u8"База паспортов что-то капризничает. Попробуйте ещё раз."));
    }
}

void auth_on_error(const char* request, const char* code, const char* text) {
    // Saved first because restore_old_passport needs the old value. AuthPending must be cleared
    // before that call, not after it, or the mark of the new REG request would be wiped.
    int was_pending = AuthPending;
    AuthPending = AUTH_NONE;
    if (str_eq(request, "LOGIN") && str_eq(code, "unknown") && restore_old_passport(was_pending)) return;
    // Applies to both request words. Without a server text the code falls through, and for LOGIN
    // it ends in the general remark of login_refused.
    if (str_eq(code, "ratelimit") && text[0]) {
        officer_say(text);
        return;
    }
    if (str_eq(request, "LOGIN")) login_refused(code, text);
    else card_refused(code);
}
