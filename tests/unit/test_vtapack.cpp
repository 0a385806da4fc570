// The picture packer against the client's own decoder: PNG and GIF fixtures
// written here with libpng and giflib are packed, then read back with
// ads_decode; the encoder's runs over many patterns; the format's limits;
// broken and mutated input; the command line and its demo advertisements.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "community/ads.h"
#include "vtapack/demo_ads.h"
#include "vtapack/pack.h"
#include "vtapack/vta_write.h"

using namespace vtapack;

namespace {

typedef std::vector<uint8_t> Bytes;

// ---- fixtures ------------------------------------------------------------------

// A picture as a colour per pixel, 0xRRGGBB (alpha given separately).
typedef std::function<uint32_t(int x, int y)> PixelFn;

// Builds the RGBA buffer row by row from the two callbacks, then has libpng encode it in memory. A
// null alpha makes every pixel opaque.
Bytes write_png(int w, int h, const PixelFn& colour, const std::function<int(int, int)>& alpha = nullptr) {
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t c = colour(x, y);
            uint8_t* p = &rgba[((size_t)y * w + x) * 4];
            p[0] = (uint8_t)(c >> 16);
            p[1] = (uint8_t)(c >> 8);
            p[2] = (uint8_t)c;
            p[3] = (uint8_t)(alpha ? alpha(x, y) : 255);
        }
    png_image img;
    // libpng's simplified interface expects the whole struct zeroed and the version set before its
    // first call; width, height and format then describe the buffer.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = (png_uint_32)w;
    img.height = (png_uint_32)h;
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng writes nothing and only reports in size how many bytes the file
    // needs. The row stride of 0 means the rows are packed without gaps.
    EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr));
    // The second call stores the number of bytes really written in size, so any surplus from the
    // first figure is cut off here.
    out.resize(size);
    return out;
}

// One frame as write_gif will emit it. The offsets are relative to the screen and the rectangle
// may reach past it, which some tests do on purpose. delay_cs is in hundredths of a second, and
// transparent is a palette index or NO_TRANSPARENT_COLOR.
struct GifFrame {
    int left, top, w, h;
    std::vector<uint32_t> local_map;  // empty: the global one
    int delay_cs, disposal, transparent;
    bool interlace;
    std::function<int(int, int)> index;  // at (x, y) inside the frame
};

// giflib's output callback. UserData is the Bytes pointer handed to EGifOpen, and returning n
// tells giflib that the whole block was taken.
int gif_sink(GifFileType* gif, const GifByteType* data, int n) {
    Bytes* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// GIF colour tables hold a power of two entries, so the size is rounded up and the rest filled
// with black: 3 colours give a table of 4. The caller must release the result with
// GifFreeMapObject.
ColorMapObject* make_map(const std::vector<uint32_t>& colours) {
    int n = 2;
    while (n < (int)colours.size()) n *= 2;
    std::vector<GifColorType> c((size_t)n, GifColorType{0, 0, 0});
    for (size_t i = 0; i < colours.size(); i++)
        c[i] = GifColorType{(GifByteType)(colours[i] >> 16), (GifByteType)(colours[i] >> 8), (GifByteType)colours[i]};
    return GifMakeMapObject(n, c.data());
}

// Writes screen descriptor, then for each frame its control extension, image descriptor and pixel
// lines, in the order a GIF needs. Calls that fail are recorded as test failures and do not stop
// the function.
Bytes write_gif(int sw, int sh, const std::vector<uint32_t>& global, const std::vector<GifFrame>& frames) {
    Bytes out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, gif_sink, &err);
    EXPECT_NE(gif, nullptr);
    // Selects GIF89a; the graphics control extensions below, with delay, disposal and
    // transparency, do not exist in the older 87a format.
    EGifSetGifVersion(gif, true);
    ColorMapObject* gmap = global.empty() ? nullptr : make_map(global);
    EXPECT_EQ(EGifPutScreenDesc(gif, sw, sh, 8, 0, gmap), GIF_OK);
    for (const GifFrame& f : frames) {
        GraphicsControlBlock gcb{f.disposal, false, f.delay_cs, f.transparent};
        GifByteType ext[4];
        size_t len = EGifGCBToExtension(&gcb, ext);
        // A graphics control block applies to the image that follows it, so it has to go out
        // before that frame's descriptor.
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, (int)len, ext), GIF_OK);
        ColorMapObject* lmap = f.local_map.empty() ? nullptr : make_map(f.local_map);
        EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.w, f.h, f.interlace, lmap), GIF_OK);
        // giflib keeps its own copy of the table, so ours can be freed before the pixel lines are
        // written.
        GifFreeMapObject(lmap);
        std::vector<int> rows;  // giflib writes lines in the order given
        // The four interlace passes. For a height of 9 the rows come out as 0, 8, then 4, then 2,
        // 6, then 1, 3, 5, 7; without interlacing a single pass gives 0 to 8 in order.
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int p = 0; p < (f.interlace ? 4 : 1); p++)
            for (int y = f.interlace ? start[p] : 0; y < f.h; y += f.interlace ? step[p] : 1) rows.push_back(y);
        std::vector<GifPixelType> line((size_t)f.w);
        for (int y : rows) {
            // The callback gets the true row y, not the position in the file, so a fixture
            // describes the picture the same way whether or not it is interlaced.
            for (int x = 0; x < f.w; x++) line[(size_t)x] = (GifPixelType)f.index(x, y);
            EXPECT_EQ(EGifPutLine(gif, line.data(), f.w), GIF_OK);
        }
    }
    // Closing writes the trailer through gif_sink, so out is a complete file only after this call.
    EGifCloseFile(gif, &err);
    GifFreeMapObject(gmap);
    return out;
}

// A frame at the origin with no local table, no transparency and no interlacing, for tests where
// only the pixels and the delay matter.
GifFrame full_frame(int w, int h, int delay_cs, std::function<int(int, int)> index) {
    return GifFrame{0, 0, w, h, {}, delay_cs, DISPOSAL_UNSPECIFIED, NO_TRANSPARENT_COLOR, false, std::move(index)};
}

// ---- decoding through the client ----------------------------------------------------

struct Decoded {
    // Set by decode and owned by this struct, which releases it at the end of the scope. Pass a
    // Decoded by reference, as decode does; a copy would free the same image twice.
    AdImage* img = nullptr;
    ~Decoded() { ads_free_image(img); }
    // Looks the pixel's index up in the palette and swaps red and blue, because the client keeps
    // red in the lowest byte while the fixtures use 0xRRGGBB. A palette entry with low bytes
    // 0x0000FF thus comes back as 0xFF0000. Alpha is dropped.
    uint32_t rgb(int f, int x, int y) const {
        uint32_t p = img->palette[img->frames[f][y * img->width + x]];  // bytes r, g, b, a
        return (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
    }
};

bool decode(const Bytes& vta, Decoded& d) { return ads_decode(vta.data(), (int)vta.size(), &d.img) == 1; }

// Shortcut for tests that need only the file and the error text. Those that check the report call
// pack_bytes or pack_rgba themselves.
bool pack(const Bytes& input, Bytes& vta, std::string& error, PackOptions opt = PackOptions{}) {
    PackReport report;
    return pack_bytes(input.data(), input.size(), opt, vta, report, error);
}

// Frame data lengths read from the file's frame headers.
std::vector<int> frame_lengths(const Bytes& vta) {
    std::vector<int> out;
    // Both counts are 16-bit little-endian fields of the file header. There are no bounds checks
    // here, so pass only files the packer has accepted.
    int frames = vta[8] | vta[9] << 8, pal = vta[10] | vta[11] << 8;
    // Frame data starts after the 16-byte header and three bytes per palette colour; with 4
    // colours the first frame header is at 16 + 12 = 28.
    size_t off = 16 + 3 * (size_t)pal;
    for (int f = 0; f < frames; f++) {
        // Each frame header is 6 bytes long, with the data length in its last four, low byte
        // first. The first two are not needed for walking the file.
        int len = (int)(vta[off + 2] | vta[off + 3] << 8 | vta[off + 4] << 16 | (uint32_t)vta[off + 5] << 24);
        out.push_back(len);
        off += 6 + (size_t)len;
    }
    return out;
}

// Gives a speckled picture with a bounded number of colours. v lies in 0 to colours - 1, and
// multiplying by an odd constant keeps different values different even in the low 24 bits, so
// there are never more than the requested number of colours.
uint32_t hash_colour(int x, int y, int colours) {
    uint32_t v = (uint32_t)(x * 7 + y * 13 + (x * y) % 5) % (uint32_t)colours;
    return (v * 0x9E3779B1u) & 0xFFFFFF;
}

// ---- round trips ---------------------------------------------------------------------

struct StillCase {
    const char* name;
    int w, h;
    PixelFn colour;
    std::function<int(int, int)> alpha;
    uint32_t background;
    PixelFn expect;  // null: the colour itself
};

TEST(VtapackRoundTrip, StillPngKeepsEveryPixelUpTo256Colours) {
    // Each case aims at one edge. The 300-pixel width crosses a 256-pixel tile border, 1024 x 512
    // is the size limit with a full palette, and the last two check blending: white at alpha 128
    // over black gives 255 * 128 / 255 = 128, hence 0x808080.
    const StillCase cases[] = {
        {"two tiles, three colours", 300, 100, [](int x, int y) { return x < 256 ? 0xFF0000u : y < 50 ? 0x00FF00u : 0x0000FFu; },
         nullptr, 0, nullptr},
        {"one pixel", 1, 1, [](int, int) { return 0x123456u; }, nullptr, 0, nullptr},
        {"largest size, 256 colours", 1024, 512, [](int x, int y) { return hash_colour(x, y, 256); }, nullptr, 0,
         nullptr},
        {"long runs and single pixels", 700, 3,
         [](int x, int y) { return x % 97 == 0 ? 0xFFFFFFu : y == 1 ? 0x808080u : 0x000000u; }, nullptr, 0, nullptr},
        {"transparency on the background", 20, 10, [](int x, int) { return x < 10 ? 0xFF0000u : 0x00FF00u; },
         [](int x, int) { return x < 10 ? 255 : 0; }, 0x102030,
         [](int x, int) { return x < 10 ? 0xFF0000u : 0x102030u; }},
        {"half alpha is blended", 4, 4, [](int, int) { return 0xFFFFFFu; }, [](int, int) { return 128; }, 0x000000,
         [](int, int) { return 0x808080u; }},
    };
    for (const StillCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes vta;
        std::string error;
        PackOptions opt;
        opt.background = c.background;
        ASSERT_TRUE(pack(write_png(c.w, c.h, c.colour, c.alpha), vta, error, opt)) << error;
        Decoded d;
        ASSERT_TRUE(decode(vta, d));
        ASSERT_EQ(d.img->width, c.w);
        ASSERT_EQ(d.img->height, c.h);
        ASSERT_EQ(d.img->frame_count, 1);
        // Mismatches are counted and checked once, so a broken picture gives one failure and not
        // up to 524288 of them.
        int bad = 0;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                if (d.rgb(0, x, y) != (c.expect ? c.expect(x, y) : c.colour(x, y))) bad++;
        EXPECT_EQ(bad, 0);
    }
}

TEST(VtapackRoundTrip, MoreColoursAreReducedToOnePalette) {
    // 64 x 64 = 4096 colours; reduced, each pixel stays close to its source.
    auto colour = [](int x, int y) { return (uint32_t)(x * 4) << 16 | (uint32_t)(y * 4) << 8 | (uint32_t)((x + y) * 2); };
    // The bound for 16 colours is looser because each palette entry then has to stand for 256
    // source colours on average.
    struct Case {
        int max_colours;
        bool dither;
        double max_mean_error;  // per channel, over all pixels
    } cases[] = {{256, true, 6.0}, {256, false, 6.0}, {16, false, 24.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_colours);
        PackOptions opt;
        opt.quantise.max_colours = c.max_colours;
        opt.quantise.dither = c.dither;
        Bytes vta;
        std::string error;
        PackReport report;
        Bytes png = write_png(64, 64, colour);
        ASSERT_TRUE(pack_bytes(png.data(), png.size(), opt, vta, report, error)) << error;
        EXPECT_TRUE(report.quantise.reduced);
        Decoded d;
        ASSERT_TRUE(decode(vta, d));
        EXPECT_LE(d.img->palette_size, c.max_colours);
        // Sums the absolute differences of all three channels; the check below divides by 64 * 64
        // * 3 = 12288 samples to get the mean per channel.
        double err = 0;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                uint32_t a = d.rgb(0, x, y), b = colour(x, y);
                for (int s = 0; s < 24; s += 8) err += std::abs((int)(a >> s & 255) - (int)(b >> s & 255));
            }
        EXPECT_LT(err / (64 * 64 * 3), c.max_mean_error);
    }
}

TEST(VtapackRoundTrip, ReducedAnimationKeepsStillAreasStill) {
    // Many colours; the second frame changes one 4 x 4 block only.
    RgbaPicture pic;
    pic.width = pic.height = 64;
    for (int f = 0; f < 2; f++) {
        RgbaFrame fr;
        fr.delay_ms = 100;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                bool block = f == 1 && x >= 30 && x < 34 && y >= 30 && y < 34;
                // Outside the block blue is x ^ y, which is at most 63 here, so the block's 255
                // differs from the first frame at all 16 pixels.
                fr.rgba.insert(fr.rgba.end(), {(uint8_t)(x * 4), (uint8_t)(y * 4), (uint8_t)(block ? 255 : x ^ y), 255});
            }
        pic.frames.push_back(fr);
    }
    Bytes vta;
    std::string error;
    PackReport report;
    ASSERT_TRUE(pack_rgba(pic, PackOptions{}, vta, report, error)) << error;
    ASSERT_TRUE(report.quantise.reduced);
    Decoded d;
    ASSERT_TRUE(decode(vta, d));
    int changed = 0;
    for (int i = 0; i < 64 * 64; i++) changed += d.img->frames[0][i] != d.img->frames[1][i];
    // Comparing indices works because both frames share one palette. No more than the 4 x 4 block
    // may change, so colour reduction must not let the change spread to pixels around it. The
    // length bound that follows works out as 31 skip bytes for the 1950 pixels before the block
    // plus 4 * 6 for its rows, 55 in all.
    EXPECT_LE(changed, 16);
    // Skips to the block, then per row its four literals and a skip on.
    EXPECT_LE(frame_lengths(vta)[1], (30 * 64 + 30 + 63) / 64 + 4 * (1 + 4 + 1));
}

TEST(VtapackRoundTrip, AnimatedGifKeepsFramesDelaysAndComposition) {
    const uint32_t RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, BG = 0x202020;
    const std::vector<uint32_t> global = {0x000000, RED, GREEN, BLUE};
    struct Case {
        const char* name;
        std::vector<GifFrame> frames;
        // In milliseconds. The first case shows the special value: a GIF delay of 0 is expected as
        // 100, while 5 and 200 hundredths become 50 and 2000.
        std::vector<int> delays;  // as the client plays them
        std::function<uint32_t(int f, int x, int y)> expect;
    };
    // Half-open rectangle test: the left and top edges belong to it, l + w and t + h do not.
    auto in = [](int x, int y, int l, int t, int w, int h) { return x >= l && x < l + w && y >= t && y < t + h; };
    const Case cases[] = {
        {"offsets, transparency, a local table, interlacing, restore to background",
         {full_frame(40, 30, 0, [](int, int) { return 1; }),
          GifFrame{10, 5, 8, 6, {}, 5, DISPOSE_BACKGROUND, 0, false, [](int x, int y) { return (x + y) % 2 ? 0 : 2; }},
          GifFrame{20, 10, 5, 9, {0xFFFFFF, 0xFFFF00}, 200, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, true,
                   [](int, int y) { return y % 2; }}},
         {100, 50, 2000},
         [&](int f, int x, int y) -> uint32_t {
             // Index 0 is transparent in this frame, so odd positions show the red first frame
             // through it and even ones are green.
             if (f == 1 && in(x, y, 10, 5, 8, 6)) return (x - 10 + y - 5) % 2 ? RED : GREEN;
             // The local table has white at 0 and yellow at 1, so rows must alternate. Rows left
             // in file order would instead put the five even ones, all white, at the top and the
             // four yellow ones below.
             if (f == 2 && in(x, y, 20, 10, 5, 9)) return (y - 10) % 2 ? 0xFFFF00u : 0xFFFFFFu;
             // The second frame asks to be disposed to the background, so its whole rectangle,
             // including the pixels it left transparent, is BG before the third is drawn.
             if (f == 2 && in(x, y, 10, 5, 8, 6)) return BG;
             return RED;
         }},
        {"restore to previous",
         {full_frame(16, 16, 10, [](int, int) { return 1; }),
          GifFrame{4, 4, 8, 8, {}, 10, DISPOSE_PREVIOUS, NO_TRANSPARENT_COLOR, false, [](int, int) { return 2; }},
          GifFrame{0, 0, 1, 1, {}, 10, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, false, [](int, int) { return 3; }}},
         {100, 100, 100},
         [&](int f, int x, int y) -> uint32_t {
             // The green square is seen only in the second frame. Restoring to previous brings the
             // red back, so the third differs from the first in a single blue pixel.
             if (f == 1 && in(x, y, 4, 4, 8, 8)) return GREEN;
             if (f == 2 && x == 0 && y == 0) return BLUE;
             return RED;
         }},
        {"a frame reaching past the screen is clipped",
         {full_frame(10, 10, 3, [](int, int) { return 3; }),
          GifFrame{6, 6, 8, 8, {}, 3, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, false, [](int, int) { return 1; }}},
         {30, 30},
         [&](int f, int x, int y) -> uint32_t { return f == 1 && x >= 6 && y >= 6 ? RED : BLUE; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The screen takes its size from the first frame, so each case must begin with one that
        // covers it all.
        int sw = c.frames[0].w, sh = c.frames[0].h;
        Bytes vta;
        std::string error;
        PackOptions opt;
        opt.background = BG;
        ASSERT_TRUE(pack(write_gif(sw, sh, global, c.frames), vta, error, opt)) << error;
        Decoded d;
        ASSERT_TRUE(decode(vta, d));
        ASSERT_EQ(d.img->width, sw);
        ASSERT_EQ(d.img->height, sh);
        ASSERT_EQ(d.img->frame_count, (int)c.frames.size());
        for (int f = 0; f < d.img->frame_count; f++) {
            // Delays are compared after decoding, so this covers both the packer's conversion and
            // what the client makes of the stored value.
            EXPECT_EQ(d.img->delays[f], c.delays[(size_t)f]) << "frame " << f;
            int bad = 0;
            for (int y = 0; y < sh; y++)
                for (int x = 0; x < sw; x++) bad += d.rgb(f, x, y) != c.expect(f, x, y);
            EXPECT_EQ(bad, 0) << "frame " << f;
        }
    }
}

TEST(VtapackRoundTrip, LaterFramesAreCodedAsSkips) {
    // 200 x 100 noise; frame 2 changes one pixel, frame 3 nothing, frame 4 one row.
    auto noise = [](int x, int y) { return (int)(hash_colour(x, y, 200) % 200); };
    std::vector<uint32_t> global;
    // A full table of 256 distinct greys. The noise uses indices 0 to 199 only, which leaves 254
    // and 255 as colours that are sure to differ from it.
    for (int i = 0; i < 256; i++) global.push_back((uint32_t)i * 0x010101u);
    std::vector<GifFrame> frames = {
        full_frame(200, 100, 10, noise),
        full_frame(200, 100, 10, [&](int x, int y) { return x == 150 && y == 80 ? 255 : noise(x, y); }),
        full_frame(200, 100, 10, [&](int x, int y) { return x == 150 && y == 80 ? 255 : noise(x, y); }),
        full_frame(200, 100, 10, [&](int x, int y) { return y == 99 ? 254 : x == 150 && y == 80 ? 255 : noise(x, y); }),
    };
    Bytes vta;
    std::string error;
    ASSERT_TRUE(pack(write_gif(200, 100, global, frames), vta, error)) << error;
    Decoded d;
    ASSERT_TRUE(decode(vta, d));
    ASSERT_EQ(d.img->frame_count, 4);
    for (int f = 0; f < 4; f++) {
        int bad = 0;
        for (int y = 0; y < 100; y++)
            for (int x = 0; x < 200; x++) bad += d.rgb(f, x, y) != global[(size_t)frames[(size_t)f].index(x, y)];
        EXPECT_EQ(bad, 0) << "frame " << f;
    }
    std::vector<int> len = frame_lengths(vta);
    // The noise has hardly any repeats, so the first frame must cost more than one byte for each
    // of its 20000 pixels. This shows that the small sizes below come from skipping and not from
    // an easy picture.
    EXPECT_GT(len[0], 20000);
    // The changed pixel has 80 * 200 + 150 = 16150 pixels before it. At 64 per skip that takes 253
    // bytes, so the limit is 255, which leaves no room for coding the unchanged rest of the frame.
    EXPECT_LE(len[1], (80 * 200 + 150 + 63) / 64 + 2);  // skips up to the pixel, then one literal
    EXPECT_EQ(len[2], 0);                              // unchanged: no data at all
    // 19800 unchanged pixels take 310 skip bytes. The last row's 200 equal pixels need four
    // repeats of at most 65 each, at two bytes apiece, for a limit of 318.
    EXPECT_LE(len[3], (99 * 200 + 63) / 64 + 4 * 2);   // skips, then repeats over the last row
}

// Index patterns that exercise every code and its limits; each is decoded
// by the client after every other pattern, so skips meet all of them.
TEST(VtapackEncoder, EveryRunPatternDecodesExactly) {
    // 333 x 7 gives 2331 pixels. The odd width makes runs cross row ends at varying places.
    const int W = 333, H = 7, N = W * H;
    uint32_t seed = 1;
    auto rnd = [&](int n) {
        // A fixed seed makes the test repeatable. The upper half of the state is used because the
        // low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (uint32_t)n);
    };
    // The all-zero pattern has to stay first: the final check relies on frame 0 matching the zero
    // picture that decoding starts from.
    std::vector<std::function<uint8_t(int)>> patterns = {
        [](int) { return (uint8_t)0; },                     // all zero: frame 0 needs no data
        [](int i) { return (uint8_t)(i % 251); },           // literals only, runs of 128
        [](int i) { return (uint8_t)(i / 200 % 3 + 1); },   // repeats longer than 65
        [](int i) { return (uint8_t)(i / 2 % 2 + 5); },     // repeats of exactly two
        [](int i) { return (uint8_t)(i / 3 % 2 + 7); },     // repeats of three between literals
        [&](int) { return (uint8_t)rnd(3); },               // short mixed runs
        [&](int) { return (uint8_t)rnd(256); },             // noise
        [](int i) { return (uint8_t)(i == N - 1 ? 9 : 0); },  // only the last pixel
    };
    IndexedPicture pic;
    pic.width = W;
    pic.height = H;
    // All 256 indices must be valid because the noise uses any byte value. The colours themselves
    // are not checked.
    for (int i = 0; i < 256; i++) pic.palette.push_back(Rgb{(uint8_t)i, 0, 0});
    std::vector<uint8_t> frame(N);
    // Each pattern adds two frames, the pattern itself and then a copy in which alternate blocks
    // of 70 pixels are noise. The untouched blocks are longer than the 64 pixels of one skip, so
    // they also test chained skips.
    for (size_t p = 0; p < patterns.size(); p++) {
        for (int i = 0; i < N; i++) frame[(size_t)i] = patterns[p](i);
        pic.frames.push_back(frame);
        // The same pattern over half the picture: skips of every length in between.
        for (int i = 0; i < N; i++)
            if ((i / 70) % 2) frame[(size_t)i] = (uint8_t)rnd(256);
        pic.frames.push_back(frame);
    }
    // The encoder is called directly here, so the delays have to be filled in by hand, one per
    // frame.
    pic.delays.assign(pic.frames.size(), 100);
    Bytes vta;
    std::string error;
    ASSERT_TRUE(vta_encode(pic, vta, error)) << error;
    Decoded d;
    ASSERT_TRUE(decode(vta, d));
    ASSERT_EQ(d.img->frame_count, (int)pic.frames.size());
    // Indices are compared byte for byte, which is stricter than comparing colours: the encoder
    // must keep both pixel values and palette order.
    for (int f = 0; f < d.img->frame_count; f++)
        EXPECT_EQ(std::memcmp(d.img->frames[f], pic.frames[(size_t)f].data(), N), 0) << "frame " << f;
    EXPECT_EQ(frame_lengths(vta)[0], 0);
}

// ---- limits ---------------------------------------------------------------------------

TEST(VtapackLimits, PicturesOutsideTheFormatAreRefused) {
    auto flat = [](int, int) { return 0x336699u; };
    auto frames = [](int n) {
        std::vector<GifFrame> v;
        // Capturing i by value gives each frame its own number, so neighbouring frames alternate
        // between the two colours.
        for (int i = 0; i < n; i++) v.push_back(full_frame(8, 8, 10, [i](int, int) { return i % 2; }));
        return v;
    };
    // The limits are tested from both sides: 1024 and 512 pixels and 64 frames pass, one more of
    // each fails. A frame that is itself 1030 wide is refused even on a legal screen, unlike the
    // small overhanging frame in the composition test, which is clipped.
    struct Case {
        const char* name;
        Bytes input;
        bool ok;
        const char* message;  // part of the error
    } cases[] = {
        {"widest", write_png(1024, 1, flat), true, ""},
        {"tallest", write_png(1, 512, flat), true, ""},
        {"too wide", write_png(1025, 1, flat), false, "1025 x 1"},
        {"too tall", write_png(1, 513, flat), false, "1 x 513"},
        {"64 frames", write_gif(8, 8, {0, 0xFFFFFF}, frames(64)), true, ""},
        {"65 frames", write_gif(8, 8, {0, 0xFFFFFF}, frames(65)), false, "64"},
        {"GIF screen too wide", write_gif(1100, 4, {0, 0xFFFFFF}, {full_frame(4, 4, 0, [](int, int) { return 1; })}),
         false, "1100 x 4"},
        {"GIF frame too large",
         write_gif(1024, 512, {0, 0xFFFFFF},
                   {GifFrame{0, 0, 1030, 2, {}, 0, 0, NO_TRANSPARENT_COLOR, false, [](int, int) { return 1; }}}),
         false, "1030 x 2"},
        {"not a picture", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, false, "PNG or GIF"},
        {"empty", Bytes{}, false, "PNG or GIF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes vta;
        std::string error;
        EXPECT_EQ(pack(c.input, vta, error), c.ok) << error;
        if (c.ok) {
            Decoded d;
            EXPECT_TRUE(decode(vta, d));
        } else {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
            // A refusal must leave the output empty, so a caller cannot mistake partial data for a
            // picture.
            EXPECT_TRUE(vta.empty());
        }
    }
}

TEST(VtapackLimits, EncoderRefusesWhatTheClientWouldNot) {
    // Makes a flat picture with every index 0 and does no checking, so it can also build the
    // illegal cases.
    auto picture = [](int w, int h, int frames, int colours) {
        IndexedPicture p;
        p.width = w;
        p.height = h;
        for (int i = 0; i < colours; i++) p.palette.push_back(Rgb{(uint8_t)i, (uint8_t)i, (uint8_t)i});
        p.frames.assign((size_t)frames, std::vector<uint8_t>((size_t)w * h, 0));
        p.delays.assign((size_t)frames, 100);
        return p;
    };
    IndexedPicture noise = picture(1024, 512, 64, 256);  // 32 MiB of literals: past the download limit
    uint32_t s = 3;
    // Takes the top byte of the generator's state, its most random part, so that runs and skips
    // save next to nothing.
    for (auto& f : noise.frames)
        for (uint8_t& v : f) v = (uint8_t)((s = s * 1103515245u + 12345u) >> 24);
    IndexedPicture past_palette = picture(4, 4, 1, 2);
    // With two colours only indices 0 and 1 are valid, so 2 is the smallest bad value.
    past_palette.frames[0][5] = 2;
    struct Case {
        const char* name;
        IndexedPicture pic;
        bool ok;
    } cases[] = {
        {"largest flat", picture(1024, 512, 64, 256), true},
        {"no palette", picture(4, 4, 1, 0), false},
        {"257 colours", picture(4, 4, 1, 257), false},
        {"65 frames", picture(4, 4, 65, 2), false},
        {"index past the palette", past_palette, false},
        {"over 4 MiB", noise, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes vta;
        std::string error;
        EXPECT_EQ(vta_encode(c.pic, vta, error), c.ok) << error;
        // The error text must be set on every refusal and stay empty on success.
        EXPECT_EQ(error.empty(), c.ok);
        if (c.ok) {
            EXPECT_LE((int64_t)vta.size(), VTA_MAX_FILE);
        }
    }
}

TEST(VtapackLimits, LongDelaysAreShortenedToTheField) {
    RgbaPicture pic;
    pic.width = pic.height = 2;
    // Each frame is 2 x 2 x 4 = 16 bytes. The delays cover a value too big for 16 bits, the
    // largest that fits, and two that are too fast.
    for (int delay : {700000, 65535, 19, 0}) pic.frames.push_back(RgbaFrame{Bytes(16, (uint8_t)(delay & 0x7F)), delay});
    Bytes vta;
    std::string error;
    PackReport report;
    ASSERT_TRUE(pack_rgba(pic, PackOptions{}, vta, report, error)) << error;
    // Only 700000 counts as clamped; 65535 is the top of the field and passes unchanged.
    EXPECT_EQ(report.quantise.delays_clamped, 1);
    EXPECT_EQ(report.warnings.size(), 2u);  // the clamp, and the fast frames
    Decoded d;
    ASSERT_TRUE(decode(vta, d));
    EXPECT_EQ(d.img->delays[0], 65535);
    EXPECT_EQ(d.img->delays[1], 65535);
    // 19 ms is played as 100 just like 0, whereas the 30 ms frames of the GIF test keep their
    // delay.
    EXPECT_EQ(d.img->delays[2], 100);
    EXPECT_EQ(d.img->delays[3], 100);
}

// ---- broken input ---------------------------------------------------------------------

Bytes png_chunk(const char* type, const Bytes& data) {
    // A chunk starts with its length, high byte first, which counts the data alone and not the
    // type or the checksum.
    Bytes out = {(uint8_t)(data.size() >> 24), (uint8_t)(data.size() >> 16), (uint8_t)(data.size() >> 8),
                 (uint8_t)data.size()};
    // Type and data are joined first because the checksum covers both, but not the length.
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    uint32_t crc = 0xFFFFFFFFu;  // the CRC-32 of PNG chunks
    for (uint8_t b : body) {
        // Works through the bits lowest first, which is why the polynomial appears in its reversed
        // form.
        crc ^= b;
        for (int k = 0; k < 8; k++) crc = crc >> 1 ^ (crc & 1 ? 0xEDB88320u : 0);
    }
    crc ^= 0xFFFFFFFFu;
    out.insert(out.end(), {(uint8_t)(crc >> 24), (uint8_t)(crc >> 16), (uint8_t)(crc >> 8), (uint8_t)crc});
    return out;
}

TEST(VtapackBroken, DamagedFilesAreRefusedCleanly) {
    Bytes png = write_png(40, 20, [](int x, int y) { return hash_colour(x, y, 30); });
    Bytes gif = write_gif(40, 20, {0, 0xFF0000, 0x00FF00, 0x0000FF},
                          {full_frame(40, 20, 10, [](int x, int y) { return (x * y) % 4; }),
                           full_frame(40, 20, 10, [](int x, int y) { return (x + y) % 4; })});
    // n must not exceed the size of b.
    auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + (long)n); };
    // Takes its argument by value, so the good fixture stays intact for the other cases.
    auto flip = [](Bytes b, size_t at) {
        b[at] ^= 0x5A;
        return b;
    };
    // A valid signature and header claiming 100000 x 100000 pixels.
    Bytes huge_png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 0x000186A0 is 100000, given for both width and height, followed by 8 bits per channel and
    // colour type 6, RGBA. The pixels would take 40 GB, so the size has to be refused before
    // anything is allocated for them.
    Bytes ihdr = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0};
    for (const Bytes& part : {png_chunk("IHDR", ihdr), png_chunk("IEND", {})})
        huge_png.insert(huge_png.end(), part.begin(), part.end());
    // giflib will not write a frame without colours: screen, image header, code size, trailer.
    Bytes no_table = {'G', 'I', 'F', '8', '9', 'a', 8, 0, 8, 0, 0, 0, 0,
                      0x2C, 0, 0, 0, 0, 8, 0, 8, 0, 0, 2, 0, 0x3B};
    // The offsets follow the file layouts. In a PNG the width is at bytes 16 to 19, so a cut at 20
    // ends inside the header and a flip at 17 breaks its checksum; the end chunk is the last 12
    // bytes. In a GIF the screen descriptor runs from byte 6 to 12, and the trailer is one byte.
    struct Case {
        const char* name;
        Bytes input;
        bool ok;
    } cases[] = {
        {"PNG signature only", cut(png, 8), false},
        {"PNG inside its header", cut(png, 20), false},
        {"PNG cut in half", cut(png, png.size() / 2), false},
        {"PNG without its end chunk", cut(png, png.size() - 12), true},  // every pixel is there
        {"PNG with a damaged header", flip(png, 17), false},
        {"PNG with damaged pixel data", flip(png, png.size() - 20), false},
        {"PNG claiming 100000 x 100000", huge_png, false},
        {"GIF signature only", cut(gif, 6), false},
        {"GIF inside its screen header", cut(gif, 10), false},
        {"GIF cut inside the first frame", cut(gif, gif.size() / 3), false},
        {"GIF cut inside the last frame", cut(gif, gif.size() - 8), false},
        {"GIF without its trailer", cut(gif, gif.size() - 1), true},
        {"GIF without a colour table", no_table, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes vta;
        std::string error;
        bool ok = pack(c.input, vta, error);
        EXPECT_EQ(ok, c.ok) << error;
        EXPECT_EQ(error.empty(), ok);
        if (ok) {
            Decoded d;
            EXPECT_TRUE(decode(vta, d));
        }
    }
}

// Random damage anywhere: every result is either a clean refusal or a file the
// client accepts (run under the sanitizers to see stray reads).
TEST(VtapackBroken, MutatedFilesNeverCrash) {
    Bytes png = write_png(30, 30, [](int x, int y) { return hash_colour(x, y, 40); });
    Bytes gif = write_gif(30, 30, {0, 0xFF0000, 0x00FF00, 0x0000FF},
                          {full_frame(30, 30, 10, [](int x, int y) { return (x ^ y) % 4; }),
                           GifFrame{5, 5, 10, 10, {0xFFFFFF, 0}, 10, DISPOSE_PREVIOUS, 1, true,
                                    [](int x, int) { return x % 2; }}});
    // The fixed seed repeats the same 800 damaged files on every run, so a failure can be
    // reproduced.
    uint32_t s = 99;
    auto rnd = [&](size_t n) { return (size_t)((s = s * 1103515245u + 12345u) >> 8) % n; };
    int accepted = 0;
    for (const Bytes* base : {&png, &gif}) {
        for (int trial = 0; trial < 400; trial++) {
            Bytes b = *base;
            // Overwrites one to four bytes at random places; a byte may happen to get its old
            // value back.
            for (int k = 0, n = 1 + (int)rnd(4); k < n; k++) b[rnd(b.size())] = (uint8_t)rnd(256);
            // Every fifth file is cut as well, to between 1 byte and its full length, so it is
            // never empty.
            if (trial % 5 == 0) b.resize(rnd(b.size()) + 1);
            Bytes vta;
            std::string error;
            if (pack(b, vta, error)) {
                accepted++;
                Decoded d;
                // Accepting a damaged file is fine, but whatever the packer then writes must be
                // readable by the client.
                EXPECT_TRUE(decode(vta, d));
            } else {
                EXPECT_FALSE(error.empty());
            }
        }
    }
    EXPECT_GT(accepted, 0);  // some damage (colours, padding) is harmless
}

// ---- the program -----------------------------------------------------------------------

struct ProgramRun {
    // The exit code, or -1 when the program could not be started or did not exit normally.
    int status;
    std::string out;
};

// Runs the command through the shell with error output joined to normal output, so tests can look
// for messages in one string. The arguments are not quoted, so they must not contain spaces within
// a path or other characters special to the shell.
ProgramRun run_vtapack(const std::string& args) {
    std::string cmd = std::string(VTAPACK_EXE) + " " + args + " 2>&1";
    ProgramRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    // pclose returns a wait status, not the exit code itself, so it has to be unpacked first.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::filesystem::path temp_dir(const char* name) {
    // The process id keeps test runs going on at the same time out of each other's directories.
    auto dir = std::filesystem::temp_directory_path() / (std::string("vtapack_") + name + "_" + std::to_string(getpid()));
    // Clears what an earlier run with the same id may have left, so checks that a file does not
    // exist can be relied on.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A file that cannot be opened gives an empty result; the decoding or comparison that follows has
// to notice it.
Bytes slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void save(const std::filesystem::path& p, const Bytes& b) {
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and the program can read it at once.
    std::ofstream(p, std::ios::binary).write((const char*)b.data(), (std::streamsize)b.size());
}

TEST(VtapackProgram, PacksRefusesAndExplains) {
    auto dir = temp_dir("cli");
    save(dir / "ok.png", write_png(30, 20, [](int x, int) { return x < 15 ? 0xFF0000u : 0x0000FFu; }));
    save(dir / "wide.png", write_png(2000, 2, [](int, int) { return 0u; }));
    save(dir / "bad.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1});
    // The exit codes form three groups: 0 for success and help, 1 when a picture or file fails, 2
    // when the command line itself is wrong.
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {(dir / "ok.png").string() + " " + (dir / "ok.vta").string(), 0, "30 x 20, 1 frame, 2 colours"},
        {"-c 2 --no-dither -b 00ff00 " + (dir / "ok.png").string() + " " + (dir / "ok2.vta").string(), 0, "bytes"},
        {(dir / "wide.png").string() + " " + (dir / "wide.vta").string(), 1, "2000 x 2"},
        {(dir / "bad.gif").string() + " " + (dir / "bad.vta").string(), 1, "broken GIF"},
        {(dir / "missing.png").string() + " " + (dir / "m.vta").string(), 1, "cannot open"},
        {(dir / "ok.png").string() + " " + (dir / "no" / "such" / "dir.vta").string(), 1, "cannot create"},
        {"--colours 300 a b", 2, "2 to 256"},
        {"--frobnicate", 2, "unknown option"},
        {(dir / "ok.png").string(), 2, "one input picture"},
        {"--help", 0, "Usage: vtapack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ProgramRun r = run_vtapack(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // The refused picture must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "wide.vta"));
    Decoded d;
    ASSERT_TRUE(decode(slurp(dir / "ok.vta"), d));
    // Opposite corners are checked, one in each half, since the colour changes from red to blue at
    // x = 15.
    EXPECT_EQ(d.rgb(0, 0, 0), 0xFF0000u);
    EXPECT_EQ(d.rgb(0, 29, 19), 0x0000FFu);
    std::filesystem::remove_all(dir);
}

// Surface shapes (width : height) the demo pictures are made for.
double slot_aspect(const std::string& slot, const std::string& numbers) {
    // The only slot whose shape depends on the number: screen 3 is about 1.49 wide to 1 high, the
    // others about 1.33.
    if (slot == "air_screen") return numbers == "3" ? 1.30 / 0.87 : 1.0 / 0.75;
    if (slot == "air_lightbox") return 0.90 / 1.35;
    if (slot == "air_banner") return 4.8 / 0.6;
    if (slot == "air_cart") return 0.5 / 0.25;
    // An unknown slot gives 0, and dividing by it yields infinity, so the aspect check fails and
    // the new slot is noticed.
    return 0;
}

TEST(VtapackProgram, DemoAdvertisementsDecodeAndFitTheirSurfaces) {
    auto dir = temp_dir("demo");
    ProgramRun r = run_vtapack("--demo " + dir.string());
    ASSERT_EQ(r.status, 0) << r.out;
    // The list is built again in this process for its names and slots, while the files being
    // checked come from the program's run.
    std::vector<DemoAd> ads = demo_ads_make();
    ASSERT_GE(ads.size(), 4u);
    int tiles = 0;
    for (const DemoAd& ad : ads) {
        SCOPED_TRACE(ad.file);
        Bytes vta = slurp(dir / ad.file);
        // The listing gives the size and checksum the server announces.
        std::ostringstream line;
        line << vta.size() << " bytes  fnv1a32 ";
        EXPECT_NE(r.out.find(ad.file), std::string::npos);
        EXPECT_NE(r.out.find(line.str()), std::string::npos) << r.out;
        // The checksum is computed from the file on disk and looked for in decimal, so the listing
        // must match what was really written.
        EXPECT_NE(r.out.find(std::to_string(pack_fnv1a32(vta))), std::string::npos);
        Decoded d;
        ASSERT_TRUE(decode(vta, d));
        EXPECT_GT(d.img->frame_count, 1);
        EXPECT_LE(d.img->height, VTA_SHOWN_HEIGHT);
        double aspect = (double)d.img->width / d.img->height, want = slot_aspect(ad.slot, ad.numbers);
        // The ratio of the two shapes is compared with 1, so the 5 percent tolerance is the same
        // for wide and tall surfaces.
        EXPECT_NEAR(aspect / want, 1.0, 0.05) << ad.slot << " " << ad.numbers;
        // numbers is a comma-separated list, so two commas mean three places showing this picture.
        int slots = (int)std::count(ad.numbers.begin(), ad.numbers.end(), ',') + 1;
        // Textures are 256 pixels wide and a started one counts in full: a picture 300 wide takes
        // 2, and again for every place that shows it.
        tiles += slots * ((d.img->width + 255) / 256);
    }
    EXPECT_LE(tiles, AD_TEX_COUNT);  // every surface can show its picture at once
    // The same bytes on every run.
    auto again = temp_dir("demo2");
    ASSERT_EQ(run_vtapack("--demo " + again.string()).status, 0);
    for (const DemoAd& ad : ads) EXPECT_EQ(slurp(dir / ad.file), slurp(again / ad.file)) << ad.file;
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(again);
}

}  // namespace
