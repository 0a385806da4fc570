// The character model: people built from lit boxes every frame, in simple mode.
// The caller sets the light rig and the transform; a figure emits geometry in
// its own local frame (+y up, +z toward the face). The officer and the person
// move their limbs with the figure batch's matrix stack, so the caller brackets
// them with batch_begin and batch_draw and places them with batch_translate and
// batch_rotate; the head alone also draws through the current model-view.
#pragma once

#include <cstdint>

#include "core/types.h"

// ---- colours and proportions from an Appearance (pure; bytes out of range wrap) ----
uint32_t figure_skin_colour(const Appearance* app);      // skin table [face & 3]
uint32_t figure_hair_colour(const Appearance* app);      // hair table [hair colour mod 5]
uint32_t figure_top_colour(const Appearance* app);       // clothing table [clothing mod 6]
uint32_t figure_trousers_colour(const Appearance* app);  // trousers table [trousers & 3]
int figure_hairstyle(const Appearance* app);             // hairstyle & 3
float figure_shoulder_half_width(const Appearance* app); // 0.17 for sex 2, else 0.19

// Writing arms of the officer: upper-arm and forearm rotations about x, degrees.
// k = -1 left, +1 right.
void figure_officer_arm_angles(int k, float t, int writing, float* upper_deg, float* fore_deg);

// Head at the top of the neck. app is ignored for the officer (may be null).
// Switches simple mode on and leaves it on; ends with mesh_flush.
void figure_head(const Appearance* app, int officer, int face_slot);
// The seated officer; origin on the floor under the seat. Degrees for the head.
void figure_officer(const Appearance* app, int officer, float t, float head_yaw, float head_pitch,
                    int writing);
// Every vertex of a person, whatever her looks, stride and sway, lies within
// FIGURE_BOUND_RADIUS of the point FIGURE_BOUND_HEIGHT above her origin.
const float FIGURE_BOUND_HEIGHT = 0.9f;
const float FIGURE_BOUND_RADIUS = 1.25f;
// A standing or walking person; origin on the floor between the feet.
// phase in radians, amount 0..1, idle time in seconds.
void figure_person(const Appearance* app, int face_slot, float phase, float amount, float idle);
