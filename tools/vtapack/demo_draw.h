// A small raster kit for the demo advertisements: filled shapes, gradients and
// an upper-case 5 x 7 pixel font (Latin, Cyrillic, digits, punctuation) drawn
// at whole-number scales. Everything clips to the canvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace vtapack {

struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // opaque, row 0 on top
};

Canvas canvas_make(int width, int height, uint32_t colour);  // colours are 0xRRGGBB
void canvas_pixel(Canvas& c, int x, int y, uint32_t colour);
void canvas_rect(Canvas& c, int x, int y, int w, int h, uint32_t colour);
void canvas_frame(Canvas& c, int x, int y, int w, int h, int thickness, uint32_t colour);
void canvas_vgradient(Canvas& c, int x, int y, int w, int h, uint32_t top, uint32_t bottom);
void canvas_hgradient(Canvas& c, int x, int y, int w, int h, uint32_t left, uint32_t right);
void canvas_disc(Canvas& c, int cx, int cy, int r, uint32_t colour);
void canvas_ring(Canvas& c, int cx, int cy, int r, int thickness, uint32_t colour);
void canvas_line(Canvas& c, int x0, int y0, int x1, int y1, uint32_t colour);

uint32_t colour_mix(uint32_t a, uint32_t b, int t256);  // t256 = 0: a, 256: b

// Text is UTF-8; lower case is drawn as upper case, unknown characters as '?'.
// A glyph cell is 6 x 8 pixels at scale 1 (one column and one row of spacing).
int text_width(const std::string& utf8, int scale);
void canvas_text(Canvas& c, int x, int y, const std::string& utf8, int scale, uint32_t colour);
void canvas_text_centred(Canvas& c, int cx, int y, const std::string& utf8, int scale, uint32_t colour);
// With a one-pixel-per-scale shadow down and right.
void canvas_text_shadow(Canvas& c, int x, int y, const std::string& utf8, int scale, uint32_t colour,
                        uint32_t shadow);

RgbaFrame canvas_to_frame(const Canvas& c, int delay_ms);

}  // namespace vtapack
