/*
 * Answers whether a figure may stand at a point of the hall or walk straight to another. The
 * furniture is a table of axis-aligned rectangles, built once on first use and constant
 * afterwards. blocked() tests one point against the walls and that table, and walk_clear() repeats
 * it along the line.
 */
#include "hall.h"

#include <cmath>

namespace hall {

static std::vector<Rect> build_blockers() {
  std::vector<Rect> b;
  const float columns[4][2] = {{-5, -1}, {5, -1}, {-5, 5}, {5, 5}};
  for (auto& c : columns) b.push_back({c[0] - 0.35f, c[1] - 0.35f, c[0] + 0.35f, c[1] + 0.35f});
  b.push_back({-1.85f, -6.8f, 1.85f, -4.3f});  // passport booth
  b.push_back({1.7f, -5.6f, 10.0f, -5.4f});    // barrier, east half
  b.push_back({-10.0f, -5.6f, -1.7f, -5.4f});  // barrier, west half
  // Queue belts: four lines of stanchions along z, then the two short belts closing the outer lanes.
  const float lines[4] = {-3.3f, -1.1f, 1.1f, 3.3f};
  const float stops[5] = {-3.6f, -1.6f, 0.4f, 2.4f, 4.4f};
  // Four lines of four pieces each, every piece running from one stop to the next.
  for (float x : lines)
    for (int k = 0; k < 4; k++) b.push_back({x - 0.06f, stops[k], x + 0.06f, stops[k + 1]});
  b.push_back({1.1f, 4.34f, 3.3f, 4.46f});
  b.push_back({-3.3f, 4.34f, -1.1f, 4.46f});
  b.push_back({8.6f, -10.5f, 9.2f, -7.2f});  // seat rows
  b.push_back({8.6f, -2.0f, 9.2f, 1.3f});
  b.push_back({-8.6f, -3.6f, -8.0f, -0.3f});
  const float pots[5][2] = {{9, 6.9f}, {-9.1f, 6.9f}, {9, -11.2f}, {-9.1f, -11.2f}, {-5, 2}};
  for (auto& p : pots) b.push_back({p[0] - 0.32f, p[1] - 0.32f, p[0] + 0.32f, p[1] + 0.32f});
  b.push_back({-6.8f, -4.85f, -5.6f, -4.35f});  // standing light boxes
  b.push_back({5.6f, -4.85f, 6.8f, -4.35f});
  b.push_back({-3.8f, 6.2f, -2.8f, 7.2f});  // luggage trolleys
  b.push_back({3.1f, 6.4f, 4.1f, 7.4f});
  b.push_back({6.9f, 1.9f, 7.9f, 2.9f});
  return b;
}

const std::vector<Rect>& blockers() {
  static const std::vector<Rect> table = build_blockers();
  return table;
}

bool blocked(float x, float z) {
  const Rect& w = AIRPORT_BOUNDS;
  if (x < w.x0 || x > w.x1 || z < w.z0 || z > w.z1) return true;
  // Strict comparisons let a figure touch: beside the column at x = 5, whose edge is 5.35, it is
  // free from about 5.63 on.
  for (const Rect& r : blockers())
    if (r.x0 < x + FIGURE_HALF && x - FIGURE_HALF < r.x1 && r.z0 < z + FIGURE_HALF && z - FIGURE_HALF < r.z1)
      return true;
  return false;
}

bool walk_clear(float x0, float z0, float x1, float z1) {
  float length = std::hypot(x1 - x0, z1 - z0);
  // The + 1 keeps steps above zero for a walk of no length and the spacing within 2 cm: 0.05 gives
  // 3 steps, so 4 points with both ends.
  int steps = int(length / 0.02f) + 1;
  for (int i = 0; i <= steps; i++) {
    float t = float(i) / float(steps);
    if (blocked(x0 + (x1 - x0) * t, z0 + (z1 - z0) * t)) return false;
  }
  return true;
}

}  // namespace hall
