// Painting canvas: clamping, clipping, sizes and the noise's draw order.
#include <gtest/gtest.h>

#include <cstring>

#include "core/base.h"
#include "gfx/canvas.h"

// Rows are packed with no gap, so the stride is whatever width the last canvas_begin set. On a 4 x
// 4 canvas (1, 2) sits at byte (2 * 4 + 1) * 4 = 36. There is no bounds check here, so callers
// must pass coordinates inside the canvas.
static const uint8_t* pixel(int x, int y) { return canvas.pixels + (y * canvas.width + x) * 4; }

static void expect_pixel(int x, int y, int r, int g, int b, int a) {
    const uint8_t* p = pixel(x, y);
    EXPECT_EQ(p[0], r) << x << "," << y;
    EXPECT_EQ(p[1], g) << x << "," << y;
    EXPECT_EQ(p[2], b) << x << "," << y;
    EXPECT_EQ(p[3], a) << x << "," << y;
}

// Fills the whole 64 KiB buffer so that stray writes anywhere show.
static void scribble(uint8_t value) { memset(canvas.pixels, value, CANVAS_BYTES); }

// The same delta is added to red, green and blue, and each sum is clamped to 0..255 on its own.
// For 0xC8C0AA and 90 the sums are 290, 282 and 260, so all three stop at 255. Tinted pixels come
// out opaque, and px_set and px_set_rgba must clamp their arguments the same way, alpha included.
TEST(Canvas, TintClampsEachChannel) {
    struct Case {
        uint32_t colour;
        int delta;
        int r, g, b;
    } cases[] = {
        {0xC8C0AA, 80, 255, 255, 250},  // 170 + 80 stays below the ceiling
        {0xC8C0AA, 90, 255, 255, 255},
        {0xC8C0AA, 0, 0xC8, 0xC0, 0xAA},
        {0x102030, -0x18, 0, 0x08, 0x18},
        {0xFF0080, 0x80, 255, 0x80, 255},
        {0x000000, -5, 0, 0, 0},
        {0x7F7F7F, 100000, 255, 255, 255},
        {0x7F7F7F, -100000, 0, 0, 0},
        {0xFF123456, 0, 0x12, 0x34, 0x56},  // only 24 bits are a colour
    };
    ASSERT_EQ(canvas_begin(4, 4), 1);
    for (const Case& c : cases) {
        px_tint(1, 2, c.colour, c.delta);
        expect_pixel(1, 2, c.r, c.g, c.b, 255);
    }
    px_set(0, 0, -7, 300, 128);
    expect_pixel(0, 0, 0, 255, 128, 255);
    px_set_rgba(3, 3, 1000, -1, 9, 17);
    expect_pixel(3, 3, 255, 0, 9, 17);
    px_set_rgba(2, 3, 1, 2, 3, 300);
    expect_pixel(2, 3, 1, 2, 3, 255);
    px_set_rgba(2, 3, 1, 2, 3, -3);
    expect_pixel(2, 3, 1, 2, 3, 0);
}

TEST(Canvas, WritesOutsideAreDropped) {
    ASSERT_EQ(canvas_begin(8, 4), 1);
    scribble(0x5A);
    // (8, 0) and (-1, 1) would land on neighbouring rows if only the index were checked.
    int outside[][2] = {{8, 0}, {-1, 1}, {0, 4}, {0, -1}, {100, 100}, {-100000, 3}, {3, 2000000000}};
    for (auto& o : outside) {
        px_set(o[0], o[1], 1, 2, 3);
        px_set_rgba(o[0], o[1], 1, 2, 3, 4);
        px_tint(o[0], o[1], 0x010203, 0);
    }
    // The 8 x 4 canvas uses only the first 128 bytes, but the whole buffer is checked, since a bad
    // index could land far beyond the picture.
    for (int i = 0; i < CANVAS_BYTES; i++) ASSERT_EQ(canvas.pixels[i], 0x5A) << i;
}

TEST(Canvas, RectanglePaintsOnlyItsVisiblePart) {
    struct Case {
        int x, y, w, h;
        int x0, y0, x1, y1;  // expected painted box, x1/y1 exclusive (empty when x0 == x1)
    } cases[] = {
        {6, 5, 10, 10, 6, 5, 8, 8},       // past the right and bottom edges
        {-3, -2, 5, 4, 0, 0, 2, 2},       // starting above and left of the canvas
        {2, 3, 3, 1, 2, 3, 5, 4},         // wholly inside
        {-5, 0, 3, 8, 0, 0, 0, 0},        // wholly left
        {8, 0, 3, 8, 0, 0, 0, 0},         // wholly right
        {1, 1, 0, 5, 0, 0, 0, 0},         // zero width
        {1, 1, 5, -2, 0, 0, 0, 0},        // negative height
        {0, 0, 2147483647, 2147483647, 0, 0, 8, 8},  // huge: no overflow, whole canvas
        {2147483000, 1, 2000, 1, 0, 0, 0, 0},
    };
    // In the last case x + w would be 2147485000, above the int maximum of 2147483647, so the
    // clipping must not rely on that sum in plain int.
    for (const Case& c : cases) {
        ASSERT_EQ(canvas_begin(8, 8), 1);
        // Clearing for each case keeps the box painted by the previous one from being taken for a
        // stray write.
        scribble(0);
        // The delta of 1 lifts red from 0x40 to 0x41, so the check below also proves that the tint
        // reaches the pixels.
        canvas_rect(c.x, c.y, c.w, c.h, 0x405060, 1);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                int in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                const uint8_t* p = pixel(x, y);
                ASSERT_EQ(p[0], in ? 0x41 : 0) << c.x << "," << c.y << " at " << x << "," << y;
                ASSERT_EQ(p[3], in ? 255 : 0) << c.x << "," << c.y << " at " << x << "," << y;
            }
        for (int i = 8 * 8 * 4; i < CANVAS_BYTES; i++) ASSERT_EQ(canvas.pixels[i], 0) << i;
    }
}

// A size is accepted when both sides are positive and width * height * 4 fits in the buffer, which
// means at most 16384 pixels. 128 x 128 fills it exactly, while 129 x 128 needs 16512.
TEST(Canvas, SizesWithinTheBuffer) {
    struct Case {
        int w, h, ok;
    } cases[] = {
        {64, 64, 1}, {128, 128, 1}, {64, 256, 1}, {16384, 1, 1}, {4, 4, 1},
        {129, 128, 0}, {16385, 1, 0}, {0, 4, 0}, {4, 0, 0}, {-4, -4, 0},
        {65536, 65536, 0},  // the product overflows 32 bits to 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canvas_begin(c.w, c.h), c.ok) << c.w << "x" << c.h;
        // A refusal must zero both sides and not keep the previous size, so that every later
        // coordinate counts as outside.
        EXPECT_EQ(canvas.width, c.ok ? c.w : 0);
        EXPECT_EQ(canvas.height, c.ok ? c.h : 0);
    }
    // A refused size paints nothing.
    canvas_begin(129, 128);
    scribble(7);
    canvas_fill_noise(0xFFFFFF, 0, 0);
    canvas_rect(0, 0, 10, 10, 0, 0);
    for (int i = 0; i < CANVAS_BYTES; i++) ASSERT_EQ(canvas.pixels[i], 7) << i;
    // The largest picture reaches the buffer's last byte.
    ASSERT_EQ(canvas_begin(128, 128), 1);
    // This pixel starts at (127 * 128 + 127) * 4 = 65532, which puts its alpha in byte 65535.
    px_set_rgba(127, 127, 1, 2, 3, 4);
    EXPECT_EQ(canvas.pixels[CANVAS_BYTES - 1], 4);
}

TEST(Canvas, BeginKeepsPixels) {
    ASSERT_EQ(canvas_begin(4, 4), 1);
    px_set(0, 0, 9, 8, 7);
    ASSERT_EQ(canvas_begin(2, 8), 1);
    // Pixel (0, 0) is at offset 0 for any width, so it can be compared across the change of shape;
    // other coordinates would move.
    expect_pixel(0, 0, 9, 8, 7, 255);
}

// With amplitude 0 the only possible offset is 0, so the step has no effect and the generator must
// not advance. Later random draws depend on that.
TEST(Canvas, FlatNoiseDrawsNoRandomNumber) {
    ASSERT_EQ(canvas_begin(32, 32), 1);
    rng_seed(4242);
    uint32_t before = rng_state();
    canvas_fill_noise(0xFFFAE6, 0, 5);
    EXPECT_EQ(rng_state(), before);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) expect_pixel(x, y, 0xFF, 0xFA, 0xE6, 255);
}

TEST(Canvas, NoiseOneDrawPerPixelInRowOrder) {
    struct Case {
        int w, h, amplitude, step;
    } cases[] = {{64, 16, 1, 3}, {5, 7, 2, 6}, {32, 32, 1, 8}, {3, 2, 1, -4}};
    for (const Case& c : cases) {
        ASSERT_EQ(canvas_begin(c.w, c.h), 1);
        rng_seed(99);
        canvas_fill_noise(0x808080, c.amplitude, c.step);
        uint32_t after = rng_state();
        rng_seed(99);
        // Amplitude 2 gives a span of 5: draws of 0..4 become -2..2, and a step of 6 turns these
        // into -12..12. A negative step just mirrors the offsets.
        uint32_t span = 2u * (uint32_t)c.amplitude + 1u;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                int delta = ((int)(rng_next() % span) - c.amplitude) * c.step;
                int v = 0x80 + delta;
                v = v < 0 ? 0 : v > 255 ? 255 : v;
                ASSERT_EQ(pixel(x, y)[0], v) << c.w << "x" << c.h << " at " << x << "," << y;
                ASSERT_EQ(pixel(x, y)[2], v);
            }
        EXPECT_EQ(rng_state(), after) << "one number per pixel";
    }
}

TEST(Canvas, NoiseExtremesStayClamped) {
    ASSERT_EQ(canvas_begin(16, 16), 1);
    rng_seed(3);
    // The span 2 * 2147483647 + 1 still fits in 32 unsigned bits, but offset * step does not fit
    // in an int. An offset of 0 leaves 0x80, and any other is large enough to clamp to 0 or 255.
    canvas_fill_noise(0x808080, 2147483647, 2147483647);
    for (int i = 0; i < 16 * 16; i++) {
        uint8_t v = canvas.pixels[i * 4];
        ASSERT_TRUE(v == 0 || v == 255 || v == 0x80) << i;
    }
}
