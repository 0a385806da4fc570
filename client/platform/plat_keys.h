// Windows virtual-key numbers, the key codes every module uses. The Windows
// build takes them from the system's own header (OpenGL's header includes it).
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
enum {
    VK_BACK = 8,
    VK_TAB = 9,
    VK_RETURN = 13,
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_MENU = 18,  // Alt
    VK_ESCAPE = 27,
    VK_SPACE = 32,
    VK_PRIOR = 33,  // Page Up
    VK_NEXT = 34,   // Page Down
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_NUMPAD0 = 96,
    VK_NUMPAD1 = 97,
    VK_F3 = 114,
    VK_F4 = 115,
};
#endif

// SDL backend mapping, pure functions (tested without a window).
int plat_vk_from_scancode(int scancode);  // 0 for keys the client does not know
int plat_char_from_vk(int vk);            // 8, 9, 13, 27 for Backspace, Tab, Enter, Esc
