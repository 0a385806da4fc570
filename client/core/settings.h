// settings.ini: the user's settings, read at start-up, written back only by
// the settings dialog (settings_save).
#pragma once

struct Settings {
    int res;         // 0..2 into RESOLUTIONS
    int fullscreen;  // flag
    int sound;       // flag
    int mouselook;   // 1: the mouse always turns the view; 0: only while the right button is held
    char host[64];
    int port;
    int http_port;        // [net] "http_port": the advertisement host's port
    char demo_password[16];  // [demo] "password": the test resident's password in the demo tour
};

extern Settings settings;

void settings_load(void);  // from the data folder, defaults for what is missing
void settings_save(void);  // res, fullscreen, sound, mouselook only
