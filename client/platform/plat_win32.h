// Inside the Win32 backend: the window procedure's cases as a pure function,
// so a test can feed it messages without a window.
#pragma once

#include <windows.h>

#include "platform/platform.h"

// Fills *ev from one message of the own (Unicode) window and returns 1 when the
// message is one of the cases the core consumes; 0 for everything else,
// including a size with a zero width or height (the minimised window) and a
// key code above 255. Characters arrive as UTF-16 and leave as CP1251 bytes:
// a character the code page lacks becomes '?', the low half of a surrogate
// pair nothing (its high half already gave the '?').
int plat_win32_translate(UINT msg, WPARAM wp, LPARAM lp, PlatEvent* ev);
