// Title layer, pause menu, settings dialog, update notice.
#include "core/title.h"

#include <cstdio>

#include "audio/snd.h"
#include "core/base.h"
#include "core/display.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/scene.h"
#include "core/settings.h"
#include "gfx/txt.h"
#include "gfx/ui.h"
#include "net/net_conn.h"
#include "net/session.h"
#include "platform/platform.h"

// Working copies of the settings dialog; they live only while it is open.
static struct {
    // Each field mirrors the one of the same name in settings. settings_open_dialog fills them,
    // settings_step changes them and settings_apply copies them back, so leaving with the Back
    // button discards the edits simply by not copying.
    int res, fullscreen, sound, mouselook;
} working;

// Layers the same text four times, and the order matters: the black shadow 3 pixels down and right
// goes first, then a blue edge one pixel left and a bright edge one pixel up. The face goes last
// at the exact position, covering all but their rims.
void logo_draw(int y) {
    const char* name = "Vintra City";
    int x = (screen_w - txt_width(&font_large, name)) / 2;
    txt_draw(&font_large, x + 3, y + 3, name, 0x000000);
    txt_draw(&font_large, x - 1, y, name, 0x103070);
    txt_draw(&font_large, x, y - 1, name, 0xFFD040);
    txt_draw(&font_large, x, y, name, 0xFFB020);
}

// The dialog is drawn later in the same frame and its arrows lie under the
// buttons that open it: the opening click must not also step a setting.
static void open_settings_by_click(void) {
    settings_open_dialog();
    input.mouse_click = 0;
}

// Two centred lines below the menu buttons: who the user is, then how the connection stands. h is
// the screen height, and both offsets are taken from its middle, as title_draw does for its
// buttons.
static void title_status_lines(int h) {
    char line[120];
    if (signed_in)
        std::snprintf(line, sizeof line, txt_local(u8"Паспорт: %s, %s"), passport.nick, passport.city);
    else
        str_copy(line, txt_local(u8"Вы прилетели гостем: паспорт выдают на паспортном контроле"), sizeof line);
    txt_draw_centered(&font_normal, h / 2 + 90, line, 0xC0C8E0);

    // Amber stands for every state except NET_ONLINE, which replaces it with green.
    Color32 colour = 0xE0B060;
    // Read once, so that the colour and the wording describe the same state.
    int state = net_state();
    if (state == NET_ONLINE) {
        // A negative online_count means there is no number to show, so the shorter text without a
        // count is used; zero is still printed as a count.
        colour = 0x80E080;
        if (online_count < 0)
            str_copy(line, txt_local(u8"Сервер на связи"), sizeof line);
        else
            std::snprintf(line, sizeof line, txt_local(u8"Сервер на связи  ·  в игре: %d"), (int)online_count);
    } else if (state == NET_CONNECTING) {
        str_copy(line, txt_local(u8"Подключение к серверу..."), sizeof line);
    } else if (state == NET_OFFLINE) {
        // Stopped (a kick, another sign-in): nothing reconnects until the user asks.
        str_copy(line, bye_text[0] ? bye_text : txt_local(u8"Нет связи с сервером — можно погулять офлайн"),
                 sizeof line);
    } else {
        // The remaining states promise an automatic reconnection, which is why title_draw shows
        // its reconnect button for NET_OFFLINE alone.
        str_copy(line, txt_local(u8"Сервер недоступен — можно погулять офлайн, мы переподключимся сами"),
                 sizeof line);
    }
    txt_draw_centered(&font_normal, h / 2 + 108, line, colour);
}

// Draws the backdrop and logo in any case, but returns before the menu while the settings dialog
// is open. The buttons then neither show around the dialog nor react to clicks meant for it.
void title_draw(void) {
    int w = screen_w, h = screen_h;
    // Both gradients use 0x30000818 where the halves meet, so the darkening has no visible step at
    // mid-height.
    ui_gradient_rect(0, 0, w, h / 2, 0xA0000818, 0x30000818);
    ui_gradient_rect(0, h / 2, w, h / 2, 0x30000818, 0xC0000818);
    // On low screens the logo stops moving up at row 16: a height of 600 gives 150, while 300
    // would give 0 and is raised to 16.
    int y0 = h / 2 - 150;
    if (y0 < 16) y0 = 16;
    logo_draw(y0);
    txt_draw_centered(&font_bold, y0 + 40, txt_local(u8"симулятор двухтысячных и старого Интернета"), 0xE0E8FF);
    txt_draw_centered(&font_normal, y0 + 58, txt_local(u8"3D-интернет, о котором мечтали в 2001-м"), 0xA0B0D0);
    if (settings_open) return;

    int bx = (w - 240) / 2;
    if (ui_button(bx, h / 2 - 30, 240, 30, txt_local(u8"Войти в аэропорт"), 1)) {
        snd_play(SND_CLICK, 0.6f);
        enter_airport();
    }
    if (ui_button(bx, h / 2 + 8, 240, 30, txt_local(u8"Настройки"), 1)) {
        snd_play(SND_CLICK, 0.6f);
        open_settings_by_click();
    }
    if (ui_button(bx, h / 2 + 46, 240, 30, txt_local(u8"Выход"), 1)) app_running = 0;
    title_status_lines(h);
    // Placed 20 pixels under the connection line, which ends the menu column; the state is asked
    // again here rather than passed out of title_status_lines.
    if (net_state() == NET_OFFLINE &&
        ui_button(bx, h / 2 + 128, 240, 30, txt_local(u8"Подключиться снова"), 1)) {
        snd_play(SND_CLICK, 0.6f);
        net_reconnect_now();  // the greeting resumes the token or the guest id
    }

    char version[120];
    std::snprintf(version, sizeof version, txt_local(u8"версия 0.2  ·  %s"), PROJECT_WEB_ADDRESS);
    txt_draw_shadow(&font_normal, 8, h - 20, version, 0x8090B0);
}

// Takes a fresh snapshot each time, so a call while the dialog is already open drops its unapplied
// changes. It leaves the mouse click alone; a caller reacting to a click has to clear it, as
// open_settings_by_click does.
void settings_open_dialog(void) {
    settings_open = 1;
    working.res = settings.res;
    working.fullscreen = settings.fullscreen;
    working.sound = settings.sound;
    working.mouselook = settings.mouselook;
}

// Centres a 260 x 196 window: on an 800 x 600 screen its corner is (270, 202). The buttons use
// offsets from that corner and act at once, in the middle of drawing.
void pause_draw(void) {
    int px = (screen_w - 260) / 2, py = (screen_h - 196) / 2;
    ui_fill_screen(0x90000000);
    ui_window(px, py, 260, 196, txt_local(u8"Пауза"));
    if (ui_button(px + 30, py + 36, 200, 28, txt_local(u8"Продолжить"), 1)) {
        pause_open = 0;
        // The click is used up, so code that checks it later in the frame cannot take it as a
        // click in the resumed scene.
        input.mouse_click = 0;
    }
    if (ui_button(px + 30, py + 72, 200, 28, txt_local(u8"Настройки"), 1)) open_settings_by_click();
    // The label and the action below both depend on at_home and have to change together.
    const char* third = at_home ? txt_local(u8"Вернуться в аэропорт") : txt_local(u8"В главное меню");
    if (ui_button(px + 30, py + 108, 200, 28, third, 1)) {
        pause_open = 0;
        if (at_home) {
            enter_airport();
        } else {
            // The server room is not left: the title shows the same hall behind the menu.
            scene = SCENE_TITLE;
            at_home = 0;
            // Stopping everything must come before starting the ambience, or the new loop would be
            // silenced too.
            snd_stop_all();
            snd_loop(SND_AMBIENCE_HALL, 0.4f);
        }
        input.mouse_click = 0;
    }
    if (ui_button(px + 30, py + 144, 200, 28, txt_local(u8"Выход из игры"), 1)) app_running = 0;
}

static void settings_value_text(int row, char* out, int size) {
    switch (row) {
    case 0: std::snprintf(out, (size_t)size, "%d x %d", RESOLUTIONS[working.res].w, RESOLUTIONS[working.res].h); break;
    case 1: str_copy(out, working.fullscreen ? txt_local(u8"Полный экран") : txt_local(u8"В окне"), size); break;
    case 2: str_copy(out, working.sound ? txt_local(u8"Включён") : txt_local(u8"Выключен"), size); break;
    default: str_copy(out, working.mouselook ? txt_local(u8"Всегда") : txt_local(u8"Правой кнопкой"), size); break;
    }
}

// A click on either arrow of a row; back is 1 for "<" (only the resolution row cares).
static void settings_step(int row, int back) {
    snd_play(SND_CLICK, 0.5f);
    switch (row) {
    // Stepping back adds 2 instead of subtracting 1, which avoids a negative remainder: from 0, (0
    // + 2) % 3 = 2. Forward from 2 wraps to 0.
    case 0: working.res = back ? (working.res + 2) % 3 : (working.res + 1) % 3; break;
    case 1: working.fullscreen = !working.fullscreen; break;
    case 2: working.sound = !working.sound; break;
    default: working.mouselook = !working.mouselook; break;
    }
}

static void settings_apply(void) {
    // Compared before the copies below, which would make both sides equal and hide a display
    // change.
    int changed = working.res != settings.res || working.fullscreen != settings.fullscreen;
    settings.res = working.res;
    settings.fullscreen = working.fullscreen;
    settings.sound = working.sound;
    settings.mouselook = working.mouselook;
    settings_save();
    settings_open = 0;
    input.mouse_click = 0;
    // Runs last, with the new mode already in settings and saved; a change of sound or mouse look
    // alone does not touch the display.
    if (changed) display_apply();
}

void settings_draw(void) {
    static const char* const LABELS[4] = {u8"Разрешение:", u8"Режим экрана:", u8"Звук:", u8"Обзор мышью:"};
    int px = (screen_w - 380) / 2, py = (screen_h - 236) / 2;
    ui_fill_screen(0x80000000);
    ui_window(px, py, 380, 236, txt_local(u8"Настройки"));
    for (int r = 0; r < 4; r++) {
        // Rows are 34 pixels apart, at 44, 78, 112 and 146 below the window's top.
        int y = py + 44 + 34 * r;
        char value[64];
        txt_draw(&font_normal, px + 22, y, txt_local(LABELS[r]), 0x000000);
        ui_bevel(px + 150, y - 4, 150, 22, BEVEL_WELL);
        // The text is made before this row's arrows are handled, so a step becomes visible in the
        // next frame.
        settings_value_text(r, value, sizeof value);
        txt_draw(&font_normal, px + 150 + (150 - txt_width(&font_normal, value)) / 2, y, value, 0x000000);
        // "<" is not drawn in a frame in which ">" reports the click.
        if (ui_button(px + 304, y - 4, 22, 22, ">", 1))
            settings_step(r, ui_mouse_in(px + 124, y - 4, 22, 22));
        else if (ui_button(px + 124, y - 4, 22, 22, "<", 1))
            settings_step(r, ui_mouse_in(px + 124, y - 4, 22, 22));
    }
    txt_draw(&font_normal, px + 22, py + 178, txt_local(u8"F3 — счётчик кадров"), 0x606060);
    // Enter works like the Apply button. The return skips the Back button, since the dialog is
    // already closed.
    if (ui_button(px + 170, py + 200, 96, 24, txt_local(u8"Применить"), 1) || key_pressed(VK_RETURN)) {
        settings_apply();
        return;
    }
    if (ui_button(px + 274, py + 200, 86, 24, txt_local(u8"Назад"), 1)) {
        settings_open = 0;
        input.mouse_click = 0;
    }
}

// One window for two cases: with update_required set, either button also ends the program;
// otherwise both just close the notice and the game goes on.
void update_notice_draw(void) {
    int px = (screen_w - 440) / 2, py = (screen_h - 150) / 2;
    ui_fill_screen(0x80000000);
    ui_window(px, py, 440, 150,
              update_required ? txt_local(u8"Нужна новая версия") : txt_local(u8"Доступна новая версия"));
    char line[120];
    std::snprintf(line, sizeof line, txt_local(u8"Вышла версия %s"), update_notice.version);
    txt_draw(&font_bold, px + 16, py + 34, line, 0x000000);
    const char* text = update_required
        ? txt_local(u8"Эта версия игры устарела и не может подключиться к серверу. Скачайте новую по ссылке:")
        : txt_local(u8"Скачайте её, когда будет удобно:");
    txt_draw_wrapped(&font_normal, px + 16, py + 54, 408, 15, text, -1, 0x000000);
    txt_draw(&font_bold, px + 16, py + 88, update_notice.link, 0x000080);
    if (ui_button(px + 230, py + 116, 100, 24, txt_local(u8"Скачать"), 1)) {
        plat_open_url(update_notice.link);  // opens only http and https addresses
        if (update_required) app_running = 0;
        update_notice_open = 0;
    }
    if (ui_button(px + 338, py + 116, 86, 24, update_required ? txt_local(u8"Выход") : txt_local(u8"Позже"), 1)) {
        if (update_required) app_running = 0;
        update_notice_open = 0;
        input.mouse_click = 0;
    }
}
