// The packer's pipeline: recognise the input by its signature, decode it,
// check its size, flatten it onto the background, quantise and encode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"
#include "quantise.h"

namespace vtapack {

struct PackOptions {
    QuantiseOptions quantise;
    uint32_t background = 0x000000;  // 0xRRGGBB behind transparent pixels
};

struct PackReport {
    int width = 0, height = 0, frames = 0;
    int colours = 0;                    // palette entries written
    QuantiseReport quantise;
    std::vector<std::string> warnings;  // worth telling the user; not errors
};

bool pack_rgba(RgbaPicture pic, const PackOptions& opt, std::vector<uint8_t>& vta, PackReport& report,
               std::string& error);
bool pack_bytes(const uint8_t* data, size_t size, const PackOptions& opt, std::vector<uint8_t>& vta,
                PackReport& report, std::string& error);

// The standard 32-bit FNV-1a, the checksum the server announces for a file.
uint32_t pack_fnv1a32(const std::vector<uint8_t>& bytes);

}  // namespace vtapack
