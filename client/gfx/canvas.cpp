// Painting canvas. Sections: canvas and pixels; rectangles and noise; upload.
#include "gfx/canvas.h"

#include <GL/gl.h>

#include "core/base.h"
#include "gfx/tex.h"

Canvas canvas;

// ---- canvas and pixels ---------------------------------------------------------

int canvas_begin(int width, int height) {
    if (!canvas.pixels) canvas.pixels = (uint8_t*)mem_alloc(CANVAS_BYTES);
    if (!canvas.pixels || width <= 0 || height <= 0 || width > CANVAS_MAX_PIXELS || height > CANVAS_MAX_PIXELS ||
        width * height > CANVAS_MAX_PIXELS) {
        canvas.width = canvas.height = 0;
        return 0;
    }
    canvas.width = width;
    canvas.height = height;
    return 1;
}

static uint8_t clamp_byte(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

void px_set_rgba(int x, int y, int r, int g, int b, int a) {
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
    uint8_t* p = canvas.pixels + ((size_t)y * canvas.width + x) * 4;
    p[0] = clamp_byte(r);
    p[1] = clamp_byte(g);
    p[2] = clamp_byte(b);
    p[3] = clamp_byte(a);
}

void px_set(int x, int y, int r, int g, int b) { px_set_rgba(x, y, r, g, b, 255); }

void px_tint(int x, int y, uint32_t colour, int delta) {
    // Any shift beyond +-511 clamps every channel the same way; bounding it keeps the sums in range.
    if (delta > 511) delta = 511;
    if (delta < -511) delta = -511;
    px_set(x, y, (int)((colour >> 16) & 255) + delta, (int)((colour >> 8) & 255) + delta,
           (int)(colour & 255) + delta);
}

// ---- rectangles and noise --------------------------------------------------------

void canvas_rect(int x, int y, int w, int h, uint32_t colour, int delta) {
    if (w < 1 || h < 1) return;
    // Only the visible part is walked; px_set would drop the rest anyway.
    int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int64_t x1 = (int64_t)x + w, y1 = (int64_t)y + h;
    if (x1 > canvas.width) x1 = canvas.width;
    if (y1 > canvas.height) y1 = canvas.height;
    for (int64_t py = y0; py < y1; py++)
        for (int64_t px = x0; px < x1; px++) px_tint((int)px, (int)py, colour, delta);
}

void canvas_fill_noise(uint32_t colour, int amplitude, int step) {
    // 2a + 1 in unsigned arithmetic is odd, so never a zero divisor.
    uint32_t span = 2u * (uint32_t)amplitude + 1u;
    for (int y = 0; y < canvas.height; y++)
        for (int x = 0; x < canvas.width; x++) {
            int64_t delta = 0;
            if (amplitude != 0) {
                // Bounded on both sides of the product; px_tint clamps to the same result.
                int64_t f = (int64_t)(rng_next() % span) - amplitude;
                f = f > 511 ? 511 : f < -511 ? -511 : f;
                delta = f * step;
                delta = delta > 511 ? 511 : delta < -511 ? -511 : delta;
            }
            px_tint(x, y, colour, (int)delta);
        }
}

// ---- upload ----------------------------------------------------------------------

static uint8_t upload_staging[CANVAS_BYTES];  // reused by every upload
static int slots_created;

void canvas_upload(int slot) {
    if (slot < 0 || slot >= TEX_SLOT_COUNT) return;
    if (!slots_created) {
        glGenTextures(TEX_SLOT_COUNT, TextureSlots);
        slots_created = 1;
    }
    int w = canvas.width, h = canvas.height;
    if (w <= 0 || h <= 0) return;
    int row = w * 4;
    // Canvas row 0 is the top of the picture; GL's first row is t = 0, the bottom.
    for (int y = 0; y < h; y++) mem_copy(upload_staging + (h - 1 - y) * row, canvas.pixels + y * row, row);
    glBindTexture(GL_TEXTURE_2D, TextureSlots[slot]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, upload_staging);
}
