// Walking in first person: held keys move the player pose, a tiny collision
// model (room rectangle plus the builders' blockers against a 0.28 square)
// keeps the player out of walls, footsteps play, and the camera pose follows
// with a slight head bob. Pure logic apart from the footstep sound.
#pragma once

const float WALK_SPEED = 2.4f;       // units per second
const float WALK_RUN_SPEED = 4.2f;   // while Shift is held
const float WALK_HALF_SIZE = 0.28f;  // the player's square on the floor
const float WALK_STRIDE = 0.75f;     // units walked per footstep
const float WALK_EYE = 1.62f;

// Blocker ranges of the BlockerTable: the hall's are [0, walk_hall_end), the
// home room's [walk_hall_end, walk_home_end). Recorded once at start-up.
extern int walk_hall_end;
extern int walk_home_end;
void walk_record_hall(void);  // right after world_build_airport
void walk_record_home(void);  // right after world_build_home

extern float walk_stride;  // distance since the last footstep, 0..0.75; persists across scenes

// 1 when a player at (x, z) would overlap a wall or a blocker of the current place (at_home).
int world_blocked(float x, float z);
// Pulls a position from the server into the current place's room rectangle
// (the walls minus 0.3), so that no correction can leave the player outside.
void walk_clamp_to_room(float* x, float* z);
// One walking step from the frame's held keys; copies the result into the camera pose.
// dt = 0 moves nothing but still refreshes the camera from the player pose.
void player_walk(float dt);
