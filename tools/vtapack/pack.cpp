/*
 * Turns the bytes of an input picture into a finished VTA1 file in memory. pack_bytes picks the
 * decoder from the leading bytes and moves the decoded frames into pack_rgba, which checks,
 * flattens, quantises and encodes them in that order; callers that already hold RGBA frames start
 * there. Both return false with the reason in error, and sizes and warnings gather in the report
 * on the way.
 */
#include "pack.h"

#include "gif_read.h"
#include "png_read.h"
#include "vta_write.h"

namespace vtapack {

// The xor comes before the multiplication, and the product wraps modulo 2^32 by unsigned
// arithmetic. An empty input gives 2166136261.
uint32_t pack_fnv1a32(const std::vector<uint8_t>& bytes) {
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 16777619u;
    }
    return h;
}

static void note_delays(const RgbaPicture& pic, PackReport& report) {
    // A still picture has no next frame to wait for, so its delay earns no warning.
    if (pic.frames.size() < 2) return;
    int fast = 0;
    for (const RgbaFrame& f : pic.frames)
        if (f.delay_ms < VTA_MIN_DELAY) fast++;
    if (fast)
        report.warnings.push_back(std::to_string(fast) + " frame(s) have a delay below " +
                                  std::to_string(VTA_MIN_DELAY) + " ms and play for 100 ms, as in a browser");
}

bool pack_rgba(RgbaPicture pic, const PackOptions& opt, std::vector<uint8_t>& vta, PackReport& report,
               std::string& error) {
    report = PackReport{};
    vta.clear();
    error = picture_check_size(pic.width, pic.height, (int)pic.frames.size());
    if (!error.empty()) return false;
    report.width = pic.width;
    report.height = pic.height;
    report.frames = (int)pic.frames.size();
    note_delays(pic, report);
    if (pic.height > VTA_SHOWN_HEIGHT)
        report.warnings.push_back("the surfaces show only the top " + std::to_string(VTA_SHOWN_HEIGHT) + " of the " +
                                  std::to_string(pic.height) + " rows");
    // Must come before quantise, which compares only r, g and b: a transparent pixel would
    // otherwise show the colour stored beneath it.
    picture_flatten(pic, opt.background);
    IndexedPicture indexed;
    if (!quantise(pic, opt.quantise, indexed, report.quantise, error)) return false;
    if (report.quantise.delays_clamped)
        report.warnings.push_back(std::to_string(report.quantise.delays_clamped) + " frame delay(s) shortened to " +
                                  std::to_string(VTA_MAX_DELAY) + " ms");
    report.colours = (int)indexed.palette.size();
    return vta_encode(indexed, vta, error);
}

bool pack_bytes(const uint8_t* data, size_t size, const PackOptions& opt, std::vector<uint8_t>& vta,
                PackReport& report, std::string& error) {
    report = PackReport{};
    vta.clear();
    RgbaPicture pic;
    if (png_is_png(data, size)) {
        if (!png_read(data, size, pic, error)) return false;
    } else if (gif_is_gif(data, size)) {
        if (!gif_read(data, size, pic, error)) return false;
    } else {
        error = "not a PNG or GIF picture";
        return false;
    }
    return pack_rgba(std::move(pic), opt, vta, report, error);
}

}  // namespace vtapack
