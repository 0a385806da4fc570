// Display modes: the resolution table and the current drawing size.
#pragma once

struct Resolution {
    int w, h;
};
extern const Resolution RESOLUTIONS[3];  // indexed by the res setting: 640x480, 800x600, 1024x768

extern int screen_w, screen_h;  // the drawing size; 800 x 600 at start

void display_apply(void);  // applies res and fullscreen; a refused full screen falls back to a window
