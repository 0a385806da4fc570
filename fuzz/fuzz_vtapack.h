// Shared by the vtapack picture-reader targets: what a reader accepts is a
// picture within the format's limits with whole frames, and a small one packs
// into a VTA1 file that the client's own decoder accepts with the same size
// and frame count.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "community/ads.h"
#include "fuzz_support.h"
#include "vtapack/pack.h"
#include "vtapack/picture.h"

// Pictures up to this many pixels over all frames also go through the packer.
static const int64_t FUZZ_PACK_PIXELS = 64 * 64 * 4;

typedef bool (*PictureReader)(const uint8_t*, size_t, vtapack::RgbaPicture&, std::string&);

static inline void fuzz_picture_reader(PictureReader read, const uint8_t* data, size_t size) {
    uint8_t* file = fuzz_block(data, size);
    vtapack::RgbaPicture pic;
    std::string error;
    bool ok = read(file, size, pic, error);
    if (!ok) {
        FUZZ_CHECK(!error.empty());
        std::free(file);
        return;
    }
    FUZZ_CHECK(pic.width >= 1 && pic.width <= vtapack::VTA_MAX_WIDTH);
    FUZZ_CHECK(pic.height >= 1 && pic.height <= vtapack::VTA_MAX_HEIGHT);
    FUZZ_CHECK(!pic.frames.empty() && (int)pic.frames.size() <= vtapack::VTA_MAX_FRAMES);
    for (const vtapack::RgbaFrame& f : pic.frames) {
        FUZZ_CHECK(f.rgba.size() == (size_t)pic.width * pic.height * 4);
        FUZZ_CHECK(f.delay_ms >= 0);
    }
    if ((int64_t)pic.width * pic.height * (int64_t)pic.frames.size() <= FUZZ_PACK_PIXELS) {
        vtapack::PackOptions opt;
        vtapack::PackReport report;
        std::vector<uint8_t> vta;
        if (!vtapack::pack_bytes(file, size, opt, vta, report, error)) {
            std::fprintf(stderr, "the packer refused a picture its reader accepted: %s\n", error.c_str());
            std::abort();
        }
        AdImage* img = nullptr;
        FUZZ_CHECK(ads_decode(vta.data(), (int)vta.size(), &img));
        FUZZ_CHECK(img->width == pic.width && img->height == pic.height);
        FUZZ_CHECK(img->frame_count == (int)pic.frames.size());
        ads_free_image(img);
    }
    std::free(file);
}
