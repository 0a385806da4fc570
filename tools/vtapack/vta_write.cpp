/*
 * Writes an indexed picture as VTA1 bytes: a 16-byte header, the palette, then for each frame its
 * delay, code length and codes. vta_encode validates sizes, delays and indices before the first
 * byte goes out, then has vta_encode_frame code each frame against the one before it, and frame 0
 * against all zeros. The codes skip unchanged pixels, repeat one index or list literals, and treat
 * the frame as one sequence, so runs may cross row ends.
 */
#include "vta_write.h"

namespace vtapack {

namespace {

constexpr int LITERAL_MAX = 128;  // code 0x00..0x7F: k + 1 indices follow
constexpr int REPEAT_MIN = 2, REPEAT_MAX = 65;  // code 0x80..0xBF: one index, (k & 0x3F) + 2 times
constexpr int SKIP_MAX = 64;      // code 0xC0..0xFF: (k & 0x3F) + 1 pixels kept

// Low byte first: 320, which is 0x0140, is written as 40 01.
void put_u16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; k++) out.push_back((uint8_t)(v >> (8 * k)));
}

int skip_run(const uint8_t* prev, const uint8_t* cur, int at, int end) {
    int n = 0;
    while (at + n < end && cur[at + n] == prev[at + n]) n++;
    return n;
}
int repeat_run(const uint8_t* cur, int at, int end) {
    int n = 1;
    while (at + n < end && cur[at + n] == cur[at]) n++;
    return n;
}

}  // namespace

void vta_encode_frame(const uint8_t* prev, const uint8_t* cur, int npix, std::vector<uint8_t>& out) {
    // The decoder stops when the data run out: nothing after the last change.
    int end = npix;
    while (end > 0 && cur[end - 1] == prev[end - 1]) end--;
    // end now sits just after the last changed pixel; for two equal frames it is 0 and no code is
    // written.
    int at = 0;
    while (at < end) {
        int skip = skip_run(prev, cur, at, end);
        int rep = repeat_run(cur, at, end);
        // The choice that covers more pixels wins. On a tie the skip is taken, as it costs one
        // byte and a repeat two.
        if (rep >= REPEAT_MIN && rep > skip) {
            int n = rep < REPEAT_MAX ? rep : REPEAT_MAX;
            out.push_back((uint8_t)(0x80 | (n - REPEAT_MIN)));
            out.push_back(cur[at]);
            at += n;
        } else if (skip > 0) {
            // A longer skip is cut: 100 unchanged pixels give 0xFF for the first 64, and the loop
            // comes back for the other 36.
            int n = skip < SKIP_MAX ? skip : SKIP_MAX;
            out.push_back((uint8_t)(0xC0 | (n - 1)));
            at += n;
        } else {
            // Literals until a skip of two or a repeat of three would be cheaper.
            int start = at, n = 0;
            while (at < end && n < LITERAL_MAX) {
                // The first pixel needs no test: the branches above showed that it starts neither
                // a skip nor a repeat. A single unchanged pixel or an equal pair stays in the
                // literal, where it costs no more than leaving and starting a new one. The literal
                // 5, 7, 9 becomes 02 05 07 09.
                if (n > 0) {
                    bool skip2 = at + 1 < end && cur[at] == prev[at] && cur[at + 1] == prev[at + 1];
                    bool rep3 = at + 2 < end && cur[at] == cur[at + 1] && cur[at] == cur[at + 2];
                    if (skip2 || rep3) break;
                }
                n++;
                at++;
            }
            out.push_back((uint8_t)(n - 1));
            out.insert(out.end(), cur + start, cur + start + n);
        }
    }
}

bool vta_encode(const IndexedPicture& pic, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    error = picture_check_size(pic.width, pic.height, (int)pic.frames.size());
    if (!error.empty()) return false;
    if (pic.palette.empty() || pic.palette.size() > (size_t)VTA_MAX_COLOURS) {
        error = "the palette has " + std::to_string(pic.palette.size()) + " colours; 1 to " +
                std::to_string(VTA_MAX_COLOURS) + " are allowed";
        return false;
    }
    if (pic.delays.size() != pic.frames.size()) {
        error = "internal error: one delay per frame is needed";
        return false;
    }
    const int npix = pic.width * pic.height;
    for (size_t f = 0; f < pic.frames.size(); f++) {
        if (pic.frames[f].size() != (size_t)npix) {
            error = "internal error: frame " + std::to_string(f + 1) + " does not match the picture size";
            return false;
        }
        for (uint8_t v : pic.frames[f]) {
            if (v >= pic.palette.size()) {
                error = "internal error: frame " + std::to_string(f + 1) + " uses an index past the palette";
                return false;
            }
        }
    }
    out.insert(out.end(), {'V', 'T', 'A', '1'});
    put_u16(out, (unsigned)pic.width);
    put_u16(out, (unsigned)pic.height);
    put_u16(out, (unsigned)pic.frames.size());
    put_u16(out, (unsigned)pic.palette.size());
    put_u32(out, 0);  // reserved
    for (const Rgb& c : pic.palette) out.insert(out.end(), c.begin(), c.end());
    const std::vector<uint8_t> zeros((size_t)npix, 0);  // frame 0 starts from index 0 everywhere
    std::vector<uint8_t> code;
    for (size_t f = 0; f < pic.frames.size(); f++) {
        code.clear();
        vta_encode_frame(f == 0 ? zeros.data() : pic.frames[f - 1].data(), pic.frames[f].data(), npix, code);
        put_u16(out, pic.delays[f]);
        put_u32(out, (uint32_t)code.size());
        out.insert(out.end(), code.begin(), code.end());
        // Stops once the limit is passed, so that later frames are not coded for a file that is
        // refused below.
        if ((int64_t)out.size() > VTA_MAX_FILE) break;
    }
    if ((int64_t)out.size() > VTA_MAX_FILE) {
        error = "the packed file would be larger than " + std::to_string(VTA_MAX_FILE) +
                " bytes, the largest the client downloads; use fewer frames, fewer colours or a smaller picture";
        out.clear();
        return false;
    }
    return true;
}

}  // namespace vtapack
