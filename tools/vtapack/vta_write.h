// The VTA1 encoder. Every frame is coded against the one before it (frame 0
// against all zeros, as the decoder starts it): unchanged pixels become skip
// runs, equal neighbours repeat runs, the rest literal runs; a frame's code
// ends after its last changed pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace vtapack {

// Run-length codes turning prev into cur (npix indices each), appended to out.
void vta_encode_frame(const uint8_t* prev, const uint8_t* cur, int npix, std::vector<uint8_t>& out);

// The whole file. Refuses a picture outside the format's limits (size, frame
// count, palette, indices past the palette) or a result above VTA_MAX_FILE.
bool vta_encode(const IndexedPicture& pic, std::vector<uint8_t>& out, std::string& error);

}  // namespace vtapack
