// What only the Windows system and socket layers do: the data folder with
// backslashes, the whole command line, folders, the replace a crash cannot
// tear, the web-only shell "open", and Winsock on loopback.
//
// The executable doubles as its own child process (see child_mode below): a
// writer that a test kills in the middle, and a probe of the command line.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "core/base.h"
#include "platform/plat_net.h"
#include "platform/platform.h"

// ---- helpers -----------------------------------------------------------------------

static std::string exe_path(void) {
    char p[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, p, MAX_PATH);
    return std::string(p, n < MAX_PATH ? n : 0);
}

static std::string read_whole(const std::string& path) {
    std::string s;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

static void write_plain(const std::string& path, const std::string& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

static int exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

static void remove_tree(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // read-only files cannot be deleted
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileA(path.c_str());
        return;
    }
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (std::strcmp(fd.cFileName, ".") && std::strcmp(fd.cFileName, ".."))
                remove_tree(path + "\\" + fd.cFileName);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(path.c_str());
}

// Runs this executable with the given module path and command line; returns its exit code.
static DWORD run_self(const std::string& line) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string exe = exe_path(), cmd = line;
    if (!CreateProcessA(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFF;
    WaitForSingleObject(pi.hProcess, 30000);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// The two whole contents the killed writer alternates between: different
// lengths and bytes, so a torn file shows as a wrong length or mixed bytes.
static std::string writer_content(int which) {
    return which == 0 ? std::string(200000, 'a') : std::string(300007, 'b');
}

// ---- child modes -------------------------------------------------------------------

// "--cmdline-probe": exits 11 when the command line holds "/demo", else 10.
// "--replace-writer <event> <path>": replaces path with the two contents in
// turn until killed (60 s at most), setting the event after a few rounds.
static int child_mode_run(void) {
    const char* line = GetCommandLineA();
    if (std::strstr(line, " --cmdline-probe")) ExitProcess(plat_command_line_has(0, nullptr, "/demo") ? 11 : 10);
    const char* w = std::strstr(line, " --replace-writer ");
    if (!w) return 0;
    char event_name[64] = {0}, path[MAX_PATH] = {0};
    if (std::sscanf(w, " --replace-writer %63s %259[^\n]", event_name, path) != 2) ExitProcess(2);
    HANDLE ev = OpenEventA(EVENT_MODIFY_STATE, FALSE, event_name);
    DWORD start = GetTickCount();
    for (int i = 0; GetTickCount() - start < 60000; i++) {
        std::string c = writer_content((i + 1) & 1);  // the test wrote content 0 first
        plat_file_replace(path, c.data(), (int)c.size(), 0644);
        if (i == 3 && ev) SetEvent(ev);
    }
    ExitProcess(0);
}

static const int child_mode = child_mode_run();

// ---- files and the data folder -----------------------------------------------------

class Win32Sys : public ::testing::Test {
  protected:
    std::string dir;  // a fresh folder in the temporary folder, removed afterwards
    std::string saved_appdata;
    int appdata_was_set = 0;

    void SetUp() override {
        char tmp[MAX_PATH];
        GetTempPathA(MAX_PATH, tmp);
        dir = std::string(tmp) + "vintra-sys-" + std::to_string(GetCurrentProcessId());
        remove_tree(dir);
        ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << dir;
        char v[32768];
        DWORD n = GetEnvironmentVariableA("APPDATA", v, sizeof v);
        appdata_was_set = n > 0 && n < sizeof v;
        if (appdata_was_set) saved_appdata = v;
    }
    void TearDown() override {
        SetEnvironmentVariableA("APPDATA", appdata_was_set ? saved_appdata.c_str() : nullptr);
        remove_tree(dir);
    }
    std::string at(const std::string& rel) const { return dir + "\\" + rel; }
};

TEST_F(Win32Sys, DataFolderFromAppdataElseBesideTheExecutable) {
    std::string exe = exe_path();
    ASSERT_NE(exe.rfind('\\'), std::string::npos);
    std::string exe_dir = exe.substr(0, exe.rfind('\\'));
    std::string base = at("Roaming");
    ASSERT_EQ(plat_make_dir(base.c_str()), 1);
    std::string base240 = at(std::string(240 - dir.size() - 1, 'L'));  // exists: only its length rules it out
    ASSERT_EQ(base240.size(), 240u);
    ASSERT_EQ(plat_make_dir(base240.c_str()), 1);
    write_plain(at("plain.txt"), "x");

    struct Case {
        const char* label;
        int set;            // 0: APPDATA removed
        std::string value;
        std::string want;   // DataDir
    } cases[] = {
        {"set", 1, base, base + "\\VintraCity"},
        {"trailing backslash", 1, base + "\\", base + "\\VintraCity"},
        {"unset", 0, "", exe_dir},
        {"empty", 1, "", exe_dir},
        {"240 characters", 1, base240, exe_dir},
        {"names a file", 1, at("plain.txt"), exe_dir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(SetEnvironmentVariableA("APPDATA", c.set ? c.value.c_str() : nullptr));
        data_dir_init();
        EXPECT_EQ(std::string(DataDir), c.want);
        EXPECT_EQ(plat_is_dir(DataDir), 1);
        char p[PATH_SIZE];
        data_path(p, "settings.ini");
        EXPECT_EQ(std::string(p), c.want + "\\settings.ini");
    }
    EXPECT_FALSE(exists(base240 + "\\VintraCity"));
}

TEST_F(Win32Sys, GetenvTruncatesAndTellsEmptyFromUnset) {
    ASSERT_TRUE(SetEnvironmentVariableA("VINTRA_SYS_VALUE", "abcdef"));
    ASSERT_TRUE(SetEnvironmentVariableA("VINTRA_SYS_EMPTY", ""));
    SetEnvironmentVariableA("VINTRA_SYS_UNSET", nullptr);
    struct Case {
        const char* name;
        int size;
        int set;
        const char* value;
    } cases[] = {
        {"VINTRA_SYS_VALUE", 64, 1, "abcdef"},
        {"VINTRA_SYS_VALUE", 7, 1, "abcdef"},  // exactly fits
        {"VINTRA_SYS_VALUE", 6, 1, "abcde"},   // one short: the system copies nothing then
        {"VINTRA_SYS_VALUE", 1, 1, ""},
        {"VINTRA_SYS_EMPTY", 64, 1, ""},
        {"VINTRA_SYS_UNSET", 64, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size));
        char out[64];
        std::memset(out, 'z', sizeof out);
        EXPECT_EQ(plat_getenv(c.name, out, c.size), c.set);
        EXPECT_STREQ(out, c.value);
    }
    SetEnvironmentVariableA("VINTRA_SYS_VALUE", nullptr);
    SetEnvironmentVariableA("VINTRA_SYS_EMPTY", nullptr);
}

// The child reports plat_command_line_has(.., "/demo") for the line it was started with.
TEST_F(Win32Sys, CommandLineIsSearchedWholeProgramPathIncluded) {
    std::string self = "\"" + exe_path() + "\"";
    struct Case {
        const char* label;
        std::string line;
        DWORD code;  // 11: found, 10: not found
    } cases[] = {
        {"inside a longer word", self + " --cmdline-probe x/demoy", 11},
        {"capitals do not count", self + " --cmdline-probe /DEMO", 10},
        {"absent", self + " --cmdline-probe", 10},
        {"in the program's own path", "\"C:/games/demo/vintra.exe\" --cmdline-probe", 11},
    };
    for (const Case& c : cases) EXPECT_EQ(run_self(c.line), c.code) << c.label;
}

TEST_F(Win32Sys, MakeDirsTakesBothSeparators) {
    write_plain(at("plain.txt"), "x");
    struct Case {
        std::string path;
        int made;
    } cases[] = {
        {at("a\\b\\c"), 1},
        {at("a\\b\\c"), 1},  // already there
        {at("fwd/x/y"), 1},
        {at("mix\\p/q\\r"), 1},
        {at("trail\\s\\"), 1},
        {at("dbl\\\\t\\\\u"), 1},
        {"\\\\?\\" + at("long\\v\\w"), 1},
        {at("plain.txt\\sub\\deeper"), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat_make_dirs(c.path.c_str()), c.made) << c.path;
        EXPECT_EQ(plat_is_dir(c.path.c_str()), c.made) << c.path;
    }
    EXPECT_EQ(plat_is_dir(at("mix\\p").c_str()), 1);
    EXPECT_EQ(plat_is_dir(at("plain.txt").c_str()), 0);
}

TEST_F(Win32Sys, FileModeFromAttributes) {
    write_plain(at("rw.txt"), "x");
    write_plain(at("ro.txt"), "x");
    SetFileAttributesA(at("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    struct Case {
        std::string path;
        int mode;
    } cases[] = {
        {at("missing.txt"), -1},
        {at("rw.txt"), 0644},
        {at("ro.txt"), 0444},
        {dir, 0755},
    };
    for (const Case& c : cases) EXPECT_EQ(plat_file_mode(c.path.c_str()), c.mode) << c.path;
}

TEST_F(Win32Sys, FileReplaceWritesWholeFilesAndLeavesNoTemporary) {
    struct Case {
        const char* label;
        const char* before;     // nullptr: no file yet
        const char* stale_tmp;  // a temporary left by a crash, or nullptr
        std::string data;
        int mode;
    } cases[] = {
        {"new file", nullptr, nullptr, "fresh", 0644},
        {"longer file replaced by a shorter one", "a much longer old content", nullptr, "short", 0644},
        {"emptied", "old", nullptr, "", 0644},
        {"over a temporary left by a crash", "old", "half writ", "new", 0644},
        {"credential file replaced again", "token=1", nullptr, "token=2", 0600},
        {"binary bytes", nullptr, nullptr, std::string("a\0b\r\n\x1a\xff", 7), 0644},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = at("f" + std::to_string(i++) + ".ini");
        if (c.before) {
            ASSERT_EQ(plat_file_replace(path.c_str(), c.before, (int)std::strlen(c.before), c.mode), 1);
        }
        if (c.stale_tmp) write_plain(path + ".tmp", c.stale_tmp);
        EXPECT_EQ(plat_file_replace(path.c_str(), c.data.data(), (int)c.data.size(), c.mode), 1);
        EXPECT_EQ(read_whole(path), c.data);
        EXPECT_FALSE(exists(path + ".tmp"));
        EXPECT_EQ(plat_file_mode(path.c_str()), 0644);  // writable again for the next save
    }
}

TEST_F(Win32Sys, FileReplaceFailureRemovesTheTemporary) {
    plat_make_dir(at("folder.ini").c_str());
    write_plain(at("folder.ini\\kept.txt"), "kept");
    const std::string paths[] = {
        at("missing\\x.ini"),  // no folder to write the temporary in
        at("folder.ini"),       // the rename cannot put a file over a folder
    };
    for (const std::string& path : paths) {
        EXPECT_EQ(plat_file_replace(path.c_str(), "new", 3, 0644), 0) << path;
        EXPECT_FALSE(exists(path + ".tmp")) << path;
    }
    EXPECT_EQ(read_whole(at("folder.ini\\kept.txt")), "kept");
}

// A writer killed at random moments leaves the old file or the new one, never
// a mixture, and the next write still succeeds over whatever it left behind.
TEST_F(Win32Sys, FileReplaceKilledWriterLeavesOneWholeContent) {
    std::string path = at("torn.dat");
    std::string first = writer_content(0), second = writer_content(1);
    ASSERT_EQ(plat_file_replace(path.c_str(), first.data(), (int)first.size(), 0644), 1);
    unsigned seed = GetTickCount();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::minstd_rand rng(seed);
    for (int round = 0; round < 8; round++) {
        std::string event_name = "vintra-sys-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(round);
        HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
        ASSERT_TRUE(ev);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        std::string exe = exe_path();
        std::string cmd = "\"" + exe + "\" --replace-writer " + event_name + " " + path;
        ASSERT_TRUE(CreateProcessA(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        EXPECT_EQ(WaitForSingleObject(ev, 30000), WAIT_OBJECT_0) << "the writer never got going";
        Sleep((DWORD)(rng() % 40));
        TerminateProcess(pi.hProcess, 9);
        WaitForSingleObject(pi.hProcess, 10000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        CloseHandle(ev);

        std::string now = read_whole(path);
        ASSERT_TRUE(now == first || now == second)
            << "round " << round << ": " << now.size() << " bytes, " << std::count(now.begin(), now.end(), 'a')
            << " of them 'a'";
    }
    EXPECT_EQ(plat_file_replace(path.c_str(), "after", 5, 0644), 1);
    EXPECT_EQ(read_whole(path), "after");
    EXPECT_FALSE(exists(path + ".tmp"));
}

// Nothing here may reach the shell: every row is refused before it.
TEST(Win32Shell, OpenUrlRefusesAllButWebAddresses) {
    const char* refused[] = {
        "",
        "http:/one-slash",
        "httpx://example.org",
        " http://leading-space.org",
        "ftp://example.org",
        "file:///C:/Windows/notepad.exe",
        "C:\\Windows\\notepad.exe",
        "notepad",
        "mailto:someone@example.org",
        "javascript:alert(1)",
        "\\\\server\\share\\setup.exe",
    };
    for (const char* url : refused) EXPECT_EQ(plat_open_url(url), 0) << url;
}

// ---- Winsock on loopback -------------------------------------------------------------

static const uint32_t LOOPBACK = 0x0100007Fu;  // 127.0.0.1 in network byte order

// A listener on 127.0.0.1 at a free port.
static SOCKET listen_loopback(int backlog, int* port) {
    SOCKET l = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = LOOPBACK;
    int len = sizeof sa;
    if (bind(l, (sockaddr*)&sa, sizeof sa) != 0 || listen(l, backlog) != 0 ||
        getsockname(l, (sockaddr*)&sa, &len) != 0) {
        closesocket(l);
        return INVALID_SOCKET;
    }
    *port = ntohs(sa.sin_port);
    return l;
}

static SOCKET accept_within(SOCKET l, int ms) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(l, &r);
    timeval tv = {ms / 1000, (ms % 1000) * 1000};
    if (select(0, &r, nullptr, nullptr, &tv) != 1) return INVALID_SOCKET;
    return accept(l, nullptr, nullptr);
}

// Closing a socket with bytes it never read resets the connection; an
// abortive close (SO_LINGER 0) is not passed through by every Winsock.
static void reset_close(PlatSocket client, SOCKET server) {
    plat_socket_send(client, "unread", 6);
    Sleep(50);
    linger lg = {1, 0};
    setsockopt(server, SOL_SOCKET, SO_LINGER, (const char*)&lg, sizeof lg);
    closesocket(server);
    Sleep(50);
}

TEST(Win32Net, ResolveDottedTextAndNames) {
    ASSERT_EQ(plat_net_init(), 1);
    struct Case {
        const char* host;
        int ok;
        uint32_t addr;  // host byte order
    } cases[] = {
        {"127.0.0.1", 1, 0x7F000001u},
        {"255.255.255.255", 1, 0xFFFFFFFFu},  // a valid address, not an error
        {"localhost", 1, 0x7F000001u},
        {"", 0, 0},                            // no lookup of the machine's own addresses
        {"no-such-host.invalid", 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t addr = 0x12345678u;
        EXPECT_EQ(plat_net_resolve(c.host, &addr), c.ok) << c.host;
        if (c.ok) {
            EXPECT_EQ(ntohl(addr), c.addr) << c.host;
        }
    }
}

TEST(Win32Net, ConnectSucceedsOrGivesUpWithinTheTimeout) {
    ASSERT_EQ(plat_net_init(), 1);
    int open_port = 0, closed_port = 0, full_port = 0;
    SOCKET open = listen_loopback(4, &open_port);
    SOCKET gone = listen_loopback(1, &closed_port);
    closesocket(gone);  // nothing listens there now
    // A listener that never accepts: once its queue is full, further connects
    // get no answer and can only end by the timeout. The fillers connect
    // without waiting; a watchdog closes the listener after 4 s, so that a
    // connect that ignores its timeout fails the time check instead of hanging.
    SOCKET full = listen_loopback(0, &full_port);
    ASSERT_NE(open, INVALID_SOCKET);
    ASSERT_NE(full, INVALID_SOCKET);
    SOCKET fillers[3];
    for (SOCKET& f : fillers) {
        f = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long nonblocking = 1;
        ioctlsocket(f, FIONBIO, &nonblocking);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = LOOPBACK;
        sa.sin_port = htons((u_short)full_port);
        connect(f, (sockaddr*)&sa, sizeof sa);
    }
    Sleep(100);
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int full_closed = 0;  // read after the join
    std::thread watchdog([stop, full, &full_closed] {
        if (WaitForSingleObject(stop, 4000) == WAIT_TIMEOUT) full_closed = closesocket(full) == 0;
    });

    const int timeout_ms = 500;
    struct Case {
        const char* label;
        int port;
        int connects;
    } cases[] = {
        {"listening", open_port, 1},
        {"closed port", closed_port, 0},
        {"listener never answers", full_port, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        uint32_t t0 = plat_ticks_ms();
        PlatSocket s = plat_tcp_connect(LOOPBACK, c.port, timeout_ms);
        int took = (int)(plat_ticks_ms() - t0);
        EXPECT_EQ(s != PLAT_SOCKET_INVALID, c.connects);
        EXPECT_LT(took, timeout_ms + 2000);
        plat_socket_close(s);
    }
    SetEvent(stop);
    watchdog.join();
    CloseHandle(stop);
    for (SOCKET f : fillers) closesocket(f);
    closesocket(open);
    if (!full_closed) closesocket(full);
}

// One connection: the client end as plat_tcp_connect made it, the server end
// accepted here.
class Win32Conn : public ::testing::Test {
  protected:
    SOCKET listener = INVALID_SOCKET, server = INVALID_SOCKET;
    PlatSocket client = PLAT_SOCKET_INVALID;

    void open_pair(void) {
        ASSERT_EQ(plat_net_init(), 1);
        int port = 0;
        listener = listen_loopback(4, &port);
        ASSERT_NE(listener, INVALID_SOCKET);
        client = plat_tcp_connect(LOOPBACK, port, 2000);
        ASSERT_NE(client, PLAT_SOCKET_INVALID);
        server = accept_within(listener, 5000);
        ASSERT_NE(server, INVALID_SOCKET);
    }
    void close_pair(void) {
        plat_socket_close(client);
        if (server != INVALID_SOCKET) closesocket(server);
        if (listener != INVALID_SOCKET) closesocket(listener);
        client = PLAT_SOCKET_INVALID;
        server = listener = INVALID_SOCKET;
    }
    void SetUp() override { open_pair(); }
    void TearDown() override { close_pair(); }
};

TEST_F(Win32Conn, NoDelayIsSet) {
    EXPECT_EQ(plat_socket_nodelay(client), 1);
    BOOL on = FALSE;
    int len = sizeof on;
    ASSERT_EQ(getsockopt((SOCKET)client, IPPROTO_TCP, TCP_NODELAY, (char*)&on, &len), 0);
    EXPECT_TRUE(on);
}

enum ClientMode { CLIENT_BLOCKING, CLIENT_TIMEOUT_200MS, CLIENT_NONBLOCKING };
enum PeerAction { PEER_SILENT, PEER_SENDS_AND_CLOSES };

// What the callers rely on: bytes, then 0 once the peer closed; would-block
// both for "nothing yet" on a non-blocking socket and for a receive timeout
// (the download worker stops on it). A reset is left out: Wine reports it to
// recv as an orderly close, where Windows gives WSAECONNRESET.
TEST_F(Win32Conn, ReceiveResultsAsCallersReadThem) {
    struct Case {
        const char* label;
        ClientMode mode;
        PeerAction peer;
        const char* bytes;  // received before the end result
        int end;            // the first result that is not a byte count
    } cases[] = {
        {"non-blocking, silent peer", CLIENT_NONBLOCKING, PEER_SILENT, "", PLAT_NET_WOULD_BLOCK},
        {"non-blocking, peer sends and closes", CLIENT_NONBLOCKING, PEER_SENDS_AND_CLOSES, "abc", PLAT_NET_CLOSED},
        {"receive timeout, silent peer", CLIENT_TIMEOUT_200MS, PEER_SILENT, "", PLAT_NET_WOULD_BLOCK},
        {"blocking, peer sends and closes", CLIENT_BLOCKING, PEER_SENDS_AND_CLOSES, "abc", PLAT_NET_CLOSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        close_pair();
        ASSERT_NO_FATAL_FAILURE(open_pair());
        if (c.mode == CLIENT_NONBLOCKING) {
            ASSERT_EQ(plat_socket_nonblocking(client), 1);
        }
        if (c.mode == CLIENT_TIMEOUT_200MS) {
            ASSERT_EQ(plat_socket_recv_timeout(client, 200), 1);
        }
        if (c.peer == PEER_SENDS_AND_CLOSES) {
            ASSERT_EQ(send(server, "abc", 3, 0), 3);
            closesocket(server);
            server = INVALID_SOCKET;
        }
        // A blocking receive that never returns would hang the run: the peer
        // closes after 5 s, which turns that fault into a wrong result.
        HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        SOCKET peer = server;
        std::thread watchdog([stop, peer] {
            if (WaitForSingleObject(stop, 5000) == WAIT_TIMEOUT && peer != INVALID_SOCKET) shutdown(peer, SD_BOTH);
        });
        // A non-blocking client polls through "nothing yet" unless that is the result wanted.
        int poll = c.mode == CLIENT_NONBLOCKING && c.end != PLAT_NET_WOULD_BLOCK;
        std::string got;
        int end = 0;
        uint32_t t0 = plat_ticks_ms();
        for (int i = 0; i < 500; i++) {
            char buf[64];
            end = plat_socket_recv(client, buf, sizeof buf);
            if (end > 0) {
                got.append(buf, end);
                continue;
            }
            if (end == PLAT_NET_WOULD_BLOCK && poll) {
                Sleep(10);
                continue;
            }
            break;
        }
        int took = (int)(plat_ticks_ms() - t0);
        SetEvent(stop);
        watchdog.join();
        CloseHandle(stop);
        EXPECT_EQ(got, c.bytes);
        EXPECT_EQ(end, c.end);
        if (c.mode == CLIENT_TIMEOUT_200MS) {
            EXPECT_GE(took, 150) << "the connected socket must block until the timeout";
            EXPECT_LT(took, 3000);
        }
    }
}

// A write to a reset peer is an error result: no signal, no dialog, and the run goes on.
TEST_F(Win32Conn, SendToAResetPeerIsAnError) {
    reset_close(client, server);
    server = INVALID_SOCKET;
    int r = 0;
    for (int i = 0; i < 200 && r != PLAT_NET_ERROR; i++) {
        r = plat_socket_send(client, "ping\n", 5);
        if (r != PLAT_NET_ERROR) Sleep(10);
    }
    EXPECT_EQ(r, PLAT_NET_ERROR);
}

TEST_F(Win32Conn, NonBlockingSendToAPeerThatDoesNotReadWouldBlock) {
    ASSERT_EQ(plat_socket_nonblocking(client), 1);
    static char chunk[65536];
    int r = 0;
    for (int i = 0; i < 2048 && r != PLAT_NET_WOULD_BLOCK; i++) {
        r = plat_socket_send(client, chunk, sizeof chunk);
        ASSERT_NE(r, PLAT_NET_ERROR);
    }
    EXPECT_EQ(r, PLAT_NET_WOULD_BLOCK);
}
