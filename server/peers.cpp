// Sections: start and the poll; publishing; receiving; rosters and nodes; slots and the
// residents' node.
#include "peers.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "chat.h"
#include "log.h"

static const auto POLL = std::chrono::milliseconds(200);
// Checked from the poll, so a beat goes out at the first poll after a full second, not on an exact
// second.
static const double BEAT_SECONDS = 1.0;
static const double ASK_AGAIN_SECONDS = 1.0;  // a node is asked for its roster at most this often

static int64_t unix_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// For local figures only: apply_figure sets no sink on remote ones, so their role is kept as their
// node sent it, in remote_.
static char role_of(const Figure& f) { return !f.sink ? 'a' : f.registered ? 'u' : 'g'; }

// ---- start and the poll ----

Peers::Peers(asio::io_context& loop, Room& hall, std::string node, std::string url, Hooks hooks)
    : loop_(loop), hall_(hall), name_(std::move(node)), url_(std::move(url)), hooks_(std::move(hooks)), bus_(loop),
      timer_(loop), figures_timer_(loop), flush_timer_(loop), started_ms_(unix_ms()) {
  // Two draws fill 64 bits. The number tells a restarted process from the earlier one under the
  // same node name; on_message compares it.
  std::random_device rd;
  incarnation_ = (uint64_t(rd()) << 32) ^ rd();
}

Peers::~Peers() {
  // The timers' handlers hold a bare this. A cancelled wait ends with an error, and the handlers
  // then return without touching the object.
  timer_.cancel();
  figures_timer_.cancel();
  flush_timer_.cancel();
}

double Peers::now() const { return steady_seconds(); }

bool Peers::start(std::string* error) {
  started_ = now();
  if (!bus_.start(url_, "vintra-server " + name_, CLUSTER_SUBJECT, [this](std::string p) { on_message(p); },
                  [this](bool up) { on_link(up); }, error))
    return false;
  // poll takes the link as settled only once connected_at_ is set, so a link that is already up is
  // reported here. Should on_link run twice, it just sets the time again, as become_ready has not
  // run yet.
  if (bus_.connected()) on_link(true);
  poll();
  publish_hall();
  return true;
}

void Peers::stop() {
  // Set before anything else, so that poll, publish_hall and moved do not arm their timers again.
  stopped_ = true;
  timer_.cancel();
  figures_timer_.cancel();
  flush_timer_.cancel();
  if (!ready_) return;
  // An empty roster: the others drop whatever a roster does not name, so our figures and sessions
  // leave at once instead of after DEAD_SECONDS of silence.
  ClusterMsg begin, end;
  begin.kind = ClusterKind::ROSTER_BEGIN;
  end.kind = ClusterKind::ROSTER_END;
  publish(begin);
  publish(end);
}

void Peers::on_link(bool up) {
  if (!up) return;
  connected_at_ = now();
  // Before that, become_ready will send the same question itself.
  if (!ready_) return;
  // Back after an outage: whatever we missed of the others, and they of us, is asked for.
  ClusterMsg m;
  m.kind = ClusterKind::ASK;
  m.target = "*";
  publish(m);
  roster_due_ = true;
}

void Peers::poll() {
  if (stopped_) return;
  double t = now();
  if (!ready_) {
    // The wait after connecting gives the other nodes time to be heard, so that take_slot sees
    // which slots are in use. A node without a link gives up waiting after ALONE_SECONDS.
    bool settled = bus_.connected() && connected_at_ >= 0 && t - connected_at_ >= SETTLE_SECONDS;
    if (settled || (!bus_.connected() && t - started_ >= ALONE_SECONDS)) become_ready();
  }
  if (ready_) {
    // Names are gathered first because drop_node erases from nodes_, which must not happen inside
    // the loop over it.
    std::vector<std::string> dead;
    for (auto& [name, n] : nodes_)
      if (t - n.last_heard > DEAD_SECONDS) dead.push_back(name);
    for (const std::string& name : dead) {
      log_info("cluster: node %s is silent, its users leave the hall", name.c_str());
      drop_node(name);
    }
    if (t - last_beat_ >= BEAT_SECONDS) {
      last_beat_ = t;
      // The heartbeat is what carries the slot and the start time that the others need for
      // check_slot and choose_leader.
      ClusterMsg hb;
      hb.kind = ClusterKind::HEARTBEAT;
      hb.slot = slot_;
      hb.started_ms = started_ms_;
      publish(hb);
    }
    // Requests that came since the last poll are answered by this one roster. Without a link it
    // stays due.
    if (roster_due_ && bus_.connected()) publish_roster();
    // Looked at on each poll, since a node dropped above may have been the leader.
    choose_leader();
  }
  timer_.expires_after(POLL);
  timer_.async_wait([this](const std::error_code& ec) {
    if (!ec) poll();
  });
}

void Peers::become_ready() {
  ready_ = true;
  if (!bus_.connected()) log_warn("cluster: no NATS yet; node %s starts on its own", name_.c_str());
  // Comes before the ready hook, so the ids hook has already handed out the range when ready runs.
  take_slot(0);
  ClusterMsg m;
  m.kind = ClusterKind::ASK;
  m.target = "*";
  publish(m);
  if (hooks_.ready) hooks_.ready();
}

// ---- publishing ----

void Peers::publish(ClusterMsg& m) {
  m.node = name_;
  m.incarnation = incarnation_;
  m.seq = ++seq_;
  bus_.publish(cluster_encode(m));
}

void Peers::publish_figure(int id, const Published& p) {
  ClusterMsg m;
  m.kind = ClusterKind::FIGURE;
  m.fig = p.at;
  m.fig.id = id;
  m.role = p.role;
  m.nick = p.nick;
  m.look = p.look;
  publish(m);
}

// The node field is not sent; the receiver fills it in from the sender's name.
void Peers::publish_session(const PeerSession& s) {
  ClusterMsg m;
  m.kind = ClusterKind::SESSION;
  m.fig.id = s.id;
  m.role = s.role;
  m.account = s.account;
  m.nick = s.nick;
  m.place = s.place;
  m.address = s.address;
  m.since = s.since;
  m.moderator = s.moderator;
  m.ignoring = s.ignoring;
  publish(m);
}

void Peers::publish_hall() {
  if (stopped_) return;
  // Armed before the early returns below, so that the cycle goes on while the node is not ready or
  // the link is down.
  figures_timer_.expires_after(std::chrono::microseconds(int64_t(FIGURES_SECONDS * 1e6)));
  figures_timer_.async_wait([this](const std::error_code& ec) {
    if (!ec) publish_hall();
  });
  // While the link is down the others will not hear it: the changes wait for the link,
  // compared against what they last heard.
  if (!ready_ || !bus_.connected() || !hooks_.local_figures) return;
  std::vector<const Figure*> local = hooks_.local_figures();
  // Marks the figures seen in this pass; those left with an older number have gone from the hall.
  hall_tick_++;
  ClusterMsg moves;
  moves.kind = ClusterKind::MOVES;
  for (const Figure* f : local) {
    char role = role_of(*f);
    auto it = figures_.find(f->id);
    // A new figure, or one whose role, nick or look changed, goes out whole with its place, so it
    // needs no move in this pass.
    if (it == figures_.end() || it->second.role != role || it->second.nick != f->nick || it->second.look != f->look) {
      Published& p = figures_[f->id];
      p = {role, f->nick, f->look, {f->id, f->x, f->z, f->heading, f->flags}, hall_tick_};
      publish_figure(f->id, p);
      continue;
    }
    it->second.tick = hall_tick_;
    add_move(it->second, *f, moves);  // one missed by the flushes (after the link came back)
  }
  // The rest that did not fill a batch; full ones were sent by add_move.
  if (!moves.moves.empty()) publish(moves);
  for (auto it = figures_.begin(); it != figures_.end();) {
    if (it->second.tick == hall_tick_) {
      ++it;
      continue;
    }
    // Not stamped in this pass: the figure has left, so it is announced as gone and forgotten.
    ClusterMsg gone;
    gone.kind = ClusterKind::FIGURE_GONE;
    gone.fig.id = it->first;
    publish(gone);
    it = figures_.erase(it);
  }
}

void Peers::add_move(Published& p, const Figure& f, ClusterMsg& moves) {
  ClusterMove at{f.id, f.x, f.z, f.heading, f.flags};
  // p.at is the place last published. Both publish_hall and flush_moves come through here, so a
  // move sent by one is not sent again by the other.
  if (p.at == at) return;
  p.at = at;
  moves.moves.push_back(at);
  // A full batch goes out at once and the list starts over, so it never grows past the limit. The
  // caller sends what remains.
  if (moves.moves.size() == CLUSTER_MAX_MOVES) {
    publish(moves);
    moves.moves.clear();
  }
}

void Peers::moved(int id) {
  if (!ready_ || stopped_) return;  // stopped: no timer may be armed again
  moved_.push_back(id);
  // One armed timer serves all ids that gather until it fires.
  if (flush_due_) return;
  flush_due_ = true;
  // Not before whatever else the loop has ready: one batch for all it reads in this turn.
  double wait = std::max(0.0, last_flush_ + flush_interval() - now());
  // With an interval of 20 ms and the last flush 5 ms ago the wait is 15 ms; after a long pause it
  // is 0, and the flush comes on a later turn of the loop.
  flush_timer_.expires_after(std::chrono::microseconds(int64_t(wait * 1e6)));
  flush_timer_.async_wait([this](const std::error_code& ec) {
    if (!ec) flush_moves();
  });
}

void Peers::before_tick() {
  if (!ready_ || stopped_) return;
  // Takes in what has arrived from the others, so the coming tick shows it.
  bus_.take_waiting();
  if (!flush_due_) return;
  // Our own moves go out now, and the timer is not needed for them any more.
  flush_timer_.cancel();
  flush_moves();
}

// The others use our moves at their next tick, on the wall clock's next tenth of a second
// (tick_shift_ms): early on the moves can gather into larger batches, which cost the
// receivers less; towards the tick they go out within a millisecond.
double Peers::flush_interval() const {
  // From 1 to 100 ms: at 40 ms past a tenth of a second 60 ms remain, and half of that, 30 ms, is
  // the interval before the limits apply.
  double to_tick = double(100 - unix_ms() % 100) / 1000.0;
  return std::clamp(to_tick / 2, FLUSH_MIN_SECONDS, FLUSH_MAX_SECONDS);
}

void Peers::flush_moves() {
  // Cleared first, so the next moved can arm the timer again.
  flush_due_ = false;
  if (stopped_) return;
  last_flush_ = now();
  std::vector<int> ids;
  // Empties moved_ also when the link is down; the ids are not needed then, as publish_hall
  // compares whole figures.
  ids.swap(moved_);
  if (!bus_.connected()) return;  // publish_hall sends the difference once the link is back
  ClusterMsg moves;
  moves.kind = ClusterKind::MOVES;
  // An id may be listed several times. The place is read from the hall now, so the first one sends
  // the latest place and add_move finds nothing new in the others.
  for (int id : ids) {
    auto it = figures_.find(id);
    const Figure* f = it == figures_.end() ? nullptr : hall_.find(id);
    if (f) add_move(it->second, *f, moves);  // a figure not yet announced goes out whole with publish_hall
  }
  if (!moves.moves.empty()) publish(moves);
}

void Peers::publish_sessions(const std::vector<PeerSession>& local) {
  // Leaves sessions_ as it is, so the differences are still found on the first call after the link
  // is back.
  if (!ready_ || !bus_.connected()) return;
  std::unordered_map<int, PeerSession> next;
  for (const PeerSession& s : local) {
    next[s.id] = s;
    auto it = sessions_.find(s.id);
    if (it == sessions_.end() || !(it->second == s)) publish_session(s);
  }
  // Sessions announced earlier and missing from the new list have ended.
  for (auto& [id, s] : sessions_) {
    if (next.count(id)) continue;
    ClusterMsg m;
    m.kind = ClusterKind::SESSION_GONE;
    m.fig.id = id;
    publish(m);
  }
  sessions_ = std::move(next);
}

void Peers::publish_chat(int id, const std::string& nick, const std::string& text) {
  if (!ready_) return;
  ClusterMsg m;
  m.kind = ClusterKind::CHAT;
  m.fig.id = id;
  m.nick = nick;
  m.text = text;
  publish(m);
}

void Peers::publish_notice(const std::string& text) {
  if (!ready_) return;
  ClusterMsg m;
  m.kind = ClusterKind::NOTICE;
  m.text = text;
  publish(m);
}

// The caller fills in the contents; only the kind and the stamp are set here.
void Peers::publish_chat_news(ClusterMsg& m) {
  if (!ready_) return;
  m.kind = ClusterKind::PRIVATE;
  publish(m);
}

void Peers::publish_end(int64_t account, const char* reason, const std::string& bye) {
  if (!ready_) return;
  ClusterMsg m;
  m.kind = ClusterKind::END_SESSION;
  m.account = account;
  m.text = reason;
  m.bye = bye;
  publish(m);
}

void Peers::publish_roster() {
  roster_due_ = false;
  ClusterMsg m;
  m.kind = ClusterKind::ROSTER_BEGIN;
  publish(m);
  // Sent from what was last published, not from the live hall. Changes since then follow from
  // publish_hall and publish_sessions, which compare against the same records.
  for (auto& [id, p] : figures_) publish_figure(id, p);
  for (auto& [id, s] : sessions_) publish_session(s);
  m.kind = ClusterKind::ROSTER_END;
  publish(m);
}

// ---- receiving ----

void Peers::on_message(const std::string& payload) {
  ClusterMsg m;
  if (!cluster_decode(payload, &m)) {
    log_warn("cluster: a malformed message (%zu bytes) ignored", payload.size());
    return;
  }
  if (m.node == name_) {
    // Our own never come back (no echo): this is another process using our name.
    if (!said_name_) log_error("cluster: another node also calls itself %s; give each node a name of its own",
                               name_.c_str());
    said_name_ = true;
    return;
  }
  auto found = nodes_.find(m.node);
  // Same name, other process: its seq count starts anew and its old figures no longer exist, so
  // everything held of it is dropped before the message is taken in.
  if (found != nodes_.end() && found->second.incarnation != m.incarnation) {
    log_info("cluster: node %s restarted", m.node.c_str());
    drop_node(m.node);
    found = nodes_.end();
  }
  bool fresh = found == nodes_.end();
  Node& n = nodes_[m.node];
  if (fresh) {
    n.incarnation = m.incarnation;
    log_info("cluster: node %s is here", m.node.c_str());
  }
  // After seq 7 comes 8; a 9 means that something was lost.
  bool gap = !fresh && m.seq != n.last_seq + 1;
  n.last_seq = m.seq;
  // Any message proves the node alive, not just a heartbeat.
  n.last_heard = now();
  // What we hold of a node is whole only from a roster on: ask for one, unless one starts now.
  if ((fresh || gap) && m.kind != ClusterKind::ROSTER_BEGIN) ask(m.node, n);
  // Applied even after a gap; the roster that was asked for puts right what the lost messages
  // would have changed.
  apply(m.node, n, m);
}

void Peers::apply(const std::string& name, Node& n, const ClusterMsg& m) {
  switch (m.kind) {
    case ClusterKind::HEARTBEAT:
      n.slot = m.slot;
      n.started_ms = m.started_ms;
      check_slot(name, n);
      break;
    case ClusterKind::ASK:
      if (m.target == "*" || m.target == name_) roster_due_ = true;
      break;
    // Starts a new count. FIGURE and SESSION entries are stamped with it: if it goes from 3 to 4,
    // a figure named again gets 4, and one still at 3 is removed by end_roster.
    case ClusterKind::ROSTER_BEGIN: n.roster++; break;
    case ClusterKind::ROSTER_END: end_roster(n); break;
    case ClusterKind::FIGURE: apply_figure(name, n, m); break;
    case ClusterKind::FIGURE_GONE: {
      auto it = remote_.find(m.fig.id);
      // Only the node that announced a figure may remove it; the id may by now belong to someone
      // else.
      if (it != remote_.end() && it->second.node == name) {
        drop_figure(m.fig.id);
        n.figures.erase(m.fig.id);
      }
      break;
    }
    case ClusterKind::MOVES:
      // Moves of figures not known from this node are skipped; a FIGURE message brings such a
      // figure with its place.
      for (const ClusterMove& mv : m.moves) {
        auto it = remote_.find(mv.id);
        int cx, cz;
        if (it != remote_.end() && it->second.node == name) hall_.move(mv.id, mv.x, mv.z, mv.heading, mv.flags, &cx, &cz);
      }
      break;
    case ClusterKind::SESSION: {
      PeerSession s;
      s.id = m.fig.id;
      s.role = m.role;
      s.account = m.account;
      s.nick = m.nick;
      s.place = m.place;
      s.address = m.address;
      s.since = m.since;
      s.moderator = m.moderator;
      s.ignoring = m.ignoring;
      s.node = name;
      n.sessions[s.id] = {s, n.roster};
      break;
    }
    case ClusterKind::SESSION_GONE: drop_session(n, m.fig.id); break;
    case ClusterKind::CHAT: hall_.broadcast(chat_line(m.fig.id, m.nick, m.text)); break;
    case ClusterKind::NOTICE: hall_.broadcast(chat_system_line(m.text)); break;
    case ClusterKind::PRIVATE:
      if (hooks_.chat_news) hooks_.chat_news(m);
      break;
    case ClusterKind::END_SESSION:
      if (hooks_.end_account) hooks_.end_account(m.account, m.text, m.bye);
      break;
  }
}

void Peers::apply_figure(const std::string& name, Node& n, const ClusterMsg& m) {
  int id = m.fig.id;
  bool registered = m.role != 'g';
  // A guest's nick is blanked before it is stored and compared, so a guest does not look renamed
  // each time.
  std::string nick = registered ? m.nick : "";
  auto it = remote_.find(id);
  if (it == remote_.end()) {
    if (hall_.contains(id)) {  // ours, or another node's: two nodes on one slot
      if (!said_clash_) log_error("cluster: user id %d of node %s is taken here; that figure is left out", id,
                                  name.c_str());
      said_clash_ = true;
      return;
    }
    Figure f;
    f.id = id;
    f.registered = registered;
    f.nick = nick;
    f.look = m.look;
    f.x = m.fig.x;
    f.z = m.fig.z;
    f.heading = m.fig.heading;
    f.flags = m.fig.flags;
    hall_.add(f);
    remote_[id] = {name, m.role, nick, m.look};
  } else {
    // The id is held by another node's figure. Returning here also leaves it out of n.figures, so
    // this node's roster cannot remove it later.
    if (it->second.node != name) return;
    Remote& r = it->second;
    // Renames only on a real change; the place below is applied each time.
    if (r.role != m.role || r.nick != nick || r.look != m.look) {
      r = {name, m.role, nick, m.look};
      hall_.rename(id, registered, nick, m.look);
    }
    int cx, cz;
    hall_.move(id, m.fig.x, m.fig.z, m.fig.heading, m.fig.flags, &cx, &cz);
  }
  // Stamped for new and known figures alike, so that end_roster keeps them.
  n.figures[id] = n.roster;
}

// ---- rosters and nodes ----

void Peers::ask(const std::string& name, Node& n) {
  // After a run of gaps one request is enough, as the roster covers them all.
  if (now() - n.last_ask < ASK_AGAIN_SECONDS) return;
  n.last_ask = now();
  ClusterMsg m;
  m.kind = ClusterKind::ASK;
  m.target = name;
  publish(m);
}

// Whatever the roster did not name is gone.
void Peers::end_roster(Node& n) {
  for (auto it = n.figures.begin(); it != n.figures.end();) {
    if (it->second == n.roster) {
      ++it;
      continue;
    }
    drop_figure(it->first);
    it = n.figures.erase(it);
  }
  // Gathered first, since drop_session erases from the map being read.
  std::vector<int> gone;
  for (auto& [id, s] : n.sessions)
    if (s.second != n.roster) gone.push_back(id);
  for (int id : gone) drop_session(n, id);
}

void Peers::drop_session(Node& n, int id) {
  auto it = n.sessions.find(id);
  if (it == n.sessions.end()) return;
  // Copied before the erase, which ends the iterator. The hook runs afterwards and so no longer
  // finds this session through remote_account.
  int64_t account = it->second.first.account;
  n.sessions.erase(it);
  if (account && hooks_.session_gone) hooks_.session_gone(account);
}

// Leaves the node's own figures map alone: its callers may be looping over that map and erase the
// entry themselves.
void Peers::drop_figure(int id) {
  hall_.remove(id);
  remote_.erase(id);
}

void Peers::drop_node(const std::string& name) {
  auto it = nodes_.find(name);
  if (it == nodes_.end()) return;
  // The entries are not erased one by one here; the map goes with the node below.
  for (auto& [id, roster] : it->second.figures) drop_figure(id);
  while (!it->second.sessions.empty()) drop_session(it->second, it->second.sessions.begin()->first);
  nodes_.erase(it);
}

std::vector<PeerSession> Peers::remote_sessions() const {
  std::vector<PeerSession> out;
  for (auto& [name, n] : nodes_)
    for (auto& [id, s] : n.sessions) out.push_back(s.first);
  // Sorted by id, so the list does not depend on the order of the maps.
  std::sort(out.begin(), out.end(), [](const PeerSession& a, const PeerSession& b) { return a.id < b.id; });
  return out;
}

std::vector<PeerFigure> Peers::remote_ambient() const {
  std::vector<PeerFigure> out;
  for (auto& [id, r] : remote_)
    if (r.role == 'a') out.push_back({id, r.node, r.nick});
  std::sort(out.begin(), out.end(), [](const PeerFigure& a, const PeerFigure& b) { return a.id < b.id; });
  return out;
}

// Points into the node's session map, so the result must not be kept once that session can be
// dropped. With account 0 it would match the first session that has no account.
const PeerSession* Peers::remote_account(int64_t account) const {
  for (auto& [name, n] : nodes_)
    for (auto& [id, s] : n.sessions)
      if (s.first.account == account) return &s.first;
  return nullptr;
}

int Peers::tick_shift_ms(int64_t due_unix_ms) const {
  return ready_ ? cluster_tick_shift_ms(due_unix_ms, TICK_SHIFT_MAX_MS) : 0;
}

// ---- slots and the residents' node ----

bool Peers::elder(int64_t started_ms, const std::string& name) const {
  return started_ms < started_ms_ || (started_ms == started_ms_ && name < name_);
}

void Peers::take_slot(int avoid_from_now) {
  // Slots run from 1; 0 means that the node has not named one yet, hence the extra element.
  std::vector<bool> taken(CLUSTER_SLOTS + 1, false);
  for (auto& [name, n] : nodes_)
    if (n.slot) taken[size_t(n.slot)] = true;
  if (avoid_from_now) taken[size_t(avoid_from_now)] = true;
  int slot = cluster_preferred_slot(name_);
  // Steps on and wraps around from the last slot to 1. If all are taken, the walk ends on the
  // preferred slot again.
  for (int tries = 0; tries < CLUSTER_SLOTS && taken[size_t(slot)]; tries++) slot = slot % CLUSTER_SLOTS + 1;
  slot_ = slot;
  int32_t first, last;
  cluster_id_range(slot_, &first, &last);
  log_info("cluster: node %s hands out user ids %d to %d", name_.c_str(), first, last);
  if (hooks_.ids) hooks_.ids(first, last);
}

void Peers::check_slot(const std::string& name, const Node& n) {
  // Only the younger of the two moves. The elder sees the same clash and stays, so they do not
  // both jump.
  if (!ready_ || n.slot != slot_ || !elder(n.started_ms, name)) return;
  log_error("cluster: nodes %s and %s took the same user ids; %s moves", name.c_str(), name_.c_str(), name_.c_str());
  // The clashing slot is passed as one to avoid, and the ids hook gets the new range.
  take_slot(slot_);
}

// Each node works this out alone by the same rule: the eldest it knows of leads. A node without a
// start time has sent no heartbeat yet and does not count.
void Peers::choose_leader() {
  bool lead = true;
  for (auto& [name, n] : nodes_)
    if (n.started_ms && elder(n.started_ms, name)) lead = false;
  // The hook hears of changes only, not of each poll.
  if (lead == leading_) return;
  leading_ = lead;
  log_info("cluster: the ambient residents %s on this node", lead ? "walk" : "do not walk");
  if (hooks_.residents) hooks_.residents(lead);
}
