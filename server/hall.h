// The airport hall as the server needs it: the walls a position is kept inside, the
// furniture rectangles the ambient residents walk around, and the spawn point.
// World units; +x right, yaw 0 faces -z. The same numbers the client walks against.
#pragma once

#include <vector>

namespace hall {

struct Rect {
  float x0, z0, x1, z1;
};

// Where a standing figure's centre may be (0.3 inside the walls at x = +-10, z = -12, z = 8).
constexpr Rect AIRPORT_BOUNDS = {-9.7f, -11.7f, 9.7f, 7.7f};
constexpr Rect HOME_BOUNDS = {-1.72f, -2.22f, 1.72f, 2.22f};
constexpr float SPAWN_X = 0.0f, SPAWN_Z = 6.2f;   // where the hall is entered
constexpr float FIGURE_HALF = 0.28f;              // half-size of a figure's collision square

const std::vector<Rect>& blockers();  // the 38 furniture rectangles
// A figure standing at (x, z) would overlap the walls or a blocker (touching is allowed).
bool blocked(float x, float z);
// Every point of the straight walk from (x0, z0) to (x1, z1), sampled every 2 cm, is free.
bool walk_clear(float x0, float z0, float x1, float z1);

}  // namespace hall
