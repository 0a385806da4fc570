// The scene state machine: which screen the user is on, the camera and the player.
#pragma once

#include "core/types.h"

enum SceneState {
    SCENE_TITLE = 0,
    SCENE_HALL = 1,
    SCENE_OFFICER = 2,
    SCENE_ARRIVAL_CARD = 3,
    SCENE_LOGIN = 4,
    SCENE_STAMP = 5,
    SCENE_DIALUP = 6,
    SCENE_HOME = 7,
    SCENE_COMPUTER = 8,
};

extern int scene;          // a SceneState
extern CameraPose camera;  // the 3D view is drawn from it
extern PlayerPose player;  // mouse look and walking change it
extern int at_home;        // 1 while the user is in the home room

// Scene timers, seconds of clamped frame time.
extern float stamp_time;   // since stamp_start
extern int stamped;        // the stamp has landed (at 0.6 s)
extern float dialup_time;  // since dialup_start; home at 7.0
extern int dialup_variant; // 0..7, picks the dial-up screen's tips
extern float home_time;    // since arriving home
extern int seated;         // at the home computer

// Into the arrival hall from the title, the pause menu or the demo: the player at
// the entrance, the hall's ambience, JOIN "airport" when online and not there yet.
void enter_airport(void);
void dialup_start(void);  // the dial-up screen with the modem's handshake

// Both see no click while the update notice is open: the notice, drawn over
// everything, takes the mouse (the scene still gets the keys).
void scene_update(float dt);  // the current scene's update, when no overlay blocks it
void scene_draw_2d(void);     // the current scene's own 2D layer
void scene_draw_banner(void); // the connection banner in scenes 1..5 while not online
// The desk and computer triggers' position and facing conditions (the hints show them).
int scene_at_desk(void);
int scene_at_computer(void);
// The status line's degrees from tenths, rounded half away from zero: -5 -> "-1", 4 -> "0", 5 -> "+1".
void scene_format_temperature(int tenths, char* out, int size);
