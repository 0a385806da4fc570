// Text: the CP1251 code page, the four bitmap fonts, measuring and drawing.
#pragma once

#include <cstdint>

#include "core/types.h"

// ---- code page: the one CP1251 <-> Unicode mapping (also serves the protocol) ----
uint16_t txt_cp1251_to_unicode(unsigned char c);  // 0x98 (unassigned) -> U+0020
int txt_unicode_to_cp1251(uint32_t code);         // the byte, or -1 when the page lacks it
// UTF-8 -> CP1251 into a caller buffer (always terminated); characters the page
// lacks become '?'. Returns the number of bytes written.
int txt_utf8_to_cp1251(const char* utf8, char* out, int size);
// The CP1251 form of a UTF-8 string literal, converted once and kept for the
// whole run (keyed by the literal's address). Only for literals: the source
// files are UTF-8 and the program shows CP1251.
const char* txt_local(const char* utf8_literal);

// ---- fonts ----
// One per font, filled once by txt_init_fonts and kept for the whole run.
// The atlas holds bytes 32..255 in 14 rows of 16 cells: byte c at column
// (c - 32) % 16, row (c - 32) / 16, counted from the bitmap's top-left; every
// texel is white and only alpha (0 or 255) carries the glyph.
struct FontAtlas {
    uint32_t texture;      // OpenGL texture name; 0 until uploaded
    int32_t cell;          // square cell side, pixels: max(line_height, widest advance) + 1
    int32_t atlas_width;   // smallest power of two >= 16 * cell
    int32_t atlas_height;  // smallest power of two >= 14 * cell
    int32_t line_height;   // text height in pixels: Windows ascent + descent at this em
    uint8_t advance[256];  // whole pixels per CP1251 byte, at most 250; 0..31 stay 0
};

extern FontAtlas font_normal;  // "Tahoma" 13 px, 400: body text, fields, hints
extern FontAtlas font_bold;    // "Tahoma" 13 px, 700: titles, hovered buttons, names, 3D signs
extern FontAtlas font_large;   // "Tahoma" 30 px, 700: headlines and the logo
extern FontAtlas font_mono;    // "Courier New" 16 px, 700: arrivals board, passport line

const int TXT_ADVANCE_MAX = 250;  // wider glyphs are stored as this
const int TXT_EM_MAX = 1024;      // pixels; larger character heights are refused

// Builds the four atlases in the order above. Once at start-up, with the
// OpenGL context current. Returns 0 when no font could be made at all (no
// font library or font file on Linux, no device context on Windows): the
// caller reports it and stops.
int txt_init_fonts(void);
// Start-up in two halves: the fonts' CPU work (finding the faces, rasterising
// the glyphs, making the texture images) on a worker thread while the window
// and the OpenGL context are made. Called once, before txt_init_fonts, which
// then waits for the worker and only uploads; nothing else may use the
// rasteriser meanwhile.
void txt_raster_fonts_start(void);
// Fills one record from face at an em of height_px pixels (a character height,
// 1..TXT_EM_MAX) and weight (400 normal, 700 bold), and uploads its texture. A
// missing face is replaced by the one the system substitutes (fontconfig on
// Linux, GDI's font mapper on Windows). Returns 1, or 0 when no font could be
// made (the record is then left zeroed).
int txt_build_atlas(FontAtlas* font, const char* face, int height_px, int weight);

// ---- the rasteriser: txt_ft.cpp (FreeType) on Linux, txt_gdi.cpp (GDI) on Windows ----
// The CPU half of txt_build_atlas: fills every field but texture and, when
// bitmap is not null, stores a heap alpha bitmap of atlas_width x atlas_height
// bytes (top row first, 0 or 255) that the caller frees with mem_free.
// Returns 1, or 0 when no font could be made.
int txt_raster_atlas(FontAtlas* font, const char* face, int height_px, int weight,
                     unsigned char** bitmap);
// What served the last atlas rastered ("" before any): on Linux the font file
// fontconfig chose, on Windows the face name GDI selected.
const char* txt_last_font_file(void);
// The atlas geometry both rasterisers share: from the text height and each
// byte's unclamped width in pixels (entries 32..255 read), sets line_height,
// advance (at most TXT_ADVANCE_MAX; 0..31 are 0), cell from the widest width
// and the power-of-two atlas sizes. texture is left alone.
void txt_set_metrics(FontAtlas* font, int line_height, const int width[256]);

// Texture rectangle of byte c >= 32 (only its advance box): u left to right,
// t = 1 at the bitmap's top edge.
void txt_glyph_uv(const FontAtlas* font, unsigned char c, float* u0, float* u1,
                  float* t_top, float* t_bottom);

// ---- measuring and drawing (2D: window pixels, y down, after ui_begin_2d) ----
// Colours are Color32 0xAARRGGBB; an alpha byte of 0 is opaque.
int txt_width(const FontAtlas* font, const char* text);  // bytes 1..31 add nothing
// (x, y): top-left of the first glyph. One bind, one batch of quads.
void txt_draw(const FontAtlas* font, int x, int y, const char* text, Color32 colour);
void txt_draw_shadow(const FontAtlas* font, int x, int y, const char* text, Color32 colour);  // black at +1,+1 first
void txt_draw_centered(const FontAtlas* font, int y, const char* text, Color32 colour);     // shadowed, across screen_w
// A word-wrapped paragraph; lines are line_step apart. limit: characters that
// may be consumed (newlines and spaces count), negative for no limit. Returns
// the number of lines used, at least 1.
int txt_draw_wrapped(const FontAtlas* font, int x, int y, int max_width, int line_step,
                     const char* text, int limit, Color32 colour);
// Upright glyphs standing on (x, y, z), running along the horizontal unit
// direction (dx, 0, dz), height world units tall. Alpha of colour is ignored;
// texturing, blending and alpha test are the caller's.
void txt_draw_3d(const FontAtlas* font, const char* text, float x, float y, float z,
                 float dx, float dz, float height, Color32 colour);

// The line breaking of txt_draw_wrapped, without drawing: every glyph it would
// draw goes to place (pen offset from x, 1-based line). Returns the line count.
typedef void (*TxtPlaceFn)(void* ctx, unsigned char c, int pen, int line);
int txt_layout_wrapped(const FontAtlas* font, int max_width, const char* text, int limit,
                       TxtPlaceFn place, void* ctx);

// Where 2D glyphs go: null (the program) draws them with OpenGL; a test points
// it at a recorder and no OpenGL call is made. (x, y) is the glyph's top-left.
typedef void (*TxtGlyphSink)(const FontAtlas* font, unsigned char c, int x, int y, Color32 colour);
extern TxtGlyphSink txt_sink;
