// The icon writer and the emblem: the .ico container as Windows reads it, the
// DIB rows and AND mask, the PNG chunks, refusals, and the painted images.
#include <gtest/gtest.h>
#include <zlib.h>

#include <set>

#include "emblem.h"
#include "ico_write.h"

using namespace vintra_icon;

namespace {

uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t)b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

IconImage solid(int size, uint32_t rgba) {
    IconImage img;
    img.size = size;
    for (int i = 0; i < size * size; i++)
        for (int shift = 24; shift >= 0; shift -= 8) img.rgba.push_back((uint8_t)(rgba >> shift));
    return img;
}

const int SIZES[] = {16, 24, 32, 48, 256};

}  // namespace

// The file the build embeds: header, directory and every entry as Windows'
// icon loader walks them.
TEST(IcoWrite, ContainerOfTheEmblemSizes) {
    std::vector<IconImage> images;
    for (int s : SIZES) images.push_back(emblem_paint(s));
    std::vector<uint8_t> ico;
    std::string error;
    ASSERT_TRUE(ico_encode(images, ico, error)) << error;
    ASSERT_GE(ico.size(), 6u + 16 * 5);
    EXPECT_EQ(le16(ico, 0), 0u);  // reserved
    EXPECT_EQ(le16(ico, 2), 1u);  // icon, not cursor
    ASSERT_EQ(le16(ico, 4), 5u);
    size_t end_of_previous = 6 + 16 * 5;
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(SIZES[i]);
        size_t e = 6 + 16 * i;
        int n = SIZES[i];
        EXPECT_EQ(ico[e], n & 0xFF);
        EXPECT_EQ(ico[e + 1], n & 0xFF);
        EXPECT_EQ(le16(ico, e + 4), 1u);
        EXPECT_EQ(le16(ico, e + 6), 32u);
        size_t len = le32(ico, e + 8), at = le32(ico, e + 12);
        // In the file, after the directory and the entry before, not overlapping it.
        ASSERT_GE(at, end_of_previous);
        ASSERT_LE(at + len, ico.size());
        end_of_previous = at + len;
        if (n == 256) {
            ASSERT_GE(len, 24u);
            EXPECT_EQ(be32(ico, at), 0x89504E47u);  // "\x89PNG"
            EXPECT_EQ(be32(ico, at + 16), 256u);    // IHDR width
            continue;
        }
        size_t mask_row = ((n + 31) / 32) * 4;
        EXPECT_EQ(len, 40 + (size_t)n * n * 4 + mask_row * n);
        EXPECT_EQ(le32(ico, at), 40u);
        EXPECT_EQ(le32(ico, at + 4), (uint32_t)n);
        EXPECT_EQ(le32(ico, at + 8), (uint32_t)(2 * n));  // colour rows and mask together
        EXPECT_EQ(le16(ico, at + 14), 32u);
        EXPECT_EQ(le32(ico, at + 16), 0u);  // BI_RGB
    }
    EXPECT_EQ(end_of_previous, ico.size());
}

// 24 px: mask rows of 3 bytes padded to 4. The top-left pixel is red, the right
// half transparent; DIB rows run bottom-up, colours b, g, r, a.
TEST(IcoWrite, DibRowsAndMask) {
    IconImage img = solid(24, 0x102030FF);
    for (int y = 0; y < 24; y++)
        for (int x = 12; x < 24; x++) img.rgba[(y * 24 + x) * 4 + 3] = 0;
    img.rgba[0] = 255, img.rgba[1] = 0, img.rgba[2] = 0;
    img.rgba[(23 * 24 + 11) * 4 + 3] = 127;  // bottom row, last left pixel: just below opaque
    std::vector<uint8_t> ico;
    std::string error;
    ASSERT_TRUE(ico_encode({img}, ico, error)) << error;
    size_t pixels = le32(ico, 6 + 12) + 40;
    size_t top_row = pixels + 23 * 24 * 4;
    EXPECT_EQ(std::vector<uint8_t>(ico.begin() + top_row, ico.begin() + top_row + 8),
              (std::vector<uint8_t>{0, 0, 255, 255, 0x30, 0x20, 0x10, 255}));
    size_t mask = pixels + 24 * 24 * 4;
    // Bottom row first: pixels 11..23 transparent; then the top row: 12..23.
    EXPECT_EQ(std::vector<uint8_t>(ico.begin() + mask, ico.begin() + mask + 4),
              (std::vector<uint8_t>{0x00, 0x1F, 0xFF, 0x00}));
    size_t top_mask = mask + 23 * 4;
    EXPECT_EQ(std::vector<uint8_t>(ico.begin() + top_mask, ico.begin() + top_mask + 4),
              (std::vector<uint8_t>{0x00, 0x0F, 0xFF, 0x00}));
    EXPECT_EQ(top_mask + 4, ico.size());
}

// Every chunk's CRC, the header's fields and the rows behind the compression.
TEST(IcoWrite, PngChunksAndRows) {
    IconImage img = solid(3, 0x11223344);
    img.rgba[4 * 4 + 0] = 0xEE;  // the middle pixel
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(png_encode(img, png, error)) << error;
    ASSERT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    std::vector<std::string> types;
    std::vector<uint8_t> idat;
    for (size_t at = 8; at < png.size();) {
        ASSERT_LE(at + 12, png.size());
        uint32_t len = be32(png, at);
        ASSERT_LE(at + 12 + len, png.size());
        std::string type(png.begin() + at + 4, png.begin() + at + 8);
        types.push_back(type);
        EXPECT_EQ(be32(png, at + 8 + len), (uint32_t)crc32(0, png.data() + at + 4, len + 4)) << type;
        if (type == "IHDR") {
            EXPECT_EQ(be32(png, at + 8), 3u);
            EXPECT_EQ(be32(png, at + 12), 3u);
            EXPECT_EQ(std::vector<uint8_t>(png.begin() + at + 16, png.begin() + at + 21),
                      (std::vector<uint8_t>{8, 6, 0, 0, 0}));
        }
        if (type == "IDAT") idat.insert(idat.end(), png.begin() + at + 8, png.begin() + at + 8 + len);
        at += 12 + len;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    std::vector<uint8_t> rows(3 * (1 + 3 * 4) + 1);
    uLongf rows_len = rows.size();
    ASSERT_EQ(uncompress(rows.data(), &rows_len, idat.data(), idat.size()), Z_OK);
    ASSERT_EQ(rows_len, 3u * 13);
    for (int y = 0; y < 3; y++) {
        EXPECT_EQ(rows[y * 13], 0) << "filter of row " << y;
        for (int i = 0; i < 12; i++) EXPECT_EQ(rows[y * 13 + 1 + i], img.rgba[y * 12 + i]);
    }
}

TEST(IcoWrite, Refusals) {
    IconImage short_buffer = solid(16, 0);
    short_buffer.rgba.pop_back();
    struct Case {
        const char* what;
        std::vector<IconImage> images;
    } cases[] = {
        {"no images", {}},
        {"size 0", {IconImage{}}},
        {"size 257", {solid(257, 0xFF)}},
        {"buffer one byte short", {solid(32, 0xFF), short_buffer}},
        {"two of one size", {solid(16, 0xFF), solid(32, 0xFF), solid(16, 0xFF)}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(ico_encode(c.images, out, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(png_encode(short_buffer, out, error));
}

// Each size is the emblem: transparent corners, an opaque middle, many colours
// (a blank or one-colour image would pass the container tests).
TEST(Emblem, EverySizeIsPainted) {
    for (int s : SIZES) {
        SCOPED_TRACE(s);
        IconImage img = emblem_paint(s);
        ASSERT_EQ(img.size, s);
        ASSERT_EQ(img.rgba.size(), (size_t)s * s * 4);
        auto alpha = [&](int x, int y) { return img.rgba[((size_t)y * s + x) * 4 + 3]; };
        EXPECT_EQ(alpha(0, 0), 0);
        EXPECT_EQ(alpha(0, s - 1), 0);
        EXPECT_EQ(alpha(s / 2, s / 2), 255);
        std::set<uint32_t> colours;
        int opaque = 0;
        for (int i = 0; i < s * s; i++) {
            const uint8_t* p = &img.rgba[(size_t)i * 4];
            if (p[3] == 255) opaque++, colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
        }
        EXPECT_GT(opaque, s * s / 2);
        EXPECT_GT(colours.size(), 10u);
    }
}
