// The scene state machine: each scene's update, the transitions, the officer
// conversation and each scene's own 2D layer.
// Sections: transitions; walking scenes; officer; forms; stamp, dial-up, home; 2D layers.
#include "core/scene.h"

#include <cstdio>

#include "audio/snd.h"
#include "community/chat.h"
#include "community/presence.h"
#include "core/base.h"
#include "core/display.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/profile.h"
#include "core/title.h"
#include "gfx/txt.h"
#include "gfx/ui.h"
#include "net/net_conn.h"
#include "net/net_line.h"
#include "net/session.h"
#include "net/world_clock.h"
#include "passport/card.h"
#include "passport/dialog.h"
#include "passport/dialup.h"
#include "passport/login.h"
#include "passport/stamp.h"
#include "world/walk.h"

int scene = SCENE_TITLE;
CameraPose camera;
PlayerPose player;
int at_home = 0;
float stamp_time = 0.0f;
// Latch for the stamp's sound: set once stamp_time reaches 0.6, so later frames do not play it
// again.
int stamped = 0;
float dialup_time = 0.0f;
int dialup_variant = 0;
float home_time = 0.0f;
int seated = 0;

// ---- transitions ---------------------------------------------------------------

void enter_airport(void) {
    scene_time = 0.0f;
    player.x = 0.0f;
    player.z = 6.2f;
    player.yaw = 0.0f;
    player.pitch = -0.05f;
    scene = SCENE_HALL;
    at_home = 0;
    // JOIN goes out only when online and coming from another place; the presence list is emptied
    // first because it belongs to the place being left. joined_place is updated below even when
    // nothing was sent.
    if (net_state() == NET_ONLINE && joined_place != PLACE_AIRPORT) {
        presence_clear();
        net_send("JOIN", "airport");
    }
    joined_place = PLACE_AIRPORT;
    snd_stop_all();
    snd_loop(SND_AMBIENCE_HALL, 0.6f);
    announce_timer = 3.0f;
}

void dialup_start(void) {
    scene = SCENE_DIALUP;
    dialup_time = 0.0f;
    // The mask keeps the low three bits, giving a variant from 0 to 7.
    dialup_variant = (int)(rng_next() & 7);
    snd_stop_all();
    snd_play(SND_MODEM, 0.6f);
    if (!cursor_shown) {
        plat_cursor_show(1);
        cursor_shown = 1;
    }
}

// Called by dialup_update when the dial-up time is over. Changing the scene here also stops
// dialup_update from running again, so one dial-up gives one arrival.
static void arrive_home(void) {
    net_send("JOIN", "home");
    joined_place = PLACE_HOME;
    presence_clear();
    scene = SCENE_HOME;
    seated = 0;
    at_home = 1;
    player.x = 0.0f;
    player.z = 1.6f;
    player.yaw = 0.0f;
    player.pitch = -0.15f;
    home_time = 0.0f;
    snd_stop_all();
    snd_loop(SND_AMBIENCE_HOME, 0.8f);
}

// ---- walking scenes ----------------------------------------------------------------

static void title_update(void) {
    // The camera circles an ellipse around x = 0, z = 3.5, with half-axes 4.5 and 2.5; at 0.06
    // radians a second one round takes about 105 seconds.
    float a = run_time * 0.06f;
    camera.x = 4.5f * math_sin(a);
    camera.z = 3.5f + 2.5f * math_cos(a);
    camera.height = 2.3f;
    // Yaw 0 looks towards negative z, so this angle keeps the view on the point x = 0, z = -5 from
    // everywhere on the ellipse.
    camera.yaw = math_atan2(-camera.x, camera.z + 5.0f);
    camera.pitch = -0.12f;
}

int scene_at_desk(void) {
    // A cosine above 0.5 means the player faces within 60 degrees of the desk's direction,
    // negative z. The cosine also makes whole turns of yaw harmless.
    return player.z < -2.4f && player.x > -1.2f && player.x < 1.2f && math_cos(player.yaw) > 0.5f;
}

static void hall_update(float dt) {
    // Taken before the chat handles its keys: if Enter or Escape closes the box, the same key
    // press is still in the list, and without this the code below would reopen the chat or open
    // the pause menu in the same frame.
    int was_open = chat_box_open;
    int still_open = chat_handle_keys();
    if (was_open || still_open) {
        // Typing: the view still turns, the player stands.
        mouse_look();
        player_walk(0.0f);
        return;
    }
    if (key_pressed(VK_ESCAPE)) {
        pause_open = 1;
        return;
    }
    if (key_pressed(VK_RETURN)) {
        chat_open();
        return;
    }
    mouse_look();
    player_walk(dt);
    if (scene_at_desk() && (key_pressed('E') || input.mouse_click)) {
        scene = SCENE_OFFICER;
        dialog_open();
        snd_play(SND_CLICK, 0.5f);
        // The click is used up so that nothing later in this frame takes it for an answer at the
        // officer's window.
        input.mouse_click = 0;
    }
}

// The eye of the computer trigger's test: d = target - eye, facing = view . d / |d|.
int scene_at_computer(void) {
    float dx = 0.6f - camera.x, dy = 0.95f - camera.height, dz = -2.05f - camera.z;
    float dist = math_sqrt(dx * dx + dy * dy + dz * dz);
    // An eye exactly on the target has no direction to it, and the division below would be by
    // zero.
    if (dist <= 0.0f) return 0;
    float cp = math_cos(camera.pitch);
    float vx = math_sin(camera.yaw) * cp, vy = math_sin(camera.pitch), vz = -math_cos(camera.yaw) * cp;
    float facing = (vx * dx + vy * dy + vz * dz) / dist;
    return dist < 2.3f && facing > 0.88f;
}

static void home_update(float dt) {
    if (key_pressed(VK_ESCAPE)) {
        pause_open = 1;
        return;
    }
    home_time += dt;
    mouse_look();
    player_walk(dt);
    // Enter works here as well as E, unlike at the desk, where Enter opens the chat.
    if (scene_at_computer() && (key_pressed('E') || key_pressed(VK_RETURN) || input.mouse_click)) {
        scene = SCENE_COMPUTER;
        seated = 1;
        snd_play(SND_CLICK, 0.6f);
        input.mouse_click = 0;
        // The computer's panel reads Enter and a click as its OK button. Left in the list, the
        // Enter that sat the player down could close the panel when it is drawn in the same frame.
        input_clear_keys();
    }
}

// ---- officer -------------------------------------------------------------------------

// The typewriter: 42 characters a second, a blip every second character.
// Enter, Space (and, at the window, a click) reveal the rest at once; returns 1
// in such a frame, in which no answer is chosen.
static int dialog_reveal(float dt, int click_reveals, int consume_keys) {
    int n = str_len(dialog.text);
    if (dialog.revealed >= (float)n) return 0;
    dialog.revealed += 42.0f * dt;
    int i = (int)dialog.revealed;
    // Halving the position gives a number that changes at every second character: going from 3 to
    // 4 it moves from 1 to 2 and character 4 sounds. A slow frame that passes several characters
    // still gives one blip, and a space is silent.
    if (i / 2 != dialog.last_blip) {
        dialog.last_blip = i / 2;
        if (i < n && dialog.text[i] != ' ') snd_voice_char((unsigned char)dialog.text[i], 0.78f, 0.6f);
    }
    if (key_pressed(VK_RETURN) || key_pressed(VK_SPACE) || (click_reveals && input.mouse_click)) {
        if (click_reveals) input.mouse_click = 0;
        // The officer's window consumes the keys; the stamp scene leaves them, relying on the
        // return value alone to keep the revealing key from also choosing an answer.
        if (consume_keys) input_clear_keys();
        dialog.revealed = (float)n;
        return 1;
    }
    return 0;
}

static int dialog_whole(void) { return dialog.revealed >= (float)str_len(dialog.text); }

// Frame by frame, once the text is whole:
//   number key i+1 or keypad i+1  -> answer i; a later index wins
//   Enter or Space                -> answer 0, only with a single answer
//   the mouse chose an answer     -> it wins over both
static int dialog_choose(void) {
    // -1 stands for no answer. With '1' and '2' pressed in the same frame the result is 1, the
    // second answer.
    int answer = -1;
    for (int i = 0; i < dialog.answer_count; i++)
        if (key_pressed('1' + i) || key_pressed(VK_NUMPAD1 + i)) answer = i;
    if (dialog.answer_count == 1 && (key_pressed(VK_RETURN) || key_pressed(VK_SPACE))) answer = 0;
    // The upper bound matters because the number of answers differs from one dialog text to the
    // next.
    if (dialog.mouse_answer >= 0 && dialog.mouse_answer < dialog.answer_count) answer = dialog.mouse_answer;
    return answer;
}

static void open_login_form(void) {
    // Clearing the whole form also wipes a password left from an earlier visit; the nick is filled
    // in again below.
    mem_fill(&login_form, 0, sizeof login_form);
    officer_clear();
    badpass_count = 0;
    AuthPending = AUTH_NONE;
    session_read_nick(login_form.nick, 20);
    // The nick kept by the session comes first; the one in profile.dat is used only when that is
    // empty and the file passed its checks.
    if (!login_form.nick[0] && profile_loaded) str_copy(login_form.nick, profile.nick, 20);
    scene = SCENE_LOGIN;
    scene_time = 0.0f;
    // Field 0 is the nick and field 1 the password, so with a known nick typing starts at the
    // password.
    form_focus = login_form.nick[0] ? 1 : 0;
}

static void sign_out(void) {
    // The token must be sent before the next line empties it. session_save comes last, after the
    // token and the signed-in state have been cleared.
    net_send("LOGOUT", session_ids.token);
    session_ids.token[0] = 0;
    signed_in = 0;
    chat_own_name[0] = 0;
    session_save();
}

static void dialog_mode1(void) {
    dialog_set(1, txt_local(u8"Впервые? Тогда заполните «Анкету прибывающего». Ручка на верёвочке, не уносите."),
               1, txt_local(u8"Давайте анкету."), nullptr, nullptr);
}

static void dialog_mode2(void) {
    dialog_set(2, txt_local(u8"Так, посмотрим... Назовите ник и пароль, я сверю с базой жителей Сети."), 1,
               txt_local(u8"Хорошо."), nullptr, nullptr);
}

static void dialog_mode4(void) {
    dialog_set(4,
               txt_local(u8"Это аэропорт Vintra City, зона прилёта. Отсюда — прямиком в двухтысячные: модемы, "
                         u8"чаты, гостевые книги. Но сначала — документы."),
               2, txt_local(u8"Я здесь впервые."), txt_local(u8"У меня уже есть паспорт."), nullptr);
}

// Moves the conversation on by its mode: 0 offers three ways in, 1 leads to the arrival card, 2 to
// the login form, 4 explains the place, 5 is the farewell and starts the dial-up, and 6 can stamp,
// sign out or explain. The indexes follow the order of the answers given to dialog_set, so
// reordering those texts means changing the tests here.
static void officer_answer(int answer) {
    snd_play(SND_CLICK, 0.5f);
    switch (dialog.dialog_mode) {
    case 0:
        if (answer == 0) dialog_mode1();
        if (answer == 1) dialog_mode2();
        if (answer == 2) dialog_mode4();
        break;
    case 4:
        if (signed_in) stamp_start();
        else if (answer == 0) dialog_mode1();
        else dialog_mode2();
        break;
    case 1: card_open(); break;
    case 2: open_login_form(); break;
    case 5: dialup_start(); break;
    case 6:
        if (answer == 0) stamp_start();
        if (answer == 1) {
            sign_out();
            dialog_set(0, txt_local(u8"А, обознался. Бывает! Тогда документы, пожалуйста."), 3,
                       txt_local(u8"Я здесь впервые."), txt_local(u8"У меня уже есть паспорт."),
                       txt_local(u8"Где я?"));
        }
        if (answer == 2) dialog_mode4();
        break;
    default: break;
    }
}

static void officer_update(float dt) {
    // Each frame covers a share of the remaining way to the window: 5 percent at dt = 1/60. The
    // clamp stops a long frame from overshooting; dt = 0.5 would give 1.5, but becomes 1 and lands
    // exactly on the target.
    float k = math_clamp(3.0f * dt, 0.0f, 1.0f);
    camera.x += k * (0.0f - camera.x);
    camera.z += k * (-3.6f - camera.z);
    camera.height += k * (1.55f - camera.height);
    camera.yaw += k * (0.0f - camera.yaw);
    camera.pitch += k * (-0.04f - camera.pitch);
    int answer = -1;
    // dialog_reveal has to run first, as it advances the text. When it returns 1 the choice is
    // skipped, so one Enter cannot both finish the text and answer it.
    if (!dialog_reveal(dt, 1, 1) && dialog_whole()) answer = dialog_choose();
    // The mouse's choice lasts one update; otherwise a click made before the text was whole would
    // answer later.
    dialog.mouse_answer = -1;
    // Once the farewell is up, the stamp has been given and Escape no longer leads back to the
    // hall. In the other modes leaving wins over an answer chosen in the same frame.
    if (key_pressed(VK_ESCAPE) && dialog.dialog_mode != 5) {
        scene = SCENE_HALL;
        player.yaw = 0.0f;
        // The player is put where the camera now stands, a little further back, so the view does
        // not jump to the spot where the conversation began. From the settled camera at z = -3.6
        // this gives z = -3.3.
        player.x = camera.x;
        player.z = camera.z + 0.3f;
        return;
    }
    if (answer >= 0) officer_answer(answer);
}

// ---- forms ---------------------------------------------------------------------------

static void form_update(void) {
    int card_form = scene == SCENE_ARRIVAL_CARD;
    int fields = card_form ? CARD_FIELD_COUNT : 2;
    if (key_pressed(VK_ESCAPE)) {
        scene = SCENE_OFFICER;
        dialog_open();
        return;
    }
    if (key_pressed(VK_TAB)) {
        int back = input.key_down[VK_SHIFT];
        // Adding fields - 1 steps back by one without a negative operand for the remainder. With
        // two fields, going back from 0 gives (0 + 1) % 2 = 1, the last field.
        form_focus = (form_focus + (back ? fields - 1 : 1)) % fields;
    }
    if (key_pressed(VK_RETURN)) {
        // Submitting may change the scene, so the return below keeps this frame's typed text from
        // being edited into the form afterwards.
        if (card_form) card_submit();
        else login_submit();
        return;
    }
    // With no valid focus typing is ignored, and the index cannot run past the field arrays; Tab,
    // Enter and Escape have already been handled.
    if (form_focus < 0 || form_focus >= fields) return;
    if (card_form)
        ui_edit_text(card.field[form_focus], CARD_FIELD_LIMITS[form_focus], form_focus == CARD_YEAR);
    else
        ui_edit_text(form_focus ? login_form.password : login_form.nick, LOGIN_FIELD_LIMIT, 0);
}

// ---- stamp, dial-up ------------------------------------------------------------------------

static void stamp_update(float dt) {
    stamp_time += dt;
    if (!stamped && stamp_time >= 0.6f) {
        stamped = 1;
        snd_play(SND_STAMP, 1.0f);
    }
    // The farewell is set once: its mode 5 makes this condition false from the next frame on. The
    // wait until 1.5 leaves the stamp, struck at 0.6, in view before the dialog appears.
    if (stamp_time > 1.5f && dialog.dialog_mode != 5) {
        char farewell[DIALOG_TEXT_SIZE];
        const char* form = passport.visit_count > 1
            ? txt_local(u8"С возвращением, %s! Отметочку поставил. Добро пожаловать в двухтысячные!")
            : txt_local(u8"Готово, %s. Отметка о въезде стоит. Добро пожаловать в двухтысячные!");
        // Both texts serve as the format, so each must keep exactly one %s for the nick. A result
        // longer than the buffer is cut off.
        std::snprintf(farewell, sizeof farewell, form, passport.nick);
        dialog_set(5, farewell, 1, txt_local(u8"Спасибо! (на выход)"), nullptr, nullptr);
    }
    // A click does not reveal the text here, and mouse_answer counts only once the text is whole.
    // The key that reveals it is kept from starting the dial-up by the return value of
    // dialog_reveal.
    if (dialog.dialog_mode == 5 && !dialog_reveal(dt, 0, 0) && dialog_whole() &&
        (dialog.mouse_answer == 0 || key_pressed('1') || key_pressed(VK_NUMPAD1) || key_pressed(VK_RETURN) ||
         key_pressed(VK_SPACE)))
        dialup_start();
    dialog.mouse_answer = -1;
}

static void dialup_update(float dt) {
    dialup_time += dt;
    if (dialup_time >= 7.0f) arrive_home();
}

// The update notice is drawn over everything and takes the mouse: while it is
// open the scene beneath sees no click (its keys still reach the scene).
static int notice_hide_click(void) {
    int click = input.mouse_click;
    if (update_notice_open) input.mouse_click = 0;
    return click;
}

static void notice_return_click(int click) {
    // Put back only while the notice is open, so that the notice can still receive it. Otherwise
    // the flag stays as the scene left it, and a click the scene has used does not come back to
    // life.
    if (update_notice_open) input.mouse_click = click;
}

void scene_update(float dt) {
    // Runs ahead of the scene in every state, so a sign-in in progress keeps advancing whichever
    // scene is shown.
    session_auth_tick(dt);
    int click = notice_hide_click();
    // The scene is read once: a transition made inside a case takes effect at the next update, and
    // two scenes never update in the same call.
    switch (scene) {
    case SCENE_TITLE: title_update(); break;
    case SCENE_HALL: hall_update(dt); break;
    case SCENE_OFFICER: officer_update(dt); break;
    case SCENE_ARRIVAL_CARD:
    case SCENE_LOGIN: form_update(); break;
    case SCENE_STAMP: stamp_update(dt); break;
    case SCENE_DIALUP: dialup_update(dt); break;
    case SCENE_HOME: home_update(dt); break;
    default: break;  // the computer's panel handles its own input
    }
    notice_return_click(click);
}

// ---- 2D layers -----------------------------------------------------------------------

// The status line's weather words, in WeatherKind order.
static const char* const WEATHER_SHOWN[5] = {u8"ясно", u8"пасмурно", u8"дождь", u8"снег", u8"мокрый снег"};
static_assert(sizeof WEATHER_SHOWN / sizeof WEATHER_SHOWN[0] == WEATHER_SLEET + 1, "one word per kind");

// Degrees rounded half away from zero from tenths: -5 -> "-1", 4 -> "0", 5 -> "+1".
void scene_format_temperature(int tenths, char* out, int size) {
    if (tenths < 0) std::snprintf(out, (size_t)size, "-%d", (5 - tenths) / 10);
    else if (tenths < 5) std::snprintf(out, (size_t)size, "%d", 0);
    else std::snprintf(out, (size_t)size, "+%d", (tenths + 5) / 10);
}

static void hall_status_line(void) {
    if (!world_clock.valid) return;
    float s = world_time_of_day();
    // Brings the time into one day. Rounding down also handles negative values: 90000 gives 3600,
    // shown as 01:00, and -60 gives 86340, shown as 23:59.
    int day = (int)(s - 86400.0f * (float)math_floor(s / 86400.0f));
    char temp[16], line[160];
    scene_format_temperature(weather.temperature, temp, sizeof temp);
    int kind = weather.kind % 5;
    // The remainder keeps the sign of its operand, so -1 % 5 is -1 and would index before the
    // table; adding 5 makes it 4.
    if (kind < 0) kind += 5;
    std::snprintf(line, sizeof line, txt_local(u8"%02d:%02d  ·  %s°C  ·  %s  ·  в зале: %d"), day / 3600,
                  (day / 60) % 60, temp, txt_local(WEATHER_SHOWN[kind]), presence_count() + 1);
    txt_draw_shadow(&font_normal, screen_w - txt_width(&font_normal, line) - 10, 8, line, 0xE0E8F0);
}

static void hall_draw_2d(void) {
    ui_crosshair();
    chat_draw_log(chat_box_open ? 0 : 1);
    hall_status_line();
    // enter_airport sets scene_time to zero, so the title and the key help greet each arrival.
    // open_login_form resets it too, so they can show again after a return from the login form.
    if (scene_time < 9.0f) {
        const char* head = txt_local(u8"Аэропорт Vintra  ·  Зона прилёта");
        txt_draw_shadow(&font_large, (screen_w - txt_width(&font_large, head)) / 2, screen_h / 2 - 120, head,
                        0xFFFFFF);
        txt_draw_shadow(&font_normal, 18, screen_h - 22,
                        txt_local(u8"WASD / стрелки — ходить,  мышь с правой кнопкой — смотреть,  E — действие,  "
                                  u8"Enter — чат,  Esc — меню"),
                        0xE0E0E0);
    }
    // The same test lets hall_update open the conversation, so the prompt and the action share one
    // zone. Elsewhere in the middle strip the player is only pointed ahead.
    if (scene_at_desk()) ui_toast(txt_local(u8"[E] Подойти к окошку"));
    else if (player.x > -1.2f && player.x < 1.2f && player.z < 1.0f) ui_toast(txt_local(u8"Паспортный контроль — прямо"));
}

static void home_bar(void) {
    ui_crosshair();
    ui_fill_rect(0, 0, screen_w, 24, 0xB0101828);
    ui_fill_rect(0, 24, screen_w, 1, 0xC8A050);
    txt_draw_shadow(&font_bold, 10, 5, txt_local(u8"Моя комната"), 0xFFD060);
    char line[160];
    std::snprintf(line, sizeof line,
                  txt_local(u8"%s  ·  Деньги: 150 р.  ·  Карточка dial-up: нет  ·  Настроение: 80%%"),
                  signed_in ? passport.nick : txt_local(u8"Гость"));
    txt_draw_shadow(&font_normal, screen_w - 10 - txt_width(&font_normal, line), 5, line, 0xE0E0E0);
}

static void home_draw_2d(void) {
    home_bar();
    // arrive_home zeroes home_time and home_update alone advances it. Sitting at the computer
    // therefore stops the count, and an unfinished welcome continues after getting up.
    if (home_time < 6.0f) {
        char line[160];
        std::snprintf(line, sizeof line, txt_local(u8"Добро пожаловать домой, %s! Компьютер ждёт на столе."),
                      signed_in ? passport.nick : txt_local(u8"гость"));
        txt_draw_centered(&font_bold, 40, line, 0xFFFFFF);
    }
    if (scene_at_computer()) ui_toast(txt_local(u8"[E] Включить компьютер"));
}

// This layer also handles the panel's input, because ui_button draws the button and reports its
// press in one call; scene_update has no case for this scene.
static void computer_draw_2d(void) {
    home_bar();
    int x = (screen_w - 400) / 2, y = 5 * screen_h / 8;
    ui_window(x, y, 400, 140, "Vintra City");
    for (int i = -14; i <= 14; i++) {
        // Draws a disc of radius 14 row by row from the circle's equation, 196 being 14 squared:
        // the middle row has half = 14 and is 28 wide, while the rows at -14 and 14 have width 0.
        int half = (int)math_sqrt((float)(196 - i * i));
        ui_fill_rect(x + 34 - half, y + 52 + i, 2 * half, 1, 0x1040C0);
    }
    txt_draw(&font_large, x + 29, y + 36, "i", 0xFFFFFF);
    txt_draw(&font_bold, x + 66, y + 36, txt_local(u8"Скоро: подключение к Интернету через dial-up."), 0x000000);
    txt_draw_wrapped(&font_normal, x + 66, y + 56, 320, 15,
                     txt_local(u8"А пока проверьте, на месте ли телефонный провод и не висит ли на линии мама."),
                     -1, 0x000000);
    if (ui_button(x + 160, y + 106, 80, 24, "OK", 1) || key_pressed(VK_RETURN) || key_pressed(VK_ESCAPE)) {
        scene = SCENE_HOME;
        input.mouse_click = 0;
        // The key that closed the panel must not reach the room: home_update would take Escape for
        // the pause menu and Enter for sitting down again.
        input_clear_keys();
    }
}

// The forms dim the 3D view with 0x60000000; under their opaque boards the dim
// would be painted over at once, so it is left out there.
static void dim_around(UiRect board) { ui_fill_screen_around(0x60000000, board); }

void scene_draw_2d(void) {
    // The click is hidden during drawing as well as updating, since drawn controls such as the
    // panel's button react to it.
    int click = notice_hide_click();
    switch (scene) {
    case SCENE_TITLE: title_draw(); break;
    case SCENE_HALL: hall_draw_2d(); break;
    case SCENE_OFFICER:
        // The log goes first so that the dialog is painted over it where they overlap.
        chat_draw_log(0);
        dialog_draw();
        break;
    case SCENE_ARRIVAL_CARD:
        dim_around(card_board());
        card_draw();
        break;
    case SCENE_LOGIN:
        dim_around(login_board());
        login_draw();
        break;
    case SCENE_STAMP:
        dim_around(passport_board());
        passport_draw();
        // Until stamp_update sets the farewell, dialog still holds the earlier conversation, which
        // must not appear over the passport.
        if (dialog.dialog_mode == 5) dialog_draw();
        break;
    case SCENE_DIALUP: dialup_draw(); break;
    case SCENE_HOME: home_draw_2d(); break;
    case SCENE_COMPUTER: computer_draw_2d(); break;
    default: break;
    }
    notice_return_click(click);
}

void scene_draw_banner(void) {
    // This range depends on the order of the scene constants: a scene placed between the hall and
    // the stamp gets the banner too.
    if (scene < SCENE_HALL || scene > SCENE_STAMP) return;
    int state = net_state();
    if (state == NET_ONLINE) return;
    char text[120];
    // While connecting, the retry count tells a first attempt from a renewed one, so the loss of a
    // connection is mentioned only after a retry.
    if (state == NET_CONNECTING)
        str_copy(text, net_retry_count() ? txt_local(u8"Нет связи с сервером. Подключаемся...")
                                         : txt_local(u8"Подключение к серверу..."), sizeof text);
    else if (state == NET_LOST)
        str_copy(text, txt_local(u8"Нет связи с сервером. Играем офлайн, скоро переподключимся."), sizeof text);
    else
        str_copy(text, bye_text[0] ? bye_text : txt_local(u8"Офлайн"), sizeof text);
    // The box is sized from the measured text with 10 pixels on each side, so it stays centred for
    // every message and language.
    int bw = txt_width(&font_bold, text) + 20, bx = (screen_w - bw) / 2;
    ui_fill_rect(bx, 30, bw, 22, 0xC0401010);
    ui_frame_rect(bx, 30, bw, 22, 0xFF8060);
    txt_draw_shadow(&font_bold, bx + 10, 34, text, 0xFFE0D0);
}
