// Room benchmark: the cost of one 10 Hz tick of the shared hall at 1,000 to 7,500 people,
// with sinks that only count bytes (no sockets). Two figures per size:
//   BM_ViewSelection: a tick in which nobody moved: the views of a fifth of the members
//                     rebuilt (the 63-nearest selection) and nothing to send;
//   BM_WalkingTick:   everybody took one step since the last tick (as loadgen's walkers
//                     do): the selection with its ENTER/LEAVE, then the S lines.
//   BM_ViewChurn:     the walking tick under a keep margin of the second argument (cm),
//                     with the ENTER lines it cost per tick and, afterwards, the share of
//                     the views that are among their member's true 63 nearest.
//   BM_SpawnCrowd:    guests standing where the hall is entered, all on one spot: one more
//                     arrives, a tick, and it leaves again.
// The time per iteration is the time per tick on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rooms.h"

namespace {

struct CountingSink : LineSink {
  size_t bytes = 0, enters = 0;
  void send_line(const std::string& line) override { send_lines(line); }
  void send_lines(std::string_view lines) override {
    bytes += lines.size();
    for (size_t at = 0; at < lines.size();) {
      if (lines.compare(at, 6, "ENTER\t") == 0) enters++;
      size_t lf = lines.find('\n', at);
      if (lf == std::string_view::npos) break;
      at = lf + 1;
    }
  }
};

// People strolling about the hall the way loadgen's walkers do: 0.24 units a tick,
// turning a little each step, bouncing off the walls.
struct Crowd {
  explicit Crowd(int n, float margin = VIEW_KEEP_MARGIN)
      : room("airport", hall::AIRPORT_BOUNDS, margin), sinks(size_t(n)), rng(7) {
    std::uniform_real_distribution<float> ux(-9.5f, 9.5f), uz(-11.5f, 7.5f), ud(0, 6.283f);
    for (int i = 0; i < n; i++) {
      Walker w{i + 1, ux(rng), uz(rng), ud(rng)};
      walkers.push_back(w);
      Figure f;
      f.id = w.id;
      f.look = "1.0.0.0.0.0";
      f.x = int(w.x * 100);
      f.z = int(w.z * 100);
      f.sink = &sinks[size_t(i)];
      room.add(f);
    }
    for (int t = 0; t < VIEW_RECOMPUTE_TICKS; t++) room.tick(t);
  }
  void step() {
    std::uniform_real_distribution<float> turn(-0.4f, 0.4f);
    for (Walker& w : walkers) {
      w.dir += turn(rng);
      float nx = w.x + std::sin(w.dir) * 0.24f, nz = w.z - std::cos(w.dir) * 0.24f;
      if (nx < -9.6f || nx > 9.6f || nz < -11.6f || nz > 7.6f) w.dir += 3.14159f;
      else w.x = nx, w.z = nz;
      int cx, cz;
      room.move(w.id, int(w.x * 100), int(w.z * 100), int(w.dir * 100) % 628, 1, &cx, &cz);
    }
  }
  struct Walker {
    int id;
    float x, z, dir;
  };
  Room room;
  std::vector<CountingSink> sinks;
  std::vector<Walker> walkers;
  std::mt19937 rng;
  long long time = 100;
};

void BM_ViewSelection(benchmark::State& state) {
  Crowd crowd(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crowd.room.tick(crowd.time++));
  state.counters["people"] = double(state.range(0));
}

void BM_WalkingTick(benchmark::State& state) {
  Crowd crowd(int(state.range(0)));
  size_t entries = 0, bytes0 = 0;
  for (auto& s : crowd.sinks) bytes0 += s.bytes;
  for (auto _ : state) {
    state.PauseTiming();
    crowd.step();
    state.ResumeTiming();
    entries += crowd.room.tick(crowd.time++);
  }
  size_t bytes = 0;
  for (auto& s : crowd.sinks) bytes += s.bytes;
  state.counters["entries/tick"] = double(entries) / double(state.iterations());
  state.counters["bytes/tick"] = double(bytes - bytes0) / double(state.iterations());
}

// Of the views of every seventh walker (its rebuilds fall on every tick of the round), the
// share that are among its true 63 nearest.
double nearest_share(const Crowd& crowd) {
  size_t hits = 0, total = 0;
  std::vector<std::pair<float, int>> by_distance;
  for (size_t i = 0; i < crowd.walkers.size(); i += 7) {
    const Figure& me = *crowd.room.find(crowd.walkers[i].id);
    by_distance.clear();
    for (const auto& w : crowd.walkers) {
      const Figure& o = *crowd.room.find(w.id);
      if (o.id != me.id) by_distance.push_back({std::hypot(float(o.x - me.x), float(o.z - me.z)), o.id});
    }
    size_t k = std::min<size_t>(VIEW_LIMIT, by_distance.size());
    std::nth_element(by_distance.begin(), by_distance.begin() + long(k - 1), by_distance.end());
    std::vector<int> nearest;
    for (size_t j = 0; j < k; j++) nearest.push_back(by_distance[j].second);
    std::sort(nearest.begin(), nearest.end());
    for (int v : crowd.room.view_of(me.id)) hits += std::binary_search(nearest.begin(), nearest.end(), v);
    total += k;
  }
  return total ? double(hits) / double(total) : 1.0;
}

void BM_ViewChurn(benchmark::State& state) {
  Crowd crowd(int(state.range(0)), float(state.range(1)) / 100.0f);
  size_t enters0 = 0;
  for (auto& s : crowd.sinks) enters0 += s.enters;
  for (auto _ : state) {
    state.PauseTiming();
    crowd.step();
    state.ResumeTiming();
    benchmark::DoNotOptimize(crowd.room.tick(crowd.time++));
  }
  size_t enters = 0;
  for (auto& s : crowd.sinks) enters += s.enters;
  state.counters["enters/tick"] = double(enters - enters0) / double(state.iterations());
  state.counters["nearest63"] = nearest_share(crowd);
}

void BM_SpawnCrowd(benchmark::State& state) {
  Room room("airport", hall::AIRPORT_BOUNDS);
  int n = int(state.range(0));
  std::vector<CountingSink> sinks(size_t(n) + 1);
  Figure f;
  f.look = "1.0.0.0.0.0";
  f.x = int(hall::SPAWN_X * 100);
  f.z = int(hall::SPAWN_Z * 100);
  for (int i = 0; i < n; i++) {
    f.id = i + 1;
    f.sink = &sinks[size_t(i)];
    room.add(f);
  }
  long long time = 0;
  for (int t = 0; t < VIEW_RECOMPUTE_TICKS; t++) room.tick(time++);
  f.id = n + 1;
  f.sink = &sinks.back();
  for (auto _ : state) {
    room.add(f);
    benchmark::DoNotOptimize(room.tick(time++));
    room.remove(f.id);
  }
  state.counters["people"] = double(n);
}

}  // namespace

BENCHMARK(BM_ViewSelection)->Arg(1000)->Arg(2500)->Arg(5000)->Arg(7500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkingTick)->Arg(1000)->Arg(2500)->Arg(5000)->Arg(7500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewChurn)
    ->ArgsProduct({{1000, 5000}, {0, 25, 50, 75, 100, 150, 200}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpawnCrowd)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
