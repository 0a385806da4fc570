// The title screen's 2D layer and the three overlays drawn over any scene:
// the pause menu, the settings dialog and the update notice. Immediate mode:
// each is drawn and handles its mouse input in the frame's drawing step.
#pragma once

const char* const PROJECT_WEB_ADDRESS = "http://vintra.city";

void logo_draw(int y);            // "Vintra City" in font_large, centred; shared with the dial-up screen
void title_draw(void);            // in SCENE_TITLE
void settings_open_dialog(void);  // settings_open = 1 with working copies of the current settings
void pause_draw(void);            // while pause_open and not settings_open
void settings_draw(void);         // while settings_open
void update_notice_draw(void);    // while update_notice_open
