// Clock, environment and file system on Windows, shared by the Win32 and the
// null backends. Paths are ANSI (the code page the system runs in), as every
// other path of the client is a byte string.
#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "core/base.h"
#include "platform/platform.h"
#include "platform/plat_shared.h"

const char* const PLAT_NAME = "win32";

// ---- clock ---------------------------------------------------------------------

// The 1 ms timer resolution makes both timeGetTime and Sleep exact to the
// millisecond (the default period is 15.6 ms). Raised once for the whole run;
// Windows restores it when the process ends.
static int clock_begin(void) {
    timeBeginPeriod(1);
    return 1;
}

static void clock_once(void) {
    static const int begun = clock_begin();
    (void)begun;
}

uint32_t plat_ticks_ms(void) {
    clock_once();
    return (uint32_t)timeGetTime();
}

void plat_sleep_ms(int ms) {
    if (ms <= 0) return;
    clock_once();
    Sleep((DWORD)ms);
}

// ---- environment -----------------------------------------------------------------

int plat_getenv(const char* name, char* out, int size) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableA(name, out, (DWORD)size);
    if (n == 0) {
        out[0] = 0;
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? 0 : 1;  // set but empty
    }
    if (n < (DWORD)size) return 1;
    // Too long for out: the call copied nothing and reported the size it needs.
    // 32767 characters is the longest value Windows keeps.
    char whole[32768];
    n = GetEnvironmentVariableA(name, whole, (DWORD)sizeof whole);
    if (n == 0 || n >= (DWORD)sizeof whole) whole[0] = 0;
    str_copy(out, whole, size);
    return 1;
}

// A path that did not fit is no path: cut at its last backslash it would name
// the wrong folder.
void plat_exe_path(char* out, int size) {
    DWORD n = GetModuleFileNameA(nullptr, out, (DWORD)size);
    if (n == 0 || n >= (DWORD)size) out[0] = 0;
}

// APPDATA only: Windows always sets it, and without it the data folder falls
// back to the executable's folder rather than to a guess of ours.
int plat_user_data_base(char* out, int size) {
    char value[PATH_SIZE];
    if (plat_getenv("APPDATA", value, PATH_SIZE) && value[0]) {
        str_copy(out, value, size);
        return 1;
    }
    return 0;
}

// The whole line as the system keeps it, the program's own path included;
// argc and argv are not consulted.
int plat_command_line_has(int argc, char** argv, const char* text) {
    const char* line = GetCommandLineA();
    return line && std::strstr(line, text) ? 1 : 0;
}

// ---- file system -----------------------------------------------------------------

static int is_sep(char c) { return c == '\\' || c == '/'; }

// Length of the part of a path that names no folder to make: "C:" (with its
// separator when there is one), "\\server\share", or a leading separator.
// A "\\?\C:\" prefix reads as server "?" and share "C:", which is right too.
static int path_root_length(const char* p) {
    if (p[0] && p[1] == ':') return is_sep(p[2]) ? 3 : 2;
    if (is_sep(p[0]) && is_sep(p[1])) {
        int i = 2;
        for (int part = 0; part < 2; part++) {
            while (p[i] && !is_sep(p[i])) i++;
            if (p[i]) i++;
        }
        return i;
    }
    return is_sep(p[0]) ? 1 : 0;
}

int plat_make_dir(const char* path) {
    if (CreateDirectoryA(path, nullptr)) return 1;
    return plat_is_dir(path);
}

int plat_make_dirs(const char* path) {
    char part[PATH_SIZE];
    str_copy(part, path, PATH_SIZE);
    for (int i = path_root_length(part); part[i]; i++) {
        if (!is_sep(part[i]) || i == 0 || is_sep(part[i - 1])) continue;
        char c = part[i];
        part[i] = 0;
        CreateDirectoryA(part, nullptr);  // an existing folder fails here, harmlessly
        part[i] = c;
    }
    return plat_make_dir(part);
}

int plat_is_dir(const char* path) {
    DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

// Windows keeps no permission bits. The answer follows the C runtime's own
// stat: everyone may read, write unless the file is read-only, execute
// (search) for folders.
int plat_file_mode(const char* path) {
    DWORD a = GetFileAttributesA(path);
    if (a == INVALID_FILE_ATTRIBUTES) return -1;
    int mode = (a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
    if (a & FILE_ATTRIBUTE_DIRECTORY) mode |= 0111;
    return mode;
}

static int write_all(HANDLE h, const void* data, int count) {
    const char* p = (const char*)data;
    while (count > 0) {
        DWORD n = 0;
        if (!WriteFile(h, p, (DWORD)count, &n, nullptr) || n == 0) return 0;
        p += n;
        count -= (int)n;
    }
    return 1;
}

// The rename is retried for a moment when the old file is held open: a reader
// of the client's own (the C runtime opens without delete sharing), a virus
// scanner or the search indexer looking at a fresh file.
static int move_over(const char* from, const char* to) {
    for (int attempt = 0; attempt < 10; attempt++) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 1;
        DWORD e = GetLastError();
        if (e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) return 0;
        Sleep(10);
    }
    return 0;
}

// mode is not applied: a new file takes the permissions its folder passes on.
// The data folder lies in the user's APPDATA, whose permissions already let
// only that user (and the system and administrators) in, so a credential file
// (0600) is as private there as it is on Linux; passing a security descriptor
// of our own could only widen that.
int plat_file_replace(const char* path, const void* data, int count, int mode) {
    // One fixed name: a file left by a crash is simply replaced by the next write.
    char tmp[PATH_SIZE + 8];
    std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
    HANDLE h = CreateFileA(tmp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int ok = write_all(h, data, count) && FlushFileBuffers(h);
    ok = CloseHandle(h) && ok;
    if (ok && move_over(tmp, path)) return 1;
    DeleteFileA(tmp);
    return 0;
}

// ---- the shell -------------------------------------------------------------------

// Only web addresses: the shell's "open" would as readily start a program or
// open a local file.
int plat_open_url(const char* url) {
    if (!plat_url_is_web(url)) return 0;
    HINSTANCE r = ShellExecuteA(nullptr, "open", url, nullptr, nullptr, SW_SHOWNORMAL);
    return (INT_PTR)r > 32 ? 1 : 0;  // 32 and below are error codes
}
