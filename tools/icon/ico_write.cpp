// Icon files. Sections: byte helpers; PNG; the .ico container.
#include "ico_write.h"

#include <zlib.h>

namespace vintra_icon {

namespace {

// ---- byte helpers ------------------------------------------------------------------
// The .ico and DIB fields are little-endian, PNG's are big-endian.

void put_le16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    put_le16(out, v & 0xFFFF);
    put_le16(out, v >> 16);
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((uint8_t)(v >> shift));
}

void set_le32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) out[at + i] = (uint8_t)(v >> (8 * i));
}

bool image_check(const IconImage& img, std::string& error) {
    if (img.size < 1 || img.size > ICON_MAX_SIZE) {
        error = "image size " + std::to_string(img.size) + " is outside 1.." + std::to_string(ICON_MAX_SIZE);
        return false;
    }
    if (img.rgba.size() != (size_t)img.size * img.size * 4) {
        error = "image of size " + std::to_string(img.size) + " has " + std::to_string(img.rgba.size()) +
                " bytes, not size * size * 4";
        return false;
    }
    return true;
}

// ---- PNG -----------------------------------------------------------------------------

// Length, type, data, then the CRC of type and data.
void png_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t len) {
    put_be32(out, (uint32_t)len);
    size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + len);
    uLong crc = crc32(0L, out.data() + type_at, (uInt)(len + 4));
    put_be32(out, (uint32_t)crc);
}

// ---- the .ico container ----------------------------------------------------------------

// BITMAPINFOHEADER, the colour rows bottom-up in b, g, r, a order, then the AND
// mask, also bottom-up, one bit a pixel from the high bit, rows padded to 4 bytes.
void dib_encode(const IconImage& img, std::vector<uint8_t>& out) {
    int n = img.size;
    int mask_row = ((n + 31) / 32) * 4;
    put_le32(out, 40);
    put_le32(out, (uint32_t)n);
    put_le32(out, (uint32_t)(2 * n));
    put_le16(out, 1);   // planes
    put_le16(out, 32);  // bits per pixel
    put_le32(out, 0);   // BI_RGB
    put_le32(out, (uint32_t)(n * n * 4 + mask_row * n));
    for (int i = 0; i < 4; i++) put_le32(out, 0);  // resolution and palette: unused
    for (int y = n - 1; y >= 0; y--)
        for (int x = 0; x < n; x++) {
            const uint8_t* p = &img.rgba[((size_t)y * n + x) * 4];
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
            out.push_back(p[3]);
        }
    for (int y = n - 1; y >= 0; y--) {
        std::vector<uint8_t> row(mask_row, 0);
        for (int x = 0; x < n; x++)
            if (img.rgba[((size_t)y * n + x) * 4 + 3] < 128) row[x / 8] |= (uint8_t)(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
}

}  // namespace

bool png_encode(const IconImage& img, std::vector<uint8_t>& out, std::string& error) {
    if (!image_check(img, error)) return false;
    int n = img.size;
    // Every row is filter type 0 (none) and its bytes as they are.
    std::vector<uint8_t> raw;
    raw.reserve((size_t)n * (1 + n * 4));
    for (int y = 0; y < n; y++) {
        raw.push_back(0);
        raw.insert(raw.end(), img.rgba.begin() + (size_t)y * n * 4, img.rgba.begin() + (size_t)(y + 1) * n * 4);
    }
    uLongf packed_len = compressBound((uLong)raw.size());
    std::vector<uint8_t> packed(packed_len);
    if (compress2(packed.data(), &packed_len, raw.data(), (uLong)raw.size(), 9) != Z_OK) {
        error = "zlib could not compress the image";
        return false;
    }
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.assign(SIGNATURE, SIGNATURE + 8);
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, (uint32_t)n);
    put_be32(ihdr, (uint32_t)n);
    ihdr.push_back(8);  // bits per channel
    ihdr.push_back(6);  // colour type: RGBA
    ihdr.push_back(0);  // deflate
    ihdr.push_back(0);  // adaptive filtering
    ihdr.push_back(0);  // not interlaced
    png_chunk(out, "IHDR", ihdr.data(), ihdr.size());
    png_chunk(out, "IDAT", packed.data(), packed_len);
    png_chunk(out, "IEND", nullptr, 0);
    return true;
}

bool ico_encode(const std::vector<IconImage>& images, std::vector<uint8_t>& out, std::string& error) {
    if (images.empty()) {
        error = "no images";
        return false;
    }
    if (images.size() > 0xFFFF) {
        error = "too many images";
        return false;
    }
    for (size_t i = 0; i < images.size(); i++) {
        if (!image_check(images[i], error)) return false;
        for (size_t j = 0; j < i; j++)
            if (images[j].size == images[i].size) {
                error = "two images of size " + std::to_string(images[i].size);
                return false;
            }
    }
    // ICONDIR, then one 16-byte ICONDIRENTRY per image, then the images in order.
    out.clear();
    put_le16(out, 0);  // reserved
    put_le16(out, 1);  // type: icon
    put_le16(out, (uint32_t)images.size());
    size_t entries_at = out.size();
    out.resize(entries_at + 16 * images.size(), 0);
    for (size_t i = 0; i < images.size(); i++) {
        const IconImage& img = images[i];
        size_t at = out.size();
        if (img.size >= ICON_PNG_FROM) {
            std::vector<uint8_t> png;
            if (!png_encode(img, png, error)) return false;
            out.insert(out.end(), png.begin(), png.end());
        } else {
            dib_encode(img, out);
        }
        size_t e = entries_at + 16 * i;
        out[e + 0] = (uint8_t)(img.size & 0xFF);  // 256 is written as 0
        out[e + 1] = (uint8_t)(img.size & 0xFF);
        out[e + 2] = 0;  // no palette
        out[e + 3] = 0;  // reserved
        out[e + 4] = 1;  // planes
        out[e + 6] = 32; // bits per pixel
        set_le32(out, e + 8, (uint32_t)(out.size() - at));
        set_le32(out, e + 12, (uint32_t)at);
    }
    return true;
}

}  // namespace vintra_icon
