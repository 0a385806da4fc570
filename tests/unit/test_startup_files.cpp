// settings.ini and profile.dat as read at start-up, and the command-line scan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/base.h"
#include "core/profile.h"
#include "core/settings.h"
#include "gfx/txt.h"
#include "profile_fixture.h"
#include "test_os.h"

// Runs the start-up loaders against files written by hand and compares the global state they
// leave. Each file case first makes a new data directory, writes settings.ini or profile.dat into
// it, calls the loader and then reads the settings globals or profile_loaded. The directory has to
// be set up before the load, because DataDir is shared by the whole program. Profile images are
// also decoded straight from memory, and the command-line test touches no file.
static std::string fresh_data_dir() {
    std::string d = os_temp_dir("vintra-start");
    os_setenv("APPDATA", d.c_str());
    data_dir_init();
    return std::string(DataDir);
}

// Binary mode keeps each "\n" as written. The temporary stream is closed at the end of the
// statement, so the file is complete before a loader opens it.
static void spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Settings, ReadingRules) {
    struct Case {
        const char* file;
        int res, fullscreen, sound, mouselook, port;
    } cases[] = {
        {"", 1, 0, 1, 0, 2001},
        {"[video]\nres=7\nfullscreen=5\n", 1, 1, 1, 0, 2001},
        {"[video]\nres=-1\n[audio]\nsound=0\n[input]\nmouselook=3\n[net]\nport=4000\n", 1, 0, 0, 1, 4000},
        {"[video]\nres=0\n", 0, 0, 1, 0, 2001},
        {"[video]\nres=2\n", 2, 0, 1, 0, 2001},
    };
    // An unusable value falls back on its own without spoiling the rest of the file: res 7 and -1
    // both give the default 1, while 0 and 2 are kept. A flag counts as set for any non-zero
    // number tried here, so 5 and 3 are read as 1.
    for (const Case& c : cases) {
        std::string dir = fresh_data_dir();
        // The empty row writes nothing, so it checks the defaults for a missing file, not for an
        // empty one.
        if (c.file[0]) spit(os_path(dir, "settings.ini"), c.file);
        settings_load();
        EXPECT_EQ(settings.res, c.res) << c.file;
        EXPECT_EQ(settings.fullscreen, c.fullscreen) << c.file;
        EXPECT_EQ(settings.sound, c.sound) << c.file;
        EXPECT_EQ(settings.mouselook, c.mouselook) << c.file;
        EXPECT_EQ(settings.port, c.port) << c.file;
    }
}

TEST(Settings, HostTruncatedAndSaveKeepsNetSection) {
    std::string dir = fresh_data_dir();
    // 80 characters are more than the host field takes; the first 63 must survive, and the port on
    // the next line must still be read.
    std::string host(80, 'h');
    spit(os_path(dir, "settings.ini"), "[net]\nhost=" + host + "\nport=2500\n");
    settings_load();
    EXPECT_EQ(std::string(settings.host), host.substr(0, 63));
    settings.res = 2;
    settings.sound = 0;
    settings_save();
    settings_load();
    EXPECT_EQ(settings.res, 2);
    EXPECT_EQ(settings.sound, 0);
    EXPECT_EQ(settings.port, 2500);  // never written, still read back
    EXPECT_EQ(std::string(settings.host), host.substr(0, 63));
}

TEST(Profile, AcceptsValidFilesAndRejectsDamagedOnes) {
    std::string nick = txt_local(u8"Ёжик"), city = txt_local(u8"Ереван");
    std::vector<unsigned char> good = profile_image(nick.c_str(), "secret", 1985, city.c_str(), 0);
    ProfileRecord rec;
    ASSERT_EQ(profile_decode(good.data(), (int)good.size(), &rec), 1);
    EXPECT_EQ(std::string(rec.nick), nick);
    EXPECT_EQ(std::string(rec.city), city);
    EXPECT_EQ(rec.birth_year, 1985);
    EXPECT_EQ(rec.sex, 1);  // 0 is read as 1
    EXPECT_EQ(rec.hair_colour, 3);
    EXPECT_EQ(rec.verifier, profile_verifier(nick.c_str(), "secret"));
    // The nick is folded for the verifier: capitals and small letters agree, the password does not.
    EXPECT_EQ(profile_verifier(txt_local(u8"ЁЖИК"), "secret"), profile_verifier(txt_local(u8"Ёжик"), "secret"));
    EXPECT_NE(profile_verifier(nick.c_str(), "Secret"), rec.verifier);

    std::vector<unsigned char> bad_magic = good;
    bad_magic[3] = '2';
    EXPECT_EQ(profile_decode(bad_magic.data(), 80, &rec), 0);
    // Bytes 0 to 7 come before the payload, and the loop covers the 72 that follow. A single
    // changed bit in any of them must be enough to reject the file.
    for (int i = 8; i < 80; i++) {
        std::vector<unsigned char> flipped = good;
        flipped[i] ^= 0x01;
        EXPECT_EQ(profile_decode(flipped.data(), 80, &rec), 0) << "payload byte " << i;
    }

    // Through the file: 81 bytes accepted, 79 ignored.
    struct Case {
        int size, loaded;
    } sizes[] = {{80, 1}, {81, 1}, {79, 0}, {0, 0}};
    for (const Case& c : sizes) {
        std::string dir = fresh_data_dir();
        std::vector<unsigned char> file = good;
        // Growing to 81 adds one 0x55 after a whole image, which is ignored; shrinking to 79 cuts
        // the last payload byte, and 0 leaves an empty file.
        file.resize(c.size, 0x55);
        file_write(os_path(dir, "profile.dat").c_str(), file.data(), (int)file.size());
        // Cleared for each row, since an accepted row leaves it at 1 and the 79-byte row would
        // then seem to have loaded.
        profile_loaded = 0;
        profile_load();
        EXPECT_EQ(profile_loaded, c.loaded) << c.size << " bytes";
    }
}

TEST(Profile, ForcesTerminators) {
    unsigned char payload[72];
    // With no zero byte anywhere in the payload, the lengths 19 and 27 below can come only from
    // terminators that the decoder puts in itself.
    for (unsigned char& b : payload) b = 'x';
    std::vector<unsigned char> file = profile_file(payload);
    ProfileRecord rec;
    ASSERT_EQ(profile_decode(file.data(), 80, &rec), 1);
    EXPECT_EQ(str_len(rec.nick), 19);
    EXPECT_EQ(str_len(rec.city), 27);
}

TEST(CommandLine, DemoSwitch) {
    struct Case {
        std::vector<const char*> args;
        int demo;
    } cases[] = {
        {{"vintra"}, 0},
        {{"vintra", "/demo"}, 1},
        {{"vintra", "x/demonstration"}, 1},  // inside a longer word
        {{"vintra", "/DEMO"}, 0},            // case-sensitive
        {{"/home/demo/vintra"}, 0},          // the program's own path is not an argument
    };
    // Windows reads the whole command line the system keeps, argc and argv
    // unused, and a test cannot set that line: there every row must answer as
    // the test's own command line does.
    const bool own_line_demo = os_command_line().find("/demo") != std::string::npos;
    for (Case& c : cases)
        EXPECT_EQ(app_wants_demo((int)c.args.size(), (char**)c.args.data()), OS_WIN32 ? own_line_demo : c.demo)
            << c.args.back();
}
