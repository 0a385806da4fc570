// This node's part in a cluster: what it tells the other nodes over NATS and what it keeps
// of theirs. Its own figures in the hall go out as they change (new, renamed, gone, every
// FIGURES_SECONDS) and their movements as soon as they are read: one batch for whatever the
// loop read in one turn, the more often the nearer the next tick, so the others hold them as
// fresh as their own clients' at their next tick; the other nodes'
// figures are merged into the hall as figures without a connection, so the hall's own
// nearest-63 selection shows them like anyone else, at most one tick after their node's
// snapshot. Its signed-on sessions
// go out once a second for "admin list"; chat lines, notices, private lines and session
// ends go out at once.
//
// Staying whole: every node heartbeats each second; a node not heard for DEAD_SECONDS
// leaves the hall with all its figures. A receiver that misses a message (a gap in the
// sender's sequence, a sender it does not know, a sender restarted) asks that node for
// its roster, which replaces everything kept of it. While the NATS link is down nothing
// of the hall is published; when it is back the changes since go out and everyone is
// asked again, so the hall heals by itself.
//
// User ids: each node hands out the ids of one slot (cluster_id_range). At start the node
// listens for SETTLE_SECONDS, then takes the slot its name prefers, or the next one no
// live node holds. Two nodes that took one slot while they could not hear each other find
// out from their heartbeats: the younger moves to a free slot for its new ids (ids
// already given keep their owners; a remote figure whose id is taken here is left out).
//
// Ambient residents run on one node: the one up longest (its start time, then its name)
// among those alive. When it dies the next one starts its own within DEAD_SECONDS; while
// NATS is down every node runs them, and the younger stop theirs once they hear the elder.
#pragma once

#include <asio.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bus.h"
#include "cluster.h"
#include "protocol.h"
#include "rooms.h"

constexpr const char* CLUSTER_SUBJECT = "vintra.cluster";

// A signed-on session as "admin list" shows it.
struct PeerSession {
  int id = 0;
  char role = 'g';        // 'u' resident, 'g' guest
  int64_t account = 0;    // 0 for a guest
  std::string nick;
  std::string place;      // "airport", "home" or "-"
  std::string address;
  int64_t since = 0;      // unix seconds
  bool moderator = false;
  std::vector<int64_t> ignoring;  // accounts, sorted (see CLUSTER_MAX_IGNORING)
  std::string node;       // the node it is on (filled for other nodes' sessions)
  bool operator==(const PeerSession& o) const {
    return id == o.id && role == o.role && account == o.account && nick == o.nick && place == o.place &&
           address == o.address && since == o.since && moderator == o.moderator && ignoring == o.ignoring;
  }
};

// An ambient resident of another node.
struct PeerFigure {
  int id = 0;
  std::string node, nick;
};

class Peers {
 public:
  static constexpr double SETTLE_SECONDS = 1.3;  // a heartbeat from every live node arrives in this
  static constexpr double ALONE_SECONDS = 3.0;   // no NATS by then: start alone with the preferred slot
  static constexpr double DEAD_SECONDS = 3.0;    // silent this long: the node is gone
  static constexpr double FIGURES_SECONDS = 0.1;  // arrivals, renames and departures go out this often
  // Movements go out in batches at most this far apart: wider early in a tick, narrower
  // towards its end (see flush_interval).
  static constexpr double FLUSH_MIN_SECONDS = 0.001, FLUSH_MAX_SECONDS = 0.02;
  static constexpr int TICK_SHIFT_MAX_MS = 5;      // a tick moves at most this much at a time

  // What the world does for the cluster; every hook runs on the loop.
  struct Hooks {
    std::function<void(int32_t first, int32_t last)> ids;  // the ids to hand out from now on
    std::function<void()> ready;                            // once, when the slot is chosen
    std::function<std::vector<const Figure*>()> local_figures;  // this node's figures in the hall
    std::function<void(bool run)> residents;                // this node runs the ambient residents or not
    std::function<void(const ClusterMsg& m)> chat_news;  // a PR message, for a resident here
    std::function<void(int64_t account, const std::string& reason, const std::string& bye)> end_account;
    std::function<void(int64_t account)> session_gone;  // a resident's session at another node ended
  };
  Peers(asio::io_context& loop, Room& hall, std::string node, std::string url, Hooks hooks);
  ~Peers();
  bool start(std::string* error);  // false only for a link that cannot even be set up
  void stop();                     // an empty roster: the others drop our figures at once

  // Every second: this node's signed-on sessions.
  void publish_sessions(const std::vector<PeerSession>& local);
  void publish_chat(int id, const std::string& nick, const std::string& text);
  void publish_notice(const std::string& text);
  void publish_chat_news(ClusterMsg& m);  // a PR message (see cluster.h)
  // One of our figures in the hall moved: it goes out with this loop turn's batch.
  void moved(int id);
  // A tick is due: the others' moves that have come go into it, and ours read so far go
  // out now rather than after its snapshots are written.
  void before_tick();
  // other_login, ban or kick; bye: the BYE text, empty for the receiving node's own.
  void publish_end(int64_t account, const char* reason, const std::string& bye = "");

  // How many ms the world should move its next tick, due at this unix time, so that every
  // node ticks on the wall clock's tenths of a second: what one node read before its tick
  // then reaches the others before theirs, even while they are busy sending (that holds
  // for all but the moves read in the last moment before a tick).
  int tick_shift_ms(int64_t due_unix_ms) const;

  const std::string& node() const { return name_; }
  bool is_remote(int id) const { return remote_.count(id) != 0; }
  std::vector<PeerSession> remote_sessions() const;  // sorted by id
  std::vector<PeerFigure> remote_ambient() const;    // sorted by id
  const PeerSession* remote_account(int64_t account) const;  // where it is online elsewhere, or null
  size_t remote_nodes() const { return nodes_.size(); }      // the other live nodes

 private:
  struct Node {
    uint64_t incarnation = 0, last_seq = 0;
    int slot = 0;
    int64_t started_ms = 0;
    double last_heard = 0, last_ask = -1e9;
    uint64_t roster = 0;                                // records of the current roster carry this
    std::unordered_map<int, uint64_t> figures;          // id -> roster it came with
    std::unordered_map<int, std::pair<PeerSession, uint64_t>> sessions;
  };
  struct Remote {  // another node's figure in our hall
    std::string node;
    char role;
    std::string nick, look;
  };
  struct Published {  // what the others know of one of our figures
    char role;
    std::string nick, look;
    ClusterMove at;
    uint64_t tick;
  };

  void poll();  // every 0.2 s: settling, heartbeats, the dead, rosters asked for
  void publish_hall();  // every FIGURES_SECONDS: this node's figures in the hall, what changed
  void flush_moves();   // the figures moved since the last flush
  double flush_interval() const;
  void add_move(Published& p, const Figure& f, ClusterMsg& moves);
  void become_ready();
  void take_slot(int avoid_from_now);
  void on_link(bool up);
  void on_message(const std::string& payload);
  void apply(const std::string& name, Node& n, const ClusterMsg& m);
  void apply_figure(const std::string& name, Node& n, const ClusterMsg& m);
  void drop_figure(int id);
  void drop_node(const std::string& name);
  void end_roster(Node& n);
  void drop_session(Node& n, int id);
  void ask(const std::string& name, Node& n);
  void publish(ClusterMsg& m);
  void publish_figure(int id, const Published& p);
  void publish_session(const PeerSession& s);
  void publish_roster();
  void check_slot(const std::string& name, const Node& n);
  void choose_leader();
  bool elder(int64_t started_ms, const std::string& name) const;  // started before us
  double now() const;

  asio::io_context& loop_;
  Room& hall_;
  std::string name_, url_;
  Hooks hooks_;
  Bus bus_;
  asio::steady_timer timer_, figures_timer_, flush_timer_;
  uint64_t incarnation_, seq_ = 0;
  int64_t started_ms_;
  double started_ = 0, connected_at_ = -1, last_beat_ = -1e9;
  bool stopped_ = false;  // a timer's handler already due when stop() cancels it must not arm it again
  bool ready_ = false, leading_ = false, roster_due_ = false, said_clash_ = false, said_name_ = false;
  int slot_ = 0;
  uint64_t hall_tick_ = 0;
  std::vector<int> moved_;  // since the last flush, in the order read
  bool flush_due_ = false;  // the flush timer is armed
  double last_flush_ = -1e9;
  std::map<std::string, Node> nodes_;
  std::unordered_map<int, Remote> remote_;
  std::unordered_map<int, Published> figures_;
  std::unordered_map<int, PeerSession> sessions_;
};
