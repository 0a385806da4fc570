// Inputs the fuzz targets found faults with (the raw inputs are kept under
// fuzz/regressions/<target>/), as plain cases against the modules themselves.
#include <gtest/gtest.h>

#include <string>

#include "core/ini.h"
#include "net/fetch.h"

// fuzz_fetch_body: the status code's bytes are bytes (0..255); read as signed chars,
// "25" followed by 0xFE came out as 200 and the body was taken.
TEST(FuzzRegressions, FetchStatusBytesAreUnsigned) {
    struct Case {
        const char* name;
        std::string response;
        int body;  // expected result
    } cases[] = {
        {"digits 200", "HTTP/1.1 200 OK\r\n\r\nbody", 4},
        {"2, 5, 0xFE", std::string("HTTP/1.1 25\xFE OK\r\n\r\nbody"), -1},
        {"3, &, 0: no test that they are digits", "HTTP/1.0 3&0 X\r\n\r\nbody", 4},
    };
    for (const Case& c : cases) {
        std::string buffer = c.response;
        EXPECT_EQ(fetch_take_body(&buffer[0], (int)buffer.size()), c.body) << c.name;
    }
}

// fuzz_ini: a file whose last line ends in a lone CR got "\r\n" appended before the new
// key, so that line ended in CR CR LF and its value kept a CR it did not have before.
TEST(FuzzRegressions, IniRewriteKeepsALastLineThatEndsInCR) {
    struct Case {
        const char *name, *text, *section, *key;
    } cases[] = {
        {"new key in the section", "[session]\r\ntoken=abc\r", "session", "nick"},
        {"new section", "[session]\r\ntoken=abc\r", "video", "res"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        char out[256];
        int n = ini_replace(text.data(), (int)text.size(), c.section, c.key, "1", out, sizeof out);
        ASSERT_GT(n, 0) << c.name;
        char token[64] = "";
        ASSERT_TRUE(ini_find(out, n, "session", "token", token, sizeof token)) << c.name;
        EXPECT_STREQ(token, "abc") << c.name;
        char value[8] = "";
        EXPECT_TRUE(ini_find(out, n, c.section, c.key, value, sizeof value)) << c.name;
        EXPECT_STREQ(value, "1") << c.name;
    }
}
