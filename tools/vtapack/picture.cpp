/*
 * Checks picture sizes, blends transparency away and moves whole files between disk and memory.
 * The size check works on plain numbers, so that a reader can call it on a header before it
 * allocates pixels; the later stages call it again. The file functions return false with a message
 * that names the path, and the unique_ptr around each FILE closes it on the early returns.
 */
#include "picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vtapack {

std::string picture_check_size(int64_t width, int64_t height, int64_t frames) {
    char buf[160];
    if (width < 1 || height < 1) {
        std::snprintf(buf, sizeof buf, "the picture is empty (%lld x %lld pixels)", (long long)width,
                      (long long)height);
        return buf;
    }
    if (width > VTA_MAX_WIDTH || height > VTA_MAX_HEIGHT) {
        std::snprintf(buf, sizeof buf, "the picture is %lld x %lld pixels; the largest allowed is %d x %d",
                      (long long)width, (long long)height, VTA_MAX_WIDTH, VTA_MAX_HEIGHT);
        return buf;
    }
    if (frames < 1) return "the picture has no frames";
    if (frames > VTA_MAX_FRAMES) {
        std::snprintf(buf, sizeof buf, "the picture has %lld frames; at most %d are allowed", (long long)frames,
                      VTA_MAX_FRAMES);
        return buf;
    }
    return "";
}

void picture_flatten(RgbaPicture& pic, uint32_t background) {
    const int bg[3] = {(int)(background >> 16) & 255, (int)(background >> 8) & 255, (int)background & 255};
    for (RgbaFrame& f : pic.frames) {
        for (size_t i = 0; i + 3 < f.rgba.size(); i += 4) {
            int a = f.rgba[i + 3];
            if (a == 255) continue;
            // Adding 127 rounds to the nearest value: 100 over 200 with alpha 64 gives (6400 +
            // 38200 + 127) / 255 = 175, where the exact mean is 174.9. Alpha 0 gives the
            // background itself.
            for (int k = 0; k < 3; k++) f.rgba[i + k] = (uint8_t)((f.rgba[i + k] * a + bg[k] * (255 - a) + 127) / 255);
            f.rgba[i + 3] = 255;
        }
    }
}

namespace {
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads errno, so it has to run before another library call can change it; the callers below build
// the message before they close or remove files.
std::string os_error(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}
}  // namespace

bool file_read_all(const std::string& path, int64_t max_bytes, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = os_error("cannot open", path);
        return false;
    }
    uint8_t chunk[65536];
    for (;;) {
        size_t n = std::fread(chunk, 1, sizeof chunk, f.get());
        // Tested before the append, so out never grows past max_bytes.
        if ((int64_t)(out.size() + n) > max_bytes) {
            error = path + " is larger than " + std::to_string(max_bytes) + " bytes";
            out.clear();
            return false;
        }
        out.insert(out.end(), chunk, chunk + n);
        // A short count means end of file or an error; ferror below tells which.
        if (n < sizeof chunk) break;
    }
    if (std::ferror(f.get())) {
        error = os_error("cannot read", path);
        out.clear();
        return false;
    }
    return true;
}

bool file_write_all(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::string tmp = path + ".tmp";
    {
        File f(std::fopen(tmp.c_str(), "wb"));
        if (!f) {
            error = os_error("cannot create", tmp);
            return false;
        }
        bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
        // fflush stands first in the expression so that it runs even after a failed write. Bytes
        // still buffered may fail only here, for example on a full disk.
        ok = std::fflush(f.get()) == 0 && ok;
        if (!ok) {
            error = os_error("cannot write", tmp);
            f.reset();
            std::remove(tmp.c_str());
            return false;
        }
        // release keeps the deleter from closing the file a second time.
        if (std::fclose(f.release()) != 0) {
            error = os_error("cannot write", tmp);
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = os_error("cannot rename to", path);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace vtapack
