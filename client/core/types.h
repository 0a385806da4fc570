// Records shared by several subsystems. Each is owned (defined and filled) by
// the module named beside it; the others only read it.
#pragma once

#include <cstdint>

// 2D colour 0xAARRGGBB; an alpha byte of 0 means opaque.
typedef uint32_t Color32;

// A person's looks, carried by the protocol as a dotted text (net/session).
struct Appearance {
    uint8_t face;         // 0..3, also the skin tone
    uint8_t hairstyle;    // 0..3
    uint8_t hair_colour;  // 0..4
    uint8_t clothing;     // 0..5
    uint8_t sex;          // 1 male, 2 female; 0 on an unfinished arrival card
    uint8_t trousers;     // 0..3
};

enum WeatherKind {
    WEATHER_CLEAR = 0,
    WEATHER_CLOUDY = 1,
    WEATHER_RAIN = 2,
    WEATHER_SNOW = 3,
    WEATHER_SLEET = 4,
};

// Filled by the world clock module from the server; initially (1, 0, 0, 200, 0, 10, 300).
struct Weather {
    int32_t kind;
    int32_t rain;         // thousandths
    int32_t snowfall;     // thousandths
    int32_t wetness;      // thousandths
    int32_t snow_cover;   // thousandths
    int32_t temperature;  // tenths of a degree Celsius
    int32_t wind;
};

// The 3D view is drawn from the camera pose; walking copies the player pose into it.
// Yaw 0 faces -z, +x is to the right, y is up; radians.
struct CameraPose {
    float x, height, z, yaw, pitch;
};

struct PlayerPose {
    float x, z, yaw, pitch;
};
