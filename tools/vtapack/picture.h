// Pictures on their way to a VTA1 file: decoded RGBA frames from a reader or
// the demo generator, then the palette-indexed form the encoder writes. The
// limits are the client's: a file outside them is refused by the hall.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vtapack {

constexpr int VTA_MAX_WIDTH = 1024;       // pixels
constexpr int VTA_MAX_HEIGHT = 512;       // pixels
constexpr int VTA_MAX_FRAMES = 64;
constexpr int VTA_MAX_COLOURS = 256;      // palette entries
constexpr int VTA_MAX_DELAY = 65535;      // milliseconds, 16-bit field
constexpr int VTA_MIN_DELAY = 20;         // below this the client plays 100 ms
constexpr int VTA_SHOWN_HEIGHT = 256;     // rows the surfaces show; the rest is cut off
constexpr int VTA_TILE_WIDTH = 256;       // one advertising texture per 256 columns
constexpr int64_t VTA_MAX_FILE = 4194304; // bytes: the client's download limit
constexpr int64_t INPUT_MAX_FILE = 64 << 20;  // bytes read from one input picture

// One frame: width * height * 4 bytes r, g, b, a, row 0 on top.
struct RgbaFrame {
    std::vector<uint8_t> rgba;
    int delay_ms = 0;  // as read; clamped to the 16-bit field by quantise
};

struct RgbaPicture {
    int width = 0, height = 0;
    std::vector<RgbaFrame> frames;
};

using Rgb = std::array<uint8_t, 3>;

// What the encoder writes: every frame is width * height palette indices.
struct IndexedPicture {
    int width = 0, height = 0;
    std::vector<Rgb> palette;                 // 1..256 entries
    std::vector<std::vector<uint8_t>> frames; // 1..64
    std::vector<uint16_t> delays;             // milliseconds, one per frame
};

// Empty when width x height x frames fits the format, else the reason in words.
std::string picture_check_size(int64_t width, int64_t height, int64_t frames);

// Blends every pixel onto background (0xRRGGBB) and leaves alpha 255.
void picture_flatten(RgbaPicture& pic, uint32_t background);

// Whole-file input and output. read refuses files above max_bytes; write goes
// through a temporary file and a rename so that a served file is never partial.
bool file_read_all(const std::string& path, int64_t max_bytes, std::vector<uint8_t>& out, std::string& error);
bool file_write_all(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace vtapack
