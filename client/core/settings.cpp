#include "core/settings.h"

#include "core/base.h"
#include "core/ini.h"

// Used when settings.ini names no server: the local world server that scripts/run starts.
static const char* const DEFAULT_HOST = "127.0.0.1";
static const int DEFAULT_PORT = 2001;
static const int DEFAULT_HTTP_PORT = 80;
// The demo tour registers its test resident with this password unless settings.ini names another.
static const char* const DEFAULT_DEMO_PASSWORD = "demo2001";

Settings settings;

static void settings_path(char* path) { data_path(path, "settings.ini"); }

void settings_load(void) {
    char path[PATH_SIZE];
    settings_path(path);
    unsigned res = (unsigned)ini_get_int(path, "video", "res", 1);
    settings.res = res > 2 ? 1 : (int)res;
    settings.fullscreen = ini_get_int(path, "video", "fullscreen", 0) ? 1 : 0;
    settings.sound = ini_get_int(path, "audio", "sound", 1) ? 1 : 0;
    settings.mouselook = ini_get_int(path, "input", "mouselook", 0) ? 1 : 0;
    ini_get_string(path, "net", "host", DEFAULT_HOST, settings.host, sizeof settings.host);
    settings.port = ini_get_int(path, "net", "port", DEFAULT_PORT);
    settings.http_port = ini_get_int(path, "net", "http_port", DEFAULT_HTTP_PORT);
    ini_get_string(path, "demo", "password", DEFAULT_DEMO_PASSWORD, settings.demo_password,
                   sizeof settings.demo_password);
}

// Only the settings the dialog changes are written; host and port stay as the user wrote them.
void settings_save(void) {
    char path[PATH_SIZE];
    settings_path(path);
    char res[2] = {(char)('0' + settings.res), 0};
    const IniEntry entries[] = {
        {"video", "res", res},
        {"video", "fullscreen", settings.fullscreen ? "1" : "0"},
        {"audio", "sound", settings.sound ? "1" : "0"},
        {"input", "mouselook", settings.mouselook ? "1" : "0"},
    };
    ini_write(path, entries, 4, 0644);
}
