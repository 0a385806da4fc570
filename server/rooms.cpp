#include "rooms.h"

#include <algorithm>
#include <cmath>

static const float CELL = 1.0f;  // grid cell, world units

static int to_wire(float v) { return int(std::lround(v * 100.0f)); }

Room::Room(std::string name, hall::Rect bounds) : name_(std::move(name)), bounds_(bounds) {
  grid_w_ = std::max(1, int(std::ceil((bounds.x1 - bounds.x0) / CELL)));
  grid_h_ = std::max(1, int(std::ceil((bounds.z1 - bounds.z0) / CELL)));
  grid_.resize(size_t(grid_w_) * size_t(grid_h_));
}

int Room::cell_of(int x, int z) const {
  int cx = int(std::floor((x / 100.0f - bounds_.x0) / CELL));
  int cz = int(std::floor((z / 100.0f - bounds_.z0) / CELL));
  cx = std::clamp(cx, 0, grid_w_ - 1);
  cz = std::clamp(cz, 0, grid_h_ - 1);
  return cz * grid_w_ + cx;
}

void Room::place(Member& m, int cell) {
  if (m.cell == cell) return;
  if (m.cell >= 0) {
    auto& ids = grid_[size_t(m.cell)];
    auto it = std::find(ids.begin(), ids.end(), m.fig.id);
    if (it != ids.end()) {
      *it = ids.back();
      ids.pop_back();
    }
  }
  m.cell = cell;
  if (cell >= 0) grid_[size_t(cell)].push_back(m.fig.id);
}

std::string Room::enter_line(const Figure& f) {
  return proto::Line("ENTER")
      .add(f.id)
      .add(f.registered ? "u" : "g")
      .add(f.registered ? f.nick : std::string())
      .add(f.look)
      .add(f.x)
      .add(f.z)
      .add(f.heading)
      .add(f.flags)
      .str();
}

void Room::show(Member& viewer, Member& seen) {
  if (!viewer.view.insert(seen.fig.id).second) return;
  seen.watchers.insert(viewer.fig.id);
  if (viewer.fig.sink) viewer.fig.sink->send_line(enter_line(seen.fig));
}

void Room::hide(Member& viewer, Member& seen) {
  if (viewer.view.erase(seen.fig.id) == 0) return;
  seen.watchers.erase(viewer.fig.id);
  if (viewer.fig.sink) viewer.fig.sink->send_line(proto::Line("LEAVE").add(seen.fig.id).str());
}

void Room::add(const Figure& f) {
  if (members_.count(f.id)) remove(f.id);
  Member& m = members_[f.id];
  m.fig = f;
  int cx, cz;
  move(f.id, f.x, f.z, f.heading, f.flags, &cx, &cz);
  m.dirty = false;
  place(m, cell_of(m.fig.x, m.fig.z));
  if (m.fig.sink) rebuild_view(m);
  for (auto& [id, other] : members_) {
    if (id == f.id || !other.fig.sink || other.view.size() >= size_t(VIEW_LIMIT)) continue;
    show(other, m);
  }
}

void Room::remove(int id) {
  auto it = members_.find(id);
  if (it == members_.end()) return;
  Member& m = it->second;
  std::vector<int> watchers(m.watchers.begin(), m.watchers.end());
  for (int w : watchers) hide(members_.at(w), m);
  for (int v : m.view) members_.at(v).watchers.erase(id);
  place(m, -1);
  members_.erase(it);
}

bool Room::move(int id, int x, int z, int heading, int flags, int* cx, int* cz) {
  auto it = members_.find(id);
  if (it == members_.end()) return false;
  Member& m = it->second;
  int x0 = to_wire(bounds_.x0), x1 = to_wire(bounds_.x1);
  int z0 = to_wire(bounds_.z0), z1 = to_wire(bounds_.z1);
  int nx = std::clamp(x, x0, x1), nz = std::clamp(z, z0, z1);
  heading %= HEADING_FULL;
  if (heading < 0) heading += HEADING_FULL;
  flags &= MOVE_WALK | MOVE_RUN | MOVE_TYPING | MOVE_AT_DESK;
  Figure& f = m.fig;
  if (f.x != nx || f.z != nz || f.heading != heading || f.flags != flags) m.dirty = true;
  f.x = nx;
  f.z = nz;
  f.heading = heading;
  f.flags = flags;
  place(m, cell_of(nx, nz));
  *cx = nx;
  *cz = nz;
  return nx != x || nz != z;
}

void Room::rename(int id, bool registered, const std::string& nick, const std::string& look) {
  auto it = members_.find(id);
  if (it == members_.end()) return;
  Figure& f = it->second.fig;
  f.registered = registered;
  f.nick = nick;
  f.look = look;
  std::string line = proto::Line("NAME").add(id).add(registered ? "u" : "g").add(registered ? nick : "").add(look).str();
  for (int w : it->second.watchers) {
    LineSink* s = members_.at(w).fig.sink;
    if (s) s->send_line(line);
  }
}

void Room::resend_view(int id) {
  auto it = members_.find(id);
  if (it == members_.end() || !it->second.fig.sink) return;
  for (int v : it->second.view) it->second.fig.sink->send_line(enter_line(members_.at(v).fig));
}

void Room::broadcast(const std::string& line) {
  for (auto& [id, m] : members_)
    if (m.fig.sink) m.fig.sink->send_line(line);
}

void Room::rebuild_view(Member& m) {
  m.stale = false;
  struct Candidate {
    float score;
    int id;
  };
  std::vector<Candidate> cands;
  const float mx = m.fig.x / 100.0f, mz = m.fig.z / 100.0f;
  auto consider = [&](int id) {
    if (id == m.fig.id) return;
    const Figure& o = members_.at(id).fig;
    float d = std::hypot(o.x / 100.0f - mx, o.z / 100.0f - mz);
    if (m.view.count(id)) d -= VIEW_KEEP_BONUS;
    cands.push_back({d, id});
  };
  auto by_score = [](const Candidate& a, const Candidate& b) {
    return a.score < b.score || (a.score == b.score && a.id < b.id);
  };
  if (members_.size() <= size_t(VIEW_LIMIT) + 1) {
    for (auto& [id, other] : members_) consider(id);
  } else {
    // Rings of grid cells around the member's cell until nothing farther can beat the
    // VIEW_LIMIT-th best candidate: a figure beyond ring r is more than r cells away.
    int c = m.cell;
    int ccx = c % grid_w_, ccz = c / grid_w_;
    int max_ring = std::max(grid_w_, grid_h_);
    for (int r = 0; r <= max_ring; r++) {
      for (int dz = -r; dz <= r; dz++) {
        int z = ccz + dz;
        if (z < 0 || z >= grid_h_) continue;
        bool edge_row = dz == -r || dz == r;
        for (int dx = -r; dx <= r; dx += edge_row ? 1 : 2 * r) {
          int x = ccx + dx;
          if (x >= 0 && x < grid_w_)
            for (int id : grid_[size_t(z * grid_w_ + x)]) consider(id);
          if (r == 0) break;
        }
      }
      if (cands.size() >= size_t(VIEW_LIMIT)) {
        std::nth_element(cands.begin(), cands.begin() + (VIEW_LIMIT - 1), cands.end(), by_score);
        if (cands[VIEW_LIMIT - 1].score <= r * CELL - VIEW_KEEP_BONUS) break;
      }
    }
  }
  if (cands.size() > size_t(VIEW_LIMIT)) {
    std::nth_element(cands.begin(), cands.begin() + (VIEW_LIMIT - 1), cands.end(), by_score);
    cands.resize(VIEW_LIMIT);
  }
  std::unordered_set<int> next;
  for (const Candidate& c : cands) next.insert(c.id);
  std::vector<int> gone;
  for (int id : m.view)
    if (!next.count(id)) gone.push_back(id);
  for (int id : gone) hide(m, members_.at(id));
  // Nearest first, so a client whose table is nearly full keeps the ones that matter.
  std::sort(cands.begin(), cands.end(), by_score);
  for (const Candidate& c : cands)
    if (!m.view.count(c.id)) show(m, members_.at(c.id));
}

void Room::tick(long long server_time) {
  ticks_++;
  for (auto& [id, m] : members_)
    if (m.fig.sink && (m.stale || (ticks_ + id) % VIEW_RECOMPUTE_TICKS == 0)) rebuild_view(m);

  std::unordered_map<int, std::string> entries;
  for (auto& [id, m] : members_) {
    if (!m.dirty) continue;
    const Figure& f = m.fig;
    entries[id] = std::to_string(id) + " " + std::to_string(f.x) + " " + std::to_string(f.z) + " " +
                  std::to_string(f.heading) + " " + std::to_string(f.flags);
    m.dirty = false;
  }
  if (entries.empty()) return;
  for (auto& [id, m] : members_) {
    if (!m.fig.sink) continue;
    proto::Line line("S");
    line.add(server_time);
    int n = 0;
    for (int v : m.view) {
      auto e = entries.find(v);
      if (e == entries.end()) continue;
      line.add(e->second);
      if (++n == proto::S_ENTRIES_PER_LINE) {
        m.fig.sink->send_line(line.str());
        line = proto::Line("S");
        line.add(server_time);
        n = 0;
      }
    }
    if (n) m.fig.sink->send_line(line.str());
  }
}

const Figure* Room::find(int id) const {
  auto it = members_.find(id);
  return it == members_.end() ? nullptr : &it->second.fig;
}

size_t Room::people() const {
  size_t n = 0;
  for (auto& [id, m] : members_)
    if (m.fig.sink) n++;
  return n;
}

std::vector<int> Room::member_ids() const {
  std::vector<int> ids;
  for (auto& [id, m] : members_) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<int> Room::view_of(int id) const {
  std::vector<int> ids;
  auto it = members_.find(id);
  if (it != members_.end()) ids.assign(it->second.view.begin(), it->second.view.end());
  std::sort(ids.begin(), ids.end());
  return ids;
}
