// Ambient residents: server-side figures who walk the hall, stand in the passport queue
// and now and then say a line, so the hall is never empty. To every client they are
// ordinary registered users; they live only in the airport room.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "rooms.h"

struct Waypoint {
  float x, z;
};

// The walking graph on the arrival side: points and the straight walks between them that
// clear every piece of furniture. Tests check each edge against the hall's blockers.
const std::vector<Waypoint>& resident_waypoints();
const std::vector<std::pair<int, int>>& resident_edges();
// Queue spots in the centre lane, the window first; index 0 is the officer's window.
const std::vector<Waypoint>& resident_queue_spots();
const std::vector<std::string>& resident_default_phrases();
// A nick the residents use or would use with a larger count ("Марина", "Марина2", ...),
// compared ignoring case: nobody may register it.
bool resident_nick_reserved(const std::string& nick);
// Half-size of the square around the hall's spawn point that no resident's figure enters.
constexpr float SPAWN_KEEP_CLEAR = 0.6f;

class Residents {
 public:
  using Say = std::function<void(const Figure& who, const std::string& text)>;
  // ids come from next_id (shared with the connections); phrases empty: the built-in list.
  Residents(Room& airport, int count, std::vector<std::string> phrases, unsigned seed,
            const std::function<int()>& next_id, Say say);
  ~Residents();
  void tick(double dt);  // 10 Hz, before the room's tick
  size_t count() const { return bots_.size(); }
  std::vector<int> ids() const;  // their user ids
  // Someone new came into the hall: a resident greets them after a short while
  // (9 to 14 s, unless one of them is about to speak anyway).
  void on_newcomer();

 private:
  enum State { IDLE, WALK, QUEUE_WALK, QUEUED, AT_WINDOW };
  struct Bot {
    Figure fig;
    float x = 0, z = 0, heading = 0;  // units, and hundredths of a radian
    State state = IDLE;
    double timer = 0;
    std::vector<Waypoint> path;  // remaining points to walk to, next first
    int node = 0;                // waypoint it stands at or walks towards last
    int spot = -1;               // queue spot held
    double say_timer = 0;
    bool greet = false;  // the next line is a greeting for a newcomer
  };
  double uniform(double a, double b);
  void plan_walk(Bot& b, int to_node);
  void decide(Bot& b);
  bool step_along(Bot& b, double dt);  // true when the path is done
  void publish(Bot& b, bool walking, int extra_flags);

  Room& room_;
  std::vector<Bot> bots_;
  std::vector<int> spot_holder_;  // bot index per queue spot, -1 free
  std::vector<std::string> phrases_;
  std::mt19937 rng_;
  Say say_;
};
