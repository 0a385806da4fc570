// Clock, environment and file system on POSIX, shared by both backends.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/base.h"
#include "platform/platform.h"
#include "platform/plat_shared.h"

// POSIX leaves this declaration to the program. plat_open_url passes it on so that the child gets
// the same environment.
extern char** environ;

const char* const PLAT_NAME = "linux";

uint32_t plat_ticks_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Multiplied in 64 bits, then cut to 32, so the count wraps after about 49.7 days. Measure
    // spans by unsigned subtraction, which survives the wrap.
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

void plat_sleep_ms(int ms) {
    if (ms <= 0) return;
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    // nanosleep writes the time left back into ts, so after a signal only the remainder is slept.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int plat_getenv(const char* name, char* out, int size) {
    const char* v = std::getenv(name);
    if (!v) {
        out[0] = 0;
        return 0;
    }
    str_copy(out, v, size);
    // A variable set to empty text also returns 1, which is why callers look at the first
    // character too.
    return 1;
}

void plat_exe_path(char* out, int size) {
    ssize_t n = readlink("/proc/self/exe", out, (size_t)(size - 1));
    // readlink adds no terminator, hence the byte kept back above. On failure n is -1 and the path
    // becomes empty.
    out[n > 0 ? n : 0] = 0;
}

// APPDATA first (tests point it at a temporary folder), then the XDG way.
int plat_user_data_base(char* out, int size) {
    char value[PATH_SIZE];
    if (plat_getenv("APPDATA", value, PATH_SIZE) && value[0]) {
        str_copy(out, value, size);
        return 1;
    }
    if (plat_getenv("XDG_DATA_HOME", value, PATH_SIZE) && value[0]) {
        str_copy(out, value, size);
        return 1;
    }
    if (plat_getenv("HOME", value, PATH_SIZE) && value[0]) {
        str_copy(out, value, size);
        str_append(out, "/.local/share", size);
        // Only this default is created here; folders named by the two variables above are returned
        // as given.
        plat_make_dirs(out);
        return 1;
    }
    return 0;
}

int plat_command_line_has(int argc, char** argv, const char* text) {
    for (int i = 1; i < argc; i++)
        if (std::strstr(argv[i], text)) return 1;
    return 0;
}

int plat_make_dir(const char* path) {
    if (mkdir(path, 0755) == 0) return 1;
    // mkdir also fails when the name exists, which counts as success only if it is a directory.
    return plat_is_dir(path);
}

int plat_make_dirs(const char* path) {
    char part[PATH_SIZE];
    str_copy(part, path, PATH_SIZE);
    // Starts at 1 so that a leading '/' isn't cut to an empty path. For "/a/b/c" the loop makes /a
    // and /a/b and the last call makes /a/b/c. Failures in the loop are passed over, since parents
    // usually exist; the last call gives the verdict.
    for (int i = 1; part[i]; i++) {
        if (part[i] != '/') continue;
        part[i] = 0;
        mkdir(part, 0755);
        part[i] = '/';
    }
    return plat_make_dir(part);
}

int plat_is_dir(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int plat_file_mode(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    return (int)(st.st_mode & 0777);
}

static int write_all(int fd, const void* data, int count) {
    const char* p = (const char*)data;
    // write may take fewer bytes than asked, so the loop continues from where it stopped.
    while (count > 0) {
        ssize_t n = write(fd, p, (size_t)count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        p += n;
        count -= (int)n;
    }
    return 1;
}

int plat_file_replace(const char* path, const void* data, int count, int mode) {
    // One fixed name: a file left by a crash is simply replaced by the next write.
    char tmp[PATH_SIZE + 8];
    std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC, (mode_t)mode);
    if (fd < 0) return 0;
    fchmod(fd, (mode_t)mode);  // umask must not widen or narrow a credential file
    // The data must reach the disk before the rename. The rename swaps the name in one step, so a
    // reader finds either the old file or the complete new one.
    int ok = write_all(fd, data, count) && fsync(fd) == 0;
    // close stands first in the expression so that it runs even when the write failed.
    ok = (close(fd) == 0) && ok;
    if (ok && rename(tmp, path) == 0) return 1;
    unlink(tmp);
    return 0;
}

int plat_open_url(const char* url) {
    if (!plat_url_is_web(url)) return 0;
    // The address travels as one argument with no shell between. A result of 1 means only that
    // xdg-open was started.
    char* argv[] = {(char*)"xdg-open", (char*)url, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return 0;
    // xdg-open hands the address over and ends; a waiting thread reaps it so no zombie stays.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return 1;
}
