// vtapack: the command line. Exit status 0 on success, 1 when a picture is
// refused or a file cannot be read or written, 2 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_ads.h"
#include "pack.h"

using namespace vtapack;

namespace {

// The limits in this text are typed by hand, not built from the VTA_ constants in picture.h, so a
// change to a constant needs the same change here.
const char USAGE[] =
    "Usage: vtapack [options] INPUT.png|INPUT.gif OUTPUT.vta\n"
    "       vtapack --demo OUTDIR\n"
    "       vtapack --help\n"
    "\n"
    "Packs a PNG or GIF picture into a VTA1 advertisement file for the hall's\n"
    "surfaces. An animated GIF keeps its frames and delays; every frame after\n"
    "the first is stored as its differences from the one before. A picture with\n"
    "more colours than allowed is reduced to one shared palette.\n"
    "\n"
    "Limits: 1..1024 x 1..512 pixels, 1..64 frames, 256 colours, delays up to\n"
    "65535 ms (below 20 ms a frame plays for 100 ms), files up to 4194304 bytes.\n"
    "The surfaces show the top 256 rows. Slot shapes (width : height):\n"
    "  air_screen 1, 2   4 : 3    e.g. 256 x 192\n"
    "  air_screen 3      3 : 2    e.g. 240 x 160\n"
    "  air_lightbox 1-4  2 : 3    e.g. 160 x 240\n"
    "  air_banner 1      8 : 1    e.g. 512 x 64\n"
    "  air_cart 1-3      2 : 1    e.g. 128 x 64\n"
    "\n"
    "Options:\n"
    "  -c, --colours N          at most N colours, 2..256 (default 256)\n"
    "      --no-dither          reduce colours without dithering\n"
    "  -b, --background RRGGBB  colour behind transparent pixels (default 000000)\n"
    "  -q, --quiet              print only warnings and errors\n"
    "      --demo OUTDIR        write the built-in demo advertisements to OUTDIR\n"
    "                           and list each file with its size and checksum\n"
    "  -h, --help               show this text\n";

// Returns the exit status as well as printing, so that main can end with a plain return of this
// call.
int usage_error(const std::string& msg) {
    std::fprintf(stderr, "vtapack: %s\nTry 'vtapack --help'.\n", msg.c_str());
    return 2;
}

// strtol skips leading blanks and accepts a sign. An empty string is caught by *s, since strtol
// would leave end on the terminator and look finished; "12x" leaves end on the x. A number too
// large for long comes back as LONG_MAX or LONG_MIN and fails the range test, as long as the
// bounds are narrower than long. out is untouched on failure.
bool parse_int(const char* s, long lo, long hi, long& out) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Takes RRGGBB or #RRGGBB in either letter case and writes out only after all six digits proved
// valid. Each digit shifts the value by four bits: FF8000 goes through 0xF, 0xFF and 0xFF8 and
// ends as 0xFF8000.
bool parse_colour(const char* s, uint32_t& out) {
    if (s[0] == '#') s++;
    if (std::strlen(s) != 6) return false;
    uint32_t v = 0;
    for (int i = 0; i < 6; i++) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v << 4 | (uint32_t)d;
    }
    out = v;
    return true;
}

// Goes to stderr whatever the quiet setting, which keeps stdout for the summary and the demo
// listing.
void print_warnings(const std::string& name, const PackReport& r) {
    for (const std::string& w : r.warnings) std::fprintf(stderr, "vtapack: %s: warning: %s\n", name.c_str(), w.c_str());
}

void print_summary(const std::string& name, const std::vector<uint8_t>& vta, const PackReport& r) {
    std::printf("%s: %d x %d, %d frame%s, %d colours%s, %zu bytes, fnv1a32 %u\n", name.c_str(), r.width, r.height,
                r.frames, r.frames == 1 ? "" : "s", r.colours, r.quantise.reduced ? " (reduced)" : "", vta.size(),
                pack_fnv1a32(vta));
}

// Packs and writes one advertisement at a time and stops at the first failure; files written
// before it stay in dir. A folder that already exists is no error for create_directories, and file
// system failures come back in ec instead of as an exception.
int run_demo(const std::string& dir, const PackOptions& opt) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "vtapack: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    for (DemoAd& ad : demo_ads_make()) {
        std::vector<uint8_t> vta;
        PackReport report;
        std::string error, path = (std::filesystem::path(dir) / ad.file).string();
        // The picture is moved out, so only the text fields of ad are used after this. The || runs
        // the write only when packing succeeded, and either call leaves its reason in error.
        if (!pack_rgba(std::move(ad.picture), opt, vta, report, error) || !file_write_all(path, vta, error)) {
            std::fprintf(stderr, "vtapack: %s: %s\n", ad.file.c_str(), error.c_str());
            return 1;
        }
        print_warnings(ad.file, report);
        std::printf("%-16s %7zu bytes  fnv1a32 %10u  %4d x %-3d %2d frames  %s %s: %s\n", ad.file.c_str(), vta.size(),
                    pack_fnv1a32(vta), report.width, report.height, report.frames, ad.slot.c_str(),
                    ad.numbers.c_str(), ad.title.c_str());
    }
    return 0;
}

// out is touched only after packing succeeded, so a refused picture leaves an earlier output file
// as it was. Messages from the file functions already carry the path; those from pack_bytes do
// not, hence the added input name.
int run_pack(const std::string& in, const std::string& out, const PackOptions& opt, bool quiet) {
    std::vector<uint8_t> bytes, vta;
    std::string error;
    if (!file_read_all(in, INPUT_MAX_FILE, bytes, error)) {
        std::fprintf(stderr, "vtapack: %s\n", error.c_str());
        return 1;
    }
    PackReport report;
    if (!pack_bytes(bytes.data(), bytes.size(), opt, vta, report, error)) {
        std::fprintf(stderr, "vtapack: %s: %s\n", in.c_str(), error.c_str());
        return 1;
    }
    print_warnings(in, report);
    if (!file_write_all(out, vta, error)) {
        std::fprintf(stderr, "vtapack: %s\n", error.c_str());
        return 1;
    }
    if (!quiet) print_summary(out, vta, report);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    PackOptions opt;
    bool quiet = false;
    std::string demo_dir;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Tested before each ++i that takes a value, which would otherwise step onto the null
        // pointer at argv[argc].
        bool has_value = i + 1 < argc;
        if (a == "-h" || a == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (a == "-c" || a == "--colours" || a == "--colors") {
            long n = 0;
            // The next argument is taken as the value even if it starts with a dash: "-c -q" fails
            // here instead of setting quiet.
            if (!has_value || !parse_int(argv[++i], 2, VTA_MAX_COLOURS, n))
                return usage_error(a + " needs a number from 2 to 256");
            opt.quantise.max_colours = (int)n;
        } else if (a == "--no-dither") {
            opt.quantise.dither = false;
        } else if (a == "-b" || a == "--background") {
            if (!has_value || !parse_colour(argv[++i], opt.background))
                return usage_error(a + " needs a colour as six hexadecimal digits, e.g. FFFFFF");
        } else if (a == "-q" || a == "--quiet") {
            quiet = true;
        } else if (a == "--demo") {
            if (!has_value) return usage_error("--demo needs an output folder");
            demo_dir = argv[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error("unknown option " + a);
        } else {
            // A lone "-" gets here too and counts as a file name, because the option test asks for
            // more than one character.
            files.push_back(a);
        }
    }
    if (!demo_dir.empty()) {
        if (!files.empty()) return usage_error("--demo takes no input files");
        return run_demo(demo_dir, opt);
    }
    if (files.size() != 2) return usage_error("give one input picture and one output file");
    return run_pack(files[0], files[1], opt, quiet);
}
