/*
 * Draws the connection screen from one elapsed time. The status line, the bar and the tip are
 * worked out from the t passed to them, so equal times give equal results. The stars and the
 * packet between the two computers run off run_time instead and keep moving while the bar is held.
 * dialup_draw paints from back to front, so each layer may cover the one before it; it only reads
 * the times and never advances them.
 */
#include "passport/dialup.h"

#include "core/display.h"
#include "core/frame.h"
#include "core/scene.h"
#include "core/title.h"
#include "gfx/txt.h"
#include "gfx/ui.h"

// stage start (seconds), status text
static const struct {
    // The start times must rise from row to row, because dialup_stage keeps the last row that
    // matches.
    float from;
    const char* text;
} DIALUP_STATUS[DIALUP_STAGES] = {
    {0.0f, u8"Набор номера 8-800-200-20-01..."},
    {1.6f, u8"Проверка имени пользователя и пароля..."},
    {3.2f, u8"Регистрация компьютера в сети..."},
    {4.6f, u8"Загрузка комнаты..."},
    {6.2f, u8"Соединено на скорости 33 600 бит/с"},
};

static const char* const DIALUP_TIPS[DIALUP_TIP_COUNT] = {
    u8"Совет: не занимайте телефонную линию вечером — мама ждёт звонка.",
    u8"Совет: карточки dial-up продаются в киоске у метро. Стирайте защитный слой аккуратно!",
    u8"Совет: ночью интернет дешевле. Зато утром в школу.",
    u8"Совет: картинки грузятся долго — отключите их в настройках браузера.",
    u8"Совет: если модем пищит и не соединяется — попробуйте ещё раз. И ещё.",
    u8"Совет: ICQ-номер из шести цифр — это круто. Из пяти — очень круто.",
    u8"Совет: не кладите трубку, когда идёт скачивание!",
    u8"Совет: гостевая книга — лучшее место, чтобы оставить след в Сети.",
};

int dialup_stage(float t) {
    int s = 0;
    // No early exit: each later match overwrites the earlier one. At t = 3.5 the rows 0, 1.6 and
    // 3.2 match, so the stage is 2.
    for (int i = 0; i < DIALUP_STAGES; i++)
        if (t >= DIALUP_STATUS[i].from) s = i;
    return s;
}

float dialup_progress(float t) {
    // The bar runs on t / 6.4 except in the holds. At t = 2.0 the raw 0.3125 is held at 0.3; at
    // 2.6 the hold ends and the bar jumps to about 0.41. The second hold starts near 4.6 s and
    // ends at 5.4 s with a jump to about 0.84.
    float p = t / 6.4f;
    if (p > 0.3f && t < 2.6f) p = 0.3f;
    else if (p > 0.72f && t < 5.4f) p = 0.72f;
    return p;
}

// At t = 8 with variant 6 the sum is 2 + 6 = 8, which wraps to tip 0. Both arguments must be
// non-negative, since % keeps the sign and the result indexes the table.
int dialup_tip_index(float t, int variant) { return ((int)(t / 3.5f) + variant) % DIALUP_TIP_COUNT; }

static void dialup_stars(int W, int H) {
    for (uint32_t i = 0; i < 70; i++) {
        // Unsigned multiplication wraps, which scatters the stars yet gives each index the same
        // place in every frame. No table is stored; a new screen size moves them.
        uint32_t h = i * 0x9E3779B1u;
        int x = (int)(h % (uint32_t)W);
        int y = (int)((h >> 12) % (uint32_t)(H / 2));
        // A star is bright for one tick of a third of a second in every seven. On tick 5 those are
        // stars 2, 9, 16 and so on.
        int flash = ((int)(3.0f * run_time) + (int)i) % 7 == 0;
        ui_fill_rect(x, y, 1, 1, flash ? 0xFFFFFF : 0x8090C0);
    }
}

static void dialup_computers(int x0, int y0) {
    ui_fill_rect(x0 + 20, y0 + 50, 32, 24, 0x404040);
    ui_fill_rect(x0 + 22, y0 + 52, 28, 18, 0x008080);
    ui_fill_rect(x0 + 30, y0 + 74, 16, 4, 0x404040);
    ui_fill_rect(x0 + 64, y0 + 60, 40, 2, 0x000000);
    // The packet shows only in odd quarter seconds and its offset wraps at 40, the cable's length.
    // At run_time 0.3 the quarter is 1 and the offset 18.
    if ((int)(4.0f * run_time) % 2 == 1) ui_fill_rect(x0 + 64 + (int)(60.0f * run_time) % 40, y0 + 58, 4, 6, 0x00A000);
    ui_fill_rect(x0 + 112, y0 + 50, 32, 24, 0x404040);
    ui_fill_rect(x0 + 114, y0 + 52, 28, 18, 0x2050C0);
    ui_fill_rect(x0 + 122, y0 + 74, 16, 4, 0x404040);
}

static void dialup_tip(int W, int H, float t) {
    int m = W < 520 ? W : 520;
    // The card leaves 20 pixels on each side of a strip at most 520 wide: W = 640 gives nw = 480
    // and nx = 80.
    int nw = m - 40, nx = (W - nw) / 2, ny = H - 80;
    ui_fill_rect(nx, ny, nw, 44, 0xFFFFE1);
    ui_frame_rect(nx, ny, nw, 44, 0x000000);
    txt_draw_wrapped(&font_normal, nx + 10, H - 73, m - 60, 15, txt_local(DIALUP_TIPS[dialup_tip_index(t, dialup_variant)]),
                     -1, 0x000000);
}

void dialup_draw(void) {
    int W = screen_w, H = screen_h;
    float t = dialup_time;
    ui_begin_2d();
    ui_gradient_rect(0, 0, W, H, 0x0C2050, 0x000008);
    dialup_stars(W, H);
    // Both choices meet at H = 380, where H / 2 - 170 is 20, so the logo doesn't jump as the
    // height changes.
    logo_draw(H > 379 ? H / 2 - 170 : 20);
    txt_draw_centered(&font_normal, H > 379 ? H / 2 - 132 : 58, txt_local(u8"симулятор двухтысячных  ·  версия 0.2"),
                      0xA0B0D0);
    int x0 = (W - 440) / 2, y0 = (H - 170) / 2;
    ui_window(x0, y0 + 10, 440, 170, txt_local(u8"Подключение к Vintra City"));
    dialup_computers(x0, y0);
    txt_draw(&font_normal, x0 + 160, y0 + 48, txt_local(u8"Состояние:"), 0x000000);
    txt_draw(&font_bold, x0 + 160, y0 + 64, txt_local(DIALUP_STATUS[dialup_stage(t)].text), 0x000000);
    ui_progress(x0 + 20, y0 + 100, 400, 22, dialup_progress(t));
    txt_draw(&font_normal, x0 + 20, y0 + 132, txt_local(u8"Vintra Dial-Up  ·  модем 33.6K  ·  линия: свободна"),
             0x404040);
    // The cancel button is only drawn: the connection cannot be cancelled.
    ui_bevel(x0 + 340, y0 + 146, 80, 22, BEVEL_RAISED);
    const char* cancel = txt_local(u8"Отмена");
    txt_draw(&font_normal, x0 + 340 + (80 - txt_width(&font_normal, cancel)) / 2, y0 + 150, cancel, 0x808080);
    dialup_tip(W, H, t);
}
