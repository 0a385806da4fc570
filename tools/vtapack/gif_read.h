// GIF input (giflib's record reader): every image of the file composed onto
// the logical screen as a viewer shows it (frame offsets, local and global
// colour tables, transparency, interlacing, the three disposal methods), with
// each frame's delay in milliseconds. Untrusted data: screen and frame sizes
// and the frame count are checked before anything is allocated for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "picture.h"

namespace vtapack {

bool gif_is_gif(const uint8_t* data, size_t size);  // "GIF87a" / "GIF89a"
bool gif_read(const uint8_t* data, size_t size, RgbaPicture& out, std::string& error);

}  // namespace vtapack
