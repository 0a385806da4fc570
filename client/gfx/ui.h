// The 2D kit: the 2D set-up, drawing primitives, composite pieces and the
// immediate-mode widgets. Coordinates are integer window pixels, origin at the
// top-left of the client area, y down; colours are Color32 (0xAARRGGBB, an
// alpha byte of 0 is opaque). Widgets draw, hit-test against this frame's
// `input` and report what happened, all in one call. Main thread only.
#pragma once

#include "core/types.h"

// Palette of the kit.
const Color32 UI_FACE = 0xC0C0C0;
const Color32 UI_LIGHT = 0xDFDFDF;
const Color32 UI_SHADOW = 0x808080;
const Color32 UI_WHITE = 0xFFFFFF;
const Color32 UI_BLACK = 0x000000;
const Color32 UI_NAVY = 0x000080;

enum BevelStyle {
    BEVEL_RAISED = 0,
    BEVEL_PRESSED = 1,
    BEVEL_WELL = 2,
};

const int UI_FIELD_SHOWN_MAX = 39;  // a text field shows at most this many bytes

// Focused field of the two passport forms; written by ui_text_field on a click
// and by the forms' Tab handling, reset by the forms when they open.
extern int form_focus;

// A window rectangle: pixels, y from the top.
struct UiRect {
    int x, y, w, h;
};

// ---- 2D set-up and primitives (texturing left disabled) ----
// Viewport and orthographic projection over screen_w x screen_h, identity
// model-view, no depth test, culling or alpha test, no fog (ui_fog_none),
// alpha blending on.
void ui_begin_2d(void);
// Fog that changes no pixel: linear from 0 to 2^64 in black, so that the
// factor is exactly 1 at any distance a scene has. Drawing with it instead of
// with fog off lets llvmpipe use the programs it builds for the fogged world,
// and build fewer of them for the first frame.
const float UI_FOG_NONE_END = 18446744073709551616.0f;
void ui_fog_none(void);
void ui_fill_rect(int x, int y, int w, int h, Color32 colour);
void ui_gradient_rect(int x, int y, int w, int h, Color32 top, Color32 bottom);  // smooth, top to bottom
void ui_frame_rect(int x, int y, int w, int h, Color32 colour);                  // one-pixel outline inside the box
void ui_bevel(int x, int y, int w, int h, int style);                            // BevelStyle
void ui_fill_screen(Color32 colour);  // the forms dim the 3D view with 0x60000000
// A fill of (x, y, w, h) but for the hole (clipped to it), which the caller then
// covers with something opaque: the same picture as the whole fill, with that
// much less to paint.
void ui_fill_rect_around(int x, int y, int w, int h, Color32 colour, UiRect hole);
void ui_fill_screen_around(Color32 colour, UiRect hole);  // ui_fill_screen but for the hole
void ui_crosshair(void);              // 3 x 3 at the screen centre
int ui_mouse_in(int x, int y, int w, int h);  // 1 when the cursor is inside; right and bottom edges excluded

// ---- composite pieces ----
void ui_window(int x, int y, int w, int h, const char* title);  // frame only; the caller draws the contents
void ui_paper_card(int x, int y, int w, int h);                 // clipboard with a ruled sheet
void ui_toast(const char* text);                                // hint bar near the bottom
void ui_progress(int x, int y, int w, int h, float fraction);   // fraction clamped to 0..1
// Filled length of a progress bar w wide (w - 6 fillable pixels) and the
// number of 8-pixel blocks it shows.
int ui_progress_filled(int w, float fraction);
int ui_progress_blocks(int w, float fraction);

// ---- widgets ----
// Clicked in the frame the left button goes down inside the box (not on
// release); the click is not consumed.
int ui_button(int x, int y, int w, int h, const char* label, int enabled);
// "<" and ">" step *index through 0..count - 1 with wrap-around; returns 1 when
// it changed.
int ui_selector(int x, int y, const char* label, int* index, int count);
// One form field: takes the focus on a click, never edits the text.
void ui_text_field(int field, int x, int y, int w, const char* text, int masked);
// Applies this frame's typed characters to buffer (at least max_length + 1
// bytes), with the key sound; digits_only drops anything but '0'..'9'.
void ui_edit_text(char* buffer, int max_length, int digits_only);

// Where rectangles go: null (the program) draws them with OpenGL; a test
// points it at a recorder and no OpenGL call is made. Every primitive and
// widget ends in this one shape: a quad from top colour to bottom colour.
typedef void (*UiRectSink)(int x, int y, int w, int h, Color32 top, Color32 bottom);
extern UiRectSink ui_sink;
