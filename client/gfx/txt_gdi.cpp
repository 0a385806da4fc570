// The glyph rasteriser of the Windows build: GDI measures the glyphs and draws
// them into a DIB section, non-antialiased. Fills the atlas records that the
// rest of the text module (gfx/txt.cpp) uploads, measures and draws.
//
// GDI results are not checked one by one; what a failed call leaves behind is
// harmless (a zero size, an unselected object). Only a missing device context
// means no font at all; a font GDI will not make leaves the context's stock
// font, and a DIB it will not make leaves a blank bitmap.
#include <windows.h>

#include "core/base.h"
#include "gfx/txt.h"

static char last_face[LF_FACESIZE];  // the face GDI's mapper selected for the last atlas

const char* txt_last_font_file(void) { return last_face; }

// The non-antialiased text is white on black; a pixel is ink when its red or
// blue byte reaches this.
const int INK_MIN = 101;

// Draws bytes 32..255 white into a cleared top-down 32-bit DIB section of the
// atlas size, each at its cell's top-left, and thresholds it into bits (one
// byte a pixel, top row first, already zeroed).
static void draw_glyphs(HDC dc, const FontAtlas* font, unsigned char* bits) {
    int bw = font->atlas_width, bh = font->atlas_height;
    BITMAPINFO info;
    mem_fill(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);  // 40
    info.bmiHeader.biWidth = bw;
    info.bmiHeader.biHeight = -bh;  // negative: row 0 is the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (!dib || !pixels) {
        if (dib) DeleteObject(dib);
        return;
    }
    HGDIOBJ old_bitmap = SelectObject(dc, dib);
    const size_t count = (size_t)bw * (size_t)bh;
    unsigned char* bgrx = (unsigned char*)pixels;
    for (size_t i = 0; i < count * 4; i++) bgrx[i] = 0;  // may exceed mem_fill's int count
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    for (int c = 32; c < 256; c++) {
        WCHAR unit = (WCHAR)txt_cp1251_to_unicode((unsigned char)c);
        TextOutW(dc, ((c - 32) % 16) * font->cell, ((c - 32) / 16) * font->cell, &unit, 1);
    }
    GdiFlush();  // the DIB's bytes are only complete once GDI's batch is done
    for (size_t i = 0; i < count; i++) {
        const unsigned char* p = bgrx + i * 4;  // blue, green, red, unused
        int m = p[2] > p[0] ? p[2] : p[0];
        bits[i] = m >= INK_MIN ? 255 : 0;
    }
    if (old_bitmap) SelectObject(dc, old_bitmap);
    DeleteObject(dib);
}

int txt_raster_atlas(FontAtlas* font, const char* face, int height_px, int weight,
                     unsigned char** bitmap) {
    mem_fill(font, 0, sizeof *font);
    if (bitmap) *bitmap = nullptr;
    last_face[0] = 0;
    if (height_px < 1 || height_px > TXT_EM_MAX) return 0;
    HDC dc = CreateCompatibleDC(nullptr);  // compatible with the screen
    if (!dc) return 0;
    // A negative height asks for the character height (the em), not the cell.
    HFONT gdi_font = CreateFontA(-height_px, 0, 0, 0, weight, FALSE, FALSE, FALSE, RUSSIAN_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                                 DEFAULT_PITCH | FF_DONTCARE, face);
    HGDIOBJ old_font = gdi_font ? SelectObject(dc, gdi_font) : nullptr;
    TEXTMETRICA metrics;
    mem_fill(&metrics, 0, sizeof metrics);
    GetTextMetricsA(dc, &metrics);
    if (!GetTextFaceA(dc, LF_FACESIZE, last_face)) last_face[0] = 0;
    int width[256] = {0};
    for (int c = 32; c < 256; c++) {
        WCHAR unit = (WCHAR)txt_cp1251_to_unicode((unsigned char)c);
        SIZE size = {0, 0};
        GetTextExtentPoint32W(dc, &unit, 1, &size);
        width[c] = (int)size.cx;
    }
    txt_set_metrics(font, (int)metrics.tmHeight, width);
    int ok = 1;
    if (bitmap) {
        unsigned char* bits = (unsigned char*)mem_alloc(font->atlas_width * font->atlas_height);
        if (bits) {
            draw_glyphs(dc, font, bits);
            *bitmap = bits;
        } else {
            mem_fill(font, 0, sizeof *font);
            ok = 0;
        }
    }
    if (old_font) SelectObject(dc, old_font);
    if (gdi_font) DeleteObject(gdi_font);
    DeleteDC(dc);
    return ok;
}
