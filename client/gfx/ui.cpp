// The 2D kit. Sections: set-up and primitives; composite pieces; widgets.
// Every shape ends in rect_out, which draws one quad with OpenGL or hands it
// to ui_sink; text goes through the text module (and its own sink).
#include "gfx/ui.h"

#include <GL/gl.h>

#include <cstdio>

#include "audio/snd.h"
#include "core/base.h"
#include "core/display.h"
#include "core/frame.h"
#include "core/input.h"
#include "gfx/txt.h"

int form_focus;
UiRectSink ui_sink;

// ---- set-up and primitives ----------------------------------------------------

void ui_fog_none(void) {
    static const float BLACK[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 0.0f);
    glFogf(GL_FOG_END, UI_FOG_NONE_END);
    glFogfv(GL_FOG_COLOR, BLACK);
    glEnable(GL_FOG);
}

void ui_begin_2d(void) {
    glViewport(0, 0, screen_w, screen_h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, (double)screen_w, (double)screen_h, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    ui_fog_none();
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

static void gl_colour(Color32 c) {
    unsigned a = c >> 24;
    glColor4ub((GLubyte)(c >> 16), (GLubyte)(c >> 8), (GLubyte)c, (GLubyte)(a ? a : 255));
}

// Corners (x, y), (x, y + h), (x + w, y + h), (x + w, y); top edge in top.
static void rect_out(int x, int y, int w, int h, Color32 top, Color32 bottom) {
    if (ui_sink) {
        ui_sink(x, y, w, h, top, bottom);
        return;
    }
    float x0 = (float)x, y0 = (float)y, x1 = (float)(x + w), y1 = (float)(y + h);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    gl_colour(top);
    glVertex2f(x0, y0);
    gl_colour(bottom);
    glVertex2f(x0, y1);
    glVertex2f(x1, y1);
    gl_colour(top);
    glVertex2f(x1, y0);
    glEnd();
}

void ui_fill_rect(int x, int y, int w, int h, Color32 colour) { rect_out(x, y, w, h, colour, colour); }

void ui_gradient_rect(int x, int y, int w, int h, Color32 top, Color32 bottom) {
    rect_out(x, y, w, h, top, bottom);
}

void ui_frame_rect(int x, int y, int w, int h, Color32 colour) {
    ui_fill_rect(x, y, w, 1, colour);
    ui_fill_rect(x, y + h - 1, w, 1, colour);
    ui_fill_rect(x, y, 1, h, colour);
    ui_fill_rect(x + w - 1, y, 1, h, colour);
}

// Colours per style: face, outer top-left, outer bottom-right, inner top-left,
// inner bottom-right. Rows in BevelStyle order.
static const Color32 BEVEL_COLOURS[3][5] = {
    {UI_FACE, UI_WHITE, UI_BLACK, UI_LIGHT, UI_SHADOW},    // BEVEL_RAISED
    {UI_FACE, UI_SHADOW, UI_WHITE, UI_BLACK, UI_LIGHT},    // BEVEL_PRESSED
    {UI_WHITE, UI_SHADOW, UI_WHITE, UI_BLACK, UI_LIGHT},   // BEVEL_WELL
};

void ui_bevel(int x, int y, int w, int h, int style) {
    if (style < BEVEL_RAISED || style > BEVEL_WELL) style = BEVEL_RAISED;
    const Color32* c = BEVEL_COLOURS[style];
    ui_fill_rect(x, y, w, h, c[0]);
    ui_fill_rect(x, y, w, 1, c[1]);
    ui_fill_rect(x, y, 1, h, c[1]);
    ui_fill_rect(x, y + h - 1, w, 1, c[2]);
    ui_fill_rect(x + w - 1, y, 1, h, c[2]);
    ui_fill_rect(x + 1, y + 1, w - 2, 1, c[3]);
    ui_fill_rect(x + 1, y + 1, 1, h - 2, c[3]);
    ui_fill_rect(x + 1, y + h - 2, w - 2, 1, c[4]);
    ui_fill_rect(x + w - 2, y + 1, 1, h - 2, c[4]);
}

void ui_fill_screen(Color32 colour) { ui_fill_rect(0, 0, screen_w, screen_h, colour); }

static void fill_band(int x, int y, int w, int h, Color32 colour) {
    if (w > 0 && h > 0) ui_fill_rect(x, y, w, h, colour);
}

// Bands above, below, left and right of the hole; none overlaps another.
void ui_fill_rect_around(int x, int y, int w, int h, Color32 colour, UiRect hole) {
    int x0 = hole.x > x ? hole.x : x, y0 = hole.y > y ? hole.y : y;
    int x1 = hole.x + hole.w < x + w ? hole.x + hole.w : x + w;
    int y1 = hole.y + hole.h < y + h ? hole.y + hole.h : y + h;
    if (x1 <= x0 || y1 <= y0) {
        ui_fill_rect(x, y, w, h, colour);
        return;
    }
    fill_band(x, y, w, y0 - y, colour);
    fill_band(x, y1, w, y + h - y1, colour);
    fill_band(x, y0, x0 - x, y1 - y0, colour);
    fill_band(x1, y0, x + w - x1, y1 - y0, colour);
}

void ui_fill_screen_around(Color32 colour, UiRect hole) { ui_fill_rect_around(0, 0, screen_w, screen_h, colour, hole); }

void ui_crosshair(void) { ui_fill_rect(screen_w / 2 - 1, screen_h / 2 - 1, 3, 3, 0xA0FFFFFF); }

int ui_mouse_in(int x, int y, int w, int h) {
    return input.mouse_x >= x && input.mouse_y >= y && input.mouse_x < x + w && input.mouse_y < y + h;
}

// ---- composite pieces ----------------------------------------------------------------

void ui_window(int x, int y, int w, int h, const char* title) {
    ui_fill_rect(x + 4, y + 4, w, h, 0x60000000);
    ui_bevel(x, y, w, h, BEVEL_RAISED);
    ui_gradient_rect(x + 3, y + 3, w - 6, 18, UI_NAVY, UI_NAVY);
    // Title bar: navy at the left towards green 132, blue 208 at the right, in
    // 4-pixel stripes (the last one may run past the bar's end).
    int span = w - 6;
    for (int i = 0; i < span; i += 4) {
        Color32 c = (Color32)(i * 132 / span) << 8 | (Color32)(128 + i * 80 / span);
        ui_fill_rect(x + 3 + i, y + 3, 4, 18, c);
    }
    txt_draw(&font_bold, x + 8, y + 5, title, UI_WHITE);
    ui_bevel(x + w - 21, y + 5, 16, 14, BEVEL_RAISED);  // decoration; closing is the caller's
    txt_draw(&font_bold, x + w - 17, y + 5, "x", UI_BLACK);
}

// What the board and the sheet cover opaquely is left out of the fills under them.
void ui_paper_card(int x, int y, int w, int h) {
    const UiRect board = {x, y, w, h}, sheet = {x + 18, y + 26, w - 36, h - 40};
    ui_fill_rect_around(x + 6, y + 8, w, h, 0x60000000, board);
    ui_fill_rect_around(x, y, w, h, 0x8A5A2E, sheet);  // board
    ui_frame_rect(x, y, w, h, 0x4A2A10);
    ui_frame_rect(x + 1, y + 1, w - 2, h - 2, 0xA87444);
    ui_fill_rect_around(x + 23, y + 32, w - 36, h - 40, 0x50000000, sheet);  // sheet shadow, then sheet
    ui_fill_rect(sheet.x, sheet.y, sheet.w, sheet.h, 0xF4F0E0);
    for (int ly = y + 84; ly < y + h - 22; ly += 22) ui_fill_rect(x + 26, ly, w - 52, 1, 0xD8DCEC);
    ui_fill_rect(x + 48, y + 30, 1, h - 48, 0xF0B8B8);  // margin
    ui_frame_rect(x + 18, y + 26, w - 36, h - 40, 0xC8C0A8);
    int cx = x + (w >> 1);  // clip
    ui_bevel(cx - 80, y - 8, 160, 30, BEVEL_RAISED);
    ui_fill_rect(cx - 60, y + 2, 120, 8, 0x909090);
}

void ui_toast(const char* text) {
    int bw = txt_width(&font_bold, text) + 24;
    int bx = (screen_w - bw) / 2;
    ui_fill_rect(bx, screen_h - 90, bw, 24, 0xB0101828);
    ui_frame_rect(bx, screen_h - 90, bw, 24, 0xC8A050);
    txt_draw_shadow(&font_bold, bx + 12, screen_h - 85, text, 0xFFE8A0);
}

// The product is taken in double precision before truncation, so a float
// stored just below a step (0.04f of 200 pixels) stays below it: n = 7.
int ui_progress_filled(int w, float fraction) {
    float f = fraction > 0.0f ? (fraction < 1.0f ? fraction : 1.0f) : 0.0f;  // NaN -> 0
    return (int)((double)f * (double)(w - 6));
}

int ui_progress_blocks(int w, float fraction) {
    int n = ui_progress_filled(w, fraction), blocks = 0;
    for (int i = 7; n > i; i += 10) blocks++;
    return blocks;
}

void ui_progress(int x, int y, int w, int h, float fraction) {
    ui_bevel(x, y, w, h, BEVEL_WELL);
    int n = ui_progress_filled(w, fraction);
    for (int i = 7; n > i; i += 10) ui_fill_rect(x + i - 4, y + 3, 8, h - 6, UI_NAVY);
}

// ---- widgets --------------------------------------------------------------------------

// Button behaviour by frame (mouse over the box unless said):
//   frame  input                              result
//   1      button goes down over it           pressed look, returns 1
//   2      button still held                  pressed look, returns 0
//   -      pressed elsewhere, dragged onto it pressed look, returns 0
//   -      down on the 1-pixel hover frame    no hover, returns 0
//   1      two widgets under one click        both return 1 (not consumed)
int ui_button(int x, int y, int w, int h, const char* label, int enabled) {
    int hover = enabled && ui_mouse_in(x, y, w, h);
    int pressed = hover && input.mouse_held;
    ui_bevel(x, y, w, h, pressed ? BEVEL_PRESSED : BEVEL_RAISED);
    if (hover) ui_frame_rect(x - 1, y - 1, w + 2, h + 2, UI_BLACK);
    int ty = y + (h - font_normal.line_height) / 2;
    if (enabled) {
        const FontAtlas* f = hover ? &font_bold : &font_normal;
        int tx = x + (w - txt_width(f, label)) / 2 + pressed;
        txt_draw(f, tx, ty + pressed, label, UI_BLACK);
    } else {
        int tx = x + (w - txt_width(&font_normal, label)) / 2;
        txt_draw(&font_normal, tx + 1, ty + 1, label, UI_WHITE);  // embossed grey
        txt_draw(&font_normal, tx, ty, label, UI_SHADOW);
    }
    return hover && input.mouse_click;
}

int ui_selector(int x, int y, const char* label, int* index, int count) {
    int changed = 0;
    txt_draw(&font_normal, x, y + 2, label, 0x303040);
    // With no choices the arrows are drawn but step nothing.
    if (ui_button(x + 82, y, 20, 18, "<", 1) && count > 0) {
        *index = (*index + count - 1) % count;
        changed = 1;
    }
    char counter[32];
    std::snprintf(counter, sizeof counter, "%d/%d", *index + 1, count);
    txt_draw(&font_bold, x + 108, y + 2, counter, 0x18287A);  // after "<": shows the new value
    if (ui_button(x + 132, y, 20, 18, ">", 1) && count > 0) {
        *index = (*index + 1) % count;
        changed = 1;
    }
    return changed;
}

void ui_text_field(int field, int x, int y, int w, const char* text, int masked) {
    if (input.mouse_click && ui_mouse_in(x, y - 3, w, 22)) form_focus = field;
    int focused = form_focus == field;
    if (focused) ui_fill_rect(x, y - 3, w, 21, 0x60FFF0A0);
    ui_fill_rect(x, y + 17, w, 1, 0x505878);
    char shown[UI_FIELD_SHOWN_MAX + 1];
    int n = 0;
    for (; n < UI_FIELD_SHOWN_MAX && text[n]; n++) shown[n] = masked ? '*' : text[n];
    shown[n] = 0;
    txt_draw(&font_normal, x + 3, y + 1, shown, 0x18287A);
    // Caret: shown 0.4 s, hidden 0.4 s.
    if (focused && ((int)(2.5f * run_time) & 1))
        ui_fill_rect(x + 4 + txt_width(&font_normal, shown), y + 1, 1, 14, 0x18287A);
}

void ui_edit_text(char* buffer, int max_length, int digits_only) {
    int length = str_len(buffer);
    for (int i = 0; i < input.char_count; i++) {
        unsigned char c = input.chars_typed[i];
        if (c == 8) {
            if (length > 0) buffer[--length] = 0;
            snd_play(SND_KEY, 0.4f);  // also on an empty field
        } else if (c >= 32 && c != 127 && length < max_length) {
            if (digits_only && (c < '0' || c > '9')) continue;
            buffer[length++] = (char)c;
            buffer[length] = 0;
            snd_play(SND_KEY, 0.4f);
        }
    }
}
