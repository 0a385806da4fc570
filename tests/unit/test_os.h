// What the unit tests take from the operating system beside the client's own
// platform layer: temporary folders, the environment, paths, a writer killed
// part-way through a file, and loopback TCP sockets for the scripted servers.
// The one place in tests/unit that tells Linux (POSIX) from Windows (Win32,
// Winsock); the tests branch on the constants below, never on the preprocessor.
//
// Sections: paths (both systems); then, for Windows and again for POSIX, the
// platform facts, folders and the environment, a writer killed part-way, loopback TCP.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"

// ---- paths (both systems) -------------------------------------------------------

// dir joined to rest with the platform's separator; the '/' inside rest
// ("VintraCity/settings.ini") become that separator too, as the client would
// have joined them.
inline std::string os_path(const std::string& dir, const std::string& rest) {
    std::string p = dir + PLAT_PATH_SEP + rest;
    for (size_t i = dir.size(); i < p.size(); i++)
        if (p[i] == '/') p[i] = PLAT_PATH_SEP;
    return p;
}

// The folder and everything in it; a missing folder is no error.
inline void os_remove_dir(const std::string& path) {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

#if defined(_WIN32)

// Lean windows.h (the build defines WIN32_LEAN_AND_MEAN) leaves Winsock 1 out,
// so winsock2.h may follow it when plat_keys.h brought it in first.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdlib>

// ---- platform facts ----
const bool OS_WIN32 = true;
// Windows keeps no permission bits: plat_file_mode reports a mapping of the
// read-only attribute, so a 0600 credential file reads back as 0644.
const bool OS_POSIX_MODES = false;
const char* const OS_PLAT_NAME = "win32";  // what HELLO must report

// ---- folders and the environment ----

// A new empty folder in the user's temporary folder, named tag-<pid>-<n>; "" on failure.
inline std::string os_temp_dir(const char* tag) {
    char base[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof base, base);
    if (n == 0 || n > MAX_PATH) return "";
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; attempt++) {
        std::string dir = std::string(base) + tag + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(counter++);
        if (CreateDirectoryA(dir.c_str(), nullptr)) return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return "";
    }
    return "";
}

inline int os_make_dir(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) ? 1 : 0; }

// The C runtime keeps a copy of the environment of its own; the client reads
// the system's (GetEnvironmentVariableA), so that one is written last.
inline void os_setenv(const char* name, const char* value) {
    _putenv_s(name, value);
    SetEnvironmentVariableA(name, value);
}

inline void os_unsetenv(const char* name) {
    _putenv_s(name, "");  // an empty value removes it from the C runtime's copy
    SetEnvironmentVariableA(name, nullptr);
}

// The command line as the system keeps it for this process, the program's own path included.
inline std::string os_command_line() { return GetCommandLineA(); }

// ---- a writer killed part-way ----

// There is no fork and no file-size limit that kills: -1, the test skips.
template <class F>
int os_killed_past_file_size(long limit, F write) {
    (void)limit;
    (void)write;
    return -1;
}

// ---- loopback TCP ----

typedef SOCKET OsSocket;
const OsSocket OS_NO_SOCKET = INVALID_SOCKET;

// Winsock is started once for the test process, by the first socket the
// test itself makes; the client's own start and stop are counted apart.
inline void os_sockets_once() {
    static const bool started = [] {
        WSADATA wsa;
        return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    }();
    (void)started;
}

// No SO_REUSEADDR here: on Windows it would let another socket take the port.
inline OsSocket os_listen_loopback(int* port) {
    os_sockets_once();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return OS_NO_SOCKET;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (bind(s, (sockaddr*)&a, sizeof a) != 0 || listen(s, 16) != 0) {
        closesocket(s);
        return OS_NO_SOCKET;
    }
    int len = sizeof a;
    getsockname(s, (sockaddr*)&a, &len);
    *port = ntohs(a.sin_port);
    return s;
}

inline OsSocket os_accept(OsSocket s) { return accept(s, nullptr, nullptr); }

// 1 when a read (or an accept) would not block within ms.
inline int os_wait_readable(OsSocket s, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv = {ms / 1000, (ms % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &tv) == 1;
}

inline int os_send(OsSocket s, const void* data, size_t count) { return send(s, (const char*)data, (int)count, 0); }
inline int os_recv(OsSocket s, void* buf, size_t size) { return recv(s, (char*)buf, (int)size, 0); }
inline void os_close(OsSocket s) { closesocket(s); }

#elif defined(__unix__)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

// ---- platform facts ----
const bool OS_WIN32 = false;
const bool OS_POSIX_MODES = true;  // plat_file_mode reports the file's own bits
const char* const OS_PLAT_NAME = "linux";

// ---- folders and the environment ----

// A new empty folder /tmp/tag-XXXXXX (mkdtemp); "" on failure.
inline std::string os_temp_dir(const char* tag) {
    std::string t = std::string("/tmp/") + tag + "-XXXXXX";
    return mkdtemp(&t[0]) ? t : std::string();
}

// Private, as the tests' own folders have always been made.
inline int os_make_dir(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 ? 1 : 0; }

inline void os_setenv(const char* name, const char* value) { setenv(name, value, 1); }
inline void os_unsetenv(const char* name) { unsetenv(name); }

// This process's arguments, the program's own path included, joined by spaces.
inline std::string os_command_line() {
    std::string line;
    if (std::FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) line += c ? (char)c : ' ';
        std::fclose(f);
    }
    if (!line.empty()) line.pop_back();  // the last argument's terminator
    return line;
}

// ---- a writer killed part-way ----

// Runs write in a child whose files may not grow past limit bytes, so the
// kernel kills it with SIGXFSZ in the middle of writing. 1 when the child died
// of that signal, 0 when it ended any other way (or could not be started).
template <class F>
int os_killed_past_file_size(long limit, F write) {
    pid_t child = fork();
    if (child < 0) return 0;
    if (child == 0) {
        struct rlimit lim = {(rlim_t)limit, (rlim_t)limit};
        setrlimit(RLIMIT_FSIZE, &lim);
        write();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ ? 1 : 0;
}

// ---- loopback TCP ----

typedef int OsSocket;
const OsSocket OS_NO_SOCKET = -1;

inline OsSocket os_listen_loopback(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return OS_NO_SOCKET;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return OS_NO_SOCKET;
    }
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr*)&a, &len);
    *port = ntohs(a.sin_port);
    return fd;
}

inline OsSocket os_accept(OsSocket s) { return accept(s, nullptr, nullptr); }

// 1 when a read (or an accept) would not block within ms.
inline int os_wait_readable(OsSocket s, int ms) {
    pollfd p = {s, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// MSG_NOSIGNAL: a client that hung up must fail the send, not kill the test with SIGPIPE.
inline int os_send(OsSocket s, const void* data, size_t count) { return (int)send(s, data, count, MSG_NOSIGNAL); }
inline int os_recv(OsSocket s, void* buf, size_t size) { return (int)recv(s, buf, size, 0); }
inline void os_close(OsSocket s) { close(s); }

#else
#error "tests/unit/test_os.h: no temporary folders, environment or sockets for this system"
#endif
