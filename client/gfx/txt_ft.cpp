// The glyph rasteriser of the Linux build: FreeType with fontconfig, the faces
// found as GDI's font mapper would find them. Fills the atlas records that the
// rest of the text module (gfx/txt.cpp) uploads, measures and draws.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "core/base.h"
#include "gfx/txt.h"

// ---- font lookup ------------------------------------------------------------------

// Tahoma and friends with Windows metrics (Debian's fonts-wine).
static const char* const EXTRA_FONT_DIR = "/usr/share/wine/fonts";

static struct {
    int tried;  // the libraries are started once; a failure stays a failure
    int ready;
    FT_Library ft;
    char last_file[PATH_SIZE];
} fonts;

static int fonts_start(void) {
    if (fonts.tried) return fonts.ready;
    fonts.tried = 1;
    if (FT_Init_FreeType(&fonts.ft) != 0) return 0;
    if (!FcInit()) {
        FT_Done_FreeType(fonts.ft);
        return 0;
    }
    FcConfigAppFontAddDir(nullptr, (const FcChar8*)EXTRA_FONT_DIR);  // absent folder: fine
    fonts.ready = 1;
    return 1;
}

// Opens the best scalable face fontconfig offers for the request, walking its
// substitutes in order when a file will not load (as GDI's mapper substitutes).
// *synth_bold is set when bold was asked for and the face found is not bold.
static FT_Face font_open(const char* family, int weight, int* synth_bold) {
    FcPattern* want = FcPatternCreate();
    if (!want) return nullptr;
    FcPatternAddString(want, FC_FAMILY, (const FcChar8*)family);
    FcPatternAddInteger(want, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(want, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(want, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, want, FcMatchPattern);
    FcDefaultSubstitute(want);
    FcResult result;
    FcFontSet* set = FcFontSort(nullptr, want, FcFalse, nullptr, &result);
    FcPatternDestroy(want);
    if (!set) return nullptr;
    FT_Face face = nullptr;
    for (int i = 0; i < set->nfont && !face; i++) {
        FcChar8* file = nullptr;
        int index = 0, found_weight = FC_WEIGHT_REGULAR;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
        FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &found_weight);
        if (FT_New_Face(fonts.ft, (const char*)file, index, &face) != 0) {
            face = nullptr;
            continue;
        }
        if (!FT_IS_SCALABLE(face)) {
            FT_Done_Face(face);
            face = nullptr;
            continue;
        }
        *synth_bold = weight >= 600 && found_weight < FC_WEIGHT_DEMIBOLD;
        str_copy(fonts.last_file, (const char*)file, PATH_SIZE);
    }
    FcFontSetDestroy(set);
    return face;
}

const char* txt_last_font_file(void) { return fonts.last_file; }

// ---- rasterising --------------------------------------------------------------------

// Scales font units to whole pixels at the em, rounding half up.
static int scale_round(int units, int em_px, int units_per_em) {
    return (int)(((int64_t)units * em_px * 2 + units_per_em) / (2 * (int64_t)units_per_em));
}

// The text height as GDI reports it: Windows ascent + descent from the OS/2
// table; *ascent is the baseline's depth below the cell top.
static int font_line_height(FT_Face face, int em_px, int* ascent) {
    const TT_OS2* os2 = (const TT_OS2*)FT_Get_Sfnt_Table(face, FT_SFNT_OS2);
    int upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    int a, d;
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent || os2->usWinDescent)) {
        a = scale_round(os2->usWinAscent, em_px, upem);
        d = scale_round(os2->usWinDescent, em_px, upem);
    } else {  // no OS/2 table: the horizontal header's extent
        a = scale_round(face->ascender, em_px, upem);
        d = scale_round(-face->descender, em_px, upem);
    }
    *ascent = a;
    return a + d;
}

// Loads and renders one code unit non-antialiased into face->glyph; returns
// its advance in whole pixels, or -1 when it will not load.
static int glyph_render(FT_Face face, uint16_t code) {
    FT_UInt index = FT_Get_Char_Index(face, code);  // 0: the font's missing-glyph box
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return -1;
    if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0)
        return -1;
    int adv = (int)((face->glyph->advance.x + 32) >> 6);
    return adv < 0 ? 0 : adv;
}

// fonts-wine's Tahoma Bold is partly the regular face under bold metrics: some
// of its small bitmap strikes and, at larger sizes, its outlines draw exactly
// the regular glyph. A bold glyph whose ink equals the regular one at the same
// em is treated as missing from the bold face, and bold is simulated for it.
// Glyphs without ink (the space) have nothing to thicken. bold->glyph holds
// the rendered bold glyph. Returns the regular glyph's advance in whole pixels
// when the bold one is such a copy, else -1.
static int regular_copy_advance(FT_Face bold, FT_Face regular, uint16_t code) {
    if (!regular) return -1;
    int advance = glyph_render(regular, code);
    if (advance < 0) return -1;
    const FT_GlyphSlot a = bold->glyph, b = regular->glyph;
    if (a->bitmap_left != b->bitmap_left || a->bitmap_top != b->bitmap_top) return -1;
    const FT_Bitmap *x = &a->bitmap, *y = &b->bitmap;
    if (x->rows != y->rows || x->width != y->width || x->pitch != y->pitch || x->pixel_mode != y->pixel_mode)
        return -1;
    int size = (x->pitch < 0 ? -x->pitch : x->pitch) * (int)x->rows, ink = 0;
    for (int i = 0; i < size && !ink; i++) ink = x->buffer[i] != 0;
    return ink && mem_compare(x->buffer, y->buffer, size) == 0 ? advance : -1;
}

// How much a simulated bold thickens the strokes at an em of em_px, in whole
// pixels: Tahoma Bold's stems are about 1 pixel per 13 of em wider than the
// regular's (1 at 13 px, 2 at 30 px) and its horizontal strokes half that.
struct SimBold {
    int x, y;
};
static SimBold sim_bold_strength(int em_px) {
    int x = (em_px + 6) / 13;
    if (x < 1) x = 1;
    return SimBold{x, x / 2};
}

// Copies the rendered glyph into the bitmap with its pen at (ox, oy) of the
// cell top; pixels past the bitmap's edge are dropped, past the cell are kept
// (a neighbour's cell may receive an overhang, as a GDI text output would).
// Simulated bold strikes the glyph again at every offset up to bold.x to the
// right and bold.y upwards, so that the baseline stays where it is.
static void glyph_blit(FT_GlyphSlot slot, unsigned char* bitmap, int bw, int bh, int ox, int oy,
                       int ascent, SimBold bold) {
    const FT_Bitmap* b = &slot->bitmap;
    int left = ox + slot->bitmap_left, top = oy + ascent - slot->bitmap_top;
    for (int r = 0; r < (int)b->rows; r++) {
        const unsigned char* row = b->buffer + (ptrdiff_t)r * b->pitch;
        for (int c = 0; c < (int)b->width; c++) {
            int on;
            if (b->pixel_mode == FT_PIXEL_MODE_MONO) on = (row[c >> 3] >> (7 - (c & 7))) & 1;
            else if (b->pixel_mode == FT_PIXEL_MODE_GRAY) on = row[c] >= 101;
            else on = 0;
            if (!on) continue;
            for (int t = 0; t <= bold.y; t++) {
                int py = top + r - t;
                if (py < 0 || py >= bh) continue;
                for (int s = 0; s <= bold.x; s++) {
                    int px = left + c + s;
                    if (px >= 0 && px < bw) bitmap[(ptrdiff_t)py * bw + px] = 255;
                }
            }
        }
    }
}

// The regular face of a bold request's family at the same em, when it is a
// different file from the bold one; null otherwise.
static FT_Face regular_companion(const char* family, int height_px) {
    char bold_file[PATH_SIZE];
    str_copy(bold_file, fonts.last_file, PATH_SIZE);
    int unused = 0;
    FT_Face regular = font_open(family, 400, &unused);
    int same = str_eq(fonts.last_file, bold_file);
    str_copy(fonts.last_file, bold_file, PATH_SIZE);
    if (regular && (same || FT_Set_Pixel_Sizes(regular, 0, (FT_UInt)height_px) != 0)) {
        FT_Done_Face(regular);
        regular = nullptr;
    }
    return regular;
}

int txt_raster_atlas(FontAtlas* font, const char* face_name, int height_px, int weight,
                     unsigned char** bitmap) {
    mem_fill(font, 0, sizeof *font);
    if (bitmap) *bitmap = nullptr;
    if (height_px < 1 || height_px > TXT_EM_MAX || !fonts_start()) return 0;
    int synth_bold = 0;
    FT_Face face = font_open(face_name, weight, &synth_bold);
    if (!face) return 0;
    if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)height_px) != 0) {
        FT_Done_Face(face);
        return 0;
    }
    FT_Face regular = weight >= 600 && !synth_bold ? regular_companion(face_name, height_px) : nullptr;
    int ascent = 0;
    int line_height = font_line_height(face, height_px, &ascent);
    const SimBold strength = sim_bold_strength(height_px), none = {0, 0};
    uint8_t sim[256] = {0};  // 1: bold simulated for this byte
    int width[256] = {0};    // a glyph that will not load keeps 0
    for (int c = 32; c < 256; c++) {
        uint16_t code = txt_cp1251_to_unicode((unsigned char)c);
        int w = glyph_render(face, code);
        if (w < 0) continue;
        int copy_advance = regular_copy_advance(face, regular, code);
        sim[c] = (uint8_t)(synth_bold || copy_advance >= 0);
        // A glyph with the regular advance gets room for the thicker strokes;
        // where the face has bold metrics, they already make it, and a
        // fixed-pitch face keeps its pitch (the whole face widens only when
        // every glyph is simulated).
        if (synth_bold || (copy_advance == w && !FT_IS_FIXED_WIDTH(face))) w += strength.x;
        width[c] = w;
    }
    if (regular) FT_Done_Face(regular);
    txt_set_metrics(font, line_height, width);
    if (bitmap) {
        int bw = font->atlas_width, bh = font->atlas_height;
        unsigned char* bits = (unsigned char*)mem_alloc(bw * bh);
        if (!bits) {
            FT_Done_Face(face);
            mem_fill(font, 0, sizeof *font);
            return 0;
        }
        for (int c = 32; c < 256; c++) {
            if (glyph_render(face, txt_cp1251_to_unicode((unsigned char)c)) < 0) continue;
            int ox = ((c - 32) % 16) * font->cell, oy = ((c - 32) / 16) * font->cell;
            glyph_blit(face->glyph, bits, bw, bh, ox, oy, ascent, sim[c] ? strength : none);
        }
        *bitmap = bits;
    }
    FT_Done_Face(face);
    return 1;
}

