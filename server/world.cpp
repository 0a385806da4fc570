// Sections: construction and timers; connections; the command table; the greeting;
// sign-in and registration; rooms, movement and chat; advertisements; operator commands.
#include "world.h"

#include <algorithm>
#include <cstring>
#include <chrono>
#include <ctime>
#include <fstream>

#include <sodium.h>

#include "accept.h"
#include "log.h"
#include "protocol.h"

using proto::Fields;
using proto::Line;

// Lines a client may send: a burst, then this many a second (MV is 10 a second at most).
static const double LINE_BURST = 200;
// Each session's bucket gets the reciprocal, 1/40 = 0.025 s a line. A client sending MV at its top
// rate of 10 a second therefore spends a quarter of the refill and keeps its burst for other
// commands.
static const double LINES_PER_SECOND = 40;
// Measured from connected_at, not from the last line received, so a client that keeps sending PING
// without identifying itself is still closed. The check runs about once a second, so the close
// comes shortly after 30 s.
static const double GREETING_TIMEOUT = 30;   // seconds to finish HELLO and TOKEN/GUEST
// Counted from the last line sent of any kind, so a session that is already receiving other
// traffic gets no PING.
static const double KEEPALIVE_SECONDS = 25;  // something goes out at least this often
static const double WEATHER_STEP = 5;        // seconds between weather model steps
static const int GUEST_DAYS = 365;           // guest ids unseen for this long are forgotten
static const int GUEST_ONCE_DAYS = 7;        // and those that never came back, after this long
// Checked inside the 100 ms tick, so on an even schedule the rotation is looked at on every third
// tick, about 0.3 s apart.
static const double ADS_STEP = 0.25;         // seconds between looks at the rotation
// Lines a session may send while its database answer is on the way (a slow database holds
// a few seconds of MV at 10 a second).
static const size_t MAX_HELD_LINES = 256;

static double unix_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The wall-clock time of a point on the steady clock, as near as now allows.
static int64_t unix_ms_at(std::chrono::steady_clock::time_point tp, std::chrono::steady_clock::time_point now_tp) {
  using namespace std::chrono;
  // The offset between the two steady points is added to the present wall time: a tick due 40 ms
  // from now gives the wall clock plus 40 ms, and one already 40 ms late gives minus 40. The cast
  // is needed because the two clocks may count in different units.
  auto wall = system_clock::now() + duration_cast<system_clock::duration>(tp - now_tp);
  return duration_cast<milliseconds>(wall.time_since_epoch()).count();
}

// Texts the client shows (chat line, banner, officer's remark).
static const char* TEXT_SHUTDOWN = "Сервер закрывается на обслуживание. Загляните чуть позже.";
static const char* TEXT_OTHER_LOGIN = "В ваш паспорт вошли с другого компьютера.";
static const char* TEXT_BANNED = "Ваш паспорт аннулирован администрацией Vintra City.";
static const char* TEXT_KICKED = "Вас отключил администратор.";
static const char* TEXT_RATELIMIT = "Слишком много попыток. Подождите минутку и попробуйте снова.";
static const char* TEXT_BUSY = "Сервер сейчас перегружен. Попробуйте через минутку.";
static const char* TEXT_FULL = "Сервер переполнен. Попробуйте подключиться позже.";
static const char* TEXT_TOO_LONG = "Слишком длинная строка: соединение закрыто.";
static const char* TEXT_FLOOD = "Слишком много сообщений: соединение закрыто.";
static const char* TEXT_TIMEOUT = "Нет ответа от клиента: соединение закрыто.";
static const char* TEXT_PROTOCOL = "Эта версия программы не понимает сервер. Обновите программу.";
static const char* TEXT_UPDATE = "Вышла новая версия Vintra City. Скачайте её по ссылке.";
static const char* TEXT_NOT_SAVED = "Сервер не смог сохранить данные. Попробуйте ещё раз чуть позже.";
static const char* TEXT_DB_ERROR = "Ошибка базы паспортов на сервере. Попробуйте зайти чуть позже.";
static const char* TEXT_UPDATE_REQUIRED = "Ваша версия программы устарела. Без обновления вход невозможен.";

static const struct {
  const char* code;
  const char* text;
} ERR_TEXTS[] = {
    {"unknown", "Такого жителя нет в базе."},
    {"badpass", "Неверный пароль."},
    {"banned", "Паспорт аннулирован."},
    {"ratelimit", "Слишком много попыток. Подождите минутку и попробуйте снова."},
    {"taken", "Этот ник уже занят."},
    {"badnick", "Ник: от 3 до 16 букв или цифр, можно точку, минус и подчёркивание, хоть одна буква."},
    {"mixed", "В нике нельзя смешивать русские и латинские буквы."},
    {"reserved", "Этот ник служебный."},
    {"badsex", "Укажите пол."},
    {"badyear", "Год рождения: от 1920 до 2000."},
    {"badcity", "Город: от 2 до 24 символов."},
    {"badlook", "Фото не годится."},
    {"error", "Ошибка базы паспортов. Попробуйте ещё раз."},
};

static std::string err_line(const char* what, const std::string& code, const char* text = nullptr) {
  // Without a text the code is looked up in ERR_TEXTS, and a code missing from the table goes out
  // with an empty text. A text passed in wins over the table, which is how one code can carry
  // different explanations: "ratelimit" goes out with TEXT_RATELIMIT or with TEXT_BUSY.
  if (!text) {
    text = "";
    for (auto& e : ERR_TEXTS)
      if (code == e.code) text = e.text;
  }
  return Line("ERR").add(what).add(code).add(text).str();
}

// ---- construction and timers ----

World::World(asio::io_context& loop, const Config& cfg, Store& store)
    : loop_(loop), cfg_(cfg), store_(store), store_q_(loop, store),
      hasher_(loop, cfg.hash_threads, cfg.pwhash_ops, cfg.pwhash_mem_kb),
      acceptor_(loop), tick_timer_(loop), house_timer_(loop),
      airport_("airport", hall::AIRPORT_BOUNDS),
      chat_(cfg.chat_max_length, cfg.chat_burst, cfg.chat_refill_seconds),
      quotas_(cfg.greet_burst, cfg.greet_refill_seconds, cfg.new_guest_burst, cfg.new_guest_refill_seconds),
      auth_limit_(cfg.auth_burst, cfg.auth_refill_seconds),
      login_fail_limit_(cfg.login_fail_burst, cfg.login_fail_refill_seconds),
      clock_(cfg.clock_rate, cfg.clock_offset),
      weather_(cfg.weather_seed ? cfg.weather_seed : unsigned(randombytes_random()),
               weather_kind_from_name(cfg.weather)),
      metrics_(loop, [this] { return gauges(); }),
      chatcmd_(store_q_, [this](uint64_t serial, ChatDb::Job job) { chat_ask(serial, std::move(job)); },
               [this] { return residents_ ? residents_->count() : peers_ ? peers_->remote_ambient().size() : 0; },
               [this](int64_t account, const char* reason, const std::string& text) {
                 // A session on this node is ended directly. The cluster is told only when there
                 // is none here, and without a cluster an account that is not signed on is left
                 // alone.
                 auto it = by_account_.find(account);
                 if (it != by_account_.end()) end_session(*it->second, reason, text);
                 else if (peers_) peers_->publish_end(account, reason, text);  // signed on at another node
               }) {
  // Folded once here, so that on_reg can hand check_nick keys in the same form as the nick_key an
  // account is stored under.
  for (const std::string& r : cfg_.reserved) reserved_keys_.push_back(proto::fold_nick(r));
  started_ = now();
  // Timed on the worker, counted on the loop.
  store_q_.tell([this](Store& st) {
    // The callback runs on the store's worker, so it only posts: the metrics are touched on the
    // loop alone. op travels as a bare pointer and must outlive the posted handler, as a string
    // literal does.
    st.time_steps([this](const char* op, double seconds) {
      asio::post(loop_, [this, op, seconds] { metrics_.observe_db_call(op, seconds); });
    });
  });
}

World::~World() {
  // The queue stops before anything else is torn down, because its answers and the timing callback
  // both capture this.
  store_q_.stop();
  store_.time_steps(nullptr);  // the store outlives the world and its metrics
  // cluster_chat_ was built with a reference to *peers_, so it has to go before peers_ does.
  cluster_chat_.reset();
  peers_.reset();
  residents_.reset();
  admin_.reset();
  web_.reset();
}

// The port is bound first, so an address in use fails before any file is read. Listening is not
// yet accepting: early clients wait in the system's backlog until open_doors(), which runs at the
// end of this method on a single server, or from the ready hook in a cluster. False leaves the
// reason in *error.
bool World::start(std::string* error) {
  std::error_code ec;
  asio::ip::address address = asio::ip::make_address(cfg_.bind, ec);
  if (ec) {
    *error = "bad bind address " + cfg_.bind;
    return false;
  }
  asio::ip::tcp::endpoint endpoint(address, (unsigned short)cfg_.port);
  acceptor_.open(endpoint.protocol(), ec);
  // Lets a restarted server bind again while connections of the previous run linger in TIME_WAIT.
  // Each step of this chain is skipped after a failure, so ec still holds the first error when the
  // message is built.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + cfg_.bind + ":" + std::to_string(cfg_.port) + ": " + ec.message();
    return false;
  }
  // Read back from the socket, since a configured port of 0 makes the system choose one.
  port_ = acceptor_.local_endpoint(ec).port();

  if (!cfg_.phrases_file.empty()) {
    std::ifstream in(cfg_.phrases_file);
    if (!in) {
      *error = "cannot read phrases file " + cfg_.phrases_file;
      return false;
    }
    std::string line;
    while (std::getline(in, line)) {
      // Cleaned before the emptiness test, so a line that holds nothing after chat_clean adds no
      // blank phrase for the residents to say.
      line = chat_clean(line);
      if (!line.empty()) phrases_.push_back(proto::utf8_truncate(line, 150));
    }
  }

  if (!chatcmd_.load_filter(cfg_.chat_filter_file, error)) return false;
  if (!ads_.load(cfg_, unix_now(), error)) return false;
  // A web host that cannot start does not fail the server: the game runs on without pictures.
  start_web_host();
  if (cfg_.metrics_port != 0 && !metrics_.start(cfg_.metrics_bind, cfg_.metrics_port, error)) return false;

  admin_ = std::make_unique<AdminServer>(loop_, admin_socket_path(cfg_.data_dir),
                                         [this](const std::vector<std::string>& a, AdminServer::Reply reply) {
                                           admin_request(a, std::move(reply));
                                         });
  std::string admin_error;
  // Operator commands are optional too. The object is dropped on failure, and shutdown() tests the
  // pointer before using it.
  if (!admin_->start(&admin_error)) {
    log_warn("%s; operator commands are off", admin_error.c_str());
    admin_.reset();
  }

  expire_old_rows();
  last_expire_ = last_prune_ = last_clock_sent_ = now();
  // Backdated by one whole step so that the housekeeping() call just below moves the weather at
  // once; otherwise the first sessions could be sent weather that was never stepped.
  last_weather_step_ = now() - WEATHER_STEP;
  housekeeping();
  next_tick_ = std::chrono::steady_clock::now();
  tick();
  // A lone server opens at once and runs its own residents. In a cluster neither happens here:
  // user ids, the opening of the doors and the choice of who runs the residents all arrive later
  // through peer_hooks().
  if (cfg_.cluster_nats_url.empty()) {
    open_doors();
    run_residents(true);
    return true;
  }
  peers_ = std::make_unique<Peers>(loop_, airport_, cfg_.cluster_node, cfg_.cluster_nats_url, peer_hooks());
  cluster_chat_ = std::make_unique<ClusterChat>(loop_, *peers_, chatcmd_.roster(), airport_);
  return peers_->start(error);
}

void World::open_doors() {
  accept_next();
  // The count is wanted for the log line only. Accepting has already begun, so a first connection
  // may be logged before this answer comes.
  store_q_.ask<size_t>([](Store& st) { return st.account_count(); }, [this](size_t registered) {
    log_info("listening on %s:%u (%zu residents registered, %d ambient)", cfg_.bind.c_str(), unsigned(port_),
             registered, cfg_.residents);
  });
}

void World::expire_old_rows() {
  // The job runs on the worker, so the setting is copied into it instead of reading cfg_ from
  // another thread.
  store_q_.tell([days = cfg_.token_days](Store& st) {
    st.expire_tokens(days);
    st.expire_guests(GUEST_DAYS, GUEST_ONCE_DAYS);
  });
}

void World::run_residents(bool run) {
  // Asking for the state already in force does nothing, so the cluster hook may repeat itself.
  // After shutdown() has begun no residents are started.
  if (stopping_ || run == bool(residents_)) return;
  if (!run) {
    // The ids are copied out first because they are still needed once residents_ is gone. They
    // return to the pool only after that, so nobody can be given an id whose resident still
    // exists.
    std::vector<int> ids = residents_->ids();
    residents_.reset();
    for (int id : ids) user_ids_.give_back(id);
    return;
  }
  residents_ = std::make_unique<Residents>(
      airport_, cfg_.residents, phrases_, unsigned(randombytes_random()), [this] { return user_ids_.take(); },
      [this](const Figure& who, const std::string& text) {
        // The local hall hears the phrase first, then the other nodes; peers_ is tested at each
        // call because residents may also run without a cluster.
        airport_.broadcast(chat_line(who.id, who.nick, text));
        if (peers_) peers_->publish_chat(who.id, who.nick, text);
      });
}

// Tenths of a second since the start, cut down: 12.34 s gives 123. One unit is one tick of the
// hall.
long long World::server_time() const { return (long long)((now() - started_) * 10.0); }

// One step of the hall: take in the other nodes' news, move the residents, send the snapshot, then
// look at the ads. It arms its own timer at the end, so it must be started once only; a second
// direct call would move next_tick_ twice as fast.
void World::tick() {
  if (stopping_) return;
  auto began = std::chrono::steady_clock::now();
  // next_tick_ is this tick's due time: how late the snapshot below leaves.
  metrics_.observe_snapshot_age(std::max(0.0, std::chrono::duration<double>(began - next_tick_).count()));
  if (peers_) peers_->before_tick();
  if (residents_) {
    // The step is the nominal 0.1 s, not the measured time, so a late tick moves residents no
    // further than a punctual one. They move before airport_.tick() so the snapshot carries their
    // new places.
    residents_->tick(0.1);
    if (peers_)
      for (int id : residents_->ids()) peers_->moved(id);
  }
  metrics_.count_snapshot_entries(airport_.tick(server_time()));
  if (now() - last_ads_step_ >= ADS_STEP) step_ads();
  metrics_.observe_tick(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  // Fixed-rate schedule: a slow tick is followed by a quicker one rather than drifting.
  next_tick_ += std::chrono::milliseconds(100);
  auto now_tp = std::chrono::steady_clock::now();
  // In a cluster the due time is nudged by what peers_ returns for its wall-clock moment, since
  // the steady clocks of two machines share no common zero.
  if (peers_) next_tick_ += std::chrono::milliseconds(peers_->tick_shift_ms(unix_ms_at(next_tick_, now_tp)));
  // A short lag is caught up by ticks that fire at once: 300 ms late means about three quick ones.
  // Beyond 500 ms the backlog is dropped and the schedule restarts from now, so a long stall is
  // not followed by a burst of snapshots.
  if (next_tick_ < now_tp - std::chrono::milliseconds(500)) next_tick_ = now_tp;
  tick_timer_.expires_at(next_tick_);
  // A cancelled wait arrives with an error and must not tick again; this is how shutdown() ends
  // the chain.
  tick_timer_.async_wait([this](const std::error_code& ec) {
    if (!ec) tick();
  });
}

void World::housekeeping() {
  if (stopping_) return;
  double t = now();
  // Gathered first and ended after the loop, because ending a session can lead to on_closed(),
  // which erases from the map being walked.
  std::vector<Session*> idle;
  for (auto& [c, s] : sessions_) {
    if (s->stage == CLOSING) continue;
    // A signed-on session is judged by its last received data, one still greeting by its age. With
    // an idle timeout of 60, a READY client silent for 61 s goes, while one that connected 31 s
    // ago and never identified itself goes too.
    double limit = s->stage == READY ? cfg_.idle_timeout_seconds : GREETING_TIMEOUT;
    double since = t - (s->stage == READY ? s->conn->last_received() : s->connected_at);
    if (since > limit) idle.push_back(s.get());
    else if (t - s->conn->last_sent() > KEEPALIVE_SECONDS) send(*s, Line("PING").add(server_time()).str());
  }
  for (Session* s : idle) {
    log_info("#%llu %s: no answer, closing", (unsigned long long)s->conn->serial(), s->conn->address().c_str());
    end_session(*s, "timeout", TEXT_TIMEOUT);
  }
  // The time really elapsed is passed to step(), since this runs about once a second and the gap
  // can exceed WEATHER_STEP.
  if (t - last_weather_step_ >= WEATHER_STEP) {
    std::time_t wall = std::time(nullptr);
    std::tm local{};
    localtime_r(&wall, &local);
    // A season named in the config wins. A negative result means none was recognised, and the
    // calendar month decides; tm_mon counts from 0, hence the + 1.
    int named = season_from_name(cfg_.season);
    Season season = named >= 0 ? Season(named) : season_of_month(local.tm_mon + 1);
    weather_.step(t - last_weather_step_, season, clock_.time_of_day(double(wall)));
    last_weather_step_ = t;
    // The model steps more often than clients hear of it: a line goes out only when the change is
    // worth it. A client that joins in between gets the current weather from send_world_state().
    if (weather_.worth_sending()) {
      weather_.mark_sent();
      send_ready(weather_.line());
    }
  }
  if (t - last_clock_sent_ >= cfg_.clock_interval_seconds) {
    last_clock_sent_ = t;
    send_ready(clock_.line(double(std::time(nullptr))));
  }
  if (peers_) peers_->publish_sessions(local_sessions());
  // Drops stale entries of the limiters keyed by address, nick or identity, which would otherwise
  // grow with every visitor.
  if (t - last_prune_ >= 60) {
    last_prune_ = t;
    auth_limit_.prune(t);
    login_fail_limit_.prune(t);
    chat_.prune(t);
    quotas_.prune(t);
  }
  if (t - last_expire_ >= 3600) {
    last_expire_ = t;
    expire_old_rows();
    chatcmd_.housekeeping();
  }
  // Re-armed after the work, so the period is a second plus the time spent. That drift is harmless
  // because each job above compares its own time stamp instead of counting calls.
  house_timer_.expires_after(std::chrono::seconds(1));
  house_timer_.async_wait([this](const std::error_code& ec) {
    if (!ec) housekeeping();
  });
}

void World::send_ready(const std::string& line) {
  for (auto& [c, s] : sessions_)
    if (s->stage == READY) send(*s, line);
}

// Stops taking new work, then says goodbye to everyone. drained runs once the sessions are gone:
// on_closed() posts it when the last one closes, or it is posted at the end of this method when
// nobody is connected. A repeated call is ignored, its callback included.
void World::shutdown(std::function<void()> drained) {
  if (stopping_) return;
  stopping_ = true;
  drained_ = std::move(drained);
  log_info("shutting down: %zu connections", sessions_.size());
  std::error_code ignored;
  acceptor_.close(ignored);
  tick_timer_.cancel();
  house_timer_.cancel();
  if (admin_) admin_->stop();
  if (web_) web_->stop();
  if (peers_) peers_->stop();
  metrics_.stop();
  // Copied because end_session() may lead to the erasing of entries in sessions_.
  std::vector<Session*> all;
  for (auto& [c, s] : sessions_) all.push_back(s.get());
  for (Session* s : all) end_session(*s, "shutdown", TEXT_SHUTDOWN);
  // Reset directly, since run_residents(false) returns early once stopping_ is set. The ids need
  // not go back: no one signs on any more.
  residents_.reset();
  if (sessions_.empty() && drained_) asio::post(loop_, drained_);
}

MetricsGauges World::gauges() const {
  MetricsGauges g;
  g.connections = sessions_.size();
  g.password_hash_queue = hasher_.pending();
  // With no residents here the ambient series is left out instead of being reported as 0.
  if (residents_ && residents_->count()) g.online[{"airport", "ambient"}] = residents_->count();
  for (auto& [c, s] : sessions_) {
    if (s->stage != READY) continue;
    // A READY session may be in no room yet, before its first JOIN. Any room other than the hall
    // is the session's own home.
    const char* room = !s->room ? "none" : s->room == &airport_ ? "airport" : "home";
    g.online[{room, s->account ? "resident" : "guest"}]++;
  }
  return g;
}

void World::count_sign_in(const char* what, const char* result) {
  // Registrations pass through the same checks with "REG" and are left out of the sign-in count.
  // Of the others "TOKEN" is counted as token and "LOGIN" as password.
  if (std::strcmp(what, "REG") != 0) metrics_.count_sign_in(std::strcmp(what, "TOKEN") == 0 ? "token" : "password", result);
}

size_t World::online_count() const {
  // ready_sessions_ is a running count, raised in finish_greeting() and lowered in end_session()
  // or on_closed(), so no walk over the sessions is needed. Residents and other nodes' people are
  // added on top.
  size_t n = (residents_ ? residents_->count() : 0) + ready_sessions_;
  if (peers_) n += peers_->remote_sessions().size() + peers_->remote_ambient().size();
  return n;
}

// ---- connections ----

void World::accept_next() {
  // A single accept is pending at a time. When it completes, connections already waiting are
  // admitted in the same turn before the next accept is armed.
  acceptor_.async_accept([this](const std::error_code& ec, asio::ip::tcp::socket socket) {
    if (stopping_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      log_warn("accept: %s", ec.message().c_str());
      // Out of descriptors or similar: try again shortly instead of spinning.
      auto retry = std::make_shared<asio::steady_timer>(loop_, std::chrono::milliseconds(200));
      // The timer is captured by its own handler; without that it would be destroyed on return and
      // the wait cancelled.
      retry->async_wait([this, retry](const std::error_code&) { accept_next(); });
      return;
    }
    admit(std::move(socket));
    accept_waiting(acceptor_, loop_, [this](asio::ip::tcp::socket next) { admit(std::move(next)); });
    accept_next();
  });
}

void World::admit(asio::ip::tcp::socket socket) {
  auto conn = std::make_shared<Conn>(std::move(socket), *this, size_t(cfg_.max_output_kb) * 1024, ++last_serial_);
  // The lookup creates a zero entry for a new address. A refused connection removes it again
  // below, so addresses that are turned away leave nothing behind in the map.
  int& from_here = per_address_[conn->limit_key()];
  if (int(sessions_.size()) >= cfg_.max_connections || from_here >= cfg_.max_connections_per_address) {
    log_warn("#%llu %s: refused, too many connections", (unsigned long long)conn->serial(), conn->address().c_str());
    metrics_.count_refusal("connections");
    if (from_here == 0) per_address_.erase(conn->limit_key());
    // Even a refused connection is started, so that it can deliver its BYE before it closes.
    conn->start();
    conn->send_line(Line("BYE").add("busy").add(TEXT_FULL).str());
    conn->close_after_flush(1.0);  // no session: on_closed finds nothing to undo
    return;
  }
  from_here++;
  auto s = std::make_unique<Session>();
  s->conn = conn;
  s->pacer = std::make_shared<SnapshotPacer>(loop_, conn);
  s->connected_at = now();
  s->lines = TokenBucket(LINE_BURST, 1.0 / LINES_PER_SECOND, now());
  // The session is in both maps before conn->start(), so a callback from the connection finds it.
  // The raw pointer stays good after the move on the next line, because only the unique_ptr moves,
  // not the Session.
  by_serial_[conn->serial()] = s.get();
  sessions_[conn.get()] = std::move(s);
  metrics_.count_connection();
  log_info("#%llu %s: connected", (unsigned long long)conn->serial(), conn->address().c_str());
  conn->start();
}

// The one place where a Session is destroyed. It may come after end_session(), or alone when the
// client just drops, so each step must bear being done already: the stage is no longer READY, the
// room is already null, and the account entry is gone or belongs to a newer session.
void World::on_closed(Conn& conn) {
  auto it = sessions_.find(&conn);
  if (it == sessions_.end()) return;
  Session& s = *it->second;
  if (s.stage == READY) ready_sessions_--;
  leave_room(s);
  chatcmd_.gone(conn.serial());
  user_ids_.give_back(s.user_id);  // here only, once per session: never while another may hold it
  if (s.account) {
    auto a = by_account_.find(s.account->id);
    // Compared with this session, because the account may since have signed in on another
    // connection whose entry must stay.
    if (a != by_account_.end() && a->second == &s) by_account_.erase(a);
  }
  auto p = per_address_.find(conn.limit_key());
  if (p != per_address_.end() && --p->second <= 0) per_address_.erase(p);
  // Logged before the erase below, which destroys the session that s refers to.
  log_info("#%llu %s: disconnected%s%s", (unsigned long long)conn.serial(), conn.address().c_str(),
           s.account ? " " : "", s.account ? s.account->nick.c_str() : "");
  by_serial_.erase(conn.serial());
  sessions_.erase(it);
  if (stopping_ && sessions_.empty() && drained_) asio::post(loop_, drained_);
}

void World::on_oversize(Conn& conn) {
  auto it = sessions_.find(&conn);
  log_warn("#%llu %s: line longer than %zu bytes, dropping", (unsigned long long)conn.serial(),
           conn.address().c_str(), proto::MAX_LINE_BYTES);
  // A connection refused in admit() has no session, so there is nothing to say goodbye to and it
  // is cut at once.
  if (it == sessions_.end()) {
    conn.close_now("oversize");
    return;
  }
  end_session(*it->second, "error", TEXT_TOO_LONG);
}

// The server's way to end a session: BYE, then out of the room and the account table at once, then
// close when the output is flushed. The Session itself and its user id live on until on_closed().
// A second call finds CLOSING and returns, so the client gets one BYE.
void World::end_session(Session& s, const char* reason, const std::string& text) {
  if (s.stage == CLOSING) return;
  send(s, Line("BYE").add(reason).add(text).str());
  leave_room(s);
  chatcmd_.gone(s.conn->serial());
  if (s.account) {
    auto a = by_account_.find(s.account->id);
    if (a != by_account_.end() && a->second == &s) by_account_.erase(a);
  }
  if (s.stage == READY) ready_sessions_--;
  // Set before the close is requested: should on_closed() run straight away, it must not lower
  // ready_sessions_ a second time.
  s.stage = CLOSING;
  s.conn->close_after_flush();
}

World::Session* World::session_of(const std::weak_ptr<Conn>& c) {
  // Holding the connection alive during the lookup matters, as the map is keyed by address: a dead
  // connection's address could be in use by a new one. Null also for a session that is closing, so
  // late answers to it are dropped.
  auto conn = c.lock();
  if (!conn) return nullptr;
  auto it = sessions_.find(conn.get());
  if (it == sessions_.end() || it->second->stage == CLOSING) return nullptr;
  return it->second.get();
}

// ---- the command table ----

const World::Command World::COMMANDS[] = {
    {"HELLO", 2, BEFORE_HELLO, &World::on_hello},    // 1 protocol "VTC/1", 2 client build, 3 platform
    {"TOKEN", 2, GREETING, &World::on_token},        // 1 session token
    {"GUEST", 1, GREETING, &World::on_guest},        // 1 guest id, may be empty or missing
    {"PING", 1, ANY_TIME, &World::on_ping},          // 1 client tick count, echoed in PONG
    {"JOIN", 2, SIGNED_ON, &World::on_join},         // 1 "airport" or "home"
    {"MV", 5, SIGNED_ON, &World::on_mv},             // 1 x*100, 2 z*100, 3 heading*100, 4 motion flags
    {"SAY", 2, SIGNED_ON, &World::on_say},           // 1 text
    {"LOGIN", 3, SIGNED_ON, &World::on_login},       // 1 nick, 2 password
    {"REG", 7, SIGNED_ON, &World::on_reg},           // 1 nick 2 password 3 sex 4 year 5 city 6 look [7 "1": restore]
    {"LOGOUT", 2, SIGNED_ON, &World::on_logout},     // 1 session token
    {"ADSEEN", 4, SIGNED_ON, &World::on_adseen},     // 1 slot name, 2 slot number, 3 ad id
};

void World::on_line(Conn& conn, Fields& fields) {
  auto it = sessions_.find(&conn);
  if (it == sessions_.end()) return;
  Session& s = *it->second;
  if (s.stage == CLOSING) return;
  // Taken before a line is held, so held lines have paid already and resume_lines() does not
  // charge them again.
  if (!s.lines.take(now())) {
    log_warn("#%llu %s: flooding, dropping", (unsigned long long)conn.serial(), conn.address().c_str());
    metrics_.count_refusal("lines");
    end_session(s, "flood", TEXT_FLOOD);
    return;
  }
  // Lines that arrive during a database job wait their turn. Otherwise a JOIN sent right after
  // TOKEN would be looked at before the session is READY and be dropped.
  if (s.store_jobs > 0) {
    if (s.held.size() >= MAX_HELD_LINES) {
      log_warn("#%llu %s: too many lines while the database answers, dropping", (unsigned long long)conn.serial(),
               conn.address().c_str());
      return end_session(s, "flood", TEXT_FLOOD);
    }
    s.held.push_back(std::move(fields));
    return;
  }
  dispatch(s, fields);
}

void World::dispatch(Session& s, Fields& fields) {
  // The first field picks the row. A known command with too few fields, or sent at the wrong
  // stage, is dropped without an answer. min_fields counts the command's name too: MV with its
  // four numbers needs 5, so a handler may read f[1] to f[min_fields - 1] unchecked.
  for (const Command& c : COMMANDS) {
    if (fields[0] != c.name) continue;
    metrics_.count_received(c.name);  // named from the table: a client cannot invent labels
    if (int(fields.size()) < c.min_fields) return;
    bool allowed = c.when == ANY_TIME || (c.when == BEFORE_HELLO && s.stage == AWAIT_HELLO) ||
                   (c.when == GREETING && s.stage == AWAIT_IDENT) || (c.when == SIGNED_ON && s.stage == READY);
    if (allowed) (this->*c.handler)(s, fields);
    return;
  }
  metrics_.count_received("unknown");  // and otherwise ignored
}

// Runs job on the store's worker and done back on the loop, holding the session's other lines in
// between. The job must not touch the session or the world; what it needs is captured by value.
// done is not called when the session has closed or is closing by then.
template <class R>
void World::ask_store(Session& s, std::function<R(Store&)> job, std::function<void(Session&, R)> done) {
  s.store_jobs++;
  std::weak_ptr<Conn> c = s.conn;
  store_q_.ask<R>(std::move(job), [this, c, done = std::move(done)](R answer) {
    Session* s = session_of(c);
    if (!s) return;
    // Lowered before done() so that, if done() asks the store again, the count is back at 1 when
    // resume_lines() looks and the held lines go on waiting.
    s->store_jobs--;
    done(*s, std::move(answer));
    resume_lines(*s);
  });
}

void World::chat_ask(uint64_t serial, ChatDb::Job job) {
  auto it = by_serial_.find(serial);
  if (it == by_serial_.end()) return;  // gone: nobody to answer
  ask_store<ChatDb::Then>(*it->second, std::move(job), [](Session&, ChatDb::Then then) { then(); });
}

void World::resume_lines(Session& s) {
  // Tested anew after each line, because a line may itself start a job or end the session. With
  // LOGIN and SAY held, LOGIN raises store_jobs and SAY stays queued until the answer to that
  // lookup.
  while (s.store_jobs == 0 && !s.held.empty() && s.stage != CLOSING) {
    Fields f = std::move(s.held.front());
    s.held.pop_front();
    dispatch(s, f);
  }
}

// ---- the greeting ----

void World::on_hello(Session& s, Fields& f) {
  if (f[1] != proto::VERSION) {
    log_info("#%llu: protocol %s refused", (unsigned long long)s.conn->serial(), log_field(f[1], 16).c_str());
    end_session(s, "protocol", TEXT_PROTOCOL);
    return;
  }
  // A HELLO without a build number counts as build 0, older than any configured one.
  long long build = 0;
  if (f.size() > 2) proto::parse_int(f[2], 0, 1000000000, &build);
  s.build = int(build);
  s.stage = AWAIT_IDENT;
  // With min_build 5 and latest_build 8, build 6 gets UPDATE with 0 and carries on with the
  // greeting, build 4 gets UPDATE with 1 and then BYE, and build 8 hears nothing.
  if (s.build < cfg_.latest_build) {
    bool required = s.build < cfg_.min_build;
    const std::string& text = cfg_.update_text;
    send(s, Line("UPDATE")
                .add(cfg_.update_version)
                .add(cfg_.latest_build)
                .add(required ? 1 : 0)
                .add(cfg_.update_link)
                .add(!text.empty() ? text : std::string(required ? TEXT_UPDATE_REQUIRED : TEXT_UPDATE))
                .str());
    if (required) {
      log_info("#%llu: client build %d is below %d, refused", (unsigned long long)s.conn->serial(), s.build,
               cfg_.min_build);
      end_session(s, "old_version", TEXT_UPDATE_REQUIRED);
    }
  }
}

// Greeting again and again would otherwise mint sessions, guest rows and fresh chat
// allowances without end.
bool World::greeting_allowed(Session& s) {
  // The allowance belongs to the address key, not the connection, so reconnecting does not renew
  // it. TOKEN and GUEST draw on the same one.
  if (quotas_.greet(s.conn->limit_key(), now())) return true;
  log_info("#%llu %s: greeting too often, closing", (unsigned long long)s.conn->serial(), s.conn->address().c_str());
  metrics_.count_refusal("greeting");
  end_session(s, "busy", TEXT_RATELIMIT);
  return false;
}

void World::on_token(Session& s, Fields& f) {
  if (!greeting_allowed(s)) return;
  std::string token = f[1];
  // A token of the wrong shape cannot be in the database, so it takes the usual path with a blank
  // answer and costs no query.
  if (!credential_shape_ok(token)) return token_checked(s, token, DbAnswer());
  // The visit is counted with the lookup: one job for a sign-in by token.
  ask_store<DbAnswer>(
      s,
      [hash = token_hash(token), days = cfg_.token_days](Store& st) {
        // Each step runs only when the one before it found its row. The account is read before the
        // visit is recorded, so the copy's count is raised by hand to match, and a banned
        // account's visit is not counted.
        DbAnswer r;
        int64_t id = 0;
        r.found = st.token_account(hash, days, &id);
        if (r.found == Found::YES) r.found = st.account_by_id(id, &r.account);
        if (r.found == Found::YES && !r.account.banned && st.record_visit(id)) r.account.visits++;
        return r;
      },
      [this, token](Session& s, DbAnswer r) { token_checked(s, token, r); });
}

void World::token_checked(Session& s, const std::string& token, const DbAnswer& r) {
  Found found = r.found;
  const Account& account = r.account;
  if (found == Found::FAILED) {
    count_sign_in("TOKEN", "error");
    return database_failed(s);
  }
  // Refused but not closed: the stage remains AWAIT_IDENT, so the client may go on with GUEST on
  // the same connection, within GREETING_TIMEOUT.
  if (found == Found::NO) {
    count_sign_in("TOKEN", "unknown");
    log_info("#%llu %s: unknown token", (unsigned long long)s.conn->serial(), s.conn->address().c_str());
    send(s, err_line("TOKEN", "unknown", "Сеанс устарел. Войдите заново."));
    return;
  }
  const Account* a = &account;
  if (a->banned) {
    count_sign_in("TOKEN", "banned");
    log_info("#%llu %s: token of banned %s refused", (unsigned long long)s.conn->serial(), s.conn->address().c_str(),
             a->nick.c_str());
    send(s, err_line("AUTH", "banned", TEXT_BANNED));
    return;
  }
  count_sign_in("TOKEN", "ok");
  sign_in(s, *a, token, "token");
}

void World::on_guest(Session& s, Fields& f) {
  if (!greeting_allowed(s)) return;
  std::string id = f.size() > 1 ? f[1] : "";
  if (!credential_shape_ok(id)) return guest_checked(s, id, DbAnswer());
  ask_store<DbAnswer>(
      s,
      [id](Store& st) {
        DbAnswer r;
        r.found = st.guest_visit(id, &r.number);
        return r;
      },
      [this, id](Session& s, DbAnswer r) { guest_checked(s, id, r); });
}

// id is taken by value because an unknown one is replaced here. A stored guest keeps the id and
// hears the visit count from the database, an unknown one starts at 1 with a new id, and a failed
// lookup ends the connection.
void World::guest_checked(Session& s, std::string id, const DbAnswer& r) {
  Found known = r.found;
  int64_t visits = known == Found::YES ? r.number : 1;  // 1: of a guest id not stored
  if (known == Found::FAILED) return database_failed(s);  // a new id would replace the guest's own
  if (known == Found::NO) {
    id = new_guest_id();
    // Past its allowance an address still gets a guest, but one the database never keeps.
    if (quotas_.new_guest(s.conn->limit_key(), now())) store_q_.tell([id](Store& st) { st.add_guest(id); });
    else {
      metrics_.count_refusal("new_guest");
      log_info("#%llu %s: new guest ids too often, this one is not stored", (unsigned long long)s.conn->serial(),
               s.conn->address().c_str());
    }
  }
  // Kept even when the id was not stored: for this session it still seeds the look and the quota
  // identity.
  s.guest_id = id;
  send(s, Line("OK").add("GUEST").add(id).add((long long)visits).str());
  finish_greeting(s);
  log_info("#%llu %s: guest %d", (unsigned long long)s.conn->serial(), s.conn->address().c_str(), s.user_id);
}

// The database did not answer a greeting: nothing is decided about the token or guest
// id, which the client keeps; it greets again after its back-off.
void World::database_failed(Session& s) {
  log_warn("#%llu %s: database failed during the greeting, closing", (unsigned long long)s.conn->serial(),
           s.conn->address().c_str());
  end_session(s, "error", TEXT_DB_ERROR);
}

void World::finish_greeting(Session& s) {
  // sign_in() also comes here for LOGIN and REG on a session that is already READY; it keeps its
  // user id and gets no second WELCOME.
  if (s.stage != AWAIT_IDENT) return;
  // 0 means that no id is free. An id is taken once per session and returned in on_closed().
  s.user_id = user_ids_.take();
  if (!s.user_id) {
    log_warn("#%llu %s: every user id is held, closing", (unsigned long long)s.conn->serial(),
             s.conn->address().c_str());
    end_session(s, "busy", TEXT_FULL);
    return;
  }
  s.stage = READY;
  // Raised before WELCOME, so the number the client sees includes itself.
  ready_sessions_++;
  send(s, Line("WELCOME").add(cfg_.name).add(proto::VERSION).add((long long)online_count()).str());
  chatcmd_.signed_on(s.conn->serial(), s.user_id, s.conn.get());
}

void World::on_ping(Session& s, Fields& f) {
  send(s, Line("PONG").add(f.size() > 1 ? proto::utf8_truncate(f[1], 20) : std::string()).str());
}

// ---- sign-in and registration ----

void World::sign_in(Session& s, const Account& a, const std::string& token, const char* how) {
  // An account has one session at a time. The older one is ended before by_account_ is written
  // below: end_session() removes the entry while it still points at the old session, and done
  // later the old session would stay on beside the new one.
  auto other = by_account_.find(a.id);
  if (other != by_account_.end() && other->second != &s) {
    Session& old = *other->second;
    log_info("#%llu: %s signed in elsewhere, closing", (unsigned long long)old.conn->serial(), a.nick.c_str());
    end_session(old, "other_login", TEXT_OTHER_LOGIN);
  }
  if (peers_) peers_->publish_end(a.id, "other_login");  // and wherever else it is signed in
  // A signed-on session may sign in as somebody else; the entry of its former account would
  // otherwise go on pointing at this session.
  if (s.account && s.account->id != a.id) by_account_.erase(s.account->id);
  s.account = a;
  // The session now counts as the account. After a later LOGOUT the guest id is not restored, so
  // the user id seeds the look.
  s.guest_id.clear();
  by_account_[a.id] = &s;
  send(s, Line("OK")
              .add("USER")
              .add((long long)a.id)
              .add(a.nick)
              .add(a.appearance)
              .add(a.sex)
              .add(a.birth_year)
              .add(a.city)
              .add((long long)a.passport)
              .add((long long)a.visits)
              .add(token)
              .str());
  // Sent in this order a greeting by token reads OK USER, then WELCOME. For a LOGIN during play
  // this call does nothing.
  finish_greeting(s);
  chatcmd_.signed_in(s.conn->serial(), a);
  // Someone already in a room is renamed in place, so the others see the new nick and look without
  // a leave and a join.
  if (s.room) s.room->rename(s.user_id, true, a.nick, a.appearance);
  log_info("#%llu %s: %s signed in (%s), user %d", (unsigned long long)s.conn->serial(), s.conn->address().c_str(),
           a.nick.c_str(), how, s.user_id);
}

void World::on_login(Session& s, Fields& f) {
  // Lines are held during a database job but not while a password is being hashed, so a second
  // LOGIN or REG can arrive in that gap. This flag drops it.
  if (s.auth_busy) return;  // one request at a time; the client waits for the answer
  // Charged for each attempt before the lookup, whether or not the nick exists. REG draws on the
  // same bucket.
  if (!auth_limit_.take(s.conn->limit_key(), now())) {
    log_info("#%llu %s: sign-in rate limit", (unsigned long long)s.conn->serial(), s.conn->address().c_str());
    metrics_.count_refusal("auth");
    count_sign_in("LOGIN", "ratelimit");
    send(s, err_line("LOGIN", "ratelimit", TEXT_RATELIMIT));
    return;
  }
  ask_store<DbAnswer>(
      s,
      [key = proto::fold_nick(f[1])](Store& st) {
        DbAnswer r;
        r.found = st.account_by_key(key, &r.account);
        return r;
      },
      [this, password = f[2]](Session& s, DbAnswer r) {
        if (r.found != Found::YES) {
          count_sign_in("LOGIN", r.found == Found::NO ? "unknown" : "error");
          send(s, err_line("LOGIN", r.found == Found::NO ? "unknown" : "error"));
          return;
        }
        verify_sign_in(s, r.account, password, "LOGIN");
      });
}

// LOGIN, and REG of a nick that exists (the retry of a registration already saved): the
// password decides. The nick's allowance of wrong passwords is taken now and given back
// on a match, so guesses still being hashed count too.
void World::verify_sign_in(Session& s, const Account& a, const std::string& password, const char* what) {
  // Keyed by the folded nick and not by address, so guesses at one nick from many addresses share
  // one allowance, whichever way the nick is spelled.
  std::string key = proto::fold_nick(a.nick);
  double t = now();
  if (!login_fail_limit_.take(key, t)) {
    log_info("#%llu %s: too many wrong passwords for %s", (unsigned long long)s.conn->serial(),
             s.conn->address().c_str(), a.nick.c_str());
    metrics_.count_refusal("wrong_passwords");
    count_sign_in(what, "ratelimit");
    send(s, err_line(what, "ratelimit", TEXT_RATELIMIT));
    return;
  }
  std::weak_ptr<Conn> c = s.conn;
  int64_t id = a.id;
  // Set before the work is handed over and cleared in on_sign_in_checked(), or right here when the
  // hasher will not take it.
  s.auth_busy = true;
  if (!hasher_.verify(a.pwhash, password, [this, c, id, key, what](bool match, std::string renewed) {
        on_sign_in_checked(c, id, key, what, match, std::move(renewed));
      })) {
    s.auth_busy = false;
    // The hasher refused the job, so its callback will not come and the password was never tried;
    // the allowance goes back as if nothing had been asked.
    login_fail_limit_.give_back(key, t);
    count_sign_in(what, "busy");
    send(s, err_line(what, "ratelimit", TEXT_BUSY));
  }
}

void World::on_sign_in_checked(std::weak_ptr<Conn> c, int64_t account, std::string key, const char* what, bool match,
                               std::string renewed) {
  Session* s = session_of(c);
  if (!s) return;
  s->auth_busy = false;
  // The account is read again (a ban may have come meanwhile); on a match its writes follow
  // in the same job.
  std::string token = new_token();
  // The database gets only the token's hash; the token itself stays in this closure until OK USER
  // carries it to the client. On a wrong password it is simply dropped.
  ask_store<DbAnswer>(
      *s,
      [account, match, renewed, hash = token_hash(token)](Store& st) {
        DbAnswer r;
        r.found = st.account_by_id(account, &r.account);
        // The row is read even for a wrong password, because password_checked() needs the nick for
        // its log line.
        if (r.found != Found::YES || !match || r.account.banned) return r;
        if (!renewed.empty()) st.set_pwhash(account, renewed);  // the old hash still works when this fails
        r.saved = st.add_token(hash, account);
        if (r.saved && st.record_visit(account)) r.account.visits++;
        return r;
      },
      [this, key, what, match, token](Session& s, DbAnswer r) { password_checked(s, key, what, match, token, r); });
}

void World::password_checked(Session& s, const std::string& key, const char* what, bool match,
                             const std::string& token, const DbAnswer& r) {
  bool login = std::string(what) == "LOGIN";
  // For a LOGIN a row that vanished since the first lookup is an unknown resident. For a REG the
  // nick existed a moment ago, so its absence is reported as an error.
  if (r.found != Found::YES) {
    count_sign_in(what, login && r.found == Found::NO ? "unknown" : "error");
    send(s, err_line(what, login && r.found == Found::NO ? "unknown" : "error"));
    return;
  }
  const Account& a = r.account;
  if (!match) {
    log_info("#%llu %s: wrong password for %s (%s)", (unsigned long long)s.conn->serial(), s.conn->address().c_str(),
             a.nick.c_str(), what);
    count_sign_in(what, "wrong_password");
    // A registration of someone else's nick hears only that the nick is taken.
    send(s, err_line(what, login ? "badpass" : "taken"));
    return;
  }
  // Given back for a right password even if the account is banned: the allowance counts wrong
  // guesses only.
  login_fail_limit_.give_back(key, now());
  if (a.banned) {
    log_info("#%llu %s: banned %s refused", (unsigned long long)s.conn->serial(), s.conn->address().c_str(),
             a.nick.c_str());
    count_sign_in(what, "banned");
    send(s, err_line(what, "banned", TEXT_BANNED));
    return;
  }
  if (!r.saved) {  // no OK USER with a token never stored
    count_sign_in(what, "error");
    send(s, err_line(what, "error", TEXT_NOT_SAVED));
    return;
  }
  count_sign_in(what, "ok");
  sign_in(s, a, token, login ? "password" : "registration repeated");
}

// Registration in three hops: the card is checked here, then the nick is looked up on the worker,
// then a free nick goes on to hashing and to create_account(). A nick that exists turns the
// request into a password check.
void World::on_reg(Session& s, Fields& f) {
  if (s.auth_busy) return;
  const std::string &nick = f[1], &password = f[2], &sex = f[3], &year = f[4];
  bool restore = f.size() > 7 && f[7] == "1";
  auto refuse = [&](const std::string& code) {
    log_info("#%llu %s: registration refused (%s)", (unsigned long long)s.conn->serial(), s.conn->address().c_str(),
             code.c_str());
    send(s, err_line("REG", code));
  };
  if (!auth_limit_.take(s.conn->limit_key(), now())) {
    metrics_.count_refusal("auth");
    send(s, err_line("REG", "ratelimit", TEXT_RATELIMIT));
    return;
  }
  NewAccount a;
  // Each check runs only while code is still empty, so the client hears of the first fault only: a
  // bad nick together with a bad year is answered with the nick's code.
  std::string code = check_nick(nick, reserved_keys_);
  if (code.empty() && resident_nick_reserved(nick)) code = "reserved";
  if (code.empty()) code = check_password(password, nick);
  if (code.empty()) code = check_sex(sex);
  if (code.empty()) code = check_birth_year(year);
  if (code.empty()) code = check_city(f[5], &a.city);
  if (code.empty() && !proto::parse_appearance(f[6], &a.appearance)) code = "badlook";
  if (!code.empty()) return refuse(code);
  a.nick = nick;
  a.nick_key = proto::fold_nick(nick);
  // Reading sex[0] and calling stoi rely on check_sex and check_birth_year having passed; stoi
  // would throw on a year that is not a number.
  a.sex = sex[0] - '0';
  a.birth_year = std::stoi(year);
  a.appearance[0] = sex[0];  // the card's sex wins over the photo's
  ask_store<DbAnswer>(
      s,
      [key = a.nick_key](Store& st) {
        DbAnswer r;
        r.found = st.account_by_key(key, &r.account);
        return r;
      },
      [this, a, password = std::string(password), restore](Session& s, DbAnswer r) {
        reg_checked(s, a, password, restore, r);
      });
}

// A card that passed its checks: the nick's row, or its absence, decides.
void World::reg_checked(Session& s, const NewAccount& a, const std::string& password, bool restore,
                        const DbAnswer& r) {
  if (r.found == Found::FAILED) {
    log_info("#%llu %s: registration refused (error)", (unsigned long long)s.conn->serial(),
             s.conn->address().c_str());
    send(s, err_line("REG", "error"));
    return;
  }
  if (r.found == Found::YES) {
    verify_sign_in(s, r.account, password, "REG");
    return;
  }
  std::weak_ptr<Conn> c = s.conn;
  s.auth_busy = true;
  // As in verify_sign_in(): false means the hasher did not take the job and no callback follows,
  // so the busy flag has to be cleared here or the session could never sign in.
  if (!hasher_.hash(password, [this, c, a, restore](bool ok, std::string hash) {
        on_reg_hashed(c, a, restore, ok, std::move(hash));
      })) {
    s.auth_busy = false;
    send(s, err_line("REG", "ratelimit", TEXT_BUSY));
  }
}

void World::on_reg_hashed(std::weak_ptr<Conn> c, NewAccount a, bool restore, bool ok, std::string hash) {
  Session* s = session_of(c);
  if (!s) return;
  s->auth_busy = false;
  if (!ok) {
    log_error("password hashing failed (out of memory?)");
    send(*s, err_line("REG", "error"));
    return;
  }
  // The password does not travel further than the hasher; from here on only its hash is carried.
  a.pwhash = std::move(hash);
  std::string token = new_token();
  ask_store<DbAnswer>(
      *s,
      [a, hash = token_hash(token)](Store& st) {
        DbAnswer r;
        // A positive result is the new account's id, 0 means the nick was taken between the lookup
        // and now, and a negative one is a failure. The row is read back at the end because the
        // passport number and visits come from the database, not from the card.
        r.number = st.create_account(a);
        if (r.number <= 0) return r;
        r.saved = st.add_token(hash, r.number);
        if (r.saved) r.found = st.account_by_id(r.number, &r.account);
        return r;
      },
      [this, restore, token](Session& s, DbAnswer r) { registered(s, restore, token, r); });
}

void World::registered(Session& s, bool restore, const std::string& token, const DbAnswer& r) {
  if (r.number == 0) {
    send(s, err_line("REG", "taken"));  // another registration took the nick meanwhile
    return;
  }
  // Saved but unanswered, the client's retry of the same REG signs in (see verify_sign_in).
  if (r.number < 0 || !r.saved) {
    send(s, err_line("REG", "error", TEXT_NOT_SAVED));
    return;
  }
  // The account and its token are stored, but the row could not be read back, so there is nothing
  // to fill OK USER with. The nick is registered all the same, and a repeated REG with the same
  // password signs in.
  if (r.found != Found::YES) {
    send(s, err_line("REG", "error"));
    return;
  }
  const Account& made = r.account;
  log_info("#%llu %s: registered %s, passport %lld%s", (unsigned long long)s.conn->serial(),
           s.conn->address().c_str(), made.nick.c_str(), (long long)made.passport,
           restore ? " (old passport restored)" : "");
  sign_in(s, made, token, restore ? "restore" : "registration");
}

void World::on_logout(Session& s, Fields& f) {
  // A malformed token is ignored without an answer, as nothing could be revoked.
  if (!credential_shape_ok(f[1])) return;
  ask_store<int64_t>(
      s, [hash = token_hash(f[1])](Store& st) { return st.revoke_token(hash); },
      [this](Session& s, int64_t id) { signed_out(s, id); });
}

// The token of a LOGOUT is revoked; when it was this session's own, it plays on as a guest.
void World::signed_out(Session& s, int64_t id) {
  // 0 means no token was revoked. A valid token of another account is still revoked, but this
  // session stays signed in.
  if (!id || !s.account || s.account->id != id) return;
  log_info("#%llu %s: %s signed out", (unsigned long long)s.conn->serial(), s.conn->address().c_str(),
           s.account->nick.c_str());
  // The table entry goes while id is at hand, and the account is cleared before look_of() is
  // called below, since that would otherwise still return the account's photo.
  by_account_.erase(id);
  s.account.reset();
  chatcmd_.signed_out(s.conn->serial());
  if (s.room) s.room->rename(s.user_id, false, "", look_of(s));
}

// ---- rooms, movement and chat ----

std::string World::look_of(const Session& s) const {
  if (s.account) return s.account->appearance;
  // A guest has no photo: a steady look from the guest id (or the user id) instead.
  std::string seed = s.guest_id.empty() ? std::to_string(s.user_id) : s.guest_id;
  // FNV-1a over the seed's bytes, so the same guest looks the same on each visit and on every
  // node.
  uint32_t h = 2166136261u;
  for (unsigned char ch : seed) h = (h ^ ch) * 16777619u;
  int sex = 1 + int(h & 1);
  static const int hair[2][3] = {{0, 1, 3}, {1, 2, 3}};
  // Each feature takes its own bits of the hash. For the seed "a" h is 3826002220: the low bit is
  // 0, so sex is 1; then (h >> 1) % 4 is 2, the hair index is 0 and picks hair[0][0] = 0, and the
  // rest give 4, 5 and 1. The look is "1.2.0.4.5.1".
  return std::to_string(sex) + "." + std::to_string((h >> 1) % 4) + "." + std::to_string(hair[sex - 1][(h >> 3) % 3]) +
         "." + std::to_string((h >> 5) % 5) + "." + std::to_string((h >> 8) % 6) + "." + std::to_string((h >> 11) % 4);
}

Figure World::figure_of(Session& s, int x, int z) {
  Figure f;
  f.id = s.user_id;
  f.registered = bool(s.account);
  f.nick = s.account ? s.account->nick : "";
  f.look = look_of(s);
  f.x = x;
  f.z = z;
  // A bare pointer to the session's pacer, so the figure must leave its room before the session is
  // destroyed; leave_room() sees to that. A figure with no sink has no client on this node, which
  // admin_list() relies on.
  f.sink = s.pacer.get();
  return f;
}

std::string World::join_line(const char* place, size_t people, int x, int z, int heading, int user_id) {
  // Fields 2, 5 and 6 are not read by the client: the room's head count, heading, flags.
  return Line("JOINED").add(place).add((long long)people).add(x).add(z).add(heading).add(0).add(user_id).str();
}

void World::send_world_state(Session& s) {
  send(s, clock_.line(double(std::time(nullptr))));
  send(s, weather_.line());
}

void World::leave_room(Session& s) {
  if (!s.room) return;
  // The figure is removed while the room still exists: for someone at home s.room points into
  // s.home, which is freed last.
  s.room->remove(s.user_id);
  s.room = nullptr;
  s.home.reset();
}

void World::on_join(Session& s, Fields& f) {
  const std::string& place = f[1];
  if (place == "airport") {
    // Joining the hall again does not remove and add the figure, so it keeps its place and the
    // others see no departure. The client is sent its current position instead of the spawn point.
    if (s.room == &airport_) {  // the client emptied its table: tell it everything again
      const Figure* me = airport_.find(s.user_id);
      send(s, join_line("airport", airport_.size(), me->x, me->z, me->heading, s.user_id));
      airport_.resend_view(s.user_id);
      send_world_state(s);
      send_ads(s);
      return;
    }
    leave_room(s);
    // Positions are whole hundredths of the hall's units, as in MV: a spawn at 1.5 would be sent
    // as 150.
    int x = int(hall::SPAWN_X * 100), z = int(hall::SPAWN_Z * 100);
    s.room = &airport_;
    // JOINED first, so the client knows its own id before the ENTERs that add() sends.
    send(s, join_line("airport", airport_.size() + 1, x, z, 0, s.user_id));
    airport_.add(figure_of(s, x, z));
    send_world_state(s);
    send_ads(s);
    if (!cfg_.motd.empty()) send(s, chat_system_line(cfg_.motd));
    chatcmd_.joined(s.conn->serial(), s.room, true);
    if (residents_) residents_->on_newcomer();
  } else if (place == "home") {
    // A second JOIN of home also comes through here and gets a new, empty room. A place that is
    // neither name changes nothing: the session stays where it was.
    leave_room(s);
    s.home = std::make_unique<Room>("home", hall::HOME_BOUNDS);
    s.room = s.home.get();
    send(s, join_line("home", 1, 0, 0, 0, s.user_id));
    s.home->add(figure_of(s, 0, 0));
    send_world_state(s);
    chatcmd_.joined(s.conn->serial(), s.room, false);
  }
}

void World::on_mv(Session& s, Fields& f) {
  if (!s.room) return;
  long long x, z, heading, flags;
  // The limits keep the values within an int for the casts below and cap positions at 10000.00
  // either way. One bad number drops the whole line, so a figure never moves on half of its data.
  if (!proto::parse_int(f[1], -1000000, 1000000, &x) || !proto::parse_int(f[2], -1000000, 1000000, &z) ||
      !proto::parse_int(f[3], -100000, 100000, &heading) || !proto::parse_int(f[4], 0, 0x7FFFFFFF, &flags))
    return;
  int cx, cz;
  // The room decides where the figure ends up. When move() returns true the client's position was
  // not accepted as sent, and CORR carries the place in cx and cz.
  if (s.room->move(s.user_id, int(x), int(z), int(heading), int(flags), &cx, &cz))
    send(s, Line("CORR").add(cx).add(cz).str());
  // Only the hall is shared between nodes; a home is known to its own session alone.
  if (peers_ && s.room == &airport_) peers_->moved(s.user_id);
}

std::string World::identity_of(const Session& s) const {
  return quota_identity(s.account ? s.account->id : 0, s.guest_id);
}

void World::on_say(Session& s, Fields& f) {
  if (!s.room) return;
  // The identity and the address are both passed, so the check can weigh the speaker as well as
  // the connection's origin. Ordinary speech goes on as v.text, not as the raw field.
  ChatVerdict v = chat_.check(f[1], identity_of(s), s.conn->limit_key(), now());
  if (v.kind == ChatVerdict::EMPTY) return;
  if (v.kind != ChatVerdict::OK) {
    // Every refusal is explained to the speaker, but only flooding is counted as a refusal in the
    // metrics.
    if (v.kind == ChatVerdict::FLOOD) metrics_.count_refusal("chat");
    send(s, chat_error_line(v.text));
    return;
  }
  // said() treats the line as speech or as a command and delivers it here. No value means there is
  // nothing for the other nodes to repeat; otherwise the text it returns is published, not the one
  // typed.
  std::optional<std::string> spoken = chatcmd_.said(s.conn->serial(), v.text);
  if (spoken && peers_ && s.room == &airport_) peers_->publish_chat(s.user_id, s.account ? s.account->nick : "", *spoken);
}

// ---- advertisements ----

void World::start_web_host() {
  // Called at the start and after each reload of the ads, so it must do nothing when a host
  // already runs. A reload that brings the first ads starts it then.
  if (ads_.ads().empty() || (web_ && web_->running())) return;
  WebLimits limits;
  limits.max_connections = cfg_.web_max_connections;
  limits.max_connections_per_address = cfg_.web_max_connections_per_address;
  limits.request_timeout = cfg_.web_request_timeout_seconds;
  limits.send_timeout = cfg_.web_send_timeout_seconds;
  limits.max_request_bytes = size_t(cfg_.web_max_request_bytes);
  web_ = std::make_unique<WebHost>(loop_, limits);
  // The files are in place before the port opens, so an early request does not miss them.
  web_->publish(ads_.files());
  std::string error;
  if (!web_->start(cfg_.bind, cfg_.http_port, &error)) {
    log_error("web host: %s; the hall's surfaces show their placeholders (set [server] http_port or --http-port "
              "to a free port, e.g. 8080)", error.c_str());
    web_.reset();
    return;
  }
  log_info("web host on %s:%u: %zu advertisements, %zu pictures", cfg_.bind.c_str(), unsigned(web_->port()),
           ads_.ads().size(), ads_.files().size());
}

// Tells one session what a slot shows and remembers it, because on_adseen() accepts a report only
// if it matches this record. While pictures are off the recorded id is 0, which no report can
// match as ids there start at 1.
void World::announce(Session& s, const AdSlotRef& slot) {
  const Ad* ad = nullptr;
  uint32_t serial = 0;
  ads_.showing(slot, &ad, &serial);
  uint32_t id = pictures_on() && ad ? ad->id : 0;
  Session::Announced& a = s.ads_shown[slot];
  a.ad_id = id;
  a.serial = serial;
  send(s, ads_.ad_line(slot, pictures_on()));
}

void World::send_ads(Session& s) {
  for (const AdSlotRef& slot : ads_.slots()) announce(s, slot);
}

void World::announce_changes(const std::vector<AdSlotRef>& slots) {
  for (auto& [c, s] : sessions_)
    if (s->stage == READY && s->room == &airport_)
      for (const AdSlotRef& slot : slots) announce(*s, slot);
}

void World::step_ads() {
  // Stamped before the early return, so a quiet step also waits ADS_STEP before the next look.
  last_ads_step_ = now();
  std::vector<AdSlotRef> changed = ads_.advance(unix_now());
  if (changed.empty()) return;
  for (const AdSlotRef& slot : changed) {
    const Ad* ad = nullptr;
    uint32_t serial = 0;
    ads_.showing(slot, &ad, &serial);
    log_debug("ads: %s %d now shows %u (serial %u)", slot.name.c_str(), slot.number, ad ? ad->id : 0, serial);
  }
  announce_changes(changed);
}

bool World::reload_ads(const Config& fresh, std::string* error) {
  // The new list is loaded into a board of its own, so a mistake in the file leaves the running
  // ads and settings as they were.
  AdBoard next;
  if (!next.load(fresh, unix_now(), error)) return false;
  bool was_on = pictures_on();
  // Just the three advertisement settings are taken over; whatever else differs in the fresh
  // config is ignored until a restart.
  cfg_.ads = fresh.ads;
  cfg_.ads_demo = fresh.ads_demo;
  cfg_.ads_rotate_seconds = fresh.ads_rotate_seconds;
  std::vector<AdSlotRef> changed = ads_.replace(std::move(next), unix_now());
  if (web_) web_->publish(ads_.files());  // before any client hears of a new path
  start_web_host();
  // If pictures came on or went off, what each slot shows has changed for the client even where
  // the ad is the same, so all slots are announced.
  if (was_on != pictures_on()) changed = ads_.slots();
  log_info("ads reloaded: %zu advertisements, %zu slots changed", ads_.ads().size(), changed.size());
  announce_changes(changed);
  return true;
}

void World::on_adseen(Session& s, Fields& f) {
  if (s.room != &airport_) return;  // the surfaces are in the hall: a report from home saw none
  long long number, id;
  if (!proto::parse_int(f[2], 1, 1000000, &number) || !proto::parse_int(f[3], 1, AD_MAX_ID, &id)) return;
  auto it = s.ads_shown.find(AdSlotRef{f[1], int(number)});
  // Only what this session was shown, once per showing and identity however often it
  // reconnects: a client cannot count for others.
  if (it == s.ads_shown.end() || it->second.ad_id != uint32_t(id)) return;
  // The slot's name and number become one key, "wall 2" for instance, for the quota. The showing's
  // serial is passed with it, so the same ad shown again later can count again.
  std::string slot = f[1] + " " + std::to_string(number);
  if (!quotas_.count_view(identity_of(s), s.conn->limit_key(), slot, it->second.ad_id, it->second.serial, now())) return;
  // The slot is copied into the job: the session that owns the map entry may be gone when the
  // worker gets to it.
  store_q_.tell([id, slot = it->first](Store& st) { st.count_ad_seen(id, slot.name, slot.number); });
  metrics_.count_ad_view(uint32_t(id));
  log_debug("#%llu: ad %lld seen on %s %d", (unsigned long long)s.conn->serial(), id, it->first.name.c_str(),
            it->first.number);
}

// ---- operator commands ----

void World::admin_request(const std::vector<std::string>& args, AdminServer::Reply reply) {
  // Commands that need the store are queued for the worker and answered later through reply; the
  // others are answered at once by admin_command(). A ban or mod without a nick also falls through
  // to it and is told that an argument is needed.
  const std::string cmd = args.empty() ? "" : args[0];
  if (cmd == "residents" || cmd == "reports" || cmd == "modlog") {
    store_q_.ask<std::vector<std::string>>(
        [cmd](Store& st) {
          return cmd == "residents" ? admin_residents_report(st)
                 : cmd == "reports" ? admin_reports_report(st)
                                    : admin_modlog_report(st);
        },
        std::move(reply));
  } else if ((cmd == "mod" || cmd == "unmod") && args.size() >= 2) {
    chatcmd_.set_moderator(args[1], cmd == "mod", std::move(reply));
  } else if (cmd == "ads") {
    store_q_.ask<std::vector<AdSeenRow>>([](Store& st) { return st.ad_seen(); },
                                         [this, reply](std::vector<AdSeenRow> views) { reply(admin_ads(views)); });
  } else if ((cmd == "ban" || cmd == "unban" || cmd == "kick") && args.size() >= 2) {
    // Looked up (and for ban or unban changed) on the worker; the session's part on the loop.
    struct Done {
      DbAnswer r;
      std::string error;
    };
    store_q_.ask<Done>(
        [key = proto::fold_nick(args[1]), cmd](Store& st) {
          Done d;
          d.r.found = st.account_by_key(key, &d.r.account);
          // kick only looks the nick up; ban and unban also write the flag. Both happen in one
          // job, so no other job comes between finding the row and changing it.
          if (d.r.found == Found::YES && cmd != "kick") d.r.saved = st.set_banned(key, cmd == "ban") == Found::YES;
          // Read in the same job, before a later one can replace the message.
          d.error = st.last_error();
          return d;
        },
        [this, args, reply](Done d) { reply(admin_on_resident(args, d.r, d.error)); });
  } else {
    reply(admin_command(args));
  }
}

std::vector<std::string> World::admin_command(const std::vector<std::string>& args) {
  if (args.empty()) return {"ERR empty command"};
  const std::string& cmd = args[0];
  if (cmd == "reload") {
    Config fresh;
    std::string error;
    if (!config_source_) return {"ERR this server cannot read its config again"};
    // The second step runs only if the config was read, and either one leaves its reason in error.
    if (!config_source_(&fresh, &error) || !reload_ads(fresh, &error)) return {"ERR " + error};
    return {"advertisements reloaded: " + std::to_string(ads_.ads().size()) + " ads", "OK"};
  }
  if (cmd == "list") return admin_list();
  if (args.size() < 2) return {"ERR " + cmd + " needs an argument"};
  const std::string& arg = args[1];
  if (cmd == "say") {
    // Cut after cleaning, so the limit applies to what is really shown.
    std::string text = proto::utf8_truncate(chat_clean(arg), 150);
    if (text.empty()) return {"ERR empty text"};
    airport_.broadcast(chat_system_line(text));
    if (peers_) peers_->publish_notice(text);
    log_info("admin: notice sent to the hall");
    return {"sent to " + std::to_string(airport_.people()) + " in the hall", "OK"};
  }
  return {"ERR unknown command " + cmd};
}

// ban, unban and kick, once the store has found the nick (and changed the flag).
std::vector<std::string> World::admin_on_resident(const std::vector<std::string>& args, const DbAnswer& r,
                                                  const std::string& error) {
  const std::string &cmd = args[0], &arg = args[1];
  if (r.found == Found::FAILED) return {"ERR database: " + error};
  if (r.found == Found::NO) return {"ERR no resident with the nick " + arg};
  const Account* a = &r.account;
  auto online = by_account_.find(a->id);
  Session* s = online == by_account_.end() ? nullptr : online->second;
  if (cmd == "ban" || cmd == "unban") {
    bool ban = cmd == "ban";
    if (!r.saved) return {"ERR database: " + error + "; nothing changed"};
    log_info("admin: %s %s", ban ? "banned" : "unbanned", a->nick.c_str());
    // The other nodes are told even when the resident is online here, because a session elsewhere
    // may exist as well.
    if (ban && peers_) peers_->publish_end(a->id, "ban");
    if (ban && s) {
      end_session(*s, "ban", TEXT_BANNED);
      return {"banned " + a->nick + " (was online: disconnected)", "OK"};
    }
    return {std::string(ban ? "banned " : "unbanned ") + a->nick, "OK"};
  }
  if (cmd == "kick") {
    // A session on this node is preferred; the others are searched only when there is none here.
    const PeerSession* elsewhere = peers_ && !s ? peers_->remote_account(a->id) : nullptr;
    if (elsewhere) {
      log_info("admin: kicked %s on node %s", a->nick.c_str(), elsewhere->node.c_str());
      // Copied before publish_end(), as elsewhere points into data that peers_ owns and may
      // change.
      std::string node = elsewhere->node;
      peers_->publish_end(a->id, "kick");
      return {"kicked " + a->nick + " on node " + node, "OK"};
    }
    if (!s) return {"ERR " + a->nick + " is not online"};
    log_info("admin: kicked %s", a->nick.c_str());
    end_session(*s, "kick", TEXT_KICKED);
    return {"kicked " + a->nick, "OK"};
  }
  return {"ERR unknown command " + cmd};
}

std::vector<std::string> World::admin_ads(const std::vector<AdSeenRow>& views) {
  std::vector<std::string> out;
  if (pictures_on())
    out.push_back("web host on " + cfg_.bind + ":" + std::to_string(web_->port()) + ", " +
                  std::to_string(web_->served()) + " pictures served");
  else if (ads_.ads().empty())
    out.push_back("no advertisements configured: every surface shows its placeholder");
  else
    out.push_back("no web host (see the log): every surface shows its placeholder");
  // Gathers which slots each ad is on right now, so that the report can set the stored view counts
  // beside the present rotation.
  AdsNow now;
  for (const AdSlotRef& slot : ads_.slots()) {
    const Ad* ad = nullptr;
    uint32_t serial = 0;
    ads_.showing(slot, &ad, &serial);
    if (ad) now.showing[ad->id].push_back(slot);
  }
  for (const Ad& a : ads_.ads()) now.ads.push_back(&a);
  std::vector<std::string> report = admin_ads_report(views, &now);
  out.insert(out.end(), report.begin(), report.end());
  return out;
}

std::vector<std::string> World::admin_list() {
  struct Row {
    int id;
    const char* kind;
    std::string nick, address, place, online, node;
  };
  std::vector<Row> rows;
  double t = now();
  // Two clocks are in use: local sessions are timed by now(), while other nodes send a wall-clock
  // start, which is subtracted from this.
  long long unix_t = (long long)std::time(nullptr);
  std::string here = peers_ ? peers_->node() : "";
  size_t connected = 0;
  for (auto& [c, s] : sessions_) {
    if (s->stage != READY) continue;
    connected++;
    rows.push_back({s->user_id, s->account ? "user" : "guest", s->account ? s->account->nick : "-", s->conn->address(),
                    s->room ? s->room->name() : "-", std::to_string(int(t - s->connected_at)) + "s", here});
  }
  for (int id : airport_.member_ids()) {
    const Figure* f = airport_.find(id);
    // The hall also holds figures without a client of their own: residents run here and figures
    // mirrored from other nodes. The mirrored ones are skipped because the block below lists them
    // with their node.
    if (!f->sink && !(peers_ && peers_->is_remote(id))) rows.push_back({id, "ambient", f->nick, "-", "airport", "", here});
  }
  if (peers_) {
    for (const PeerSession& p : peers_->remote_sessions())
      rows.push_back({p.id, p.role == 'u' ? "user" : "guest", p.nick.empty() ? "-" : p.nick, p.address, p.place,
                      std::to_string(std::max(0LL, unix_t - (long long)p.since)) + "s", p.node});
    for (const PeerFigure& p : peers_->remote_ambient()) rows.push_back({p.id, "ambient", p.nick, "-", "airport", "", p.node});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
  std::vector<std::string> out;
  // snprintf cuts a longer row at 319 characters instead of writing past the end.
  char row[320];
  if (peers_) std::snprintf(row, sizeof row, "%-10s %-7s %-17s %-15s %-8s %-8s %s", "id", "kind", "nick", "address",
                            "place", "online", "node");
  else std::snprintf(row, sizeof row, "%-6s %-6s %-17s %-15s %-8s %s", "id", "kind", "nick", "address", "place", "online");
  out.push_back(row);
  for (const Row& r : rows) {
    if (peers_)
      std::snprintf(row, sizeof row, "%-10d %-7s %-17s %-15s %-8s %-8s %s", r.id, r.kind, r.nick.c_str(),
                    r.address.c_str(), r.place.c_str(), r.online.empty() ? "-" : r.online.c_str(), r.node.c_str());
    else if (r.online.empty())
      std::snprintf(row, sizeof row, "%-6d %-6s %-17s %-15s %-8s", r.id, r.kind, r.nick.c_str(), "-", "airport");
    else
      std::snprintf(row, sizeof row, "%-6d %-6s %-17s %-15s %-8s %s", r.id, r.kind, r.nick.c_str(), r.address.c_str(),
                    r.place.c_str(), r.online.c_str());
    out.push_back(row);
  }
  // The first number is this node's signed-on sessions; the second adds residents and other nodes.
  // Connections still greeting are in neither. The + 1 is this node itself.
  out.push_back(std::to_string(connected) + " connected, " + std::to_string(online_count()) + " online in all" +
                (peers_ ? " on " + std::to_string(peers_->remote_nodes() + 1) + " nodes" : ""));
  out.push_back("OK");
  return out;
}

// ---- the cluster ----

Peers::Hooks World::peer_hooks() {
  // What the cluster may ask of this world. The hooks capture this, and chat_news uses
  // cluster_chat_, which start() creates before it calls peers_->start().
  Peers::Hooks h;
  h.ids = [this](int32_t first, int32_t last) { user_ids_.set_range(first, last); };
  h.ready = [this] { open_doors(); };
  h.local_figures = [this] { return local_hall_figures(); };
  h.residents = [this](bool run) { run_residents(run); };
  h.chat_news = [this](const ClusterMsg& m) { cluster_chat_->received(m); };
  h.end_account = [this](int64_t account, const std::string& reason, const std::string& bye) {
    end_account(account, reason, bye);
  };
  h.session_gone = [this](int64_t account) { chatcmd_.gone_elsewhere(account); };
  return h;
}

// The figures this node answers for: its sessions in the hall and the residents it runs. Mirrored
// figures are left out, or nodes would send each other's people back and forth. The pointers
// belong to airport_ and hold only until its membership changes.
std::vector<const Figure*> World::local_hall_figures() const {
  std::vector<const Figure*> out;
  for (auto& [c, s] : sessions_)
    if (s->room == &airport_)
      if (const Figure* f = airport_.find(s->user_id)) out.push_back(f);
  if (residents_)
    for (int id : residents_->ids())
      if (const Figure* f = airport_.find(id)) out.push_back(f);
  return out;
}

std::vector<PeerSession> World::local_sessions() {
  std::vector<PeerSession> out;
  long long unix_t = (long long)std::time(nullptr);
  double t = now();
  for (auto& [c, s] : sessions_) {
    if (s->stage != READY) continue;
    PeerSession p;
    p.id = s->user_id;
    p.role = s->account ? 'u' : 'g';
    p.account = s->account ? s->account->id : 0;
    p.nick = s->account ? s->account->nick : "";
    p.place = s->room ? s->room->name() : "-";
    p.address = s->conn->address();
    // Turned from a steady start into a wall-clock one, which other machines can read: a session
    // 90 s old gives the present time minus 90.
    p.since = unix_t - (long long)(t - s->connected_at);
    // Moderator and ignore data are sent for signed-in residents only; a guest, or one the roster
    // does not know, keeps the defaults.
    if (const ChatUser* u = s->account ? chatcmd_.roster().by_serial(c->serial()) : nullptr) {
      p.moderator = u->moderator;
      p.ignoring.assign(u->ignoring.begin(), u->ignoring.end());
      // Sorted before the cut, so the same entries are kept each time; the set's own order could
      // vary from one call to the next.
      std::sort(p.ignoring.begin(), p.ignoring.end());
      if (p.ignoring.size() > CLUSTER_MAX_IGNORING) p.ignoring.resize(CLUSTER_MAX_IGNORING);
    }
    out.push_back(p);
  }
  return out;
}

// Another node signed the account in, or an operator there banned or kicked it.
void World::end_account(int64_t account, const std::string& reason, const std::string& bye) {
  auto it = by_account_.find(account);
  // Each node gets the message, and those without the account do nothing. The session is ended
  // without publishing again, so the order does not bounce between nodes.
  if (it == by_account_.end()) return;
  Session& s = *it->second;
  log_info("#%llu: %s: %s on another node", (unsigned long long)s.conn->serial(), s.account->nick.c_str(),
           reason.c_str());
  // Any reason other than these two is shown as a kick. A text sent along with the message
  // replaces the standard one.
  const char* text = reason == "other_login" ? TEXT_OTHER_LOGIN : reason == "ban" ? TEXT_BANNED : TEXT_KICKED;
  end_session(s, reason.c_str(), bye.empty() ? std::string(text) : bye);
}
