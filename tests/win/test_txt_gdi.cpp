// The GDI glyph rasteriser under Wine: the four fonts' metrics as GDI reports
// them and the glyphs it draws into their cells. The atlas contract both
// rasterisers share (tests/unit/test_txt_fonts.cpp) also runs against this one.
//
// Windows has Tahoma; a fresh Wine prefix does not, so the face is lent from
// Wine's own fonts (Debian's fonts-wine) for this process only, as the Linux
// build adds the same folder to fontconfig. Without it the rows that name
// Windows' values are skipped and the mapper's substitute is checked alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/base.h"
#include "gfx/txt.h"

namespace {

const char* const WINE_TAHOMA[] = {"Z:\\usr\\share\\wine\\fonts\\tahoma.ttf",
                                   "Z:\\usr\\share\\wine\\fonts\\tahomabd.ttf"};

struct FontCase {
    const char* face;
    int px, weight;
    int line_height;  // GDI's text height with the real face; 0: the face is not there under Wine
};

// Tahoma's Windows ascent + descent at each em (13 + 3, 30 + 6). Wine has no
// "Courier New": its mapper substitutes a default face.
const FontCase FONTS[4] = {
    {"Tahoma", 13, 400, 16},
    {"Tahoma", 13, 700, 16},
    {"Tahoma", 30, 700, 36},
    {"Courier New", 16, 700, 0},
};

struct Rastered {
    FontAtlas atlas;
    unsigned char* bits;
    std::string face;  // what GDI selected
};
Rastered rastered[4];
bool have_tahoma;

int pow2_at_least(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Set pixels in the rectangle (x0, y0) .. (x1, y1), exclusive.
int ink_in(const Rastered& r, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += r.bits[y * r.atlas.atlas_width + x] != 0;
    return n;
}

int cell_ink(const Rastered& r, int c) {
    int x0 = ((c - 32) % 16) * r.atlas.cell, y0 = ((c - 32) / 16) * r.atlas.cell;
    return ink_in(r, x0, y0, x0 + r.atlas.cell, y0 + r.atlas.cell);
}

class Gdi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* file : WINE_TAHOMA) AddFontResourceExA(file, FR_PRIVATE, nullptr);
        for (int i = 0; i < 4; i++) {
            ASSERT_EQ(txt_raster_atlas(&rastered[i].atlas, FONTS[i].face, FONTS[i].px, FONTS[i].weight,
                                       &rastered[i].bits),
                      1)
                << FONTS[i].face;
            rastered[i].face = txt_last_font_file();
        }
        have_tahoma = rastered[0].face == "Tahoma";
    }
    static void TearDownTestSuite() {
        for (Rastered& r : rastered) mem_free(r.bits);
        for (const char* file : WINE_TAHOMA) RemoveFontResourceExA(file, FR_PRIVATE, nullptr);
    }
};

TEST_F(Gdi, MetricsAreGdisTextMetrics) {
    for (int i = 0; i < 4; i++) {
        const FontAtlas& f = rastered[i].atlas;
        SCOPED_TRACE(std::string(FONTS[i].face) + " -> " + rastered[i].face);
        EXPECT_FALSE(rastered[i].face.empty());
        // A character height: the em is smaller than the whole text height.
        EXPECT_GT(f.line_height, FONTS[i].px);
        if (have_tahoma && FONTS[i].line_height) {
            EXPECT_EQ(rastered[i].face, FONTS[i].face);
            EXPECT_EQ(f.line_height, FONTS[i].line_height);
        }
        int widest = 1;
        for (int c = 32; c < 256; c++) widest = f.advance[c] > widest ? f.advance[c] : widest;
        EXPECT_EQ(f.cell, (f.line_height > widest ? f.line_height : widest) + 1);
        EXPECT_EQ(f.atlas_width, pow2_at_least(16 * f.cell));
        EXPECT_EQ(f.atlas_height, pow2_at_least(14 * f.cell));
        for (int c = 0; c < 32; c++) EXPECT_EQ(f.advance[c], 0) << c;
        EXPECT_EQ(f.advance[0x98], f.advance[' ']);  // drawn and measured as a space
        EXPECT_GT(f.advance[' '], 0);
    }
}

TEST_F(Gdi, BoldIsWiderThanNormal) {
    // The weight reaches the font: a word is wider in bold at the same em.
    const char* words[] = {"Hello", "\xCF\xF0\xE8\xE2\xE5\xF2" /* Привет */};
    for (const char* w : words) EXPECT_GT(txt_width(&rastered[1].atlas, w), txt_width(&rastered[0].atlas, w)) << w;
}

TEST_F(Gdi, GlyphsAreDrawnUprightIntoTheirCells) {
    for (int i = 0; i < 4; i++) {
        const Rastered& r = rastered[i];
        const FontAtlas& f = r.atlas;
        SCOPED_TRACE(r.face);
        long n = (long)f.atlas_width * f.atlas_height;
        for (long p = 0; p < n; p++)
            if (r.bits[p] != 0 && r.bits[p] != 255) FAIL() << "alpha " << (int)r.bits[p] << " at " << p;
        // Cyrillic comes through the code page and the Russian character set.
        for (int c = 0xC0; c < 0x100; c++) EXPECT_GT(cell_ink(r, c), 3) << c;
        EXPECT_GT(cell_ink(r, 0xA8), 3);  // Ё
        EXPECT_EQ(cell_ink(r, ' '), 0);
        EXPECT_EQ(cell_ink(r, 0x98), 0);
        // Past the 16 x 14 cells the power-of-two margin stays clear.
        EXPECT_EQ(ink_in(r, 16 * f.cell, 0, f.atlas_width, f.atlas_height), 0);
        EXPECT_EQ(ink_in(r, 0, 14 * f.cell, f.atlas_width, f.atlas_height), 0);
        // Row 0 is the top: an apostrophe inks the upper half of its cell, an
        // underscore the lower half (a bottom-up DIB would swap them).
        int half = f.line_height / 2;
        auto rows = [&](int c, int y0, int y1) {
            int x0 = ((c - 32) % 16) * f.cell, top = ((c - 32) / 16) * f.cell;
            return ink_in(r, x0, top + y0, x0 + f.cell, top + y1);
        };
        EXPECT_GT(rows('\'', 0, half), 0);
        EXPECT_EQ(rows('\'', half, f.cell), 0);
        EXPECT_EQ(rows('_', 0, half), 0);
        EXPECT_GT(rows('_', half, f.cell), 0);
    }
}

TEST_F(Gdi, MissingFaceIsTheMappersSubstitute) {
    FontAtlas f;
    unsigned char* bits = nullptr;
    ASSERT_EQ(txt_raster_atlas(&f, "No Such Face 42", 13, 400, &bits), 1);
    std::string face = txt_last_font_file();
    EXPECT_FALSE(face.empty());
    EXPECT_NE(face, "No Such Face 42");  // the name GDI selected, not the one asked for
    EXPECT_GT(f.line_height, 0);
    EXPECT_GT(f.advance['a'], 0);
    ASSERT_NE(bits, nullptr);
    Rastered r = {f, bits, face};
    EXPECT_GT(cell_ink(r, 'a'), 3);
    mem_free(bits);
}

}  // namespace
