// The ambient residents' walking graph clears the hall's furniture, and residents left to
// themselves for a long while never stand inside it and do use the queue.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hall.h"
#include "conn.h"
#include "residents.h"

// A figure at (x, z) would overlap the square kept clear around the hall's spawn point.
static bool in_spawn_square(float x, float z) {
  float reach = SPAWN_KEEP_CLEAR + hall::FIGURE_HALF;
  return std::fabs(x - hall::SPAWN_X) < reach && std::fabs(z - hall::SPAWN_Z) < reach;
}

TEST(ServerResidents, WalkingGraphClearsTheFurniture) {
  EXPECT_EQ(hall::blockers().size(), 38u);
  const auto& p = resident_waypoints();
  for (const Waypoint& w : p) EXPECT_FALSE(hall::blocked(w.x, w.z)) << w.x << ", " << w.z;
  for (auto [a, b] : resident_edges())
    EXPECT_TRUE(hall::walk_clear(p[size_t(a)].x, p[size_t(a)].z, p[size_t(b)].x, p[size_t(b)].z)) << a << "-" << b;
  // Every point reachable from every other.
  std::set<int> reached = {0};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [a, b] : resident_edges())
      if (reached.count(a) != reached.count(b)) grew = reached.insert(a).second | reached.insert(b).second;
  }
  EXPECT_EQ(reached.size(), p.size());
  // The queue: from the entry point down the lane to the window, and out to both aisles.
  const auto& q = resident_queue_spots();
  EXPECT_TRUE(hall::walk_clear(p[2].x, p[2].z, q.back().x, q.back().z));
  EXPECT_TRUE(hall::walk_clear(q.back().x, q.back().z, q[0].x, q[0].z));
  EXPECT_TRUE(hall::walk_clear(q[0].x, q[0].z, p[8].x, p[8].z));
  EXPECT_TRUE(hall::walk_clear(q[0].x, q[0].z, p[6].x, p[6].z));
  EXPECT_LT(q[0].z, -2.4f);  // close enough to the window to be served
  // No walk passes through the square where a newcomer's camera stands.
  for (auto [a, b] : resident_edges())
    for (int i = 0; i <= 100; i++) {
      float x = p[size_t(a)].x + (p[size_t(b)].x - p[size_t(a)].x) * i / 100.0f;
      float z = p[size_t(a)].z + (p[size_t(b)].z - p[size_t(a)].z) * i / 100.0f;
      EXPECT_FALSE(in_spawn_square(x, z)) << a << "-" << b << " at " << x << ", " << z;
    }
}

TEST(ServerResidents, TheyWalkQueueAndStayClear) {
  Room room("airport", hall::AIRPORT_BOUNDS);
  int next = 100;
  int said = 0;
  Residents residents(room, 8, {}, 42, [&] { return next++; }, [&](const Figure&, const std::string&) { said++; });
  EXPECT_EQ(room.size(), 8u);
  std::set<int> at_desk;
  std::set<std::pair<int, int>> places;
  for (int t = 0; t < 10 * 60 * 20; t++) {  // twenty minutes
    residents.tick(0.1);
    for (int id : room.member_ids()) {
      const Figure* f = room.find(id);
      ASSERT_FALSE(hall::blocked(f->x / 100.0f, f->z / 100.0f)) << f->nick << " at " << f->x << ", " << f->z;
      ASSERT_FALSE(in_spawn_square(f->x / 100.0f, f->z / 100.0f)) << f->nick << " at " << f->x << ", " << f->z;
      if (f->flags & MOVE_AT_DESK) at_desk.insert(id);
      places.insert({f->x / 100, f->z / 100});
      EXPECT_TRUE(f->registered);
      EXPECT_FALSE(f->nick.empty());
    }
  }
  EXPECT_FALSE(at_desk.empty());
  EXPECT_GT(places.size(), 20u);
  EXPECT_EQ(said, 0);  // nobody is listening: no chat
}

// A newcomer in the hall hears a greeting from one of the residents 9 to 14 s later.
TEST(ServerResidents, OneOfThemGreetsANewcomer) {
  struct Quiet : LineSink {
    void send_line(const std::string&) override {}
  } listener;
  Room room("airport", hall::AIRPORT_BOUNDS);
  int next = 100;
  std::vector<std::pair<double, std::string>> said;
  double now = 0;
  Residents residents(room, 4, {"a line of small talk"}, 7, [&] { return next++; },
                      [&](const Figure&, const std::string& text) { said.push_back({now, text}); });
  for (; now < 150; now += 0.1) residents.tick(0.1);
  said.clear();
  Figure guest;
  guest.id = 1;
  guest.sink = &listener;
  room.add(guest);
  residents.on_newcomer();
  double joined = now;
  for (int t = 0; t < 150; t++, now += 0.1) residents.tick(0.1);
  int greetings = 0;
  for (const auto& line : said) {
    if (line.second == "a line of small talk") continue;  // ordinary chatter may come at any time
    greetings++;
    EXPECT_GE(line.first - joined, 8.9);
    EXPECT_LE(line.first - joined, 14.1);
  }
  EXPECT_EQ(greetings, 1);
}
