// The painting canvas: one shared 64 KiB RGBA buffer that every texture is
// painted on pixel by pixel, and the upload that turns it into the image of a
// texture slot. Main thread only; painting is never interleaved.
#pragma once

#include <cstdint>

const int CANVAS_BYTES = 65536;               // 16,384 pixels of 4 bytes
const int CANVAS_MAX_PIXELS = CANVAS_BYTES / 4;

// Row y, column x is pixel y * width + x; row 0 is the top of the image.
// Bytes in memory order red, green, blue, alpha. The buffer is allocated
// zero-filled by the first canvas_begin and kept for the whole run; each
// texture leaves it in an undefined state for the next.
struct Canvas {
    int32_t width, height;
    uint8_t* pixels;  // CANVAS_BYTES, null until the first canvas_begin
};
extern Canvas canvas;

// Sets the size for the next texture; does not clear the pixels. A size that
// is not positive or exceeds CANVAS_MAX_PIXELS leaves a 0 x 0 canvas (every
// write is then dropped) and returns 0; otherwise 1.
int canvas_begin(int width, int height);

// Colours are 24-bit 0xRRGGBB; channels are clamped to 0..255 when written.
// Writes outside the canvas are dropped.
void px_set(int x, int y, int r, int g, int b);            // alpha 255
void px_set_rgba(int x, int y, int r, int g, int b, int a);  // a 0..255, clamped too
void px_tint(int x, int y, uint32_t colour, int delta);    // delta shifts all three channels
// px_tint of every pixel of rows y..y+h-1, columns x..x+w-1 (nothing when w or h < 1).
void canvas_rect(int x, int y, int w, int h, uint32_t colour, int delta);
// Every pixel, rows from 0 and columns from 0 within a row: one rng_next per
// pixel gives delta = ((r mod (2a + 1)) - a) * step; amplitude 0 draws none.
void canvas_fill_noise(uint32_t colour, int amplitude, int step);

// Copies the canvas, rows flipped (texture t = 1 is canvas row 0), into the
// texture of TextureSlots[slot] as RGBA level 0: nearest filtering, repeat
// wrap, no mipmaps. Its first call creates all 99 texture names (the program's
// first upload is slot 0 of tex_generate_all). Needs the GL context; the only
// GL call site of the painting code. A slot outside 0..98 is ignored.
void canvas_upload(int slot);
