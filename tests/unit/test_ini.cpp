// INI files: private-profile reading and in-place, crash-safe writing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/base.h"
#include "core/ini.h"
#include "test_os.h"

// Checks INI lookup on text held in memory, then reading and writing through files in a temporary
// directory. The write tests put known bytes in place with spit, call the writer, and compare the
// whole file through slurp, so an unwanted change elsewhere in the file shows up too. Both helpers
// use binary mode, because the expected texts mix LF with CRLF and newline translation would blur
// the difference.
static std::string temp_dir() { return os_temp_dir("vintra-ini"); }

// A file that cannot be opened gives an empty string, which then fails the comparison with the
// expected text.
static std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The unnamed stream dies at the end of the statement, so the bytes are flushed and the file is
// closed before the library opens it.
static void spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Ini, Reading) {
    const std::string text =
        "; comment\r\n[Video]\r\nRES = 2\r\nfullscreen=\"1\"\r\n\r\n[net]\r\nhost=  example.org  \r\n"
        "[empty]\n";
    struct Case {
        const char *section, *key;
        int found;
        const char* value;
    } cases[] = {
        {"video", "res", 1, "2"},          // names compared without regard to case
        {"VIDEO", "Res", 1, "2"},
        {"video", "fullscreen", 1, "1"},   // one pair of quotes removed
        {"net", "host", 1, "example.org"}, // blanks trimmed
        {"net", "res", 0, ""},             // key of another section
        {"video", "missing", 0, ""},
        {"nosuch", "res", 0, ""},
        {"empty", "x", 0, ""},
    };
    for (const Case& c : cases) {
        char out[64] = "";
        EXPECT_EQ(ini_find(text.data(), (int)text.size(), c.section, c.key, out, sizeof out), c.found)
            << c.section << "/" << c.key;
        // On a miss only the return value counts; the empty value in the table is not compared.
        if (c.found) {
            EXPECT_STREQ(out, c.value);
        }
    }
}

TEST(Ini, FileDefaults) {
    std::string dir = temp_dir(), path = os_path(dir, "settings.ini");
    char out[16];
    // Nothing has been written yet, so both getters must fall back on their defaults.
    ini_get_string(path.c_str(), "net", "host", "dflt", out, sizeof out);
    EXPECT_STREQ(out, "dflt");
    EXPECT_EQ(ini_get_int(path.c_str(), "video", "res", 7), 7);
    spit(path, "[video]\nres=abc\nport=-1\n");
    // The default of 7 is for an absent key; a value that is present but not a number reads as 0.
    EXPECT_EQ(ini_get_int(path.c_str(), "video", "res", 7), 0);
    EXPECT_EQ(ini_get_int(path.c_str(), "video", "port", 7), -1);
    EXPECT_EQ(ini_get_int(path.c_str(), "video", "nokey", 7), 7);
}

TEST(Ini, WritingKeepsEverythingElseInPlace) {
    std::string dir = temp_dir(), path = os_path(dir, "s.ini");
    spit(path, "; keep me\n[video]\nRes=0\nother=x\n\n[audio]\nsound=1\n");
    // Section and key differ in case from the file, yet the existing line is updated and keeps its
    // own spelling and LF ending.
    const IniEntry res = {"VIDEO", "res", "2"};
    ASSERT_EQ(ini_write(path.c_str(), &res, 1, 0644), 1);
    EXPECT_EQ(slurp(path), "; keep me\n[video]\nRes=2\nother=x\n\n[audio]\nsound=1\n");

    // A new key joins the end of its section, before the blank line; a new section goes last.
    const IniEntry more[] = {{"video", "fullscreen", "1"}, {"input", "mouselook", "0"}};
    ASSERT_EQ(ini_write(path.c_str(), more, 2, 0644), 1);
    // Only added lines end in CRLF; the old ones keep their LF.
    EXPECT_EQ(slurp(path),
              "; keep me\n[video]\nRes=2\nother=x\nfullscreen=1\r\n\n[audio]\nsound=1\n[input]\r\nmouselook=0\r\n");

    // A missing file is created, keys in the given order.
    std::string fresh = os_path(dir, "new.ini");
    // Three entries share one header, and an empty value still gets its line.
    const IniEntry session[] = {{"session", "token", "t"}, {"session", "guest", "g"}, {"session", "nick", ""}};
    ASSERT_EQ(ini_write(fresh.c_str(), session, 3, 0600), 1);
    EXPECT_EQ(slurp(fresh), "[session]\r\ntoken=t\r\nguest=g\r\nnick=\r\n");
}

TEST(Ini, CrashDuringWriteLeavesTheOldFileWhole) {
    std::string dir = temp_dir(), path = os_path(dir, "s.ini");
    const std::string old_text = "[video]\nres=1\n";
    spit(path, old_text);
    // The file-size limit kills the writer in the middle of writing.
    int killed = os_killed_past_file_size(64, [&path] {
        // The old file has 14 bytes, under the 64-byte limit, so only the new text can run into
        // it.
        std::string big(4000, 'v');
        const IniEntry res = {"video", "res", big.c_str()};
        ini_write(path.c_str(), &res, 1, 0644);
    });
    if (killed < 0) GTEST_SKIP() << "no way here to kill a writer part-way through a file";
    ASSERT_EQ(killed, 1) << "the writer should have been killed mid-write by the file-size limit";
    EXPECT_EQ(slurp(path), old_text);
    char out[8];
    ini_get_string(path.c_str(), "video", "res", "", out, sizeof out);
    EXPECT_STREQ(out, "1");
}

TEST(Ini, OversizeFileIsNeverRewritten) {
    std::string dir = temp_dir(), path = os_path(dir, "big.ini");
    // The text passes INI_MAX_FILE by the 8 bytes before the filler.
    std::string text = "[a]\nk=1\n" + std::string(INI_MAX_FILE, ';');
    spit(path, text);
    const IniEntry k = {"a", "k", "2"};
    EXPECT_EQ(ini_write(path.c_str(), &k, 1, 0644), 0);
    EXPECT_EQ(slurp(path), text);
}
