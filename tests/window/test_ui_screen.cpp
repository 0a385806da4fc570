// A test screen of the four fonts and the 2D kit in a real window (run under
// xvfb-run): drawn once, read back with glReadPixels, written as
// ui_screen.bmp into the build folder and checked pixel by pixel.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base.h"
#include "core/display.h"
#include "core/frame.h"
#include "core/input.h"
#include "gfx/txt.h"
#include "gfx/ui.h"
#include "platform/platform.h"

namespace {

const int W = 800, H = 600;
std::vector<unsigned char> shot;  // RGB, top row first

uint32_t pixel(int x, int y) {
    const unsigned char* p = &shot[((size_t)y * W + x) * 3];
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

void write_bmp(const char* path) {
    int row = W * 3;  // 2400: already a multiple of 4
    int size = 54 + row * H;
    std::vector<unsigned char> f(54, 0);
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; i++) f[at + i] = (unsigned char)(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, (uint32_t)size);
    put32(10, 54);
    put32(14, 40);
    put32(18, W);
    put32(22, H);
    f[26] = 1;
    f[28] = 24;
    put32(34, (uint32_t)(row * H));
    for (int y = H - 1; y >= 0; y--)  // bottom-up, BGR
        for (int x = 0; x < W; x++) {
            uint32_t c = pixel(x, y);
            f.push_back((unsigned char)c);
            f.push_back((unsigned char)(c >> 8));
            f.push_back((unsigned char)(c >> 16));
        }
    ASSERT_EQ(file_write(path, f.data(), (int)f.size()), 1) << path;
}

// Layout of the screen (window pixels), kept here so the checks below use the same numbers.
const int WX = 30, WY = 176, WW = 370, WH = 300;  // the dialog window
const int BX = WX + 20, BY = WY + 46, BW = 76, BH = 24, BSTEP = 86;  // four buttons in a row
const int PX = WX + 20, PY = WY + 250, PW = 206, PH = 20;            // progress bar
const int GX = 620, GY = 110;  // the exactness probe: one glyph on black
const int SX = 700, SY = 110;  // the 3D probe: one glyph at twice the size

void draw_screen(void) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ui_begin_2d();
    ui_gradient_rect(0, 0, W, H, 0x3A5A78, 0x102030);

    // The four fonts.
    txt_draw_shadow(&font_large, 20, 10, txt_local(u8"Vintra City — Добро пожаловать!"), 0xFFE8A0);
    txt_draw(&font_normal, 20, 52, txt_local(u8"font_normal: Съешь же ещё этих мягких французских булок. Quick brown fox 0123456789"), 0xFFFFFF);
    txt_draw(&font_bold, 20, 70, txt_local(u8"font_bold: Паспортный контроль, ЁЖИК ёжик. Jumps over the lazy dog!"), 0xFFFFFF);
    txt_draw(&font_mono, 20, 88, txt_local(u8"font_mono: РЕЙС 0815  P<VTC<<ИВАНОВ<<<<<<<  № VT 0012345"), 0x9AA0B0);
    txt_draw_wrapped(&font_normal, 20, 112, 380, 16,
                     txt_local(u8"Перенос строк: длинный абзац, который не помещается в одну строку, переносится по словам; пробелы   идут подряд.\nНовая строка."),
                     -1, 0xD0E0FF);

    // A dialog window with the widgets.
    ui_window(WX, WY, WW, WH, txt_local(u8"Паспортный контроль"));
    txt_draw(&font_normal, WX + 20, WY + 26, txt_local(u8"Кнопки: обычная, под мышью, нажатая, выключенная"), 0x000000);
    const char* labels[4] = {txt_local(u8"Готово"), txt_local(u8"Далее"), txt_local(u8"Назад"), txt_local(u8"Нет")};
    const int mouse_at[4][3] = {{0, 0, 0}, {BX + BSTEP + 30, BY + 10, 0}, {BX + 2 * BSTEP + 30, BY + 10, 1}, {BX + 3 * BSTEP + 30, BY + 10, 0}};
    for (int i = 0; i < 4; i++) {
        input.mouse_x = mouse_at[i][0];
        input.mouse_y = mouse_at[i][1];
        input.mouse_held = mouse_at[i][2];
        ui_button(BX + i * BSTEP, BY, BW, BH, labels[i], i != 3);
    }
    input.mouse_x = input.mouse_y = input.mouse_held = 0;
    int choice = 2;
    ui_selector(WX + 20, WY + 80, txt_local(u8"Причёска"), &choice, 5);
    form_focus = 0;
    run_time = 0.5f;  // caret visible
    txt_draw(&font_normal, WX + 20, WY + 115, txt_local(u8"Ник:"), 0x303040);
    ui_text_field(0, WX + 100, WY + 115, 240, txt_local(u8"Иван_Петров"), 0);
    txt_draw(&font_normal, WX + 20, WY + 145, txt_local(u8"Пароль:"), 0x303040);
    ui_text_field(1, WX + 100, WY + 145, 240, "secret", 1);
    ui_bevel(WX + 20, WY + 180, 150, 50, BEVEL_WELL);
    ui_bevel(WX + 190, WY + 180, 150, 50, BEVEL_PRESSED);
    ui_progress(PX, PY, PW, PH, 0.5f);
    ui_progress(PX + PW + 10, PY, 110, PH, 1.0f);

    // The clipboard of the forms, with the ruling.
    ui_paper_card(430, 170, 340, 300);
    txt_draw(&font_bold, 470, 200, txt_local(u8"Карточка прибытия"), 0x18287A);
    ui_text_field(2, 470, 236, 250, txt_local(u8"Москва"), 0);

    // Exactness probes: a glyph on opaque black, and the same glyph in 3D at twice its height.
    ui_fill_rect(GX - 4, GY - 4, 60, 40, 0x000000);
    txt_draw(&font_normal, GX, GY, "\xC6", 0xFFFFFF);  // Ж
    ui_fill_rect(SX - 4, SY - 4, 60, 44, 0x000000);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, W, 0.0, H, -10.0, 10.0);  // y up, one unit a pixel
    glEnable(GL_TEXTURE_2D);
    txt_draw_3d(&font_normal, "\xC6", (float)SX, (float)(H - SY - 2 * font_normal.line_height), 0.0f,
                1.0f, 0.0f, (float)(2 * font_normal.line_height), 0xFFFFFF);
    ui_begin_2d();

    ui_toast(txt_local(u8"Нажмите E, чтобы подойти к окошку"));
    ui_crosshair();
}

TEST(UiScreen, DrawsReadsBackAndMatchesTheKit) {
    ASSERT_EQ(plat_window_create("Vintra City", W, H), 1);
    ASSERT_EQ(plat_gl_create(), 1);
    plat_display_windowed(W, H);
    screen_w = W;
    screen_h = H;
    ASSERT_EQ(txt_init_fonts(), 1);
    EXPECT_NE(font_normal.texture, 0u);
    EXPECT_NE(font_mono.texture, font_large.texture);

    draw_screen();
    glFinish();
    shot.assign((size_t)W * H * 3, 0);
    std::vector<unsigned char> raw(shot.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    for (int y = 0; y < H; y++) std::memcpy(&shot[(size_t)y * W * 3], &raw[(size_t)(H - 1 - y) * W * 3], (size_t)W * 3);
    plat_swap();
    write_bmp(VINTRA_BUILD_DIR "/ui_screen.bmp");

    // Buttons: resting raised, hovered with its black frame, pressed, disabled.
    EXPECT_EQ(pixel(BX, BY), 0xFFFFFFu);
    EXPECT_EQ(pixel(BX + BW - 1, BY + BH - 1), 0x000000u);
    EXPECT_EQ(pixel(BX + 2, BY + 2), 0xC0C0C0u);
    EXPECT_NE(pixel(BX - 1, BY - 1), 0x000000u);
    EXPECT_EQ(pixel(BX + BSTEP - 1, BY - 1), 0x000000u);  // hover frame
    EXPECT_EQ(pixel(BX + 2 * BSTEP, BY), 0x808080u);      // pressed: shadow at the top-left
    EXPECT_EQ(pixel(BX + 2 * BSTEP + BW - 1, BY + BH - 1), 0xFFFFFFu);
    // Title bar: navy at the left, towards green 132 and blue 208 at the right.
    EXPECT_EQ(pixel(WX + 3, WY + 10), 0x000080u);
    int span = WW - 6, last = (span - 1) / 4 * 4;
    EXPECT_EQ(pixel(WX + 3 + last, WY + 20), (uint32_t)((last * 132 / span) << 8 | (128 + last * 80 / span)));
    // Progress at one half of 200 pixels: n = 100, blocks up to x + 3 + 90.
    EXPECT_EQ(pixel(PX + 3, PY + 3), 0x000080u);
    EXPECT_EQ(pixel(PX + 11, PY + 5), 0xFFFFFFu);  // the gap after the first block
    EXPECT_EQ(pixel(PX + 93, PY + 10), 0x000080u);
    EXPECT_EQ(pixel(PX + 103, PY + 10), 0xFFFFFFu);
    // Crosshair blended over the gradient: brighter than what is around it.
    EXPECT_GT(pixel(W / 2, H / 2) & 0xFF, pixel(W / 2 + 3, H / 2) & 0xFF);

    // The glyph drawn on black equals the CPU atlas cell pixel for pixel, and
    // the 3D one the same cell at twice the size, upright and not mirrored.
    FontAtlas cpu;
    unsigned char* bits = nullptr;
    ASSERT_EQ(txt_raster_atlas(&cpu, "Tahoma", 13, 400, &bits), 1);
    int c = 0xC6, cx = ((c - 32) % 16) * cpu.cell, cy = ((c - 32) / 16) * cpu.cell, ink = 0;
    for (int y = 0; y < cpu.line_height; y++)
        for (int x = 0; x < cpu.advance[c]; x++) {
            uint32_t want = bits[(cy + y) * cpu.atlas_width + cx + x] ? 0xFFFFFFu : 0u;
            ink += want != 0;
            EXPECT_EQ(pixel(GX + x, GY + y), want) << "2D " << x << "," << y;
            for (int k = 0; k < 4; k++)
                EXPECT_EQ(pixel(SX + 2 * x + (k & 1), SY + 2 * y + (k >> 1)), want) << "3D " << x << "," << y;
        }
    EXPECT_GT(ink, 10);
    mem_free(bits);
    plat_window_destroy();
}

}  // namespace
