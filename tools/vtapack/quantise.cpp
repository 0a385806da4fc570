/*
 * Maps the frames of a picture to indices into one shared palette. quantise checks the input and
 * counts the distinct colours; that count decides between exact_palette, which loses nothing, and
 * reduced_palette, which asks libimagequant. After a reduction stabilise must run before
 * refine_palette, since the averages are taken over the final indices. The helpers address pixels
 * by width * height without bounds checks and rely on the size test in quantise. When false is
 * returned, out may be partly filled.
 */
#include "quantise.h"

#include <libimagequant.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace vtapack {

namespace {

// i counts pixels, not bytes. Alpha is dropped, so two pixels that differ only in alpha are the
// same colour here; r, g, b of 255, 128, 0 give 0xFF8000.
uint32_t pixel_at(const std::vector<uint8_t>& rgba, size_t i) {
    return (uint32_t)rgba[i * 4] << 16 | (uint32_t)rgba[i * 4 + 1] << 8 | rgba[i * 4 + 2];
}

struct LiqAttr {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
};
struct LiqHistogram {
    void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
};
struct LiqImage {
    void operator()(liq_image* p) const { liq_image_destroy(p); }
};
struct LiqResult {
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// Counts distinct colours over all frames, stopping once limit is passed.
std::unordered_map<uint32_t, uint64_t> count_colours(const RgbaPicture& pic, size_t limit) {
    // With limit 2 a third colour ends the count at size 3. The map is then incomplete and says
    // only that there are too many colours, so only a result within limit may go to exact_palette.
    std::unordered_map<uint32_t, uint64_t> counts;
    size_t npix = (size_t)pic.width * pic.height;
    for (const RgbaFrame& f : pic.frames) {
        for (size_t i = 0; i < npix; i++) {
            counts[pixel_at(f.rgba, i)]++;
            if (counts.size() > limit) return counts;
        }
    }
    return counts;
}

// Few enough colours: each keeps its exact value. The most frequent comes
// first, so that index 0, where every picture starts, is the commonest.
void exact_palette(const RgbaPicture& pic, const std::unordered_map<uint32_t, uint64_t>& counts,
                   IndexedPicture& out) {
    std::vector<std::pair<uint32_t, uint64_t>> order(counts.begin(), counts.end());
    // Equal counts are ordered by colour value, because the map's own order is unspecified and the
    // palette could otherwise differ between standard libraries.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::unordered_map<uint32_t, uint8_t> index;
    for (size_t i = 0; i < order.size(); i++) {
        uint32_t c = order[i].first;
        out.palette.push_back(Rgb{(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c});
        index[c] = (uint8_t)i;
    }
    size_t npix = (size_t)pic.width * pic.height;
    for (const RgbaFrame& f : pic.frames) {
        std::vector<uint8_t> idx(npix);
        // Each lookup finds its entry because counts covers the whole picture; a missing colour
        // would silently be added as index 0.
        for (size_t i = 0; i < npix; i++) idx[i] = index[pixel_at(f.rgba, i)];
        out.frames.push_back(std::move(idx));
    }
}

std::string liq_failure(const char* what, liq_error e) {
    return std::string("colour reduction failed: ") + what + " (libimagequant error " + std::to_string((int)e) + ")";
}

// One palette for all frames, chosen from their joint histogram.
bool reduced_palette(const RgbaPicture& pic, const QuantiseOptions& opt, IndexedPicture& out, std::string& error) {
    std::unique_ptr<liq_attr, LiqAttr> attr(liq_attr_create());
    std::unique_ptr<liq_histogram, LiqHistogram> hist(attr ? liq_histogram_create(attr.get()) : nullptr);
    if (!attr || !hist) {
        error = "colour reduction failed: out of memory";
        return false;
    }
    liq_error e = liq_set_max_colors(attr.get(), opt.max_colours);
    if (e != LIQ_OK) {
        error = liq_failure("colour count", e);
        return false;
    }
    std::vector<std::unique_ptr<liq_image, LiqImage>> images;
    for (const RgbaFrame& f : pic.frames) {
        // The image refers to f.rgba in place, so the pixels must stay unchanged until images is
        // destroyed; gamma 0.0 selects the library's default.
        images.emplace_back(liq_image_create_rgba(attr.get(), f.rgba.data(), pic.width, pic.height, 0.0));
        if (!images.back()) {
            error = "colour reduction failed: the frame was not accepted";
            return false;
        }
        e = liq_histogram_add_image(hist.get(), attr.get(), images.back().get());
        if (e != LIQ_OK) {
            error = liq_failure("histogram", e);
            return false;
        }
    }
    liq_result* raw = nullptr;
    e = liq_histogram_quantize(hist.get(), attr.get(), &raw);
    // Takes ownership before e is looked at, so that a result is freed on the failure path too.
    std::unique_ptr<liq_result, LiqResult> result(raw);
    if (e != LIQ_OK || !result) {
        error = liq_failure("palette", e);
        return false;
    }
    liq_set_dithering_level(result.get(), opt.dither ? 1.0f : 0.0f);
    // Taken before remapping: every frame's indices refer to this one palette.
    const liq_palette* pal = liq_get_palette(result.get());
    if (!pal || pal->count < 1 || pal->count > (unsigned)VTA_MAX_COLOURS) {
        error = "colour reduction failed: no palette";
        return false;
    }
    for (unsigned i = 0; i < pal->count; i++)
        out.palette.push_back(Rgb{pal->entries[i].r, pal->entries[i].g, pal->entries[i].b});
    size_t npix = (size_t)pic.width * pic.height;
    for (auto& img : images) {
        std::vector<uint8_t> idx(npix);
        e = liq_write_remapped_image(result.get(), img.get(), idx.data(), idx.size());
        if (e != LIQ_OK) {
            error = liq_failure("remapping", e);
            return false;
        }
        // Keeps the indices within the palette, because refine_palette uses them as array
        // positions without a check.
        for (uint8_t& v : idx)
            if (v >= out.palette.size()) v = 0;
        out.frames.push_back(std::move(idx));
    }
    return true;
}

// Unchanged source pixels keep the previous frame's index.
void stabilise(const RgbaPicture& pic, IndexedPicture& out) {
    // Runs forward, so frame f - 1 is already settled and an index carries on through a whole
    // still stretch: 5, 7, 6 for one unchanged pixel becomes 5, 5, 5. The comparison is on source
    // colours, so the kept index was chosen for the very same colour.
    size_t npix = (size_t)pic.width * pic.height;
    for (size_t f = 1; f < out.frames.size(); f++)
        for (size_t i = 0; i < npix; i++)
            if (pixel_at(pic.frames[f].rgba, i) == pixel_at(pic.frames[f - 1].rgba, i))
                out.frames[f][i] = out.frames[f - 1][i];
}

// Each used entry becomes the mean of the source colours mapped to it.
void refine_palette(const RgbaPicture& pic, IndexedPicture& out) {
    // Three channel sums and a pixel count for each entry. The sums need 64 bits: 1024 x 512 x 64
    // pixels of value 255 add up to 8556380160.
    std::vector<std::array<uint64_t, 4>> sum(out.palette.size(), {0, 0, 0, 0});
    size_t npix = (size_t)pic.width * pic.height;
    for (size_t f = 0; f < out.frames.size(); f++) {
        for (size_t i = 0; i < npix; i++) {
            auto& s = sum[out.frames[f][i]];
            for (int k = 0; k < 3; k++) s[k] += pic.frames[f].rgba[i * 4 + k];
            s[3]++;
        }
    }
    // Half the count is added to round to the nearest value: 10 and 11 give (21 + 1) / 2 = 11.
    // Entries that no pixel uses keep the library's colour, and skipping them avoids a division by
    // zero.
    for (size_t p = 0; p < sum.size(); p++)
        if (sum[p][3])
            for (int k = 0; k < 3; k++) out.palette[p][k] = (uint8_t)((sum[p][k] + sum[p][3] / 2) / sum[p][3]);
}

}  // namespace

bool quantise(const RgbaPicture& pic, const QuantiseOptions& opt, IndexedPicture& out, QuantiseReport& report,
              std::string& error) {
    out = IndexedPicture{};
    report = QuantiseReport{};
    std::string why = picture_check_size(pic.width, pic.height, (int)pic.frames.size());
    if (!why.empty()) {
        error = why;
        return false;
    }
    if (opt.max_colours < 2 || opt.max_colours > VTA_MAX_COLOURS) {
        error = "the colour count must be between 2 and " + std::to_string(VTA_MAX_COLOURS);
        return false;
    }
    size_t npix = (size_t)pic.width * pic.height;
    for (const RgbaFrame& f : pic.frames) {
        if (f.rgba.size() != npix * 4) {
            error = "internal error: a frame does not match the picture size";
            return false;
        }
    }
    out.width = pic.width;
    out.height = pic.height;
    auto counts = count_colours(pic, (size_t)opt.max_colours);
    report.source_colours = (int)counts.size();
    if (counts.size() <= (size_t)opt.max_colours) {
        exact_palette(pic, counts, out);
    } else {
        report.reduced = true;
        if (!reduced_palette(pic, opt, out, error)) return false;
        stabilise(pic, out);
        refine_palette(pic, out);
    }
    for (const RgbaFrame& f : pic.frames) {
        // A negative delay becomes 0 and is not counted; 70000 becomes 65535 and is counted for
        // the caller's warning.
        int d = f.delay_ms < 0 ? 0 : f.delay_ms;
        if (d > VTA_MAX_DELAY) {
            d = VTA_MAX_DELAY;
            report.delays_clamped++;
        }
        out.delays.push_back((uint16_t)d);
    }
    return true;
}

}  // namespace vtapack
