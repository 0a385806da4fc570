// vintra-icon: writes the program's icon, painted by the client's own canvas.
// Exit status 0 on success, 1 when the file cannot be written, 2 for a wrong
// command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "emblem.h"
#include "ico_write.h"

using namespace vintra_icon;

namespace {

const char USAGE[] =
    "Usage: vintra-icon OUT.ico\n"
    "       vintra-icon --png SIZE OUT.png\n"
    "\n"
    "Writes the Vintra City icon: an .ico with 16, 24, 32, 48 and 256 px images\n"
    "(the resource of vintra.exe), or one PNG of SIZE x SIZE pixels, 1..256.\n";

// The sizes Windows picks from: small icons, lists, the desktop at 100-150 %, large views.
const int ICO_SIZES[] = {16, 24, 32, 48, 256};

int usage_error(const char* msg) {
    std::fprintf(stderr, "vintra-icon: %s\n%s", msg, USAGE);
    return 2;
}

// Through a temporary file and a rename, so a build never picks up half an icon.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    std::remove(tmp.c_str());
    return false;
}

int finish(const std::string& path, bool encoded, const std::vector<uint8_t>& bytes, const std::string& error) {
    if (!encoded) {
        std::fprintf(stderr, "vintra-icon: %s\n", error.c_str());
        return 1;
    }
    if (!write_file(path, bytes)) {
        std::fprintf(stderr, "vintra-icon: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && argv[1][0] != '-') {
        std::vector<IconImage> images;
        for (int size : ICO_SIZES) images.push_back(emblem_paint(size));
        bool ok = ico_encode(images, bytes, error);
        return finish(argv[1], ok, bytes, error);
    }
    if (argc == 4 && !std::strcmp(argv[1], "--png")) {
        char* end = nullptr;
        long size = std::strtol(argv[2], &end, 10);
        if (!*argv[2] || *end || size < 1 || size > ICON_MAX_SIZE) return usage_error("SIZE must be 1..256");
        bool ok = png_encode(emblem_paint((int)size), bytes, error);
        return finish(argv[3], ok, bytes, error);
    }
    return usage_error("wrong arguments");
}
