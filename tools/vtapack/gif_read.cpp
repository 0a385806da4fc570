/*
 * Turns a GIF held in memory into a picture of full-size RGBA frames, using giflib to decode.
 * gif_read walks the records in file order: extensions fill a Control, and the next image is drawn
 * with it onto one canvas shared by all frames. Each frame is a copy of that canvas, taken before
 * the image's disposal prepares it for the next. Failures end the reading with false and a message
 * in error.
 */
#include "gif_read.h"

#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace vtapack {

// The length is tested first so that the comparison never reads past a short buffer.
bool gif_is_gif(const uint8_t* data, size_t size) {
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

namespace {

// Borrows the caller's bytes, which must stay valid while giflib reads. pos never exceeds size.
struct Source {
    const uint8_t* data;
    size_t size, pos;
};

// The callback through which giflib fetches bytes. At the end it hands over what is left: with 4
// bytes remaining and 10 wanted it returns 4, and giflib sees a short read. The subtraction cannot
// wrap because pos stays within size.
int read_source(GifFileType* gif, GifByteType* buf, int want) {
    Source* s = static_cast<Source*>(gif->UserData);
    size_t n = want < 0 ? 0 : (size_t)want;
    if (n > s->size - s->pos) n = s->size - s->pos;
    std::memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return (int)n;
}

// Lets unique_ptr close the decoder on each way out of gif_read.
struct GifCloser {
    void operator()(GifFileType* g) const {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};

std::string gif_error(const char* what, int code) {
    // giflib returns null for a code it does not know, and a std::string must not be built from
    // null.
    const char* msg = GifErrorString(code);
    return std::string("broken GIF: ") + what + (msg ? std::string(" (") + msg + ")" : std::string());
}

// Rows of an interlaced image in the order they are stored.
std::vector<int> row_order(int height, bool interlaced) {
    std::vector<int> rows;
    rows.reserve((size_t)height);
    if (!interlaced) {
        for (int y = 0; y < height; y++) rows.push_back(y);
        return rows;
    }
    // Four passes that together visit each row once. For height 10 the order is 0, 8, then 4, then
    // 2, 6, then 1, 3, 5, 7, 9.
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; p++)
        for (int y = start[p]; y < height; y += step[p]) rows.push_back(y);
    return rows;
}

// The settings for one image. The defaults serve an image that has no control block;
// NO_TRANSPARENT_COLOR is negative, so no pixel index matches it.
struct Control {
    int disposal = DISPOSAL_UNSPECIFIED;
    int delay_cs = 0;
    int transparent = NO_TRANSPARENT_COLOR;
};

struct Canvas {
    int width, height;
    std::vector<uint8_t> rgba;  // transparent where nothing was drawn
};

// Clamped on all sides, as a frame's rectangle may reach beyond the canvas.
void clear_rect(Canvas& c, int x0, int y0, int w, int h) {
    for (int y = y0 < 0 ? 0 : y0; y < y0 + h && y < c.height; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x0 + w && x < c.width; x++)
            std::memset(&c.rgba[((size_t)y * c.width + x) * 4], 0, 4);
}

// Reads one image record's pixels onto the canvas (clipped to it).
bool draw_image(GifFileType* gif, const Control& ctl, Canvas& c, int frame_no, std::string& error) {
    const GifImageDesc& d = gif->Image;
    char buf[160];
    if (d.Width < 1 || d.Height < 1 || d.Left < 0 || d.Top < 0) {
        std::snprintf(buf, sizeof buf, "broken GIF: frame %d has the rectangle %d,%d %d x %d", frame_no, d.Left, d.Top,
                      d.Width, d.Height);
        error = buf;
        return false;
    }
    // Bounds the decoding work as well as the line buffer.
    if (d.Width > VTA_MAX_WIDTH || d.Height > VTA_MAX_HEIGHT) {
        std::snprintf(buf, sizeof buf, "frame %d is %d x %d pixels; the largest allowed is %d x %d", frame_no,
                      d.Width, d.Height, VTA_MAX_WIDTH, VTA_MAX_HEIGHT);
        error = buf;
        return false;
    }
    // A frame's own colour table takes precedence over the one for the whole file.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount < 1) {
        std::snprintf(buf, sizeof buf, "broken GIF: frame %d has no colour table", frame_no);
        error = buf;
        return false;
    }
    std::vector<GifPixelType> line((size_t)d.Width);
    for (int y : row_order(d.Height, d.Interlace)) {
        if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) {
            std::snprintf(buf, sizeof buf, "pixels of frame %d", frame_no);
            error = gif_error(buf, gif->Error);
            return false;
        }
        int cy = d.Top + y;
        // Skipped only after the line has been decoded: the pixel data is one stream, so rows
        // below the canvas must still be read to keep it in step.
        if (cy >= c.height) continue;
        for (int x = 0; x < d.Width; x++) {
            int cx = d.Left + x, idx = line[(size_t)x];
            // Skipped pixels keep what earlier frames left there. An index past the end of the
            // colour table is treated the same way, which keeps the lookup inside the table.
            if (cx >= c.width || idx == ctl.transparent || idx >= map->ColorCount) continue;
            uint8_t* p = &c.rgba[((size_t)cy * c.width + cx) * 4];
            p[0] = map->Colors[idx].Red;
            p[1] = map->Colors[idx].Green;
            p[2] = map->Colors[idx].Blue;
            p[3] = 255;
        }
    }
    return true;
}

bool read_extension(GifFileType* gif, Control& ctl, std::string& error) {
    int code = 0;
    GifByteType* ext = nullptr;
    if (DGifGetExtension(gif, &code, &ext) != GIF_OK) {
        error = gif_error("extension", gif->Error);
        return false;
    }
    // ext[0] is the block's length and the data starts at ext[1]; a control block needs four
    // bytes.
    if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) {
            ctl.disposal = gcb.DisposalMode;
            ctl.delay_cs = gcb.DelayTime;
            ctl.transparent = gcb.TransparentColor;
        }
    }
    // Reads on to the end of the extension, whatever its kind, since the next record can only be
    // found after its last block.
    while (ext) {
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
            error = gif_error("extension", gif->Error);
            return false;
        }
    }
    return true;
}

}  // namespace

// On failure out may already hold some frames; its width and height are filled in only on success.
bool gif_read(const uint8_t* data, size_t size, RgbaPicture& out, std::string& error) {
    out = RgbaPicture{};
    if (!gif_is_gif(data, size)) {
        error = "not a GIF file";
        return false;
    }
    // Declared before the decoder, which keeps a pointer to it, so it is destroyed after the
    // decoder is closed.
    Source src{data, size, 0};
    int err = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, read_source, &err));
    if (!gif) {
        error = gif_error("header", err);
        return false;
    }
    Canvas c{gif->SWidth, gif->SHeight, {}};
    bool sized = c.width > 0 && c.height > 0;  // else the first frame gives the size
    if (sized) {
        error = picture_check_size(c.width, c.height, 1);
        if (!error.empty()) return false;
        c.rgba.assign((size_t)c.width * c.height * 4, 0);
    }
    Control ctl;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) {
            // A missing trailer after whole frames is common and harmless.
            if (!out.frames.empty() && src.pos >= src.size) break;
            error = gif_error("record", gif->Error);
            return false;
        }
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!read_extension(gif.get(), ctl, error)) return false;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        int frame_no = (int)out.frames.size() + 1;
        if (frame_no > VTA_MAX_FRAMES) {
            error = "the picture has more than " + std::to_string(VTA_MAX_FRAMES) + " frames";
            return false;
        }
        if (DGifGetImageDesc(gif.get()) != GIF_OK) {
            error = gif_error("frame header", gif->Error);
            return false;
        }
        if (!sized) {
            c.width = gif->Image.Left + gif->Image.Width;
            c.height = gif->Image.Top + gif->Image.Height;
            error = picture_check_size(c.width, c.height, 1);
            if (!error.empty()) return false;
            c.rgba.assign((size_t)c.width * c.height * 4, 0);
            sized = true;
        }
        std::vector<uint8_t> before;
        // Saved before drawing, so that the swap below can undo this image once its frame is
        // stored.
        if (ctl.disposal == DISPOSE_PREVIOUS) before = c.rgba;
        if (!draw_image(gif.get(), ctl, c, frame_no, error)) return false;
        RgbaFrame f;
        f.rgba = c.rgba;
        // GIF delays are in hundredths of a second: 7 becomes 70 ms, and 0 stays 0.
        f.delay_ms = ctl.delay_cs * 10;
        out.frames.push_back(std::move(f));
        const GifImageDesc& d = gif->Image;
        // Clears to transparent, after the frame was copied, so only later frames see the change.
        if (ctl.disposal == DISPOSE_BACKGROUND) clear_rect(c, d.Left, d.Top, d.Width, d.Height);
        if (ctl.disposal == DISPOSE_PREVIOUS) c.rgba.swap(before);
        ctl = Control{};  // a control block applies to the next image only
    }
    if (out.frames.empty()) {
        error = "broken GIF: it holds no image";
        return false;
    }
    out.width = c.width;
    out.height = c.height;
    return true;
}

}  // namespace vtapack
