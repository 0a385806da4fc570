// Sections: canvas and shapes; the pixel font; text.
#include "demo_draw.h"

#include <cstdlib>

namespace vtapack {

// ---- canvas and shapes -------------------------------------------------------

Canvas canvas_make(int width, int height, uint32_t colour) {
    // The size is widened before multiplying, so the byte count is worked out in size_t. resize
    // fills with zero bytes, alpha included; the rectangle that follows gives each pixel its
    // colour and alpha 255, which makes the canvas opaque from the start.
    Canvas c;
    c.width = width;
    c.height = height;
    c.rgba.resize((size_t)width * height * 4);
    canvas_rect(c, 0, 0, width, height, colour);
    return c;
}

// The shape and text functions here all end up in this one, so its bounds test is the clipping for
// the whole kit. Pixels are replaced, not blended, and the top byte of colour is ignored.
void canvas_pixel(Canvas& c, int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= c.width || y >= c.height) return;
    uint8_t* p = &c.rgba[((size_t)y * c.width + x) * 4];
    p[0] = (uint8_t)(colour >> 16);
    p[1] = (uint8_t)(colour >> 8);
    p[2] = (uint8_t)colour;
    p[3] = 255;
}

// Covers x to x + w - 1 and y to y + h - 1, so a zero or negative w or h draws nothing. Parts
// outside the canvas are still looped over and dropped pixel by pixel, so a huge rectangle costs
// time even where nothing shows.
void canvas_rect(Canvas& c, int x, int y, int w, int h, uint32_t colour) {
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) canvas_pixel(c, i, j, colour);
}

// The border lies inside the w x h rectangle: 100 wide with t = 3 paints columns 0 to 2 and 97 to
// 99. The corners are painted twice, which does no harm because pixels are opaque.
void canvas_frame(Canvas& c, int x, int y, int w, int h, int t, uint32_t colour) {
    canvas_rect(c, x, y, w, t, colour);
    canvas_rect(c, x, y + h - t, w, t, colour);
    canvas_rect(c, x, y, t, h, colour);
    canvas_rect(c, x + w - t, y, t, h, colour);
}

// Mixes blue, green and red separately in whole numbers. From 200 to 100 at t = 128 the step is
// -100 * 128 / 256 = -50, giving 150. t must stay within 0 to 256; beyond that a channel can leave
// 0 to 255 and spill into its neighbours' bits.
uint32_t colour_mix(uint32_t a, uint32_t b, int t) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int ca = (int)(a >> shift) & 255, cb = (int)(b >> shift) & 255;
        out |= (uint32_t)(ca + (cb - ca) * t / 256) << shift;
    }
    return out;
}

// Gradients come in 16 bands: the look of the time, and few colours.
static int band(int i, int n) { return n <= 1 ? 0 : (i * 16 / n) * 256 / 15; }

// band turns the row into a weight for colour_mix. With h = 64 each band is 4 rows: row 33 is in
// band 33 * 16 / 64 = 8, weight 8 * 256 / 15 = 136. Rows 60 to 63 are in band 15, weight 256, the
// pure bottom colour. Below 16 rows the last band is not reached, so the end colour is only
// approached; a single row gets the top colour.
void canvas_vgradient(Canvas& c, int x, int y, int w, int h, uint32_t top, uint32_t bottom) {
    for (int j = 0; j < h; j++) canvas_rect(c, x, y + j, w, 1, colour_mix(top, bottom, band(j, h)));
}

// The same banding as the vertical gradient, applied to columns: the first column is pure left,
// and pure right is reached when w is at least 16.
void canvas_hgradient(Canvas& c, int x, int y, int w, int h, uint32_t left, uint32_t right) {
    for (int i = 0; i < w; i++) canvas_rect(c, x + i, y, 1, h, colour_mix(left, right, band(i, w)));
}

// The extra r / 2 in the limit rounds the outline, which would otherwise end in single-pixel tips.
// For r = 3 the limit is 9 + 1 = 10, so the point (3, 1) with 9 + 1 = 10 is painted and the tip is
// three pixels wide.
void canvas_disc(Canvas& c, int cx, int cy, int r, uint32_t colour) {
    for (int j = -r; j <= r; j++)
        for (int i = -r; i <= r; i++)
            if (i * i + j * j <= r * r + r / 2) canvas_pixel(c, cx + i, cy + j, colour);
}

// Paints the disc of radius r less the disc of radius r - t, using the same rounding for both
// edges. A canvas_disc of radius r - t at the same centre therefore fills the hole exactly, with
// no gap or overlap. With t equal to r the centre pixel stays unpainted.
void canvas_ring(Canvas& c, int cx, int cy, int r, int t, uint32_t colour) {
    int inner = r - t;
    for (int j = -r; j <= r; j++)
        for (int i = -r; i <= r; i++) {
            int d = i * i + j * j;
            if (d <= r * r + r / 2 && d > inner * inner + inner / 2) canvas_pixel(c, cx + i, cy + j, colour);
        }
}

// Bresenham's line in whole numbers, for any direction; both end points are painted, and equal
// ends give one pixel. dy is kept negative so that err can hold the balance of both axes. From
// (0,0) to (3,1), err starts at 3 - 1 = 2 and the pixels are (0,0), (1,0), (2,1), (3,1).
void canvas_line(Canvas& c, int x0, int y0, int x1, int y1, uint32_t colour) {
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
    for (;;) {
        canvas_pixel(c, x0, y0, colour);
        if (x0 == x1 && y0 == y1) break;
        // Taken once, before either step changes err, so both tests judge the same position and a
        // diagonal move can happen in one pass.
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// The canvas is const, so its pixels are copied and it can be drawn on further for the next frame.
// Its width and height are not passed on; the caller has to set them on the picture.
RgbaFrame canvas_to_frame(const Canvas& c, int delay_ms) {
    RgbaFrame f;
    f.rgba = c.rgba;
    f.delay_ms = delay_ms;
    return f;
}

// ---- the pixel font ----------------------------------------------------------

namespace {

// Code point; seven rows of five columns, '#' lit. Upper case only.
struct Glyph {
    uint32_t code;
    // Each string must have five characters and each glyph seven strings, because canvas_text
    // indexes them by fixed counts without checking length.
    const char* rows[7];
};

// Searched from top to bottom, so order does not affect the result, but of two entries with one
// code only the first is used. Letters are looked up after upper, so an entry for a lower-case
// letter it converts would never be found. The '?' entry has to stay, since it stands in for
// unknown characters.
const Glyph GLYPHS[] = {
    {' ', {"     ", "     ", "     ", "     ", "     ", "     ", "     "}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
    {'"', {" # # ", " # # ", "     ", "     ", "     ", "     ", "     "}},
    {'%', {"##   ", "##  #", "   # ", "  #  ", " #   ", "#  ##", "   ##"}},
    {'\'', {"  #  ", "  #  ", "     ", "     ", "     ", "     ", "     "}},
    {'(', {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "}},
    {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {',', {"     ", "     ", "     ", "     ", "     ", " ##  ", " #   "}},
    {'-', {"     ", "     ", "     ", " ### ", "     ", "     ", "     "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'=', {"     ", "     ", "#####", "     ", "#####", "     ", "     "}},
    {'?', {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "}},
    {'@', {" ### ", "#   #", "# ###", "# # #", "# ###", "#    ", " ####"}},
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {0x0401, {" # # ", "#####", "#    ", "#### ", "#    ", "#    ", "#####"}},  // Ё
    {0x0410, {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},  // А
    {0x0411, {"#####", "#    ", "#    ", "#### ", "#   #", "#   #", "#### "}},  // Б
    {0x0412, {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},  // В
    {0x0413, {"#####", "#    ", "#    ", "#    ", "#    ", "#    ", "#    "}},  // Г
    {0x0414, {"  ## ", " #  #", " #  #", " #  #", " #  #", "#####", "#   #"}},  // Д
    {0x0415, {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},  // Е
    {0x0416, {"# # #", "# # #", " ### ", "  #  ", " ### ", "# # #", "# # #"}},  // Ж
    {0x0417, {" ### ", "#   #", "    #", "  ## ", "    #", "#   #", " ### "}},  // З
    {0x0418, {"#   #", "#   #", "#  ##", "# # #", "##  #", "#   #", "#   #"}},  // И
    {0x0419, {" # # ", "#   #", "#  ##", "# # #", "##  #", "#   #", "#   #"}},  // Й
    {0x041A, {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},  // К
    {0x041B, {"  ###", " #  #", " #  #", " #  #", " #  #", " #  #", "#   #"}},  // Л
    {0x041C, {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},  // М
    {0x041D, {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},  // Н
    {0x041E, {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},  // О
    {0x041F, {"#####", "#   #", "#   #", "#   #", "#   #", "#   #", "#   #"}},  // П
    {0x0420, {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},  // Р
    {0x0421, {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},  // С
    {0x0422, {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},  // Т
    {0x0423, {"#   #", "#   #", "#   #", " ####", "    #", "#   #", " ### "}},  // У
    {0x0424, {"  #  ", " ### ", "# # #", "# # #", "# # #", " ### ", "  #  "}},  // Ф
    {0x0425, {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},  // Х
    {0x0426, {"#  # ", "#  # ", "#  # ", "#  # ", "#  # ", "#####", "    #"}},  // Ц
    {0x0427, {"#   #", "#   #", "#   #", " ####", "    #", "    #", "    #"}},  // Ч
    {0x0428, {"#   #", "#   #", "# # #", "# # #", "# # #", "# # #", "#####"}},  // Ш
    {0x0429, {"# # #", "# # #", "# # #", "# # #", "# # #", "#####", "    #"}},  // Щ
    {0x042A, {"##   ", " #   ", " #   ", " ### ", " #  #", " #  #", " ### "}},  // Ъ
    {0x042B, {"#   #", "#   #", "#   #", "##  #", "# # #", "# # #", "##  #"}},  // Ы
    {0x042C, {"#    ", "#    ", "#    ", "#### ", "#   #", "#   #", "#### "}},  // Ь
    {0x042D, {" ### ", "#   #", "    #", "  ###", "    #", "#   #", " ### "}},  // Э
    {0x042E, {"#  # ", "# # #", "# # #", "### #", "# # #", "# # #", "#  # "}},  // Ю
    {0x042F, {" ####", "#   #", "#   #", " ####", "  # #", " #  #", "#   #"}},  // Я
    {0x2014, {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},  // em dash
    {0x2022, {"     ", "     ", " ### ", " ### ", " ### ", "     ", "     "}},  // bullet
};

const int CELL_W = 6;  // glyph plus one column of spacing, at scale 1

// Basic Cyrillic small letters lie 0x20 above their capitals, so 0x0436 becomes 0x0416. The letter
// 0x0451 lies outside that run, 0x50 above its capital, and needs its own line. Other characters
// pass through unchanged.
uint32_t upper(uint32_t cp) {
    if (cp >= 'a' && cp <= 'z') return cp - 32;
    if (cp >= 0x0430 && cp <= 0x044F) return cp - 0x20;
    if (cp == 0x0451) return 0x0401;
    return cp;
}

// Notes the '?' glyph while searching, so an unknown character needs no second pass. The result is
// non-null as long as the table holds '?', and canvas_text relies on that.
const Glyph* find_glyph(uint32_t cp) {
    cp = upper(cp);
    const Glyph* unknown = nullptr;
    for (const Glyph& g : GLYPHS) {
        if (g.code == cp) return &g;
        if (g.code == '?') unknown = &g;
    }
    return unknown;
}

// Decodes UTF-8 (the demo texts are literals; a bad byte becomes '?').
std::vector<uint32_t> code_points(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        uint8_t b = (uint8_t)s[i];
        // Counts the continuation bytes from the lead byte's top bits: 110 means one, 1110 two,
        // 11110 three. A byte starting with 10 cannot begin a character and gives -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // A sequence cut off by the end of the string also counts as bad. Only one byte is
        // skipped, so reading resumes at the very next one.
        if (extra < 0 || i + (size_t)extra >= s.size()) {
            out.push_back('?');
            i++;
            continue;
        }
        // The mask drops the length bits of the lead byte: 0x1F, 0x0F or 0x07 for one to three
        // extra bytes. For D0 96, 0xD0 & 0x1F is 0x10; shifted by 6 and joined with 0x16 it gives
        // 0x0416.
        uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; k++) cp = cp << 6 | ((uint8_t)s[i + k] & 0x3F);
        out.push_back(cp);
        i += (size_t)extra + 1;
    }
    return out;
}

}  // namespace

// ---- text --------------------------------------------------------------------

int text_width(const std::string& utf8, int scale) {
    // Counts characters, not bytes, so a two-byte Cyrillic letter takes one cell. The spacing
    // after the last glyph is left off: three characters at scale 2 are (3 * 6 - 1) * 2 = 34
    // pixels. Empty text needs its own case, or the width would be negative.
    size_t n = code_points(utf8).size();
    return n == 0 ? 0 : ((int)n * CELL_W - 1) * scale;
}

// x, y is the top left corner of the first glyph. Each lit dot becomes a square of scale x scale
// pixels; unlit dots are left alone, so the background shows through. The text stays on one line:
// a line break has no glyph and is drawn as '?'.
void canvas_text(Canvas& c, int x, int y, const std::string& utf8, int scale, uint32_t colour) {
    for (uint32_t cp : code_points(utf8)) {
        const Glyph* g = find_glyph(cp);
        for (int r = 0; r < 7; r++)
            for (int col = 0; col < 5; col++)
                if (g->rows[r][col] == '#') canvas_rect(c, x + col * scale, y + r * scale, scale, scale, colour);
        x += CELL_W * scale;
    }
}

void canvas_text_centred(Canvas& c, int cx, int y, const std::string& utf8, int scale, uint32_t colour) {
    // A text 34 pixels wide centred on 100 starts at 83 and ends at 116.
    canvas_text(c, cx - text_width(utf8, scale) / 2, y, utf8, scale, colour);
}

void canvas_text_shadow(Canvas& c, int x, int y, const std::string& utf8, int scale, uint32_t colour,
                        uint32_t shadow) {
    // The shadow goes first so that the text covers it where they overlap; the other way round it
    // would cut into the letters.
    canvas_text(c, x + scale, y + scale, utf8, scale, shadow);
    canvas_text(c, x, y, utf8, scale, colour);
}

}  // namespace vtapack
