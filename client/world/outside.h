// Outside the west glass wall: the static outdoor lists (emitted by
// world_build_airport), the vehicles on their loops and the airfield light glows.
#pragma once

#include "world/mesh.h"

// A vehicle placed for this frame; the model's local +z points along
// (sin heading, 0, cos heading).
struct VehiclePose {
    float x, z, heading;
};

// Lamp posts of the apron (x, z): drawn in outside, glowing at night.
const int LAMP_POST_COUNT = 3;
extern const float LampPosts[LAMP_POST_COUNT][2];

// Emitted by world_build_airport under the outdoor light rig, each in simple
// mode and ended with mesh_flush, in this order.
void outside_build_vehicles(void);       // bus, tug, trailer
void outside_build_scenery(void);        // outside
void outside_build_night_windows(void);  // night_windows

// Position on a rounded-rectangle loop after distance d (any sign); reverse
// runs it the other way round.
VehiclePose loop_position(int reverse, float x0, float z0, float x1, float z1, float r, float d);

// Plays a vehicle list at (x, -0.29, z) turned by heading about +y.
void draw_list_at(unsigned list, float x, float z, float heading);

// Places the bus, the tractor and its three trailers for time t (run_time);
// returns the bus and tractor poses for the light sprites.
void outside_draw_vehicles(float t, VehiclePose* bus, VehiclePose* tractor);

// One camera-facing square (turning about y only, camera yaw from ViewCamera),
// emitted into the quad primitive the caller has opened.
void glow_sprite(uint32_t colour, float x, float y, float z, float size);

// All glow sprites of this frame, in their fixed order, into the quad primitive
// the caller has opened on slot 29 (night factor n 0..1).
void outside_draw_glows(float t, float n, const VehiclePose* bus, const VehiclePose* tractor);

// The bus's headlight pool on the ground: one quad on slot 29 at y -0.26 with its
// own primitive, coloured v * (1, 0.95, 0.8), v = 0.15 * wetness + 0.22 * (0.35 + 0.65 * n);
// wetness 0..1. The caller keeps the additive blend and fog of the glows.
void outside_draw_headlight_pool(const VehiclePose* bus, float wetness, float n);
