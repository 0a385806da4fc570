// The home room: its two display lists, its three blockers and the room pass.
#pragma once

#include "world/mesh.h"

const int HOME_BLOCKER_COUNT = 3;  // appended after the hall's

extern const Vec3 HomeMonitorCorners[4];  // the screen, drawn per frame

// Called once at start-up right after world_build_airport.
void world_build_home(void);

// The room pass in SCENE_HOME and SCENE_COMPUTER (seated = 1 there); the caller
// has already called camera_begin with the clear colour 0x1A2030. t is run_time.
void render_home_scene(float t, int seated);

// The monitor screen alone (part of the room pass): the desktop picture at full
// brightness when seated, else the dark screen tinted 0xC0C0C0.
void home_draw_monitor(int seated);
