#include "rooms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

// The grid's cell follows the head count: about FIGURES_PER_CELL figures a cell, so the
// rings searched around a member hold a few times VIEW_LIMIT figures however crowded the
// room is, and a rebuild costs the same at 500 people as at 7,500.
static const float FIGURES_PER_CELL = 1.5f;
static const float MIN_CELL = 0.25f, MAX_CELL = 4.0f;
static const float NO_LIMIT = std::numeric_limits<float>::infinity();

static int to_wire(float v) { return int(std::lround(v * 100.0f)); }

static void append_int(std::string& out, long long v) {
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, v);
  out.append(digits, size_t(r.ptr - digits));
}

Room::Room(std::string name, hall::Rect bounds, float keep_margin)
    : name_(std::move(name)), bounds_(bounds), keep_margin_(keep_margin) {
  regrid();
}

void Room::regrid() {
  float w = bounds_.x1 - bounds_.x0, h = bounds_.z1 - bounds_.z0;
  size_t n = std::max<size_t>(members_.size(), 1);
  cell_ = std::clamp(std::sqrt(w * h * FIGURES_PER_CELL / float(n)), MIN_CELL, MAX_CELL);
  gridded_for_ = n;
  grid_w_ = std::max(1, int(std::ceil(w / cell_)));
  grid_h_ = std::max(1, int(std::ceil(h / cell_)));
  grid_.assign(size_t(grid_w_) * size_t(grid_h_), {});
  // What changed where is lost with the old cells: every cell counts as changed now.
  cell_changed_.assign(grid_.size(), stamp_);
  for (auto& [id, m] : members_) {
    m.cell = cell_of(m.fig.x, m.fig.z);
    grid_[size_t(m.cell)].push_back({m.fig.x / 100.0f, m.fig.z / 100.0f, m.index, m.fig.id});
  }
  for (auto& slots : grid_) {
    std::sort(slots.begin(), slots.end(), [](const GridSlot& a, const GridSlot& b) { return a.id < b.id; });
    for (size_t i = 0; i < slots.size(); i++) by_index_[size_t(slots[i].index)]->slot = int(i);
  }
}

int Room::cell_of(int x, int z) const {
  int cx = int(std::floor((x / 100.0f - bounds_.x0) / cell_));
  int cz = int(std::floor((z / 100.0f - bounds_.z0) / cell_));
  cx = std::clamp(cx, 0, grid_w_ - 1);
  cz = std::clamp(cz, 0, grid_h_ - 1);
  return cz * grid_w_ + cx;
}

void Room::place(Member& m, int cell) {
  if (m.cell == cell) {
    GridSlot& g = grid_[size_t(cell)][size_t(m.slot)];
    g.x = m.fig.x / 100.0f;
    g.z = m.fig.z / 100.0f;
    return;
  }
  // The slots stay in id order (see settled); the ones after a change move up or down.
  if (m.cell >= 0) {
    auto& slots = grid_[size_t(m.cell)];
    slots.erase(slots.begin() + m.slot);
    for (size_t i = size_t(m.slot); i < slots.size(); i++) by_index_[size_t(slots[i].index)]->slot = int(i);
  }
  m.cell = cell;
  m.slot = -1;
  if (cell < 0) return;
  auto& slots = grid_[size_t(cell)];
  auto at = std::lower_bound(slots.begin(), slots.end(), m.fig.id, [](const GridSlot& g, int id) { return g.id < id; });
  size_t from = size_t(at - slots.begin());
  slots.insert(at, {m.fig.x / 100.0f, m.fig.z / 100.0f, m.index, m.fig.id});
  for (size_t i = from; i < slots.size(); i++) by_index_[size_t(slots[i].index)]->slot = int(i);
}

void Room::moved(const Member& m) {
  moved_at_[size_t(m.index)] = ++stamp_;
  cell_changed_[size_t(m.cell)] = stamp_;
}

const std::string& Room::enter_line(Member& m) {
  if (m.enter.empty()) {
    const Figure& f = m.fig;
    m.enter = proto::Line("ENTER")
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
  return m.enter;
}

void Room::send_to(Member& m, const std::string& line) {
  if (!m.fig.sink) return;
  if (m.held.empty()) return m.fig.sink->send_line(line);
  m.held += line;  // one piece, the held lines first
  m.fig.sink->send_lines(m.held);
  std::string().swap(m.held);
}

void Room::show(Member& viewer, Member& seen) {
  viewer.view.push_back(seen.index);
  if (viewer.view.size() == size_t(VIEW_LIMIT)) with_room_--;
  send_to(viewer, enter_line(seen));
}

void Room::hide_at(Member& viewer, size_t i) {
  int seen = viewer.view[i];
  if (viewer.view.size() == size_t(VIEW_LIMIT)) with_room_++;
  viewer.view[i] = viewer.view.back();
  viewer.view.pop_back();
  send_to(viewer, by_index_[size_t(seen)]->leave);
}

void Room::add(const Figure& f) {
  if (members_.count(f.id)) remove(f.id);
  Member& m = members_[f.id];
  m.fig = f;
  m.leave = proto::Line("LEAVE").add(f.id).str();
  if (free_indices_.empty()) {
    m.index = int(by_index_.size());
    by_index_.push_back(&m);
    moved_at_.push_back(0);
  } else {
    m.index = free_indices_.back();
    free_indices_.pop_back();
    by_index_[size_t(m.index)] = &m;
  }
  int cx, cz;
  move(f.id, f.x, f.z, f.heading, f.flags, &cx, &cz);
  moved(m);
  m.dirty = false;
  if (members_.size() >= 2 * gridded_for_) regrid();
  if (m.fig.sink) {
    with_room_++;  // an empty view, until the rebuild
    rebuild_view(m, false);
  }
  // In a big room nearly every view is full: then nobody needs looking at.
  for (auto it = members_.begin(); with_room_ > 0 && it != members_.end(); ++it) {
    auto& [id, other] = *it;
    if (id == f.id || !other.fig.sink || other.view.size() >= size_t(VIEW_LIMIT)) continue;
    show(other, m);
  }
}

void Room::remove(int id) {
  auto it = members_.find(id);
  if (it == members_.end()) return;
  Member& m = it->second;
  for (auto& [other_id, other] : members_) {
    auto seen = std::find(other.view.begin(), other.view.end(), m.index);
    if (seen == other.view.end()) continue;
    hide_at(other, size_t(seen - other.view.begin()));
    other.stale = true;  // a place to fill
  }
  if (m.fig.sink && m.view.size() < size_t(VIEW_LIMIT)) with_room_--;
  place(m, -1);
  by_index_[size_t(m.index)] = nullptr;
  free_indices_.push_back(m.index);
  members_.erase(it);
  if (members_.size() * 4 < gridded_for_) regrid();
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
  bool shifted = f.x != nx || f.z != nz;
  if (shifted || f.heading != heading || f.flags != flags) {
    m.dirty = true;
    m.enter.clear();
  }
  f.x = nx;
  f.z = nz;
  f.heading = heading;
  f.flags = flags;
  place(m, cell_of(nx, nz));
  if (shifted) moved(m);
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
  it->second.enter.clear();
  std::string line = proto::Line("NAME").add(id).add(registered ? "u" : "g").add(registered ? nick : "").add(look).str();
  int index = it->second.index;
  for (auto& [other_id, other] : members_)
    if (other.fig.sink && std::find(other.view.begin(), other.view.end(), index) != other.view.end())
      send_to(other, line);
}

void Room::resend_view(int id) {
  auto it = members_.find(id);
  if (it == members_.end() || !it->second.fig.sink) return;
  std::string().swap(it->second.held);  // the whole view goes out again
  for (int v : it->second.view) it->second.fig.sink->send_line(enter_line(*by_index_[size_t(v)]));
}

void Room::broadcast(const std::string& line) {
  for (auto& [id, m] : members_)
    if (m.fig.sink) m.fig.sink->offer_line(line);
}

void Room::consider(const Member& m, const GridSlot& o, bool seen) {
  float dx = o.x - m.fig.x / 100.0f, dz = o.z - m.fig.z / 100.0f;
  cands_.push_back({std::sqrt(dx * dx + dz * dz) - (seen ? keep_margin_ : 0.0f), o.id, o.index, seen});
}

bool Room::needs_rebuild(const Member& m) const {
  if (m.stale) return true;
  uint64_t since = m.rebuilt_at;
  if (stamp_ == since) return false;  // nothing anywhere moved
  if (moved_at_[size_t(m.index)] > since) return true;
  for (int v : m.view)
    if (moved_at_[size_t(v)] > since) return true;
  if (m.reach == NO_LIMIT) return true;
  return m.reach >= 0 && changed_within(m, m.reach);
}

bool Room::changed_within(const Member& m, float radius) const {
  float r = radius + 0.01f;  // slack for the rounding of the distances
  float mx = m.fig.x / 100.0f - bounds_.x0, mz = m.fig.z / 100.0f - bounds_.z0;
  auto cell_at = [this](float v, int n) { return std::clamp(int(std::floor(v / cell_)), 0, n - 1); };
  int x0 = cell_at(mx - r, grid_w_), x1 = cell_at(mx + r, grid_w_);
  int z0 = cell_at(mz - r, grid_h_), z1 = cell_at(mz + r, grid_h_);
  for (int z = z0; z <= z1; z++)
    for (int x = x0; x <= x1; x++)
      if (cell_changed_[size_t(z * grid_w_ + x)] > m.rebuilt_at) return true;
  return false;
}

bool Room::settled(int next_id) const {
  if (cands_.size() < size_t(VIEW_LIMIT)) return false;
  // Those left in the cell are not seen (score >= 0) and have larger ids; every figure
  // in another cell stands elsewhere, so farther than 0.
  size_t ahead = 0;
  for (const Candidate& k : cands_) ahead += k.score < 0 || (k.score == 0 && k.id < next_id);
  return ahead >= size_t(VIEW_LIMIT);
}

void Room::rebuild_view(Member& m, bool hold) {
  bool had_room = m.view.size() < size_t(VIEW_LIMIT);
  m.stale = false;
  m.rebuilt_at = stamp_;
  // Stamps instead of sets: marks_ is this rebuild's number, and an index whose entry in
  // seen_mark_ (chosen_mark_) holds it was in the old view (is in the new one).
  marks_++;
  seen_mark_.resize(by_index_.size());
  chosen_mark_.resize(by_index_.size());
  cands_.clear();
  // The figures seen already are taken from the view itself, so the rings below need only
  // reach as far as the nearest ones not seen, whatever the margin.
  for (int v : m.view) {
    seen_mark_[size_t(v)] = marks_;
    const Member& o = *by_index_[size_t(v)];
    consider(m, grid_[size_t(o.cell)][size_t(o.slot)], true);
  }
  auto unseen = [&](const GridSlot& o) { return o.index != m.index && seen_mark_[size_t(o.index)] != marks_; };
  auto by_score = [](const Candidate& a, const Candidate& b) {
    return a.score < b.score || (a.score == b.score && a.id < b.id);
  };
  if (members_.size() <= size_t(VIEW_LIMIT) + 1) {
    for (auto& [id, other] : members_) {
      const GridSlot& o = grid_[size_t(other.cell)][size_t(other.slot)];
      if (unseen(o)) consider(m, o, false);
    }
  } else {
    // Rings of grid cells around the member's cell until nothing farther can beat the
    // VIEW_LIMIT-th best candidate: a figure beyond ring r is more than r cells away, and
    // every figure seen is among the candidates already.
    int c = m.cell;
    int ccx = c % grid_w_, ccz = c / grid_w_;
    int max_ring = std::max(grid_w_, grid_h_);
    // The member's own cell first, by id: a crowd standing on one spot shares one cell,
    // and its first figures settle the view without the rest being looked at.
    const std::vector<GridSlot>& own = grid_[size_t(c)];
    bool done = false;
    for (size_t i = 0; i < own.size() && !done; i++) {
      if (unseen(own[i])) consider(m, own[i], false);
      if (i % 32 == 31 && i + 1 < own.size()) done = settled(own[i + 1].id);
    }
    for (int r = 0; r <= max_ring && !done; r++) {
      for (int dz = -r; r > 0 && dz <= r; dz++) {
        int z = ccz + dz;
        if (z < 0 || z >= grid_h_) continue;
        bool edge_row = dz == -r || dz == r;
        for (int dx = -r; dx <= r; dx += edge_row ? 1 : 2 * r) {
          int x = ccx + dx;
          if (x >= 0 && x < grid_w_)
            for (const GridSlot& o : grid_[size_t(z * grid_w_ + x)])
              if (unseen(o)) consider(m, o, false);
        }
      }
      if (cands_.size() >= size_t(VIEW_LIMIT)) {
        float bound = r * cell_;
        size_t inside = 0;
        for (const Candidate& k : cands_) inside += k.score <= bound;
        done = inside >= size_t(VIEW_LIMIT);
      }
    }
  }
  if (cands_.size() > size_t(VIEW_LIMIT)) {
    std::nth_element(cands_.begin(), cands_.begin() + (VIEW_LIMIT - 1), cands_.end(), by_score);
    cands_.resize(VIEW_LIMIT);
  }
  // Next time everyone chosen counts as seen, so no figure farther than this can come in.
  m.reach = NO_LIMIT;
  if (cands_.size() == size_t(VIEW_LIMIT)) {
    m.reach = -NO_LIMIT;
    for (const Candidate& k : cands_) m.reach = std::max(m.reach, k.seen ? k.score : k.score - keep_margin_);
  }
  // The LEAVEs first, then the ENTERs nearest first, so a client whose table is nearly
  // full keeps the ones that matter; all of them go out as one piece.
  changes_.clear();
  for (const Candidate& k : cands_) chosen_mark_[size_t(k.index)] = marks_;
  for (size_t i = m.view.size(); i-- > 0;) {
    int v = m.view[i];
    if (chosen_mark_[size_t(v)] == marks_) continue;
    changes_ += by_index_[size_t(v)]->leave;
    m.view[i] = m.view.back();  // i was looked at last: nothing is skipped
    m.view.pop_back();
  }
  auto fresh_end = std::partition(cands_.begin(), cands_.end(), [](const Candidate& k) { return !k.seen; });
  std::sort(cands_.begin(), fresh_end, by_score);
  for (auto k = cands_.begin(); k != fresh_end; ++k) {
    m.view.push_back(k->index);
    changes_ += enter_line(*by_index_[size_t(k->index)]);
  }
  with_room_ += size_t(m.view.size() < size_t(VIEW_LIMIT)) - size_t(had_room);
  if (hold) m.held += changes_;
  else if (!changes_.empty()) m.fig.sink->send_lines(changes_);
}

size_t Room::tick(long long server_time) {
  size_t entries = send_snapshots(server_time);
  refresh_views();
  return entries;
}

void Room::refresh_views() {
  ticks_++;
  for (auto& [id, m] : members_) {
    if (!m.fig.sink || (ticks_ + id) % VIEW_RECOMPUTE_TICKS != 0) continue;
    if (needs_rebuild(m)) rebuild_view(m, true);
    else m.rebuilt_at = stamp_;  // a rebuild now would leave it as it is, reach and all
  }
}

size_t Room::send_snapshots(long long server_time) {
  entries_.clear();
  entry_of_.assign(by_index_.size(), EntryRef{});
  for (auto& [id, m] : members_) {
    if (!m.dirty) continue;
    const Figure& f = m.fig;
    char text[64];
    char* p = text;
    const int parts[5] = {id, f.x, f.z, f.heading, f.flags};
    for (int k = 0; k < 5; k++) {
      if (k) *p++ = ' ';
      p = std::to_chars(p, text + sizeof text, parts[k]).ptr;
    }
    entry_of_[size_t(m.index)] = {uint32_t(entries_.size()), uint32_t(p - text)};
    entries_.append(text, size_t(p - text));
    m.dirty = false;
  }
  size_t entries = 0;
  std::string head = "S\t";
  append_int(head, server_time);
  for (auto& [id, m] : members_) {
    if (!m.fig.sink) continue;
    lines_.clear();
    if (!m.held.empty()) {  // what the last rebuild held goes first
      lines_ = m.held;
      std::string().swap(m.held);  // a standing crowd keeps no buffers
    }
    int n = 0;
    for (int v : m.view) {
      if (entries_.empty()) break;
      const EntryRef& e = entry_of_[size_t(v)];
      if (!e.length) continue;
      if (n == 0) lines_ += head;
      lines_ += '\t';
      lines_.append(entries_, e.offset, e.length);  // digits, spaces and a minus: nothing to escape
      entries++;
      if (++n == proto::S_ENTRIES_PER_LINE) {
        lines_ += '\n';
        n = 0;
      }
    }
    if (n) lines_ += '\n';
    if (!lines_.empty()) m.fig.sink->send_lines(lines_);
  }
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
    for (int v : it->second.view) ids.push_back(by_index_[size_t(v)]->fig.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}
