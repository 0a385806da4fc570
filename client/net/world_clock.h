// The server's world clock (run locally from the frame clock after each CLOCK)
// and the weather record. Both live for the whole run and survive lost
// connections. Main thread only.
#pragma once

#include "core/types.h"

struct WorldClock {
    int valid;          // a CLOCK has been received
    float base;         // in-world seconds of the day carried by the last CLOCK
    float rate;         // in-world seconds per real second
    float received_at;  // run_time when the last CLOCK was handled
};
extern WorldClock world_clock;

// Read in place by the sky and the hall's status line; initially (1, 0, 0, 200, 0, 10, 300).
extern Weather weather;

const float WORLD_TIME_DEFAULT = 66600.0f;  // 18:30 until the first CLOCK

// Seconds of the in-world day, not wrapped (callers reduce it modulo 86400).
float world_time_of_day(void);

// Handlers for net_dispatch (CLOCK at least 4 fields, WEATHER at least 8).
void world_on_clock(const char* const* fields, int count);
void world_on_weather(const char* const* fields, int count);

// Demo tour: set by the demo driver once its step index is above 5; from then
// on every WEATHER is followed by the snow override (demo mode only).
extern int world_demo_snow;
// The snow override: kind snow, rain 0, snowfall 800, snow cover 450,
// temperature -20; wetness and wind stay. The demo's snow step calls it too.
void world_apply_demo_snow(void);
