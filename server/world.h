// The world server's sessions: the greeting, sign-in and registration, rooms, chat, clock,
// weather, update notices, advertisements with their web host and the operator's
// commands, all on one event loop.
//
//   connection -> HELLO -> TOKEN | GUEST -> OK (READY) -> JOIN -> MV / SAY / LOGIN / REG / LOGOUT
//
// Messages out of order are ignored; nothing a client sends reaches SQL except as a bound
// parameter; password hashing runs on the Hasher's threads and the database on the store's
// worker, a session's lines waiting meanwhile so that its answers keep their order.
#pragma once

#include <asio.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "accounts.h"
#include "admin.h"
#include "ads.h"
#include "chat.h"
#include "chatcmd.h"
#include "clusterchat.h"
#include "config.h"
#include "conn.h"
#include "metrics.h"
#include "pacer.h"
#include "peers.h"
#include "quota.h"
#include "ratelimit.h"
#include "residents.h"
#include "rooms.h"
#include "store.h"
#include "store_worker.h"
#include "weather.h"
#include "userids.h"
#include "webhost.h"

class World : public ConnHandler {
 public:
  World(asio::io_context& loop, const Config& cfg, Store& store);
  ~World() override;
  // Listens on cfg.bind:cfg.port (0: any free port; see port()), starts the 10 Hz tick,
  // the housekeeping timer, the residents and the admin socket. A cluster node takes
  // connections (and logs "listening on") once it has its id slot (see Peers).
  bool start(std::string* error);
  // BYE "shutdown" to everyone, stop listening; `drained` runs once every socket closed.
  void shutdown(std::function<void()> drained = nullptr);
  unsigned short port() const { return port_; }
  unsigned short http_port() const { return web_ && web_->running() ? web_->port() : 0; }  // 0: no web host

  // Takes the advertisements of a freshly read config (the rest needs a restart): the web
  // host gets the new pictures first, then the hall hears of every slot that changed.
  // False with a message, and nothing changed, when the new set does not load.
  bool reload_ads(const Config& fresh, std::string* error);
  // Where "admin reload" gets a fresh config (main reads the config file again).
  void set_config_source(std::function<bool(Config*, std::string*)> source) { config_source_ = std::move(source); }

  void on_line(Conn& conn, proto::Fields& fields) override;
  void on_oversize(Conn& conn) override;
  void on_closed(Conn& conn) override;
  void on_queued(Conn&, std::string_view line) override { metrics_.count_sent(line); }
  void on_written(Conn&, size_t bytes) override { metrics_.count_bytes(bytes); }

  // Operator commands: list, residents, ads, reload, ban NICK, unban NICK, kick NICK, say TEXT,
  // mod NICK, unmod NICK, reports, modlog. Those that read or change the database answer once
  // the store's worker has done its part.
  void admin_request(const std::vector<std::string>& args, AdminServer::Reply reply);
  // The commands that need no database, answered at once (reload, list, say).
  std::vector<std::string> admin_command(const std::vector<std::string>& args);
  size_t online_count() const;
  unsigned short metrics_port() const { return metrics_.port(); }  // 0: metrics are off

 private:
  enum Stage { AWAIT_HELLO, AWAIT_IDENT, READY, CLOSING };
  struct Session {
    std::shared_ptr<Conn> conn;
    std::shared_ptr<SnapshotPacer> pacer;  // what rooms send to: thins snapshots for a slow reader
    Stage stage = AWAIT_HELLO;
    int build = 0;
    int user_id = 0;               // world id, from the first OK on
    std::string guest_id;
    std::optional<Account> account;  // the signed-in resident
    Room* room = nullptr;            // airport_ or home
    std::unique_ptr<Room> home;
    bool auth_busy = false;          // a LOGIN or REG is being hashed
    int store_jobs = 0;              // database jobs of this session not yet answered
    std::deque<proto::Fields> held;  // lines that came meanwhile, handled after the answers
    TokenBucket lines;
    double connected_at = 0;
    // The last AD this session got for each slot: only that showing may be reported.
    struct Announced {
      uint32_t ad_id = 0, serial = 0;
    };
    std::map<AdSlotRef, Announced> ads_shown;
  };
  enum When { BEFORE_HELLO, GREETING, SIGNED_ON, ANY_TIME };
  struct Command {
    const char* name;
    int min_fields;  // including the command word
    When when;
    void (World::*handler)(Session&, proto::Fields&);
  };
  static const Command COMMANDS[];

  // Commands (their fields are listed in the table in world.cpp).
  void on_hello(Session& s, proto::Fields& f);
  void on_token(Session& s, proto::Fields& f);
  void on_guest(Session& s, proto::Fields& f);
  void on_ping(Session& s, proto::Fields& f);
  void on_join(Session& s, proto::Fields& f);
  void on_mv(Session& s, proto::Fields& f);
  void on_say(Session& s, proto::Fields& f);
  void on_login(Session& s, proto::Fields& f);
  void on_reg(Session& s, proto::Fields& f);
  void on_logout(Session& s, proto::Fields& f);
  void on_adseen(Session& s, proto::Fields& f);

  // What a session's database job found: one record for every kind of job, each saying
  // which fields it fills.
  struct DbAnswer {
    Found found = Found::NO;
    Account account;
    int64_t number = 0;  // guest visits, a new account's id, a revoked token's account
    bool saved = true;   // the writes the answer depends on were committed
  };
  // A database job for session s: its later lines wait until done has run, so that the
  // answers keep the order of the lines; done is skipped when the session is gone.
  template <class R>
  void ask_store(Session& s, std::function<R(Store&)> job, std::function<void(Session&, R)> done);
  void dispatch(Session& s, proto::Fields& fields);  // one line through the command table
  void resume_lines(Session& s);                     // the held lines, until the next job
  void token_checked(Session& s, const std::string& token, const DbAnswer& r);
  void guest_checked(Session& s, std::string id, const DbAnswer& r);
  void verify_sign_in(Session& s, const Account& a, const std::string& password, const char* what);
  void on_sign_in_checked(std::weak_ptr<Conn> c, int64_t account, std::string key, const char* what, bool match,
                          std::string renewed);
  void password_checked(Session& s, const std::string& key, const char* what, bool match, const std::string& token,
                        const DbAnswer& r);
  void reg_checked(Session& s, const NewAccount& a, const std::string& password, bool restore, const DbAnswer& r);
  void on_reg_hashed(std::weak_ptr<Conn> c, NewAccount a, bool restore, bool ok, std::string hash);
  void registered(Session& s, bool restore, const std::string& token, const DbAnswer& r);
  void signed_out(Session& s, int64_t account);
  // The account is signed in on s (its visit already counted by the caller's job).
  void sign_in(Session& s, const Account& a, const std::string& token, const char* how);
  void expire_old_rows();  // tokens and guests past their days
  void chat_ask(uint64_t serial, ChatDb::Job job);  // a chat job in that session's turn
  MetricsGauges gauges() const;  // asked at each scrape
  // TOKEN and LOGIN (what: "TOKEN" or "LOGIN"; a REG of an existing nick is not counted).
  void count_sign_in(const char* what, const char* result);
  bool greeting_allowed(Session& s);  // BYE "busy" when the address greets too often
  void database_failed(Session& s);  // BYE "error": the client keeps its token and guest id
  void finish_greeting(Session& s);
  std::string identity_of(const Session& s) const;
  void end_session(Session& s, const char* reason, const std::string& text);
  void leave_room(Session& s);
  void send(Session& s, const std::string& line) { s.conn->send_line(line); }
  void send_ready(const std::string& line);  // every signed-on session
  Session* session_of(const std::weak_ptr<Conn>& c);
  Figure figure_of(Session& s, int x, int z);
  std::string look_of(const Session& s) const;
  static std::string join_line(const char* place, size_t people, int x, int z, int heading, int user_id);
  void send_world_state(Session& s);  // CLOCK and WEATHER
  void send_ads(Session& s);          // AD for every slot
  void announce(Session& s, const AdSlotRef& slot);
  void announce_changes(const std::vector<AdSlotRef>& slots);  // to everyone in the hall
  void step_ads();                    // rotation
  void start_web_host();              // when there are pictures to serve and it is not running
  bool pictures_on() const { return web_ && web_->running() && !ads_.ads().empty(); }
  std::vector<std::string> admin_ads(const std::vector<AdSeenRow>& views);
  std::vector<std::string> admin_on_resident(const std::vector<std::string>& args, const DbAnswer& r,
                                             const std::string& error);

  void open_doors();  // accept connections; the residents too on a single node
  void run_residents(bool run);
  // ---- the cluster (peers_ only with [cluster] nats_url) ----
  Peers::Hooks peer_hooks();
  std::vector<const Figure*> local_hall_figures() const;
  std::vector<PeerSession> local_sessions();
  void end_account(int64_t account, const std::string& reason, const std::string& bye);
  std::vector<std::string> admin_list();

  void accept_next();
  void admit(asio::ip::tcp::socket socket);
  void tick();
  void housekeeping();
  long long server_time() const;  // tenths of a second since start
  double now() const { return steady_seconds(); }

  asio::io_context& loop_;
  Config cfg_;
  Store& store_;
  StoreWorker store_q_;  // the only user of store_ while the world runs
  Hasher hasher_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer tick_timer_, house_timer_;
  std::chrono::steady_clock::time_point next_tick_;
  unsigned short port_ = 0;
  bool stopping_ = false;
  std::function<void()> drained_;
  double started_ = 0;
  uint64_t last_serial_ = 0;
  UserIds user_ids_{UserIds::ceiling_from_environment()};  // sessions and ambient residents

  std::unordered_map<Conn*, std::unique_ptr<Session>> sessions_;
  size_t ready_sessions_ = 0;  // those at stage READY
  std::unordered_map<uint64_t, Session*> by_serial_;  // the same sessions by connection serial
  std::unordered_map<int64_t, Session*> by_account_;
  std::unordered_map<std::string, int> per_address_;
  std::vector<std::string> reserved_keys_;

  Room airport_;
  std::unique_ptr<Residents> residents_;  // null while another node runs them
  std::vector<std::string> phrases_;
  std::unique_ptr<AdminServer> admin_;
  ChatPolicy chat_;
  Quotas quotas_;
  KeyedLimiter auth_limit_, login_fail_limit_;
  WorldClock clock_;
  WeatherModel weather_;
  double last_clock_sent_ = 0, last_weather_step_ = 0, last_prune_ = 0, last_expire_ = 0;

  AdBoard ads_;
  std::unique_ptr<WebHost> web_;
  double last_ads_step_ = 0;
  std::function<bool(Config*, std::string*)> config_source_;
  Metrics metrics_;  // counts always; serves only with [metrics] port set
  ChatCommands chatcmd_;  // chat lines and commands, after chat_'s limits
  std::unique_ptr<Peers> peers_;  // the other nodes, with [cluster] nats_url
  std::unique_ptr<ClusterChat> cluster_chat_;  // with peers_
};
