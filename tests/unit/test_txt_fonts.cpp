// Font atlases rastered by FreeType from the installed faces, and the
// measuring, line breaking and 2D glyph placement built on them (no window:
// the glyph sink records what would be drawn).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base.h"
#include "core/display.h"
#include "gfx/txt.h"

namespace {

struct FontCase {
    const char* face;
    int px, weight;
};

const FontCase FONTS[4] = {
    {"Tahoma", 13, 400},
    {"Tahoma", 13, 700},
    {"Tahoma", 30, 700},
    {"Courier New", 16, 700},
};

int pow2_at_least(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

// One rastered font with its bitmap, shared by the tests below.
struct Rastered {
    FontAtlas atlas;
    unsigned char* bits;
    std::string file;
};
Rastered rastered[4];

class Fonts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (int i = 0; i < 4; i++) {
            ASSERT_EQ(txt_raster_atlas(&rastered[i].atlas, FONTS[i].face, FONTS[i].px, FONTS[i].weight,
                                       &rastered[i].bits),
                      1)
                << FONTS[i].face;
            rastered[i].file = txt_last_font_file();
        }
    }
    static void TearDownTestSuite() {
        for (auto& r : rastered) mem_free(r.bits);
    }
};

TEST_F(Fonts, RecordsFollowTheirMetrics) {
    for (int i = 0; i < 4; i++) {
        const FontAtlas& f = rastered[i].atlas;
        SCOPED_TRACE(rastered[i].file);
        int widest = 1;
        for (int c = 32; c < 256; c++) widest = f.advance[c] > widest ? f.advance[c] : widest;
        EXPECT_EQ(f.cell, (f.line_height > widest ? f.line_height : widest) + 1);
        EXPECT_EQ(f.atlas_width, pow2_at_least(16 * f.cell));
        EXPECT_EQ(f.atlas_height, pow2_at_least(14 * f.cell));
        EXPECT_EQ(f.texture, 0u);  // the CPU half uploads nothing
        for (int c = 0; c < 32; c++) EXPECT_EQ(f.advance[c], 0) << c;
        EXPECT_GT(f.advance['A'], 0);
        EXPECT_GT(f.advance[0xC6], 0);  // Ж
        EXPECT_EQ(f.advance[0x98], f.advance[' ']);  // the unassigned byte is a space
    }
}

// Rastered on the start-up worker, the four records come out as rastered here,
// in the same order (no window: the upload leaves texture 0).
TEST_F(Fonts, TheStartUpWorkerBuildsTheSameFonts) {
    txt_raster_fonts_start();
    ASSERT_EQ(txt_init_fonts(), 1);
    const FontAtlas* built[4] = {&font_normal, &font_bold, &font_large, &font_mono};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(FONTS[i].face);
        const FontAtlas& a = *built[i];
        const FontAtlas& b = rastered[i].atlas;
        EXPECT_EQ(a.line_height, b.line_height);
        EXPECT_EQ(a.cell, b.cell);
        EXPECT_EQ(a.atlas_width, b.atlas_width);
        EXPECT_EQ(a.atlas_height, b.atlas_height);
        EXPECT_EQ(std::memcmp(a.advance, b.advance, sizeof a.advance), 0);
    }
}

TEST_F(Fonts, TahomaKeepsWindowsMetricsWhenInstalled) {
    if (rastered[0].file.find("tahoma.ttf") == std::string::npos) GTEST_SKIP() << rastered[0].file;
    EXPECT_EQ(rastered[0].atlas.line_height, 16);  // 13 + 3
    EXPECT_NE(rastered[1].file.find("tahomabd.ttf"), std::string::npos);  // weight 700: the bold face
    EXPECT_EQ(rastered[2].atlas.line_height, 36);  // 30 + 6
    EXPECT_EQ(rastered[1].atlas.advance[' '], 4);  // the bold face's space, not thickened
    EXPECT_EQ(rastered[2].atlas.advance[' '], 9);
}

TEST_F(Fonts, GlyphsSitInTheirCellsAsOpaqueWhiteOnly) {
    for (int i = 0; i < 4; i++) {
        const FontAtlas& f = rastered[i].atlas;
        const unsigned char* bits = rastered[i].bits;
        SCOPED_TRACE(rastered[i].file);
        long n = (long)f.atlas_width * f.atlas_height;
        for (long p = 0; p < n; p++)
            if (bits[p] != 0 && bits[p] != 255) FAIL() << "alpha " << (int)bits[p];
        auto ink = [&](int c) {  // set pixels inside the cell of byte c
            int x0 = ((c - 32) % 16) * f.cell, y0 = ((c - 32) / 16) * f.cell, count = 0;
            for (int y = y0; y < y0 + f.cell; y++)
                for (int x = x0; x < x0 + f.cell; x++) count += bits[y * f.atlas_width + x] != 0;
            return count;
        };
        EXPECT_EQ(ink(' '), 0);
        EXPECT_EQ(ink(0x98), 0);
        const int letters[] = {'A', 'g', 'W', 0xC0 /* А */, 0xDF /* Я */, 0xFF /* я */, 0xA8 /* Ё */};
        for (int c : letters) EXPECT_GT(ink(c), 3) << c;
        // 'E' has no overhang: its ink lies in the advance box below the cell top.
        int c = 'E', x0 = ((c - 32) % 16) * f.cell, y0 = ((c - 32) / 16) * f.cell;
        for (int y = 0; y < f.atlas_height; y++)
            for (int x = 0; x < f.atlas_width; x++) {
                if (!bits[y * f.atlas_width + x]) continue;
                if (x < x0 || x >= x0 + f.cell || y < y0 || y >= y0 + f.cell) continue;
                EXPECT_LT(x - x0, f.advance['E']);
                EXPECT_LT(y - y0, f.line_height);
            }
    }
}

TEST_F(Fonts, BoldIsBoldAtBothSizes) {
    // Latin, digits and Cyrillic alike, at 13 and 30 px: bold strokes are much
    // heavier than regular ones. fonts-wine's Tahoma Bold draws part of its
    // small strikes and all of its large outlines as the regular glyph; those
    // copies must come out thickened, not regular-looking.
    FontAtlas normal30;
    unsigned char* normal30_bits = nullptr;
    ASSERT_EQ(txt_raster_atlas(&normal30, "Tahoma", 30, 400, &normal30_bits), 1);
    auto ink = [](const FontAtlas& f, const unsigned char* bits, int c) {
        int x0 = ((c - 32) % 16) * f.cell, y0 = ((c - 32) / 16) * f.cell, count = 0;
        for (int y = y0; y < y0 + f.cell; y++)
            for (int x = x0; x < x0 + f.cell; x++) count += bits[y * f.atlas_width + x] != 0;
        return count;
    };
    struct Pair {
        const FontAtlas* normal;
        const unsigned char* normal_bits;
        const Rastered* bold;
    } pairs[] = {{&rastered[0].atlas, rastered[0].bits, &rastered[1]}, {&normal30, normal30_bits, &rastered[2]}};
    const int letters[] = {'B', 'a', 'x', '3', '/', 0xC6 /* Ж */, 0xEF /* п */, 0xA8 /* Ё */, 0xCF /* П */};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.bold->file);
        for (int c : letters) {
            EXPECT_GT(ink(p.bold->atlas, p.bold->bits, c) * 10, ink(*p.normal, p.normal_bits, c) * 13) << c;
            EXPECT_GE(p.bold->atlas.advance[c], p.normal->advance[c]) << c;
        }
    }
    mem_free(normal30_bits);
}

TEST_F(Fonts, GlyphsWithoutInkAndFixedPitchKeepTheirAdvance) {
    // Only inked glyphs are thickened: the space of a bold font is the face's
    // own, and a fixed-pitch face keeps one pitch for space, underscore and M.
    const FontAtlas& mono = rastered[3].atlas;
    SCOPED_TRACE(rastered[3].file);
    if (mono.advance['i'] != mono.advance['M']) GTEST_SKIP() << "the mono substitute is proportional";
    EXPECT_EQ(mono.advance[' '], mono.advance['M']);
    EXPECT_EQ(mono.advance['_'], mono.advance['M']);
    EXPECT_EQ(mono.advance[0xC6], mono.advance['M']);  // Ж
}

TEST(FontsLarge, AdvanceIsCappedAt250ButTheCellIsNot) {
    FontAtlas f;
    ASSERT_EQ(txt_raster_atlas(&f, "Tahoma", 260, 700, nullptr), 1);  // metrics only
    int capped = 0;
    for (int c = 32; c < 256; c++) {
        EXPECT_LE(f.advance[c], TXT_ADVANCE_MAX);
        capped += f.advance[c] == TXT_ADVANCE_MAX;
    }
    EXPECT_GT(capped, 0);  // Ж, Ш, Щ, ‰ ... are wider than 250 pixels at this em
    EXPECT_GT(f.cell, TXT_ADVANCE_MAX + 1);  // the unclamped width sizes the cell
    EXPECT_GE(f.cell, f.line_height + 1);
}

TEST(FontsMissing, UnknownFaceFallsBackAndBadSizesFail) {
    FontAtlas f;
    ASSERT_EQ(txt_raster_atlas(&f, "No Such Face 42", 13, 400, nullptr), 1);
    EXPECT_GT(f.line_height, 0);
    EXPECT_GT(f.advance['a'], 0);
    EXPECT_EQ(txt_raster_atlas(&f, "Tahoma", 0, 400, nullptr), 0);
    EXPECT_EQ(f.line_height, 0);
}

// ---- measuring and line breaking -------------------------------------------------

struct Placed {
    unsigned char c;
    int pen, line;
};

void collect(void* ctx, unsigned char c, int pen, int line) {
    ((std::vector<Placed>*)ctx)->push_back({c, pen, line});
}

const FontAtlas& normal() { return rastered[0].atlas; }

int adv(const char* s) { return txt_width(&normal(), s); }

TEST_F(Fonts, WidthSumsAdvancesOfPrintableBytes) {
    EXPECT_EQ(adv(""), 0);
    EXPECT_EQ(adv("AB"), normal().advance['A'] + normal().advance['B']);
    EXPECT_EQ(adv("A\x01\t\nB\x1f"), adv("AB"));
    EXPECT_EQ(adv("\x98"), adv(" "));
}

TEST_F(Fonts, WrappedLayoutCases) {
    struct Case {
        const char* name;
        const char* text;
        int max_width;  // -1: the width of "aaa bbb"
        int limit;
        int lines;
        const char* drawn;  // the glyphs drawn, in order
    } cases[] = {
        {"empty", "", 100, -1, 1, ""},
        {"trailing newline", "ab\n", 100, -1, 2, "ab"},
        {"two newlines", "ab\n\n", 100, -1, 3, "ab"},
        {"fits", "aaa bbb", -1, -1, 1, "aaabbb"},
        {"wraps", "aaa bbb ccc", -1, -1, 2, "aaabbbccc"},
        {"limit 0, leading newlines", "\n\nabc", 100, 0, 3, ""},
        {"limit inside a word", "abcdef", 100, 3, 1, "abc"},
        {"space consumed untested", "ab cd", 100, 3, 1, "ab"},
        {"limit after a space", "ab cd", 100, 4, 1, "abc"},
        {"newline counts", "a\nbc", 100, 3, 2, "ab"},
        {"control bytes in a word", "a\tb", 100, 2, 1, "a"},
        {"control bytes consumed", "a\tb", 100, 3, 1, "ab"},
        {"negative limit", "abc", 100, -5, 1, "abc"},
    };
    int fits = adv("aaa bbb");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<Placed> out;
        int lines = txt_layout_wrapped(&normal(), k.max_width < 0 ? fits : k.max_width, k.text, k.limit,
                                       collect, &out);
        EXPECT_EQ(lines, k.lines);
        std::string drawn;
        for (const Placed& p : out) drawn += (char)p.c;
        EXPECT_EQ(drawn, k.drawn);
    }
}

TEST_F(Fonts, WrappedLayoutPositions) {
    const int SP = normal().advance[' '];
    std::vector<Placed> out;
    // A word wider than the line is drawn whole on its own line; the next word starts a new one.
    EXPECT_EQ(txt_layout_wrapped(&normal(), 20, "WWWWWWWW x", -1, collect, &out), 2);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[7].line, 1);
    EXPECT_EQ(out[7].pen, 7 * normal().advance['W']);
    EXPECT_GT(out[7].pen + normal().advance['W'], 20);
    EXPECT_EQ(out[8].line, 2);
    EXPECT_EQ(out[8].pen, 0);

    // Runs of spaces each move the pen; after a newline a line starts already moved.
    out.clear();
    EXPECT_EQ(txt_layout_wrapped(&normal(), 500, "a   b\n  c", -1, collect, &out), 2);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].pen, normal().advance['a'] + 3 * SP);
    EXPECT_EQ(out[2].line, 2);
    EXPECT_EQ(out[2].pen, 2 * SP);

    // A tab inside a word adds no width; 0x98 is a glyph of a word, as wide as a space.
    out.clear();
    txt_layout_wrapped(&normal(), 500, "a\tb\x98" "c", -1, collect, &out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[1].pen, normal().advance['a']);
    EXPECT_EQ(out[3].pen, normal().advance['a'] + normal().advance['b'] + SP);
    EXPECT_EQ(out[3].line, 1);

    // The pen counts the trailing space: "aaa " + "bbb" wraps when only "aaa bbb" minus one fits.
    out.clear();
    EXPECT_EQ(txt_layout_wrapped(&normal(), adv("aaa bbb") - 1, "aaa bbb", -1, collect, &out), 2);
    EXPECT_EQ(out[3].pen, 0);
}

// ---- 2D glyph placement through the sink -------------------------------------------------

struct Glyph {
    const FontAtlas* font;
    unsigned char c;
    int x, y;
    Color32 colour;
};
std::vector<Glyph> glyphs;

void record(const FontAtlas* font, unsigned char c, int x, int y, Color32 colour) {
    glyphs.push_back({font, c, x, y, colour});
}

class Drawing : public Fonts {
protected:
    void SetUp() override {
        glyphs.clear();
        txt_sink = record;
    }
    void TearDown() override { txt_sink = nullptr; }
};

TEST_F(Drawing, PlainTextSkipsControlBytesWithoutMovingThePen) {
    txt_draw(&normal(), 10, 20, "A\n\tB", 0x123456);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].x, 10);
    EXPECT_EQ(glyphs[1].x, 10 + normal().advance['A']);
    EXPECT_EQ(glyphs[1].y, 20);
    EXPECT_EQ(glyphs[1].colour, 0x123456u);
    glyphs.clear();
    txt_draw(&normal(), 0, 0, "", 0);
    EXPECT_TRUE(glyphs.empty());
}

TEST_F(Drawing, ShadowFirstInBlackThenTheColour) {
    txt_draw_shadow(&normal(), 5, 7, "Hi", 0x80FFE8A0);
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(glyphs[0].x, 6);
    EXPECT_EQ(glyphs[0].y, 8);
    EXPECT_EQ(glyphs[0].colour, 0u);
    EXPECT_EQ(glyphs[2].x, 5);
    EXPECT_EQ(glyphs[2].y, 7);
    EXPECT_EQ(glyphs[2].colour, 0x80FFE8A0u);
}

TEST_F(Drawing, CenteredTruncatesTowardZero) {
    int saved = screen_w;
    const char* wide = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";
    for (int sw : {800, 801, txt_width(&normal(), wide) - 1}) {
        screen_w = sw;
        glyphs.clear();
        txt_draw_centered(&normal(), 30, wide, 0xFFFFFF);
        ASSERT_FALSE(glyphs.empty());
        int expect = (sw - txt_width(&normal(), wide)) / 2;
        EXPECT_EQ(glyphs[glyphs.size() / 2].x, expect) << sw;  // the coloured pass
        EXPECT_EQ(glyphs[0].x, expect + 1);
    }
    EXPECT_EQ(glyphs[glyphs.size() / 2].x, 0);  // -1 / 2 is 0, not -1
    screen_w = saved;
}

TEST_F(Drawing, WrappedLinesStepDown) {
    EXPECT_EQ(txt_draw_wrapped(&normal(), 100, 50, 10000, 18, "ab\ncd\n", -1, 0xFF), 3);
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(glyphs[2].x, 100);
    EXPECT_EQ(glyphs[2].y, 68);
    EXPECT_EQ(glyphs[0].y, 50);
    glyphs.clear();
    EXPECT_EQ(txt_draw_wrapped(&normal(), 0, 0, 100, 18, "", 5, 0), 1);
    EXPECT_TRUE(glyphs.empty());
}

TEST_F(Fonts, GlyphTextureRectangle) {
    const FontAtlas& f = normal();
    float u0, u1, tt, tb;
    txt_glyph_uv(&f, 0xFF, &u0, &u1, &tt, &tb);  // column 15, row 13
    EXPECT_FLOAT_EQ(u0, 15.0f * f.cell / f.atlas_width);
    EXPECT_FLOAT_EQ(u1, (15.0f * f.cell + f.advance[0xFF]) / f.atlas_width);
    EXPECT_FLOAT_EQ(tt, 1.0f - 13.0f * f.cell / f.atlas_height);
    EXPECT_FLOAT_EQ(tb, 1.0f - (13.0f * f.cell + f.line_height) / f.atlas_height);
    txt_glyph_uv(&f, ' ', &u0, &u1, &tt, &tb);
    EXPECT_FLOAT_EQ(u0, 0.0f);
    EXPECT_FLOAT_EQ(tt, 1.0f);
}

}  // namespace
