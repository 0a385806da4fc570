// World clock and weather: the records, the CLOCK and WEATHER handlers and the
// demo tour's snow override.
#include "net/world_clock.h"

#include "core/base.h"
#include "core/frame.h"
#include "net/net_line.h"

WorldClock world_clock;
Weather weather = {WEATHER_CLOUDY, 0, 0, 200, 0, 10, 300};
int world_demo_snow = 0;

// Wire names in WeatherKind order.
static const char* const WEATHER_NAMES[] = {"clear", "cloudy", "rain", "snow", "sleet"};
static_assert(sizeof WEATHER_NAMES / sizeof WEATHER_NAMES[0] == WEATHER_SLEET + 1, "one name per kind");

float world_time_of_day(void) {
    if (!world_clock.valid) return WORLD_TIME_DEFAULT;
    return (run_time - world_clock.received_at) * world_clock.rate + world_clock.base;
}

// CLOCK: 2 time of day at sending (s), 3 rate (in-world s per real s); 1 is not read.
void world_on_clock(const char* const* fields, int count) {
    if (count < 4) return;
    world_clock.base = (float)net_field_int(fields[2]);
    world_clock.rate = (float)net_field_int(fields[3]);
    world_clock.received_at = run_time;
    world_clock.valid = 1;
}

void world_apply_demo_snow(void) {
    weather.kind = WEATHER_SNOW;
    weather.rain = 0;
    weather.snowfall = 800;
    weather.snow_cover = 450;
    weather.temperature = -20;
}

// WEATHER: 1 kind name (unknown: cloudy), 2..7 rain, snowfall, wetness, snow cover, temperature, wind.
void world_on_weather(const char* const* fields, int count) {
    if (count < 8) return;
    weather.kind = WEATHER_CLOUDY;
    for (int k = 0; k <= WEATHER_SLEET; k++)
        if (str_eq(fields[1], WEATHER_NAMES[k])) weather.kind = k;
    weather.rain = net_field_int(fields[2]);
    weather.snowfall = net_field_int(fields[3]);
    weather.wetness = net_field_int(fields[4]);
    weather.snow_cover = net_field_int(fields[5]);
    weather.temperature = net_field_int(fields[6]);
    weather.wind = net_field_int(fields[7]);
    if (demo_mode && world_demo_snow) world_apply_demo_snow();
}
