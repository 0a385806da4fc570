// Icon files from RGBA images: the Windows .ico container and a plain PNG.
// Pure functions over caller buffers; no files, no painting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vintra_icon {

constexpr int ICON_MAX_SIZE = 256;  // pixels; the largest entry an .ico can name
constexpr int ICON_PNG_FROM = 256;  // entries this large are stored as PNG, smaller ones as DIBs

// One square image: size * size * 4 bytes r, g, b, a, row 0 on top.
struct IconImage {
    int size = 0;
    std::vector<uint8_t> rgba;
};

// The PNG file of one image: 8-bit RGBA, not interlaced, zlib-compressed.
// Refuses a size outside 1..ICON_MAX_SIZE or a buffer of the wrong length.
bool png_encode(const IconImage& img, std::vector<uint8_t>& out, std::string& error);

// The .ico file holding every image in the order given. Below ICON_PNG_FROM an
// entry is a 32-bit bottom-up DIB (header height twice the size, as the format
// counts the colour rows and the AND mask together) followed by its AND mask,
// whose bit is set where alpha is below 128, for programs that ignore alpha.
// Refuses an empty list, a bad image or two images of one size.
bool ico_encode(const std::vector<IconImage>& images, std::vector<uint8_t>& out, std::string& error);

}  // namespace vintra_icon
