/*
 * Shows the passport booklet while a stamper comes down and leaves the entry stamp. stamp_start
 * fixes the date, resets the animation and paints the portrait, so it has to run before the first
 * passport_draw. From then on passport_draw reads stamp_time for the stamper's position and
 * stamped for the imprint, and changes neither. Stamp and stamper are modelled around the origin
 * and placed by the same shift and tilt, which makes them meet on the page.
 */
#include "passport/stamp.h"

#include <GL/gl.h>

#include <cstdio>
#include <ctime>

#include "core/base.h"
#include "core/display.h"
#include "core/scene.h"
#include "gfx/tex.h"
#include "gfx/txt.h"
#include "gfx/ui.h"
#include "net/session.h"
#include "world/render.h"

char entry_date[16];

void stamp_start(void) {
    std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    // tm_mon counts from 0, hence the + 1: 7 March becomes "07.03.2001". If the local time can't
    // be had, the stamp reads 01.01.2001.
    int day = local ? local->tm_mday : 1, month = local ? local->tm_mon + 1 : 1;
    // The year on the stamp is always 2001, whatever the real one. The calendar
    // keeps day and month to two digits; "% 100" only proves it to the buffer.
    std::snprintf(entry_date, sizeof entry_date, "%02d.%02d.2001", day % 100, month % 100);
    scene = SCENE_STAMP;
    stamp_time = 0.0f;
    stamped = 0;
    // Painted from passport.appearance, which must be filled in before the scene is started.
    tex_paint_portrait(SLOT_PHOTO, passport.appearance, 0);
}

// Negative offsets lie above the page. The stamper drifts from -260 to -100 by 0.45 s, drops to 0
// by 0.6 s, rests until 0.75 s and rises to -320 at 1.4 s, when passport_draw stops drawing it.
// The pieces join without a jump; halfway through the drop, at 0.525 s, the offset is -50.
float stamp_stamper_offset(float t) {
    if (t < 0.45f) return (t / 0.45f) * 160.0f - 260.0f;
    if (t < 0.6f) return ((t - 0.45f) / 0.15f) * 100.0f - 100.0f;
    if (t < 0.75f) return 0.0f;
    return ((t - 0.75f) / 0.65f) * -320.0f;
}

void stamp_mrz_line(const char* nick, char* out, int size) {
    char line[64];
    std::snprintf(line, sizeof line, "%s<<<<<<<<<<", nick);
    // A nick of 12 characters keeps six '<', and one longer than 18 loses its end. A nick of 5
    // gives only 15 characters; the zero then lands behind the terminator and changes nothing.
    line[18] = 0;
    str_copy(out, line, size);
}

// What the cover and the pages cover opaquely is left out of the fills under them.
static void booklet(int x0, int y0) {
    // The pages are treated as one block of 258 + 4 + 258 = 520 pixels. The fill around it
    // therefore skips the 4-pixel gap too, and the gap needs a fill of its own.
    const UiRect cover = {x0, y0, 540, 290}, pages = {x0 + 10, y0 + 10, 520, 270};
    ui_fill_rect_around(x0 + 6, y0 + 8, 540, 290, 0x60000000, cover);
    ui_fill_rect_around(x0, y0, 540, 290, 0x6A1A1E, pages);
    ui_fill_rect(x0 + 268, y0 + 10, 4, 270, 0x6A1A1E);  // the cover between the pages
    ui_frame_rect(x0, y0, 540, 290, 0x3A0A0E);
    ui_fill_rect(x0 + 10, y0 + 10, 258, 270, 0xEFE6CF);
    ui_fill_rect(x0 + 272, y0 + 10, 258, 270, 0xEFE6CF);
    ui_fill_rect(x0 + 269, y0 + 8, 2, 274, 0x3A0A0E);
    for (int y = y0 + 40; y <= y0 + 260; y += 20) ui_fill_rect(x0 + 14, y, 250, 1, 0xE2D6BC);
}

static void personal_page(int x0, int y0) {
    const Color32 CAPTION = 0x7A6A5A, VALUE = 0x18287A;
    int x = x0 + 134;
    // Shared by year, number and nick line, so each must be drawn before the next one is written.
    char text[64];
    txt_draw(&font_bold, x0 + 22, y0 + 18, txt_local(u8"ПАСПОРТ ЖИТЕЛЯ СЕТИ  ·  NETIZEN"), 0x5A2028);
    ui_frame_rect(x0 + 21, y0 + 43, 102, 122, 0x6A6050);
    portrait_view(x0 + 22, y0 + 44, 100, 120, &passport.appearance, 0, 0.0f, 0xC8D0D8);
    txt_draw(&font_normal, x, y0 + 48, txt_local(u8"Ник:"), CAPTION);
    txt_draw(&font_bold, x, y0 + 62, passport.nick, VALUE);
    txt_draw(&font_normal, x, y0 + 84, txt_local(u8"Пол:"), CAPTION);
    txt_draw(&font_bold, x0 + 166, y0 + 84, passport.sex == 2 ? txt_local(u8"Ж") : txt_local(u8"М"), VALUE);
    txt_draw(&font_normal, x, y0 + 104, txt_local(u8"Год рождения:"), CAPTION);
    std::snprintf(text, sizeof text, "%d", (int)passport.birth_year);
    txt_draw(&font_bold, x, y0 + 118, text, VALUE);
    txt_draw(&font_normal, x, y0 + 140, txt_local(u8"Город:"), CAPTION);
    txt_draw(&font_bold, x, y0 + 154, passport.city, VALUE);
    // Pads to seven digits, 1234 to 0001234; a longer number is not cut.
    std::snprintf(text, sizeof text, txt_local(u8"№ VT %07u"), (unsigned)passport.passport_number);
    txt_draw(&font_mono, x0 + 24, y0 + 180, text, 0x5A2028);
    txt_draw(&font_mono, x0 + 24, y0 + 210, "P<VTC<<", 0x8A7A6A);
    stamp_mrz_line(passport.nick, text, sizeof text);
    txt_draw(&font_mono, x0 + 24, y0 + 230, text, 0x8A7A6A);
}

// Centres on x = 0, so it is of use only under a matrix that has moved the origin to the wanted
// middle.
static void centred(const FontAtlas* font, int y, const char* text, Color32 colour) {
    txt_draw(font, -txt_width(font, text) / 2, y, text, colour);
}

static void the_stamp(void) {
    const Color32 RED = 0xDCC01820;
    // Symmetric about the origin so that the tilt turns the stamp around its own middle. The first
    // two frames touch and form one 2-pixel border.
    ui_frame_rect(-92, -48, 184, 96, RED);
    ui_frame_rect(-91, -47, 182, 94, RED);
    ui_frame_rect(-86, -42, 172, 84, RED);
    centred(&font_bold, -36, txt_local(u8"ВЪЕЗД  ·  ARRIVAL"), RED);
    centred(&font_large, -20, "VINTRA", RED);
    centred(&font_bold, 14, entry_date, RED);
    centred(&font_normal, 28, txt_local(u8"КПП «2000-е» · №1"), RED);
}

static void the_stamper(void) {
    // The base ends at y = 0: the origin is the middle of the lower edge, the part that touches
    // the page at offset 0.
    ui_fill_rect(-70, -26, 140, 26, 0x2A2A2A);
    ui_fill_rect(-74, -32, 148, 8, 0x5A3A20);
    ui_fill_rect(-16, -110, 32, 80, 0x8A5A2E);
    ui_fill_rect(-12, -110, 6, 80, 0xA87444);
    ui_fill_rect(-30, -140, 60, 34, 0x8A5A2E);
    ui_fill_rect(-26, -138, 14, 20, 0xA87444);
}

UiRect passport_board(void) {
    int x0 = (screen_w - 540) / 2;
    // Centres a block 450 high with the booklet at its top, leaving 160 pixels of it below. Height
    // 600 gives 75; from 461 down the top stays at 6, which is also the value at 462.
    int y0 = screen_h > 461 ? (screen_h - 450) / 2 : 6;
    return UiRect{x0, y0, 540, 290};
}

void passport_draw(void) {
    const UiRect b = passport_board();
    int x0 = b.x, y0 = b.y;
    booklet(x0, y0);
    personal_page(x0, y0);
    txt_draw(&font_bold, x0 + 292, y0 + 18, txt_local(u8"ОТМЕТКИ О ВЪЕЗДЕ  ·  VISAS"), 0x5A2028);
    if (stamped) {
        glPushMatrix();
        glTranslatef((float)(x0 + 405), (float)(y0 + 152), 0.0f);
        glRotatef(-11.0f, 0.0f, 0.0f, 1.0f);
        the_stamp();
        glPopMatrix();
    }
    // Drawn after the imprint, so the stamper hides it until it lifts.
    if (stamp_time < 1.4f) {
        glPushMatrix();
        // The offset belongs to the shift, which comes before the rotation, so the stamper moves
        // straight down the screen and not along its tilt.
        glTranslatef((float)(x0 + 405), (float)(y0 + 152) + stamp_stamper_offset(stamp_time), 0.0f);
        glRotatef(-11.0f, 0.0f, 0.0f, 1.0f);
        the_stamper();
        glPopMatrix();
    }
}
