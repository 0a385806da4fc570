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
