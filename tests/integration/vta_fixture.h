// Small VTA1 files for the advertisement tests, built byte by byte.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

inline void vta_put16(std::string& b, int v) {
  b += char(v & 0xFF);
  b += char((v >> 8) & 0xFF);
}

inline void vta_put32(std::string& b, int64_t v) {
  for (int i = 0; i < 4; i++) b += char((uint64_t(v) >> (8 * i)) & 0xFF);
}

// A w x h picture of `frames` frames over a 4-colour palette; each frame is `codes`
// (default: one repeat run of index `colour` per 65 pixels, which covers the picture).
inline std::string vta_file(int w, int h, int frames = 1, int colour = 1, const std::string* codes = nullptr) {
  std::string b = "VTA1";
  vta_put16(b, w);
  vta_put16(b, h);
  vta_put16(b, frames);
  vta_put16(b, 4);
  vta_put32(b, 0);
  for (int i = 0; i < 4; i++) b += {char(60 * i), char(200 - 40 * i), char(30 * i)};
  std::string fill;
  for (int left = w * h; left > 0; left -= 65) {
    int n = left < 65 ? left : 65;
    if (n == 1) {
      fill += char(0x00);
      fill += char(colour);
    } else {
      fill += char(0x80 | (n - 2));
      fill += char(colour);
    }
  }
  const std::string& data = codes ? *codes : fill;
  for (int f = 0; f < frames; f++) {
    vta_put16(b, 100);
    vta_put32(b, int64_t(data.size()));
    b += data;
  }
  return b;
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline uint32_t test_fnv1a32(const std::string& b) {
  uint32_t h = 2166136261u;
  for (unsigned char c : b) h = (h ^ c) * 16777619u;
  return h;
}
