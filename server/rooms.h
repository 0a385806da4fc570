// Rooms and presence: who is where, who sees whom, and the 10 Hz snapshots.
// The shared airport can hold thousands: each member sees only its VIEW_LIMIT nearest
// others, recomputed as people move, with ENTER and LEAVE as the set changes. A home is a
// room of one. Positions are kept as the wire carries them (hundredths of a unit/radian).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "conn.h"
#include "hall.h"

constexpr int VIEW_LIMIT = 63;          // the client holds 64 others; we fill at most 63
constexpr int VIEW_RECOMPUTE_TICKS = 5; // each member's view is rebuilt every 0.5 s
constexpr float VIEW_KEEP_BONUS = 0.75f;// a figure already seen stays until another is this much nearer
constexpr int HEADING_FULL = 628;       // 2 pi, hundredths

enum MoveFlags { MOVE_WALK = 1, MOVE_RUN = 2, MOVE_TYPING = 4, MOVE_AT_DESK = 8 };

struct Figure {
  int id = 0;
  bool registered = false;  // kind "u"; guests are "g"
  std::string nick;         // empty for guests
  std::string look;         // appearance text
  int x = 0, z = 0;         // hundredths of a unit
  int heading = 0;          // hundredths of a radian, 0..627
  int flags = 0;
  LineSink* sink = nullptr; // null for an ambient resident
};

class Room {
 public:
  Room(std::string name, hall::Rect bounds);
  const std::string& name() const { return name_; }

  // The member's own JOINED has gone out; it now gets ENTER for everyone it sees, and
  // the members with room in their view get ENTER for it.
  void add(const Figure& f);
  void remove(int id);  // LEAVE to everyone who saw it
  bool contains(int id) const { return members_.count(id) != 0; }
  // Clamps to the room's walls; returns true when the position had to be corrected.
  bool move(int id, int x, int z, int heading, int flags, int* cx, int* cz);
  // Kind, nick or appearance changed: NAME to everyone who sees the member.
  void rename(int id, bool registered, const std::string& nick, const std::string& look);
  // The client emptied its table (a repeated JOIN): every figure it sees is announced again.
  void resend_view(int id);
  void broadcast(const std::string& line);  // every member with a sink, as a line it can do without
  // One 10 Hz step: views rebuilt for a fifth of the members, ENTER/LEAVE sent, then
  // S lines with an entry for every seen member that moved or changed flags.
  // Returns how many entries the S lines carried, over all members.
  size_t tick(long long server_time);

  const Figure* find(int id) const;
  size_t size() const { return members_.size(); }
  size_t people() const;  // members with a sink
  std::vector<int> member_ids() const;
  std::vector<int> view_of(int id) const;  // sorted, for tests and the admin list

 private:
  // Members are nodes of an unordered_map, so their addresses hold until they are erased;
  // views, watchers and the grid keep those addresses to spare a lookup per figure.
  struct Member {
    Figure fig;
    std::unordered_set<Member*> view;      // whom this member sees
    std::unordered_set<Member*> watchers;  // who sees this member
    bool dirty = false;                // moved or changed flags since the last tick
    std::string entry;                 // "id x z heading flags" while dirty, for this tick's S
    bool stale = true;                 // view to be rebuilt at the next tick
    int cell = -1;
  };
  int cell_of(int x, int z) const;
  void place(Member& m, int cell);
  void rebuild_view(Member& m);
  void show(Member& viewer, Member& seen);    // ENTER to viewer
  void hide(Member& viewer, Member& seen);    // LEAVE to viewer
  static std::string enter_line(const Figure& f);

  std::string name_;
  hall::Rect bounds_;
  std::unordered_map<int, Member> members_;
  int grid_w_, grid_h_;
  std::vector<std::vector<Member*>> grid_;  // members per 1 x 1 unit cell
  long long ticks_ = 0;
};
