// Presence in a room: who sees whom, ENTER/LEAVE bookkeeping and the S lines, with sinks
// that keep a table the way a client does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "rooms.h"

namespace {

struct FakeClient : LineSink {
  std::set<int> table;
  std::vector<proto::Fields> lines;
  int enters = 0, leaves = 0, overflow = 0;
  void send_line(const std::string& line) override {
    proto::Fields f = proto::decode_line(line.substr(0, line.size() - 1));
    ASSERT_EQ(line.back(), '\n');
    ASSERT_LE(f.size(), size_t(proto::MAX_OUT_FIELDS));
    lines.push_back(f);
    if (f[0] == "ENTER") {
      ASSERT_EQ(f.size(), 9u);
      enters++;
      table.insert(std::stoi(f[1]));
      if (table.size() > 64) overflow++;
    } else if (f[0] == "LEAVE") {
      leaves++;
      table.erase(std::stoi(f[1]));
    }
  }
};

Figure figure(int id, float x, float z, LineSink* sink) {
  Figure f;
  f.id = id;
  f.look = "1.0.0.0.0.0";
  f.x = int(x * 100);
  f.z = int(z * 100);
  f.sink = sink;
  return f;
}

// A round of turns, every view looked at once, and the next snapshot that carries what
// the last rebuilds held.
void turns(Room& room, long long& t) {
  for (int k = 0; k < VIEW_RECOMPUTE_TICKS; k++) room.tick(t++);
  room.send_snapshots(t++);
}

}  // namespace

TEST(ServerRooms, SmallRoomEveryoneSeesEveryone) {
  Room room("airport", hall::AIRPORT_BOUNDS);
  FakeClient a, b, c;
  room.add(figure(1, 0, 0, &a));
  room.add(figure(2, 1, 0, &b));
  room.add(figure(3, 2, 0, nullptr));  // an ambient resident: seen, sees nothing
  room.add(figure(4, 3, 0, &c));
  EXPECT_EQ(a.table, (std::set<int>{2, 3, 4}));
  EXPECT_EQ(c.table, (std::set<int>{1, 2, 3}));
  int cx, cz;
  EXPECT_FALSE(room.move(2, 150, -20, 700, 1 | 16, &cx, &cz));  // heading wrapped, unknown flag bits dropped
  EXPECT_EQ(room.tick(7), 2u);  // the mover's entry, to a and to c
  ASSERT_FALSE(a.lines.empty());
  EXPECT_EQ(a.lines.back(), (proto::Fields{"S", "7", "2 150 -20 72 1"}));
  EXPECT_TRUE(b.lines.back()[0] != "S");  // no entry for the mover itself
  size_t before = a.lines.size();
  EXPECT_EQ(room.tick(8), 0u);  // nobody moved: nothing is sent
  EXPECT_EQ(a.lines.size(), before);
  EXPECT_TRUE(room.move(2, -5000, 900, 0, 0, &cx, &cz));
  EXPECT_EQ(cx, -970);
  EXPECT_EQ(cz, 770);
  room.remove(2);
  EXPECT_EQ(a.table, (std::set<int>{3, 4}));
  EXPECT_EQ(c.table, (std::set<int>{1, 3}));
}

TEST(ServerRooms, CrowdSeesItsNearestAndTheTablesMatch) {
  // 600 figures in the hall; after a full round of rebuilds every view is the 63 nearest
  // (allowing the keep bonus for figures seen before), each client's own table matches
  // its view, nobody's table passes 63, and S lines never pass 22 entries.
  Room room("airport", hall::AIRPORT_BOUNDS);
  const int N = 600;
  std::vector<std::unique_ptr<FakeClient>> clients;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> ux(-9.5f, 9.5f), uz(-11.5f, 7.5f);
  std::map<int, std::pair<float, float>> pos;
  for (int i = 1; i <= N; i++) {
    clients.push_back(std::make_unique<FakeClient>());
    float x = ux(rng), z = uz(rng);
    pos[i] = {x, z};
    room.add(figure(i, x, z, clients.back().get()));
  }
  for (int round = 0; round < 3; round++) {
    for (int i = 1; i <= N; i++) {
      if (i % 3 != round) continue;
      float x = ux(rng), z = uz(rng);
      int cx, cz;
      room.move(i, int(x * 100), int(z * 100), 0, 1, &cx, &cz);
      pos[i] = {cx / 100.0f, cz / 100.0f};
    }
    long long t = round * 10;
    turns(room, t);
  }
  for (int i = 1; i <= N; i++) {
    FakeClient& c = *clients[size_t(i - 1)];
    std::vector<int> view = room.view_of(i);
    ASSERT_EQ(view.size(), size_t(VIEW_LIMIT));
    EXPECT_EQ(std::set<int>(view.begin(), view.end()), c.table);
    EXPECT_EQ(c.overflow, 0);
    // The farthest one seen is at most the keep bonus farther than the nearest one not seen.
    auto dist = [&](int j) { return std::hypot(pos[j].first - pos[i].first, pos[j].second - pos[i].second); };
    float farthest_seen = 0, nearest_unseen = 1e9f;
    for (int j = 1; j <= N; j++) {
      if (j == i) continue;
      if (c.table.count(j)) farthest_seen = std::max(farthest_seen, dist(j));
      else nearest_unseen = std::min(nearest_unseen, dist(j));
    }
    EXPECT_LE(farthest_seen, nearest_unseen + VIEW_KEEP_MARGIN + 0.02f) << i;
    for (const proto::Fields& f : c.lines) {
      if (f[0] == "S") {
        EXPECT_LE(f.size() - 2, size_t(proto::S_ENTRIES_PER_LINE));
      }
    }
  }
  // Leaving frees the slot in every view that held it.
  room.remove(1);
  for (int i = 2; i <= N; i++) EXPECT_EQ(clients[size_t(i - 1)]->table.count(1), 0u);
}

TEST(ServerRooms, AFigureSeenStaysUntilAnotherIsTheMarginNearer) {
  // One viewer at the origin sees 63 residents at 1.00 to 1.62 units. A newcomer comes
  // nearer than the farthest of them: it takes that one's place only once it is more than
  // the margin nearer; otherwise the view is left as it was (no LEAVE, no ENTER).
  struct Case {
    float margin, newcomer_at;
    bool swapped;
  } cases[] = {
      {VIEW_KEEP_MARGIN, 1.62f - VIEW_KEEP_MARGIN + 0.05f, false},
      {VIEW_KEEP_MARGIN, 1.62f - VIEW_KEEP_MARGIN - 0.05f, true},
      {0.0f, 1.55f, true},
      {0.3f, 1.35f, false},
      {0.3f, 1.25f, true},
  };
  for (const Case& c : cases) {
    Room room("airport", hall::AIRPORT_BOUNDS, c.margin);
    FakeClient viewer;
    room.add(figure(1, 0, 0, &viewer));
    for (int i = 0; i < VIEW_LIMIT; i++) {
      float a = float(i) * 0.1f, r = 1.0f + float(i) * 0.01f;
      room.add(figure(100 + i, r * std::cos(a), r * std::sin(a), nullptr));
    }
    room.add(figure(999, 0, 5, nullptr));  // out of sight
    ASSERT_EQ(viewer.table.size(), size_t(VIEW_LIMIT));
    int cx, cz;
    room.move(999, 0, int(std::lround(-c.newcomer_at * 100)), 0, 0, &cx, &cz);
    viewer.lines.clear();
    long long t = 0;
    turns(room, t);
    EXPECT_EQ(viewer.table.count(999), c.swapped ? 1u : 0u) << c.margin << " " << c.newcomer_at;
    EXPECT_EQ(viewer.table.count(100 + VIEW_LIMIT - 1), c.swapped ? 0u : 1u) << c.margin << " " << c.newcomer_at;
    EXPECT_EQ(viewer.table.size(), size_t(VIEW_LIMIT));
    EXPECT_EQ(std::count_if(viewer.lines.begin(), viewer.lines.end(), [](const proto::Fields& f) { return f[0] == "ENTER"; }),
              c.swapped ? 1 : 0);
  }
}

TEST(ServerRooms, WhatARebuildHeldGoesOutBeforeAnyLaterLine) {
  // A rebuild's ENTER and LEAVE lines wait for the viewer's next snapshot; anything the
  // room sends the viewer before that must not overtake them, or the client's table
  // would keep a figure that is gone, or name one it does not have.
  enum Then { LEAVES, RENAMED, RESENT, NEXT_TICK };
  for (Then then : {LEAVES, RENAMED, RESENT, NEXT_TICK}) {
    Room room("airport", hall::AIRPORT_BOUNDS);
    FakeClient viewer;
    room.add(figure(1, 0, 0, &viewer));
    for (int i = 0; i < VIEW_LIMIT; i++) room.add(figure(100 + i, 2.0f + 0.01f * float(i), 0, nullptr));
    room.add(figure(999, 0, 6, nullptr));
    ASSERT_EQ(viewer.table.count(999), 0u);
    int cx, cz;
    room.move(999, 0, 50, 0, 0, &cx, &cz);  // now the nearest of all
    long long t = 0;
    auto held = [&] {
      std::vector<int> v = room.view_of(1);
      return std::count(v.begin(), v.end(), 999) == 1 && viewer.table.count(999) == 0;
    };
    while (!held() && t < 2 * VIEW_RECOMPUTE_TICKS) room.tick(t++);
    ASSERT_TRUE(held()) << then;
    viewer.lines.clear();
    if (then == LEAVES) room.remove(999);
    if (then == RENAMED) room.rename(999, true, "Ника", "1.0.0.0.0.0");
    if (then == RESENT) {
      viewer.table.clear();
      room.resend_view(1);
    }
    room.tick(t++);
    std::vector<int> view = room.view_of(1);
    EXPECT_EQ(std::set<int>(view.begin(), view.end()), viewer.table) << then;
    if (then == RENAMED) {
      auto named = std::find_if(viewer.lines.begin(), viewer.lines.end(),
                                [](const proto::Fields& f) { return f[0] == "NAME"; });
      ASSERT_NE(named, viewer.lines.end());
      EXPECT_EQ(std::count_if(viewer.lines.begin(), named, [](const proto::Fields& f) { return f[0] == "ENTER"; }), 1);
    }
    if (then == RESENT) {
      EXPECT_EQ(viewer.enters, 2 * VIEW_LIMIT) << "the held ENTER is not sent on top of the view";
    }
  }
}

TEST(ServerRooms, RenameAndResend) {
  Room room("airport", hall::AIRPORT_BOUNDS);
  FakeClient a, b;
  room.add(figure(1, 0, 0, &a));
  room.add(figure(2, 1, 1, &b));
  room.rename(2, true, "Вася", "2.1.1.1.1.1");
  EXPECT_EQ(a.lines.back(), (proto::Fields{"NAME", "2", "u", "Вася", "2.1.1.1.1.1"}));
  a.table.clear();
  room.resend_view(1);
  EXPECT_EQ(a.table, (std::set<int>{2}));
  EXPECT_EQ(a.lines.back()[3], "Вася");
}

TEST(ServerRooms, AQuietViewStillFollowsWhatChangesNearIt) {
  // The viewer at the origin sees 63 figures at 1.00 to 1.62 units; 20 more stand 6 to 7
  // units away, the lower ids nearer. After a quiet while (no rebuild has work to do), one change, then a round
  // of turns: the view must follow it.
  struct Case {
    const char* what;
    int mover, x, z;        // mover 0: none
    int gone;               // removed from the room, 0: none
    int must_see, must_not_see;
  } cases[] = {
      {"a far one comes near", 200, 0, -50, 0, 200, 100 + VIEW_LIMIT - 1},
      {"a near one walks away", 100, 900, -1100, 0, 200, 100},
      {"a near one leaves the room", 0, 0, 0, 100, 200, 100},
      {"the viewer walks to the far ones", 1, 0, 600, 0, 219, 147},
      {"a far one only turns", 0, 0, 0, 0, 100 + VIEW_LIMIT - 1, 200},
  };
  for (const Case& c : cases) {
    Room room("airport", hall::AIRPORT_BOUNDS);
    FakeClient viewer;
    room.add(figure(1, 0, 0, &viewer));
    for (int i = 0; i < VIEW_LIMIT; i++) {
      float a = float(i) * 0.1f, r = 1.0f + float(i) * 0.01f;
      room.add(figure(100 + i, r * std::cos(a), r * std::sin(a), nullptr));
    }
    for (int i = 0; i < 20; i++) room.add(figure(200 + i, 0.1f * float(i), 6.0f + 0.05f * float(i), nullptr));
    long long t = 0;
    for (int round = 0; round < 3; round++) turns(room, t);
    ASSERT_EQ(viewer.table.size(), size_t(VIEW_LIMIT)) << c.what;
    int cx, cz;
    if (c.mover) room.move(c.mover, c.x, c.z, 0, 0, &cx, &cz);
    if (c.gone) room.remove(c.gone);
    room.move(219, 190, 695, 300, 0, &cx, &cz);  // turns on the spot in every case
    turns(room, t);
    EXPECT_EQ(viewer.table.size(), size_t(VIEW_LIMIT)) << c.what;
    EXPECT_EQ(viewer.table.count(c.must_see), 1u) << c.what;
    EXPECT_EQ(viewer.table.count(c.must_not_see), 0u) << c.what;
    std::vector<int> view = room.view_of(1);
    EXPECT_EQ(std::set<int>(view.begin(), view.end()), viewer.table) << c.what;
  }
}

TEST(ServerRooms, ACrowdOnOneSpotAndFiguresBesideIt) {
  // 100 figures stand a little off the spot, 150 on it, all in one cell; the later ids on
  // the spot are the nearest for a newcomer there, whatever order the cell keeps. A row of
  // 70 stands far off.
  Room room("airport", hall::AIRPORT_BOUNDS);
  std::vector<std::unique_ptr<FakeClient>> clients;
  auto add = [&](int id, float x, float z) {
    clients.push_back(std::make_unique<FakeClient>());
    room.add(figure(id, x, z, clients.back().get()));
  };
  for (int i = 1; i <= 100; i++) add(i, 0.05f + 0.001f * float(i), 6.2f);
  for (int i = 101; i <= 250; i++) add(i, 0, 6.2f);
  for (int i = 0; i < 70; i++) room.add(figure(400 + i, -5.0f + 0.05f * float(i), -5.0f, nullptr));
  FakeClient newcomer;
  room.add(figure(300, 0, 6.2f, &newcomer));
  ASSERT_EQ(newcomer.table.size(), size_t(VIEW_LIMIT));
  for (int id : newcomer.table) EXPECT_GT(id, 100);
  // One of those beside the spot steps onto it: the ones on it keep their views.
  long long t = 0;
  turns(room, t);
  int seen_by_250 = int(clients.back()->table.size()), cx, cz;
  room.move(1, 0, 620, 0, 0, &cx, &cz);
  size_t enters = size_t(clients.back()->enters);
  turns(room, t);
  EXPECT_EQ(int(clients.back()->table.size()), seen_by_250);
  EXPECT_EQ(size_t(clients.back()->enters), enters);
  // And one of them leaves: those who saw it fill the place at their next turn.
  int gone = *newcomer.table.begin();
  room.remove(gone);
  EXPECT_EQ(newcomer.table.size(), size_t(VIEW_LIMIT - 1));
  turns(room, t);
  EXPECT_EQ(newcomer.table.size(), size_t(VIEW_LIMIT));
  std::vector<int> view = room.view_of(300);
  EXPECT_EQ(newcomer.table, std::set<int>(view.begin(), view.end()));
  // One on the spot walks to the row: it sees the row.
  room.move(250, -500, -450, 0, 0, &cx, &cz);
  turns(room, t);
  EXPECT_EQ(clients.back()->table.count(400), 1u);
}
