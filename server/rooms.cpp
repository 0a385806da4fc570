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
    auto& cell_members = grid_[size_t(m.cell)];
    auto it = std::find(cell_members.begin(), cell_members.end(), &m);
    if (it != cell_members.end()) {
      *it = cell_members.back();
      cell_members.pop_back();
    }
  }
  m.cell = cell;
  if (cell >= 0) grid_[size_t(cell)].push_back(&m);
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
  if (!viewer.view.insert(&seen).second) return;
  seen.watchers.insert(&viewer);
  if (viewer.fig.sink) viewer.fig.sink->send_line(enter_line(seen.fig));
}

void Room::hide(Member& viewer, Member& seen) {
  if (viewer.view.erase(&seen) == 0) return;
  seen.watchers.erase(&viewer);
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
  std::vector<Member*> watchers(m.watchers.begin(), m.watchers.end());
  for (Member* w : watchers) hide(*w, m);
  for (Member* v : m.view) v->watchers.erase(&m);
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
  for (Member* w : it->second.watchers)
    if (w->fig.sink) w->fig.sink->send_line(line);
}

void Room::resend_view(int id) {
  auto it = members_.find(id);
  if (it == members_.end() || !it->second.fig.sink) return;
  for (Member* v : it->second.view) it->second.fig.sink->send_line(enter_line(v->fig));
}

void Room::broadcast(const std::string& line) {
  for (auto& [id, m] : members_)
    if (m.fig.sink) m.fig.sink->offer_line(line);
}

void Room::rebuild_view(Member& m) {
  m.stale = false;
  struct Candidate {
    float score;
    Member* who;
  };
  std::vector<Candidate> cands;
  const float mx = m.fig.x / 100.0f, mz = m.fig.z / 100.0f;
  auto consider = [&](Member* o) {
    if (o == &m) return;
    float d = std::hypot(o->fig.x / 100.0f - mx, o->fig.z / 100.0f - mz);
    if (m.view.count(o)) d -= VIEW_KEEP_BONUS;
    cands.push_back({d, o});
  };
  auto by_score = [](const Candidate& a, const Candidate& b) {
    return a.score < b.score || (a.score == b.score && a.who->fig.id < b.who->fig.id);
  };
  if (members_.size() <= size_t(VIEW_LIMIT) + 1) {
    for (auto& [id, other] : members_) consider(&other);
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
            for (Member* o : grid_[size_t(z * grid_w_ + x)]) consider(o);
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
  std::unordered_set<Member*> next;
  for (const Candidate& c : cands) next.insert(c.who);
  std::vector<Member*> gone;
  for (Member* o : m.view)
    if (!next.count(o)) gone.push_back(o);
  for (Member* o : gone) hide(m, *o);
  // Nearest first, so a client whose table is nearly full keeps the ones that matter.
  std::sort(cands.begin(), cands.end(), by_score);
  for (const Candidate& c : cands)
    if (!m.view.count(c.who)) show(m, *c.who);
}

size_t Room::tick(long long server_time) {
  ticks_++;
  for (auto& [id, m] : members_)
    if (m.fig.sink && (m.stale || (ticks_ + id) % VIEW_RECOMPUTE_TICKS == 0)) rebuild_view(m);

  bool any = false;
  size_t entries = 0;
  for (auto& [id, m] : members_) {
    if (!m.dirty) continue;
    const Figure& f = m.fig;
    m.entry = std::to_string(id) + " " + std::to_string(f.x) + " " + std::to_string(f.z) + " " +
              std::to_string(f.heading) + " " + std::to_string(f.flags);
    any = true;
  }
  if (any) {
    std::string line;
    for (auto& [id, m] : members_) {
      if (!m.fig.sink) continue;
      int n = 0;
      for (const Member* o : m.view) {
        if (!o->dirty) continue;
        if (n == 0) line = "S\t" + std::to_string(server_time);
        line += '\t';
        line += o->entry;  // digits, spaces and a minus: nothing to escape
        entries++;
        if (++n == proto::S_ENTRIES_PER_LINE) {
          m.fig.sink->send_line(line + '\n');
          n = 0;
        }
      }
      if (n) m.fig.sink->send_line(line + '\n');
    }
  }
  for (auto& [id, m] : members_) m.dirty = false;
  return entries;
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
  if (it != members_.end())
    for (const Member* v : it->second.view) ids.push_back(v->fig.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}
