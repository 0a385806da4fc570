// The passport booklet and its entry stamp.
#pragma once

#include "gfx/ui.h"

extern char entry_date[16];  // "dd.mm.2001", made when the scene starts

// Opens the stamp scene: the entry date, scene SCENE_STAMP, the portrait of the Passport.
void stamp_start(void);
void passport_draw(void);  // 2D pass of SCENE_STAMP, after the screen is dimmed
// The booklet's cover, opaque: passport_draw covers all of it (the scene dims only around it).
UiRect passport_board(void);
// The stamper's vertical offset at stamp time t (pixels; 0 = pressed on the page).
float stamp_stamper_offset(float t);
// The machine-readable line under the number: the nick and '<' fill, first 18 characters.
void stamp_mrz_line(const char* nick, char* out, int size);
