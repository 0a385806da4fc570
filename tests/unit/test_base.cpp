// Base helpers: the edge rules other modules rely on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base.h"
#include "gfx/txt.h"
#include "platform/platform.h"
#include "test_os.h"

// Converts to the single-byte local encoding, so that [0] in the tests below is a whole Cyrillic
// letter and not half of a UTF-8 pair.
static std::string cp(const char* utf8) { return txt_local(utf8); }

TEST(Base, StringEdgeRules) {
    // In code page 1251 this letter lies outside the main alphabet block and its two cases are 16
    // apart instead of 32, so it needs a rule of its own.
    EXPECT_EQ(cp1251_fold((unsigned char)cp(u8"Ё")[0]), (unsigned char)cp(u8"ё")[0]);
    for (const char* same : {u8"ё", u8"я", "1", "_", "a"})
        EXPECT_EQ(cp1251_fold((unsigned char)cp(same)[0]), (unsigned char)cp(same)[0]) << same;
    EXPECT_EQ(cp1251_fold('Q'), 'q');
    EXPECT_EQ(cp1251_fold((unsigned char)cp(u8"Я")[0]), (unsigned char)cp(u8"я")[0]);
    EXPECT_EQ(str_eq_nocase(cp(u8"ЁЛКА").c_str(), cp(u8"ёлка").c_str()), 1);
    EXPECT_EQ(str_eq_nocase("abc", "abcd"), 0);
    EXPECT_EQ(str_eq("abc", "abc"), 1);
    EXPECT_EQ(str_eq("abc", "abC"), 0);

    char buf[8];
    // The size counts the terminating zero: 4 leaves room for three characters, and 1 for none.
    str_copy(buf, "abcdef", 4);
    EXPECT_STREQ(buf, "abc");
    str_copy(buf, "abcdef", 1);
    EXPECT_STREQ(buf, "");
    str_copy(buf, "abc", 5);
    // The size is that of the whole buffer, not of the space left: in 5 bytes "abc" can take only
    // the "d". Once full, a further append changes nothing.
    str_append(buf, "de", 5);
    EXPECT_STREQ(buf, "abcd");
    str_append(buf, "zz", 5);
    EXPECT_STREQ(buf, "abcd");
}

TEST(Base, MathEdgeRules) {
    struct Case {
        float x;
        int floor;
    } floors[] = {{-0.5f, -1}, {-2.0f, -2}, {2.7f, 2}, {0.0f, 0}, {-2.01f, -3}};
    // Rounds towards minus infinity, where a plain cast to int would turn -0.5 into 0.
    for (const Case& c : floors) EXPECT_EQ(math_floor(c.x), c.floor) << c.x;
    // A negative argument gives 0 instead of a NaN that would spread through later arithmetic.
    EXPECT_EQ(math_sqrt(-4.0f), 0.0f);
    EXPECT_EQ(math_sqrt(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(math_sqrt(9.0f), 3.0f);
    EXPECT_EQ(math_clamp(5.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(math_clamp(-5.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(math_clamp(0.5f, 1.0f, 0.0f), 1.0f);  // low bound tested first
    EXPECT_FLOAT_EQ(math_lerp(2.0f, 4.0f, 0.25f), 2.5f);
}

TEST(Base, RandomGenerator) {
    rng_seed(0);
    uint32_t a = rng_next();
    rng_seed(1);
    // Seed 0 must act as 1, because xorshift can never leave the state 0.
    EXPECT_EQ(rng_next(), a);
    // One xorshift step from 1: 1 ^ 1<<13 = 0x2001; ^ >>17 = 0x2001; ^ <<5 = 0x42021.
    EXPECT_EQ(a, 0x42021u);
    rng_seed(12345);
    for (int i = 0; i < 10000; i++) {
        float u = rng_unit();
        ASSERT_GE(u, 0.0f);
        // The upper end is included, so code that scales the result to an index has to allow for
        // exactly 1.
        ASSERT_LE(u, 1.0f);
    }
}

TEST(Base, WholeFiles) {
    std::string dir = os_temp_dir("vintra-base");
    ASSERT_NE(dir, "");
    std::string missing = os_path(dir, "missing"), empty = os_path(dir, "empty");
    char buf[16];
    // A missing file gives -1 and an empty one 0, so callers can tell them apart.
    EXPECT_EQ(file_read(missing.c_str(), buf, sizeof buf), -1);
    ASSERT_EQ(file_write(empty.c_str(), "", 0), 1);
    EXPECT_EQ(file_read(empty.c_str(), buf, sizeof buf), 0);
    ASSERT_EQ(file_write(empty.c_str(), "hello", 5), 1);
    EXPECT_EQ(file_read(empty.c_str(), buf, 3), 3);
    // Writing does not create missing folders; it reports failure with 0.
    EXPECT_EQ(file_write(os_path(dir, "no/such/dir").c_str(), "x", 1), 0);
    os_remove_dir(dir);
}

TEST(Base, DataFolder) {
    std::string dir = os_temp_dir("vintra-data");
    ASSERT_NE(dir, "");
    char exe[PATH_SIZE];
    plat_exe_path(exe, PATH_SIZE);
    std::string exe_path = exe, exe_dir = exe_path.substr(0, exe_path.rfind(PLAT_PATH_SEP));
    // Without a separator the substr above would return the whole program path, and the fallback
    // checks would compare against a file name.
    ASSERT_NE(exe_path.rfind(PLAT_PATH_SEP), std::string::npos) << exe_path;

    os_setenv("APPDATA", dir.c_str());
    data_dir_init();
    EXPECT_EQ(std::string(DataDir), os_path(dir, "VintraCity"));
    char path[PATH_SIZE];
    data_path(path, "settings.ini");
    EXPECT_EQ(std::string(path), os_path(dir, "VintraCity/settings.ini"));

    // Without APPDATA, XDG_DATA_HOME is next on Linux; Windows has only APPDATA
    // and goes straight to the program's folder.
    os_unsetenv("APPDATA");
    os_setenv("XDG_DATA_HOME", dir.c_str());
    // The environment is read again at each call, so a test can switch folders within one process.
    data_dir_init();
    EXPECT_EQ(std::string(DataDir), OS_WIN32 ? exe_dir : os_path(dir, "VintraCity"));

    // A base folder of 240 characters or more falls back to the program's folder.
    std::string longdir = os_path(dir, std::string(240, 'x'));
    os_setenv("APPDATA", longdir.c_str());
    data_dir_init();
    EXPECT_EQ(std::string(DataDir), exe_dir);
    os_unsetenv("APPDATA");
    os_unsetenv("XDG_DATA_HOME");
    os_remove_dir(dir);
}
