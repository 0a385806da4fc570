// Faults the client must survive in its per-user files: a crash in the middle
// of writing settings.ini or session.ini (the old file or the new one is left,
// never anything between), and a data folder that is full, read-only or not a
// folder at all (the client reads its defaults, loses no file it had, and runs
// on with what it holds in memory).
//
// A crash is a child process killed by SIGXFSZ when a write passes its file-size
// limit; each limit from 0 to past the end of the new file is tried. A full
// folder is the same limit with the signal ignored (writes fail with EFBIG), and,
// where the system lets the test mount, a real 64 KiB tmpfs filled up (ENOSPC)
// or remounted read-only (EROFS) in a mount namespace of its own.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base.h"
#include "core/profile.h"
#include "core/scene.h"
#include "core/settings.h"
#include "net/net_conn.h"
#include "net/session.h"

static std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

static bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

static void spit(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

static std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

static std::string data_file(const char* name) { return std::string(DataDir) + "/" + name; }

// Runs fn in a child under a file-size limit; returns the child's wait status.
// With the signal ignored a write past the limit fails instead of killing.
static int run_limited(rlim_t limit, bool ignore_signal, const std::function<int()>& fn) {
    pid_t child = fork();
    if (child == 0) {
        if (ignore_signal) signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(fn());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// The user's settings as the settings dialog leaves them, and a signed-in session.
static void set_new_settings() {
    settings.res = 2;
    settings.fullscreen = 1;
    settings.sound = 0;
    settings.mouselook = 1;
}

static void set_new_session() {
    str_copy(session_ids.token, "token-new-0123456789", sizeof session_ids.token);
    str_copy(session_ids.guest, "g-42", sizeof session_ids.guest);
    str_copy(passport.nick, "Vasya", sizeof passport.nick);
    signed_in = 1;
}

class ClientFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/vintra-faults-XXXXXX";
        base = mkdtemp(dir);
        setenv("APPDATA", base.c_str(), 1);
        data_dir_init();
        mem_fill(&session_ids, 0, sizeof session_ids);
        mem_fill(&passport, 0, sizeof passport);
        signed_in = 0;
        profile_loaded = 0;
        settings_load();
    }
    std::string base;
};

// ---- a crash in the middle of a write -----------------------------------------------

struct CrashCase {
    const char* name;
    const char* file;
    const char* old_text;  // null: the file does not exist yet
    void (*set_memory)();
    void (*write)();
};

static const CrashCase CRASH_CASES[] = {
    // Every section already there: each of the three rewrites has the same size.
    {"settings, full file", "settings.ini",
     "[video]\r\nres=0\r\nfullscreen=0\r\n[audio]\r\nsound=1\r\n[input]\r\nmouselook=0\r\n[net]\r\nhost=example.org\r\n",
     set_new_settings, settings_save},
    // A hand-written file with only [video]: the rewrites grow section by section.
    {"settings, video only", "settings.ini", "[video]\r\nres=0\r\nfullscreen=0\r\n", set_new_settings, settings_save},
    // The first save of a fresh installation.
    {"settings, no file yet", "settings.ini", nullptr, set_new_settings, settings_save},
    {"session, signed in", "session.ini", "[session]\r\ntoken=token-old\r\nguest=g-1\r\nnick=Old\r\n", set_new_session,
     session_save},
    {"session, no file yet", "session.ini", nullptr, set_new_session, session_save},
};

TEST_F(ClientFiles, CrashMidWriteLeavesTheOldFileOrTheNewOne) {
    for (const CrashCase& c : CRASH_CASES) {
        SCOPED_TRACE(c.name);
        const std::string path = data_file(c.file);
        auto restore = [&] {
            unlink(path.c_str());
            if (c.old_text) spit(path, c.old_text);
        };
        restore();
        c.set_memory();
        c.write();
        const std::string new_text = slurp(path);
        ASSERT_FALSE(new_text.empty());
        ASSERT_NE(new_text, c.old_text ? c.old_text : "");

        std::set<std::string> bad;
        int killed = 0;
        for (rlim_t limit = 0; limit <= new_text.size() + 1; limit++) {
            restore();
            int status = run_limited(limit, false, [&] {
                c.write();
                return 0;
            });
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) killed++;
            bool had = exists(path);
            std::string now = had ? slurp(path) : std::string();
            bool is_old = c.old_text ? (had && now == c.old_text) : !had;
            bool is_new = had && now == new_text;
            if (!is_old && !is_new) bad.insert(now);
        }
        EXPECT_GT(killed, 0) << "no limit interrupted the write";
        for (const std::string& text : bad) ADD_FAILURE() << "a crash left neither file but:\n" << text;
    }
}

// ---- a full data folder -----------------------------------------------------------------

TEST_F(ClientFiles, FullFolderKeepsTheOldFilesAndTheValuesInMemory) {
    const std::string settings_text = "[video]\r\nres=0\r\nfullscreen=0\r\n[audio]\r\nsound=1\r\n";
    const std::string session_text = "[session]\r\ntoken=token-old\r\nguest=g-1\r\nnick=Old\r\n";
    spit(data_file("settings.ini"), settings_text);
    spit(data_file("session.ini"), session_text);
    int status = run_limited(0, true, [] {
        set_new_settings();
        set_new_session();
        settings_save();
        session_save();
        // Running on: what the user chose and what the server issued are still held.
        return settings.res == 2 && settings.sound == 0 && str_eq(session_ids.token, "token-new-0123456789") ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "the writer died instead of failing";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(data_file("settings.ini")), settings_text);
    EXPECT_EQ(slurp(data_file("session.ini")), session_text);
    std::vector<std::string> names = names_in(DataDir);
    EXPECT_EQ(names.size(), 2u) << "a failed write left a temporary file behind";
}

// ---- a folder the client cannot use --------------------------------------------------

// Everything the start-up reads and writes, in its order; what the client holds afterwards.
struct Outcome {
    int res, fullscreen, sound, mouselook, port;
    char host[64];
    char token[40], guest[40];
    int profile_loaded;
};

static Outcome start_up_and_save() {
    settings_load();
    mem_fill(&session_ids, 0, sizeof session_ids);
    session_load();
    profile_loaded = 0;
    profile_load();
    Outcome o;
    o.res = settings.res;
    o.fullscreen = settings.fullscreen;
    o.sound = settings.sound;
    o.mouselook = settings.mouselook;
    o.port = settings.port;
    str_copy(o.host, settings.host, sizeof o.host);
    str_copy(o.token, session_ids.token, sizeof o.token);
    str_copy(o.guest, session_ids.guest, sizeof o.guest);
    o.profile_loaded = profile_loaded;
    set_new_settings();
    set_new_session();
    settings_save();
    session_save();
    return o;
}

static void expect_defaults(const Outcome& o) {
    EXPECT_EQ(o.res, 1);
    EXPECT_EQ(o.fullscreen, 0);
    EXPECT_EQ(o.sound, 1);
    EXPECT_EQ(o.mouselook, 0);
    EXPECT_EQ(o.port, 2001);
    EXPECT_STREQ(o.host, "127.0.0.1");
    EXPECT_STREQ(o.token, "");
    EXPECT_STREQ(o.guest, "");
    EXPECT_EQ(o.profile_loaded, 0);
}

TEST_F(ClientFiles, DataFolderThatIsNotAFolderGivesDefaults) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> make;  // base folder -> DataDir
    } cases[] = {
        {"the folder is a file", [](const std::string& b) {
             spit(b + "/plain", "not a folder");
             return b + "/plain";
         }},
        {"a parent is a file", [](const std::string& b) {
             spit(b + "/file", "x");
             return b + "/file/VintraCity";
         }},
        {"the folder was removed", [](const std::string& b) { return b + "/gone/VintraCity"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = c.make(base);
        std::vector<std::string> before = names_in(base);
        std::vector<std::string> contents;
        for (const std::string& n : before) contents.push_back(slurp(base + "/" + n));
        str_copy(DataDir, dir.c_str(), PATH_SIZE);
        Outcome o = start_up_and_save();
        expect_defaults(o);
        EXPECT_EQ(names_in(base), before) << "a save created something";
        for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(slurp(base + "/" + before[i]), contents[i]);
        EXPECT_EQ(settings.res, 2);  // the values in memory stay
        EXPECT_STREQ(session_ids.token, "token-new-0123456789");
    }
}

TEST_F(ClientFiles, SettingsFileThatIsAFolderGivesDefaultsAndStays) {
    mkdir(data_file("settings.ini").c_str(), 0755);
    mkdir(data_file("session.ini").c_str(), 0755);
    Outcome o = start_up_and_save();
    expect_defaults(o);
    struct stat st;
    ASSERT_EQ(stat(data_file("settings.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(names_in(DataDir).size(), 2u) << "a failed write left a temporary file behind";
}

// APPDATA names a folder whose "VintraCity" is a file: the data folder moves to the program's own.
TEST_F(ClientFiles, DataFolderNameTakenByAFileFallsBack) {
    char dir[] = "/tmp/vintra-faults-XXXXXX";
    std::string appdata = mkdtemp(dir);
    spit(appdata + "/VintraCity", "a file");
    setenv("APPDATA", appdata.c_str(), 1);
    data_dir_init();
    EXPECT_NE(std::string(DataDir), appdata + "/VintraCity");
    EXPECT_EQ(slurp(appdata + "/VintraCity"), "a file");
}

// ---- a real full or read-only file system (needs a mount namespace) -----------------------

static const int SKIP_NO_MOUNT = 77;

// In a child: a private mount namespace with a 64 KiB tmpfs on the data folder, the
// two files written, then prepare (fill it up or remount it read-only), then the
// start-up and the saves. Exit 0 when everything held; SKIP_NO_MOUNT when mounting
// is not allowed here.
static int on_small_tmpfs(const std::string& dir, const std::string& settings_text, const std::string& session_text,
                          const std::function<bool()>& prepare) {
    if (unshare(CLONE_NEWNS) != 0) return SKIP_NO_MOUNT;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return SKIP_NO_MOUNT;
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) return SKIP_NO_MOUNT;
    spit(dir + "/settings.ini", settings_text);
    spit(dir + "/session.ini", session_text);
    if (!prepare()) return 10;
    Outcome o = start_up_and_save();
    if (o.res != 0 || o.sound != 0 || !str_eq(o.token, "token-old") || !str_eq(o.guest, "g-1")) return 11;
    if (slurp(dir + "/settings.ini") != settings_text) return 12;
    if (slurp(dir + "/session.ini") != session_text) return 13;
    for (const std::string& n : names_in(dir))
        if (n != "settings.ini" && n != "session.ini" && n != "filler") return 14;  // a temporary file stayed
    if (settings.res != 2 || !str_eq(session_ids.token, "token-new-0123456789")) return 15;
    return 0;
}

TEST_F(ClientFiles, FullOrReadOnlyFileSystemKeepsEverything) {
    const std::string settings_text = "[video]\r\nres=0\r\nfullscreen=0\r\n[audio]\r\nsound=0\r\n";
    const std::string session_text = "[session]\r\ntoken=token-old\r\nguest=g-1\r\nnick=Old\r\n";
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> prepare;
    } cases[] = {
        {"full (ENOSPC)", [](const std::string& dir) {
             FILE* f = std::fopen((dir + "/filler").c_str(), "wb");
             if (!f) return false;
             char block[4096] = {0};
             while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
             }
             std::fclose(f);
             return true;
         }},
        {"read-only (EROFS)", [](const std::string& dir) {
             return mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = DataDir;
        pid_t child = fork();
        if (child == 0) _exit(on_small_tmpfs(dir, settings_text, session_text, [&] { return c.prepare(dir); }));
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "the client died";
        if (WEXITSTATUS(status) == SKIP_NO_MOUNT) GTEST_SKIP() << "mounting is not allowed here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "see on_small_tmpfs for the meaning of the code";
    }
}
