// The 2D kit's primitives and widgets driven by an InputFrame, with the rect
// and glyph sinks recording what each frame would draw (no window).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/snd.h"
#include "core/display.h"
#include "core/frame.h"
#include "core/input.h"
#include "gfx/txt.h"
#include "gfx/ui.h"

namespace {

// One rectangle as the sink received it. Entries stay in call order, so an index into rects is
// also the paint order, and later rectangles cover earlier ones.
struct Rect {
    int x, y, w, h;
    Color32 top, bottom;
};
// The field end is the pen position after the last joined glyph: x plus the advances so far. The
// next glyph has to start exactly there to join.
struct Text {  // consecutive glyphs of one draw, joined
    const FontAtlas* font;
    int x, y, end;
    Color32 colour;
    std::string s;
};

// Both lists grow until someone clears them. SetUp empties them before each test, and a test that
// draws several times clears them itself, because its indexes and counts start from the last
// clear.
std::vector<Rect> rects;
std::vector<Text> texts;

void record_rect(int x, int y, int w, int h, Color32 top, Color32 bottom) {
    rects.push_back({x, y, w, h, top, bottom});
}

// Rebuilds whole strings from single glyph calls, so a test can compare "Title" instead of five
// letters. This needs glyphs to arrive left to right, each moved on by the advance of the one
// before.
void record_glyph(const FontAtlas* font, unsigned char c, int x, int y, Color32 colour) {
    if (!texts.empty()) {
        Text& t = texts.back();
        // All four must match to join. A shadow pass differs in colour and row, so shadowed text
        // gives two entries, shadow first. Two separate draws that abut in the same font, row and
        // colour would merge into one.
        if (t.font == font && t.y == y && t.end == x && t.colour == colour) {
            t.s += (char)c;
            t.end += font->advance[c];
            return;
        }
    }
    texts.push_back({font, x, y, x + font->advance[c], colour, std::string(1, (char)c)});
}

// Puts the globals that the widgets read into a known state before each test: input, screen size,
// focus and time. Tests may change them freely, since the next SetUp writes them again.
class Kit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The null bitmap pointer asks for metrics only. Line height and advances are enough here,
        // because the tests compare positions and widths but no pixels. Only these two fonts are
        // prepared, so a widget that uses another one needs it added here.
        ASSERT_EQ(txt_raster_atlas(&font_normal, "Tahoma", 13, 400, nullptr), 1);
        ASSERT_EQ(txt_raster_atlas(&font_bold, "Tahoma", 13, 700, nullptr), 1);
    }
    void SetUp() override {
        rects.clear();
        texts.clear();
        // Clears the click, the held button and the typed characters that the last test left
        // behind.
        std::memset(&input, 0, sizeof input);
        ui_sink = record_rect;
        txt_sink = record_glyph;
        screen_w = 800;
        screen_h = 600;
        form_focus = 0;
        run_time = 0.0f;
    }
    void TearDown() override {
        // The sinks point at functions that write to this file's lists, so they are unhooked
        // before other tests in the program run.
        ui_sink = nullptr;
        txt_sink = nullptr;
    }
    // click and held are separate on purpose: 1, 1 is a press in this frame, while 0, 1 is a
    // button pressed earlier and still down, as in a drag.
    static void mouse(int x, int y, int click, int held) {
        input.mouse_x = x;
        input.mouse_y = y;
        input.mouse_click = click;
        input.mouse_held = held;
    }
    // Replaces the frame's typed bytes and copies no terminator, since char_count gives the
    // length. There is no bounds check, so the string must fit chars_typed.
    static void type(const char* bytes) {
        input.char_count = (int)std::strlen(bytes);
        std::memcpy(input.chars_typed, bytes, (size_t)input.char_count);
    }
    // A running total that SetUp does not reset. Take it before and after an action and compare
    // the difference.
    static uint32_t key_sounds() { return snd_mixer.requested_by_id[SND_KEY]; }
};

// ---- primitives ------------------------------------------------------------------

TEST_F(Kit, BevelStylesPaintTheirEdges) {
    // face, outer top/left, outer bottom/right, inner top/left, inner bottom/right
    const Color32 colours[3][5] = {
        {0xC0C0C0, 0xFFFFFF, 0x000000, 0xDFDFDF, 0x808080},
        {0xC0C0C0, 0x808080, 0xFFFFFF, 0x000000, 0xDFDFDF},
        {0xFFFFFF, 0x808080, 0xFFFFFF, 0x000000, 0xDFDFDF},
    };
    // Same order as the rows of colours, since s indexes both.
    const int styles[3] = {BEVEL_RAISED, BEVEL_PRESSED, BEVEL_WELL};
    for (int s = 0; s < 3; s++) {
        rects.clear();
        ui_bevel(10, 20, 30, 40, styles[s]);
        // Far edges are the last pixel inside the box: bottom 20 + 40 - 1 = 59, right 10 + 30 - 1
        // = 39. The inner ring is inset by one, giving 28 x 38 from (11, 21). Order matters at the
        // corners: the bottom and right edges come later and win the pixels they share with the
        // top and left ones.
        const Rect want[9] = {
            {10, 20, 30, 40, colours[s][0], colours[s][0]}, {10, 20, 30, 1, colours[s][1], colours[s][1]},
            {10, 20, 1, 40, colours[s][1], colours[s][1]},  {10, 59, 30, 1, colours[s][2], colours[s][2]},
            {39, 20, 1, 40, colours[s][2], colours[s][2]},  {11, 21, 28, 1, colours[s][3], colours[s][3]},
            {11, 21, 1, 38, colours[s][3], colours[s][3]},  {11, 58, 28, 1, colours[s][4], colours[s][4]},
            {38, 21, 1, 38, colours[s][4], colours[s][4]},
        };
        ASSERT_EQ(rects.size(), 9u) << s;
        for (int i = 0; i < 9; i++) {
            EXPECT_EQ(rects[i].x, want[i].x) << s << " " << i;
            EXPECT_EQ(rects[i].y, want[i].y) << s << " " << i;
            EXPECT_EQ(rects[i].w, want[i].w) << s << " " << i;
            EXPECT_EQ(rects[i].h, want[i].h) << s << " " << i;
            EXPECT_EQ(rects[i].top, want[i].top) << s << " " << i;
        }
    }
}

TEST_F(Kit, FrameCrosshairAndMouseIn) {
    ui_frame_rect(5, 6, 10, 4, 0x112233);
    ASSERT_EQ(rects.size(), 4u);
    // The second rectangle is the bottom edge, 6 + 4 - 1 = 9, and the fourth is the right edge, 5
    // + 10 - 1 = 14.
    EXPECT_EQ(rects[1].y, 9);
    EXPECT_EQ(rects[3].x, 14);
    rects.clear();
    screen_w = 640;
    screen_h = 480;
    ui_crosshair();
    ASSERT_EQ(rects.size(), 1u);
    // Half the screen less one pixel: 640 / 2 - 1 = 319 and 480 / 2 - 1 = 239.
    EXPECT_EQ(rects[0].x, 319);
    EXPECT_EQ(rects[0].y, 239);
    EXPECT_EQ(rects[0].top, 0xA0FFFFFFu);
    // The far edges are exclusive: x 10 to 29 and y 10 to 19 are inside, 30 and 20 are not.
    const struct {
        int mx, my, in;
    } cases[] = {{10, 10, 1}, {29, 19, 1}, {30, 10, 0}, {10, 20, 0}, {9, 10, 0}, {10, 9, 0}};
    for (auto c : cases) {
        mouse(c.mx, c.my, 0, 0);
        EXPECT_EQ(ui_mouse_in(10, 10, 20, 10), c.in) << c.mx << "," << c.my;
    }
}

TEST_F(Kit, WindowTitleBarStripes) {
    ui_window(100, 50, 208, 120, "Title");  // 202-pixel bar: 51 stripes, the last past its end
    // Eleven rectangles come before the stripes: the shadow, nine for the bevel and the solid bar
    // at index 10. The check is a minimum because more may be drawn after the stripes.
    ASSERT_GE(rects.size(), 11u + 51u);
    EXPECT_EQ(rects[0].x, 104);
    EXPECT_EQ(rects[0].top, 0x60000000u);  // drop shadow first
    const Rect& base = rects[10];
    EXPECT_EQ(base.x, 103);
    EXPECT_EQ(base.w, 202);
    EXPECT_EQ(base.h, 18);
    EXPECT_EQ(base.top, 0x000080u);
    const Rect& first = rects[11];
    // Stripes start every 4 pixels, so number 50 starts at 200 and ends at 204, two pixels past
    // the 202-pixel bar.
    const Rect& last = rects[11 + 50];
    EXPECT_EQ(first.top, 0x000080u);
    EXPECT_EQ(last.x, 103 + 200);
    EXPECT_EQ(last.w, 4);
    // Integer division fixes the exact shade: green is 200 * 132 / 202 = 130 and blue is 128 + 79
    // = 207, which makes 0x0082CF.
    EXPECT_EQ(last.top, (Color32)((200 * 132 / 202) << 8 | (128 + 200 * 80 / 202)));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].s, "Title");
    EXPECT_EQ(texts[0].x, 108);
    EXPECT_EQ(texts[0].colour, 0xFFFFFFu);
    EXPECT_EQ(texts[1].s, "x");
    EXPECT_EQ(texts[1].x, 100 + 208 - 17);
}

TEST_F(Kit, ToastIsCentredNearTheBottom) {
    ui_toast("Hint");
    // The box is the bold text plus 12 pixels on each side, which is why the text starts at the
    // box's x + 12.
    int bw = txt_width(&font_bold, "Hint") + 24;
    ASSERT_EQ(rects.size(), 5u);
    EXPECT_EQ(rects[0].x, (800 - bw) / 2);
    EXPECT_EQ(rects[0].y, 510);
    EXPECT_EQ(rects[0].w, bw);
    ASSERT_EQ(texts.size(), 2u);  // shadow, then text
    EXPECT_EQ(texts[1].x, (800 - bw) / 2 + 12);
    EXPECT_EQ(texts[1].y, 515);
    EXPECT_EQ(texts[1].colour, 0xFFE8A0u);
}

TEST_F(Kit, ProgressBlocks) {
    // The usable width is 206 - 6 = 200, with a block of 8 pixels every 10. The counts fit a rule
    // that a block shows only when its full 8 pixels are filled: 0.09 fills 18 and gives two
    // blocks, 0.05 fills 10 and gives one. Fractions outside 0 to 1 are clamped.
    const struct {
        float fraction;
        int blocks;
    } cases[] = {{0.0f, 0}, {0.03f, 0}, {0.04f, 0}, {0.05f, 1}, {0.09f, 2}, {1.0f, 20},
                 {1.7f, 20}, {-0.5f, 0}, {0.5f, 10}};
    for (auto c : cases) {
        rects.clear();
        ui_progress(50, 60, 206, 20, c.fraction);
        EXPECT_EQ(ui_progress_blocks(206, c.fraction), c.blocks) << c.fraction;
        ASSERT_EQ((int)rects.size(), 9 + c.blocks) << c.fraction;
        for (int k = 0; k < c.blocks; k++) {
            const Rect& b = rects[9 + k];
            EXPECT_EQ(b.x, 53 + 10 * k);
            EXPECT_EQ(b.y, 63);
            EXPECT_EQ(b.w, 8);
            EXPECT_EQ(b.h, 14);
            EXPECT_EQ(b.top, 0x000080u);
        }
    }
    // 0.04f is slightly below 0.04, so the product is just under 8 and truncates to 7, one pixel
    // short of the first block.
    EXPECT_EQ(ui_progress_filled(206, 0.04f), 7);
    EXPECT_EQ(ui_progress_filled(206, 0.05f), 10);
}

// ---- buttons -----------------------------------------------------------------------

TEST_F(Kit, ButtonHitBoxIsTheRectangleNotTheHoverFrame) {
    // The button covers x 100 to 179 and y 50 to 73. The hover frame reaches one pixel further, so
    // the misses at 99, 49, 180 and 74 lie where that frame would be drawn.
    const struct {
        int mx, my, clicked;
    } cases[] = {{100, 50, 1}, {179, 73, 1}, {99, 50, 0}, {100, 49, 0}, {180, 60, 0}, {120, 74, 0}};
    for (auto c : cases) {
        rects.clear();
        mouse(c.mx, c.my, 1, 1);
        EXPECT_EQ(ui_button(100, 50, 80, 24, "OK", 1), c.clicked) << c.mx << "," << c.my;
        EXPECT_EQ(rects.size(), c.clicked ? 13u : 9u);  // bevel (+ hover frame)
    }
}

TEST_F(Kit, ButtonStatesDrawTheirLabels) {
    int ty = 50 + (24 - font_normal.line_height) / 2;
    // Resting: raised, normal font.
    mouse(0, 0, 0, 0);
    EXPECT_EQ(ui_button(100, 50, 80, 24, "OK", 1), 0);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].font, &font_normal);
    EXPECT_EQ(texts[0].x, 100 + (80 - txt_width(&font_normal, "OK")) / 2);
    EXPECT_EQ(texts[0].y, ty);
    // Index 1 is the bevel's outer top edge, which tells the looks apart: white when raised,
    // 0x808080 when pressed.
    EXPECT_EQ(rects[1].top, 0xFFFFFFu);

    // Dragged onto it with the button held: pressed look, label bold one pixel
    // right and down, but no click.
    texts.clear();
    rects.clear();
    mouse(120, 60, 0, 1);
    EXPECT_EQ(ui_button(100, 50, 80, 24, "OK", 1), 0);
    EXPECT_EQ(rects[1].top, 0x808080u);
    // Index 9 is the first rectangle after the nine of the bevel. The frame starts one pixel left
    // of the button and is two wider.
    EXPECT_EQ(rects[9].x, 99);  // hover frame
    EXPECT_EQ(rects[9].w, 82);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].font, &font_bold);
    // The label is centred by its bold width, not the normal one, and then shifted by one.
    EXPECT_EQ(texts[0].x, 100 + (80 - txt_width(&font_bold, "OK")) / 2 + 1);
    EXPECT_EQ(texts[0].y, ty + 1);

    // Disabled: no hover, no click, embossed grey label.
    texts.clear();
    rects.clear();
    mouse(120, 60, 1, 1);
    EXPECT_EQ(ui_button(100, 50, 80, 24, "OK", 0), 0);
    EXPECT_EQ(rects.size(), 9u);
    EXPECT_EQ(rects[1].top, 0xFFFFFFu);
    ASSERT_EQ(texts.size(), 2u);
    // The emboss is two passes: white one pixel right and down first, then grey at the normal
    // place on top of it.
    int tx = 100 + (80 - txt_width(&font_normal, "OK")) / 2;
    EXPECT_EQ(texts[0].x, tx + 1);
    EXPECT_EQ(texts[0].y, ty + 1);
    EXPECT_EQ(texts[0].colour, 0xFFFFFFu);
    EXPECT_EQ(texts[1].x, tx);
    EXPECT_EQ(texts[1].colour, 0x808080u);
}

TEST_F(Kit, ClickIsNotConsumed) {
    mouse(120, 60, 1, 1);
    // The cursor is inside both overlapping rectangles, so both report the same click.
    EXPECT_EQ(ui_button(100, 50, 80, 24, "A", 1), 1);
    EXPECT_EQ(ui_button(110, 55, 40, 10, "B", 1), 1);
    input.mouse_click = 0;  // the caller's way to consume it
    EXPECT_EQ(ui_button(110, 55, 40, 10, "C", 1), 0);
}

// ---- selector ---------------------------------------------------------------------------

TEST_F(Kit, SelectorWrapsBothWays) {
    // With the selector at x 10, "<" takes clicks from 92 to 111 and ">" from 142 to 161. The
    // counter shows index + 1, so stepping from 2 to 1 reads "2/5" at once, while stepping from 2
    // to 3 still reads "3/5".
    const struct {
        int start, mx, count, index;
        const char* shown;
    } cases[] = {
        // The counter is drawn between the arrows: it shows the step of "<"
        // in the same frame and that of ">" from the next one.
        {0, 10 + 82, 5, 4, "5/5"},    // "<" from the first wraps to the last
        {4, 10 + 132, 5, 0, "5/5"},   // ">" from the last wraps to the first
        {2, 10 + 101, 5, 1, "2/5"},   // right column of "<"
        {2, 10 + 151, 5, 3, "3/5"},   // right column of ">"
    };
    for (auto c : cases) {
        texts.clear();
        int index = c.start;
        mouse(c.mx, 20 + 5, 1, 1);
        EXPECT_EQ(ui_selector(10, 20, "Label", &index, c.count), 1);
        EXPECT_EQ(index, c.index);
        bool found = false;
        // Searches by content, because the label and arrows are recorded as well and their order
        // is not what is tested.
        for (const Text& t : texts)
            if (t.s == c.shown) {
                found = true;
                EXPECT_EQ(t.x, 118);
                EXPECT_EQ(t.y, 22);
                EXPECT_EQ(t.font, &font_bold);
                EXPECT_EQ(t.colour, 0x18287Au);
            }
        EXPECT_TRUE(found) << c.shown;
    }
    int index = 0;
    mouse(10 + 110, 25, 1, 1);  // between the arrows
    EXPECT_EQ(ui_selector(10, 20, "Label", &index, 5), 0);
    EXPECT_EQ(index, 0);
    mouse(10 + 82, 25, 1, 1);  // no choices at all: nothing to step
    EXPECT_EQ(ui_selector(10, 20, "Label", &index, 0), 0);
    EXPECT_EQ(index, 0);
}

// ---- text fields --------------------------------------------------------------------------

TEST_F(Kit, TextFieldShowsAtMost39BytesWithTheCaretAfterThem) {
    const char* long_text = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRS";  // 45 bytes
    std::string first39(long_text, 39);
    // Must equal the id passed below: the highlight and caret belong to the focused field only.
    form_focus = 2;
    run_time = 0.5f;  // 2.5 x 0.5 = 1: caret shown
    for (int masked = 0; masked < 2; masked++) {
        rects.clear();
        texts.clear();
        ui_text_field(2, 40, 100, 300, long_text, masked);
        std::string want = masked ? std::string(39, '*') : first39;
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].s, want);
        EXPECT_EQ(texts[0].x, 43);
        EXPECT_EQ(texts[0].y, 101);
        ASSERT_EQ(rects.size(), 3u);  // highlight, underline, caret
        EXPECT_EQ(rects[0].top, 0x60FFF0A0u);
        EXPECT_EQ(rects[1].y, 117);
        // The caret stands one pixel after the visible text, which starts at 43. It is measured on
        // what is shown, so a masked field uses the width of 39 stars, not of the hidden letters.
        EXPECT_EQ(rects[2].x, 44 + txt_width(&font_normal, want.c_str()));
        EXPECT_EQ(rects[2].h, 14);
    }
    rects.clear();
    run_time = 0.8f;  // 2: caret hidden
    ui_text_field(2, 40, 100, 300, "x", 0);
    EXPECT_EQ(rects.size(), 2u);
}

TEST_F(Kit, TextFieldTakesFocusOnAClickInItsBox) {
    const struct {
        int mx, my, click, focus;
    } cases[] = {
        {40, 97, 1, 3},    // top of the box (y - 3)
        {339, 118, 1, 3},  // bottom row of the 22-pixel box
        {40, 119, 1, 0},   // below it
        {39, 100, 1, 0},   // left of it
        {100, 105, 0, 0},  // hovering is not a click
    };
    for (auto c : cases) {
        // Each case starts without focus, so a miss shows only that the field did not take it, not
        // that a click elsewhere drops it.
        form_focus = 0;
        rects.clear();
        mouse(c.mx, c.my, c.click, c.click);
        ui_text_field(3, 40, 100, 300, "", 0);
        EXPECT_EQ(form_focus, c.focus) << c.mx << "," << c.my;
        // Without focus only the underline is drawn.
        EXPECT_EQ(rects.size(), c.focus ? 2u : 1u);  // highlight drawn in the same frame
    }
}

TEST_F(Kit, EditTextAppliesTypedCharacters) {
    // max counts bytes without the terminator. Each accepted character makes one key sound and a
    // refused one makes none, but a backspace sounds even when nothing is left to delete. The last
    // case splits its literal because "\xC02" would be read as one long hex escape.
    const struct {
        const char* name;
        const char* before;
        const char* typed;
        int max, digits;
        const char* after;
        int sounds;
    } cases[] = {
        {"digits only", "", "19a8", 4, 1, "198", 3},
        {"backspace on empty", "", "\b", 10, 0, "", 1},
        {"backspace twice", "ab", "\b\b\b", 10, 0, "", 3},
        {"full field drops silently", "abc", "d", 3, 0, "abc", 0},
        {"backspace frees room", "abc", "\bd", 3, 0, "abd", 2},
        {"control characters ignored", "a", "\t\r\x1b\x7f\x01", 10, 0, "a", 0},
        {"cyrillic accepted", "", "\xC0\xFF\xA8\xB8", 10, 0, "\xC0\xFF\xA8\xB8", 4},
        {"space accepted", "a", " b", 10, 0, "a b", 2},
        {"digits only refuses cyrillic", "1", "\xC0" "2", 10, 1, "12", 1},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the largest max used here, 10, plus the terminator. A case with a larger max needs
        // a larger buffer.
        char buf[16];
        std::strcpy(buf, c.before);
        type(c.typed);
        uint32_t before = key_sounds();
        ui_edit_text(buf, c.max, c.digits);
        EXPECT_STREQ(buf, c.after);
        EXPECT_EQ((int)(key_sounds() - before), c.sounds);
    }
}

// ---- paper card ------------------------------------------------------------------------------

// Each pixel of the rectangle painted once, the clipped hole never: the bands
// and whatever covers the hole make up the whole fill.
TEST_F(Kit, FillAroundAHoleTilesTheRest) {
    // The fill covers x 10 to 39 and y 20 to 35, well inside the 60 x 60 area scanned below, so
    // paint spilling over its edges is caught.
    const int X = 10, Y = 20, W = 30, H = 16;
    struct Case {
        const char* name;
        UiRect hole;
        int bands;
    } cases[] = {
        {"inside", {15, 25, 10, 4}, 4},
        {"touching the top left", {10, 20, 5, 5}, 2},
        {"across the right edge", {30, 22, 50, 5}, 3},
        {"covering it all", {0, 0, 100, 100}, 0},
        {"outside: the whole fill", {100, 100, 5, 5}, 1},
        {"empty: the whole fill", {15, 25, 0, 4}, 1},
    };
    for (const Case& c : cases) {
        rects.clear();
        ui_fill_rect_around(X, Y, W, H, 0x60000000, c.hole);
        EXPECT_EQ((int)rects.size(), c.bands) << c.name;
        for (int py = 0; py < 60; py++)
            for (int px = 0; px < 60; px++) {
                int painted = 0;
                // Adds up the hits instead of noting just one, so overlapping bands fail as surely
                // as gaps.
                for (const Rect& r : rects) painted += px >= r.x && px < r.x + r.w && py >= r.y && py < r.y + r.h;
                int in_fill = px >= X && px < X + W && py >= Y && py < Y + H;
                int in_hole = px >= c.hole.x && px < c.hole.x + c.hole.w && py >= c.hole.y && py < c.hole.y + c.hole.h &&
                              c.hole.w > 0 && c.hole.h > 0;
                ASSERT_EQ(painted, in_fill && !in_hole ? 1 : 0) << c.name << " at " << px << "," << py;
            }
    }
}

TEST_F(Kit, PaperCardRulingAndClip) {
    ui_paper_card(100, 80, 401, 300);
    // shadow beside and below the board (2), the board around the sheet (4), 2 frames (8),
    // sheet shadow beside and below the sheet (2), sheet, ruling, margin, sheet frame (4),
    // clip bevel (9), slot
    int rules = 0;
    // Repeats the ruling loop to get the count: from 164 in steps of 22 while below 358, which is
    // 9 lines, the last at 340.
    for (int ly = 80 + 84; ly < 80 + 300 - 22; ly += 22) rules++;
    ASSERT_EQ((int)rects.size(), 2 + 4 + 8 + 2 + 1 + rules + 1 + 4 + 9 + 1);
    // Sixteen rectangles come first (2 + 4 + 8 + 2), so the sheet is at 16 and the rules run from
    // 17 to 16 + rules. Adding or reordering a part of the card shifts these indexes.
    const Rect& sheet = rects[16];
    EXPECT_EQ(sheet.x, 118);
    EXPECT_EQ(sheet.w, 401 - 36);
    EXPECT_EQ(sheet.top, 0xF4F0E0u);
    EXPECT_EQ(rects[17].y, 164);
    EXPECT_EQ(rects[16 + rules].y, 164 + 22 * (rules - 1));
    // The slot is drawn last, on top of the clip. The odd width tests the rounding: 401 / 2 is
    // 200, so the centre is 300 and the slot starts at 240.
    const Rect& slot = rects.back();
    EXPECT_EQ(slot.x, 100 + 200 - 60);  // cx = x + 401 / 2
    EXPECT_EQ(slot.y, 82);
    EXPECT_EQ(slot.top, 0x909090u);
}

}  // namespace
