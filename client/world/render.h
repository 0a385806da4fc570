// The 3D passes of the airport: camera and projection, sky, fog and night
// darkening from the in-world hour and the weather, the hall pass with its
// weather effects and light glows, and the small head view the 2D screens embed.
// sky_update and the precipitation maths are pure (no GL) so tests can run them.
#pragma once

#include <cstdint>

#include "core/types.h"

// Recomputed every frame by sky_update, before any drawing; lives for the whole run.
struct SkyState {
    float night;           // n: 0 by full day, 1 at night
    float window_tint[3];  // multiplies the view through the hall's glass wall at night
    uint32_t sky_colour;   // 0xRRGGBB: the clear colour and the outdoor fog colour
    float fog_end;         // world units; the outdoor fog starts at 10
    Weather weather;       // copy of the last record given; only rain, snowfall, wetness, snow cover, wind matter
};
extern SkyState sky;

// Written by camera_begin; read by the sprites and the label projection of the presence module.
struct ViewCamera {
    float x, y, z;
    float yaw, pitch;  // radians
    float aspect;      // window width / height
};
extern ViewCamera view_camera;

// Falling snow and rain: start values only; positions follow from the time.
const int PRECIP_COUNT = 700;
struct PrecipParticle {
    float x, y, z, speed;  // speed 0 = not yet initialised
};
extern PrecipParticle precip[PRECIP_COUNT];

// hour: 0 <= hour < 24. weather may be null (then no snow and no rain).
void sky_update(float hour, const Weather* weather);
float sky_night_factor(float hour);  // 1 before 7:00, dawn 7:00-8:30, dusk 16:00-17:30
float sky_snowfall(void);            // S = snowfall / 1000 of the copied record, 0 without one
float sky_rain(void);                // R = rain / 1000

// ---- precipitation (pure) ----
// Drawn this frame: none unless S or R is above 0.02, then trunc(700 S) flakes
// and trunc(700 R 0.8) rain lines.
int precip_snow_count(void);
int precip_rain_count(void);
void precip_init(void);       // when particle 0 has speed 0: four draws per particle, x, y, z, speed
float precip_wrap_y(float y); // into [-0.3, 9)
void precip_snow_position(int i, float t, float wind, float* x, float* y, float* z);  // wind = W
void precip_rain_position(int i, float t, float* x, float* y, float* z);

// ---- officer pose in the hall (pure) ----
// a = officer_attention; degrees for yaw and pitch.
void render_officer_pose(float a, int conversation, float t, float* yaw, float* pitch, int* writing);

// ---- what the camera sees (pure, from view_camera) ----
// The view of camera_begin's projection: 60 degrees high, view_camera's
// aspect, 0.05 to 220 deep. A sphere (centre and radius, world units) is
// seen unless it lies wholly outside one of the view's planes; points
// (x, y, z each) are seen unless all of them lie outside the same plane, so
// that nothing inside their convex hull can show.
int camera_sees_sphere(float x, float y, float z, float radius);
int camera_sees_points(const float (*points)[3], int count);
// The window pixels (x0, y0, x1, y1; y from the bottom, x1 and y1 past the
// last) that a convex polygon of at most 4 corners covers in a width x height
// window, with a margin of two pixels, clamped to the window; 0 when none of
// it lies in front of the near plane or it misses the window.
int camera_screen_rect(const float (*points)[3], int count, int width, int height, int rect[4]);

// ---- drawing (GL) ----
void set_perspective(float fov_deg, float aspect, float znear, float zfar);
void fog_set(float start, float end, uint32_t colour);
// Viewport, clear, 60-degree projection, model-view from the eye; stores view_camera.
void camera_begin(uint32_t clear_colour, float x, float y, float z, float yaw, float pitch);
// The hall pass; the caller has called camera_begin with sky.sky_colour.
// t = run_time; conversation = 1 in scenes 2..5.
void render_hall_scene(float t, int conversation);
// Head and shoulders into the window rectangle (x, y from the top); app may be
// null for the officer. Leaves the 2D overlay state (ui_begin_2d) in place.
void portrait_view(int x, int y, int w, int h, const Appearance* app, int officer, float yaw_deg,
                   uint32_t background);
