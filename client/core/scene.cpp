#include "core/scene.h"

int scene = SCENE_TITLE;
CameraPose camera;
PlayerPose player;
int at_home = 0;
