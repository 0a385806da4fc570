// Rooms and presence: who is where, who sees whom, and the 10 Hz snapshots.
// The shared airport can hold thousands: each member sees only its VIEW_LIMIT nearest
// others, recomputed as people move, with ENTER and LEAVE as the set changes. A home is a
// room of one. Positions are kept as the wire carries them (hundredths of a unit/radian).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "conn.h"
#include "hall.h"

constexpr int VIEW_LIMIT = 63;          // the client holds 64 others; we fill at most 63
constexpr int VIEW_RECOMPUTE_TICKS = 5; // each member's view is looked at every 0.5 s
// A figure already seen stays until another not seen is this much nearer (units): after a
// rebuild, no figure in a view is farther than margin + the nearest one left out. Figures
// at the edge of a view then stop flickering in and out as people walk about.
constexpr float VIEW_KEEP_MARGIN = 0.75f;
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
  Room(std::string name, hall::Rect bounds, float keep_margin = VIEW_KEEP_MARGIN);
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
  // One 10 Hz step: send_snapshots, then refresh_views, so that no rebuild delays the
  // snapshots. Returns how many entries the S lines carried, over all members.
  size_t tick(long long server_time);
  // S lines with an entry for every seen member that moved or changed flags; each
  // member's entry is written once, each receiver's lines go out in one piece, after the
  // ENTER and LEAVE lines its last rebuild held.
  size_t send_snapshots(long long server_time);
  // The views of a fifth of the members looked at, and rebuilt where something within
  // their reach changed since their last rebuild. Their ENTER and LEAVE lines are held
  // until the member's next line from the room (its next S lines at the latest): one
  // write a tick for each receiver, and the new figures' entries follow in that write.
  void refresh_views();

  const Figure* find(int id) const;
  size_t size() const { return members_.size(); }
  size_t people() const;  // members with a sink
  std::vector<int> member_ids() const;
  std::vector<int> view_of(int id) const;  // sorted, for tests and the admin list

 private:
  // Members are nodes of an unordered_map, so their addresses hold until they are erased.
  // Each also has a small dense index (by_index_), and the views and the grid name
  // members by it: the per-tick loops then walk short arrays instead of the map's nodes.
  struct Member {
    Figure fig;
    int index = -1;
    std::vector<int> view;      // whom this member sees, at most VIEW_LIMIT
    bool dirty = false;         // moved or changed flags since the last tick
    bool stale = false;         // lost a figure it saw: rebuilt at its next turn
    uint64_t rebuilt_at = 0;    // stamp_ at its last rebuild
    // At its last rebuild no figure farther than this (units) could have entered the view:
    // the farthest one seen less the keep margin; infinite while the view has room.
    float reach = 0;
    int cell = -1, slot = -1;   // where it stands in grid_
    std::string enter;          // the ENTER line for where it stands now; empty: to be made
    std::string leave;          // its LEAVE line, made on arrival
    std::string held;           // its last rebuild's LEAVE and ENTER lines, not sent yet
  };
  struct GridSlot {
    float x, z;  // world units
    int index, id;
  };
  struct Candidate {
    float score;
    int id, index;
    bool seen;  // in the view before this rebuild
  };
  struct EntryRef {
    uint32_t offset = 0;
    uint32_t length = 0;  // 0: did not move this tick
  };
  int cell_of(int x, int z) const;
  void place(Member& m, int cell);
  void moved(const Member& m);  // its position changed, or it arrived
  bool needs_rebuild(const Member& m) const;
  bool changed_within(const Member& m, float radius) const;
  // In the member's own cell, whose slots are in id order: the first VIEW_LIMIT candidates
  // are settled once that many beat (distance 0, next_id), which no figure left can.
  bool settled(int next_id) const;
  void regrid();  // cell size from the head count, so a cell holds a few figures
  void rebuild_view(Member& m, bool hold);  // hold: keep the lines in m.held
  void send_to(Member& m, const std::string& line);  // after what m holds
  void consider(const Member& m, const GridSlot& o, bool seen);
  void show(Member& viewer, Member& seen);    // ENTER to viewer; seen is not in its view yet
  // LEAVE to viewer for view[i]; the last one seen takes place i. Who sees a member is
  // not kept: only a departure or a new name asks, and they scan the views.
  void hide_at(Member& viewer, size_t i);
  const std::string& enter_line(Member& m);

  std::string name_;
  hall::Rect bounds_;
  float keep_margin_;
  std::unordered_map<int, Member> members_;
  std::vector<Member*> by_index_;           // null where an index is free
  std::vector<int> free_indices_;
  size_t with_room_ = 0;                    // members with a sink whose view is not full
  float cell_ = 1.0f;                       // grid cell side, world units
  size_t gridded_for_ = 0;                  // the head count the cell size was chosen for
  int grid_w_ = 1, grid_h_ = 1;
  std::vector<std::vector<GridSlot>> grid_;  // each cell's slots in id order
  // Positions that changed (arrivals and moves), counted; the count at each member's and
  // each cell's last one. A view is rebuilt only when one came within its reach since.
  uint64_t stamp_ = 0;
  std::vector<uint64_t> moved_at_;          // by index
  std::vector<uint64_t> cell_changed_;      // by cell
  // Scratch, reused from one call to the next.
  std::vector<Candidate> cands_;
  std::vector<unsigned> seen_mark_, chosen_mark_;  // by index; see rebuild_view
  unsigned marks_ = 0;
  std::string entries_, lines_;             // this tick's entries; one receiver's S lines
  std::string changes_;                     // one rebuild's LEAVE and ENTER lines
  std::vector<EntryRef> entry_of_;          // by index
  long long ticks_ = 0;
};
