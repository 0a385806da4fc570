#include "png_read.h"

#include <png.h>

#include <cstring>

namespace vtapack {

bool png_is_png(const uint8_t* data, size_t size) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::memcmp(data, sig, 8) == 0;
}

// The simplified reader reports errors through image.message and never jumps
// out into this code, so nothing here is skipped by a longjmp.
bool png_read(const uint8_t* data, size_t size, RgbaPicture& out, std::string& error) {
    out = RgbaPicture{};
    if (!png_is_png(data, size)) {
        error = "not a PNG file";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        error = std::string("broken PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    // Checked before the pixel buffer exists: the header may claim any size.
    std::string why = picture_check_size(image.width, image.height, 1);
    if (!why.empty()) {
        error = why;
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    RgbaFrame frame;
    frame.rgba.assign((size_t)image.width * image.height * 4, 0);
    if (!png_image_finish_read(&image, nullptr, frame.rgba.data(), (png_int_32)(image.width * 4), nullptr)) {
        error = std::string("broken PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    png_image_free(&image);
    out.width = (int)image.width;
    out.height = (int)image.height;
    out.frames.push_back(std::move(frame));
    return true;
}

}  // namespace vtapack
