// From RGBA frames to one shared palette of at most max_colours entries. A
// picture with few enough distinct colours keeps them exactly; otherwise
// libimagequant chooses the palette from all frames together and remaps each.
// Pixels that did not change from the previous frame keep its index, so that
// dithering does not make still areas flicker and they code as skips.
#pragma once

#include <cstdint>
#include <string>

#include "picture.h"

namespace vtapack {

struct QuantiseOptions {
    int max_colours = VTA_MAX_COLOURS;  // 2..256
    bool dither = true;                 // only used when colours are reduced
};

struct QuantiseReport {
    int source_colours = 0;  // distinct colours seen, counted up to max_colours + 1
    bool reduced = false;    // libimagequant was used
    int delays_clamped = 0;  // frames whose delay did not fit 16 bits
};

// pic must be flat (alpha 255 everywhere, see picture_flatten).
bool quantise(const RgbaPicture& pic, const QuantiseOptions& opt, IndexedPicture& out, QuantiseReport& report,
              std::string& error);

}  // namespace vtapack
