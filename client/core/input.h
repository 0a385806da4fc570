// The frame's input, filled by the window procedure (input_handle_event) from
// platform events, read during the frame, emptied at its end (input_end_frame).
#pragma once

#include "platform/platform.h"
#include "platform/plat_keys.h"

const int INPUT_MAX_KEYS = 32;    // further keys in one frame are dropped
const int INPUT_MAX_CHARS = 128;  // further characters in one frame are dropped

struct InputFrame {
    int keys_pressed[INPUT_MAX_KEYS];  // virtual keys that went down this frame, in order
    int key_count;
    unsigned char chars_typed[INPUT_MAX_CHARS];  // CP1251 bytes typed this frame, in order
    int char_count;
    unsigned char key_down[256];  // 1 while held; persists across frames
    int mouse_click;              // the left button went down this frame
    int mouse_x, mouse_y;         // client coordinates of the last move or press; persist
    int mouse_held;               // the left button is down; persists
};

extern InputFrame input;

int key_pressed(int vk);               // 1 when vk stands in this frame's pressed-key list
void input_clear_keys(void);           // consume: empty the pressed-key list
void input_handle_event(const PlatEvent* ev);  // the window procedure
void input_end_frame(void);            // pressed keys, typed characters and the click flag emptied
void mouse_look(void);                 // turns the player; called by the walking scenes before walking
