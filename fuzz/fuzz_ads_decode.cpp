// The VTA1 cache-file decoder: whatever it accepts is a picture within the
// limits, with every index inside the palette, and converts to texture tiles
// without reading past a frame; whatever it refuses leaves nothing allocated
// (LeakSanitizer checks that at exit).
#include <cstdint>
#include <cstdlib>

#include "community/ads.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* file = fuzz_block(data, size);
    AdImage* img = (AdImage*)1;
    int ok = ads_decode(file, (int)size, &img);
    if (!ok) {
        FUZZ_CHECK(img == nullptr);
        std::free(file);
        return 0;
    }
    FUZZ_CHECK(img != nullptr);
    FUZZ_CHECK(img->width >= 1 && img->width <= AD_MAX_WIDTH && img->height >= 1 && img->height <= AD_MAX_HEIGHT);
    FUZZ_CHECK(img->frame_count >= 1 && img->frame_count <= AD_MAX_FRAMES);
    FUZZ_CHECK(img->palette_size >= 1 && img->palette_size <= 256);
    FUZZ_CHECK(size >= (size_t)(16 + 3 * img->palette_size + 6 * img->frame_count));
    for (int i = 0; i < img->palette_size; i++) FUZZ_CHECK((img->palette[i] >> 24) == 0xFF);
    int npix = img->width * img->height;
    for (int f = 0; f < img->frame_count; f++) {
        FUZZ_CHECK(img->frames[f] != nullptr);
        FUZZ_CHECK(img->delays[f] >= 20);
        for (int i = 0; i < npix; i++) FUZZ_CHECK(img->frames[f][i] < img->palette_size);
    }
    // The tiles as the texture upload cuts them: 256 columns each, the top 256 rows.
    int tiles = (img->width + AD_TILE - 1) / AD_TILE;
    int rows = img->height < AD_TILE ? img->height : AD_TILE;
    for (int f = 0; f < img->frame_count; f++) {
        for (int t = 0; t < tiles; t++) {
            int left = img->width - t * AD_TILE;
            int w = left < AD_TILE ? left : AD_TILE;
            uint8_t* rgba = (uint8_t*)std::malloc((size_t)(w * rows * 4));
            ads_fill_tile(img, f, t, w, rows, rgba);
            for (int i = 0; i < w * rows; i++) FUZZ_CHECK(rgba[i * 4 + 3] == 0xFF);
            std::free(rgba);
        }
    }
    ads_free_image(img);
    std::free(file);
    return 0;
}
