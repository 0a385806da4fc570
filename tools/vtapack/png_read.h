// PNG input (libpng's simplified reader): one still frame, any colour type or
// depth converted to 8-bit RGBA. Untrusted data: the size is checked against
// the format's limits before any pixel buffer is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture.h"

namespace vtapack {

bool png_is_png(const uint8_t* data, size_t size);  // the 8-byte signature
bool png_read(const uint8_t* data, size_t size, RgbaPicture& out, std::string& error);

}  // namespace vtapack
