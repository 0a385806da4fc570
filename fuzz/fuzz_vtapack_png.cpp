// vtapack's PNG reader (libpng's simplified API behind it) on arbitrary files.
// Chunk checksums are made right before reading, so that mutated chunks get
// past libpng's CRC check and into the decoding.
#include <zlib.h>

#include <vector>

#include "fuzz_vtapack.h"
#include "vtapack/png_read.h"

static uint32_t be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t len = be32(&file[at]);
        if (len > file.size() - at - 12) break;
        uint32_t crc = (uint32_t)crc32(0, &file[at + 4], len + 4);
        for (int i = 0; i < 4; i++) file[at + 8 + len + i] = (uint8_t)(crc >> (24 - 8 * i));
        at += 12 + len;
    }
    fuzz_picture_reader(vtapack::png_read, file.data(), file.size());
    return 0;
}
