// The arrival hall builder: the hall's three display lists, its blockers and
// advertisement slots; it also emits the outside and the vehicles (outside.h).
#pragma once

const int HALL_BLOCKER_COUNT = 38;  // hall range of the blocker table: [0, 38)
const int HALL_AD_SLOT_COUNT = 11;

// Luggage trolleys: centre x, centre z, yaw (radians).
struct TrolleyPlace {
    float x, z, yaw;
};
const int TROLLEY_COUNT = 3;
extern const TrolleyPlace Trolleys[TROLLEY_COUNT];

// The hall's shell (world units): the room inside its walls, and the opening
// of the west glass wall, the only place the outside shows through.
struct HallBox {
    float x0, y0, z0, x1, y1, z1;
};
const HallBox HALL_INSIDE = {-10.0f, 0.0f, -12.0f, 10.0f, 4.5f, 8.0f};
const HallBox HALL_WINDOW = {-10.0f, 0.4f, -12.0f, -10.0f, 4.2f, 8.0f};

// Called once at start-up after the textures and fonts exist and before
// world_build_home. Resets the blocker table, sets the arrivals board to its
// initial rows, builds bus, tug, trailer, outside, night_windows, hall,
// hall_alpha and hall_glass, and registers the hall's advertisement slots.
void world_build_airport(void);
