// Reads the demo's BMP screenshots for the end-to-end test:
//   bmpcheck FILE            prints "WIDTH HEIGHT BITS" of a 24-bit BMP (exit 1 if it is not one)
//   bmpcheck FILE X Y        prints "R G B" of the pixel at (X, Y), counted from the top-left
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

static uint32_t le(const std::vector<unsigned char>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | b[at + (size_t)i];
    return v;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) return 2;
    std::ifstream f(argv[1], std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        std::fprintf(stderr, "%s: not a BMP file\n", argv[1]);
        return 1;
    }
    int32_t w = (int32_t)le(b, 18, 4), h = (int32_t)le(b, 22, 4);
    int bits = (int)le(b, 28, 2);
    size_t stride = (size_t)(3 * w + 3) / 4 * 4;
    if (bits != 24 || w <= 0 || h <= 0 || le(b, 2, 4) != b.size() || b.size() != 54 + stride * (size_t)h) {
        std::fprintf(stderr, "%s: not a whole 24-bit bottom-up BMP\n", argv[1]);
        return 1;
    }
    if (argc == 2) {
        std::printf("%d %d %d\n", w, h, bits);
        return 0;
    }
    int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    if (x < 0 || y < 0 || x >= w || y >= h) return 1;
    size_t at = 54 + (size_t)(h - 1 - y) * stride + 3 * (size_t)x;
    std::printf("%d %d %d\n", b[at + 2], b[at + 1], b[at]);
    return 0;
}
