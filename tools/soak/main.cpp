// soak: a crowd of simulated people that come and go for a long time, against a world
// server it starts (--spawn) or one that runs (--pid, --log, --port). Every person has
// an address of its own on lo; it registers, signs in by password and by token, walks,
// chats and fetches the advertisement pictures. Every interval one row: the server's
// RSS, open descriptors and CPU, the snapshot age p99 its probes saw, what the crowd did,
// and the lines the server logged (refusals it is meant to make apart from other warnings
// and errors). At the end: the spread of RSS and descriptors over the last ten rows, the
// descriptors once everybody left against those before anybody came, and a fresh
// person's registration and sign-in. Exit 1 when anything failed.
//
//   soak --spawn build/vintra-server --clients 1000 --churn 10 --seconds 1800 --interval 60
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ratelimit.h"
#include "server_log.h"
#include "simkit/line_client.h"
#include "simkit/server_proc.h"
#include "soak_crowd.h"

struct Options {
  std::string spawn;  // server binary to start
  pid_t pid = 0;
  std::string log;
  int port = 0, http_port = 0;
  int clients = 1000;
  double churn = 10, ramp = 0, seconds = 1800, interval = 60;  // ramp 0: the churn rate
  int threads = 0;  // 0: one per core this process may use
};

// The server as deployed, but for its data folder, free ports and a light password hash:
// Argon2id's default 64 MiB working area comes and goes with every hash and would hide
// the server's own memory in the RSS column.
static const char* SPAWN_CONFIG =
    "[server]\nbind = 127.0.0.1\nport = 0\nhttp_port = 0\n"
    "[accounts]\npwhash_ops = 1\npwhash_mem_kb = 1024\n";

static void usage() {
  std::fprintf(stderr,
               "usage: soak (--spawn SERVER_BINARY | --pid PID --log FILE --port N [--http-port N])\n"
               "            [--clients N] [--churn PER_SECOND] [--seconds S] [--interval S] [--ramp PER_SECOND]\n"
               "            [--threads N]\n"
               "--churn: connections that end (and as many that start) a second once all clients are in\n"
               "--ramp: connections started a second until all clients are in (default: the churn rate)\n");
}

static bool parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "--spawn") o->spawn = v;
    else if (a == "--pid") o->pid = std::atoi(v);
    else if (a == "--log") o->log = v;
    else if (a == "--port") o->port = std::atoi(v);
    else if (a == "--http-port") o->http_port = std::atoi(v);
    else if (a == "--clients") o->clients = std::atoi(v);
    else if (a == "--churn") o->churn = std::atof(v);
    else if (a == "--ramp") o->ramp = std::atof(v);
    else if (a == "--seconds") o->seconds = std::atof(v);
    else if (a == "--interval") o->interval = std::atof(v);
    else if (a == "--threads") o->threads = std::atoi(v);
    else return false;
  }
  bool attach = o->pid > 0 && !o->log.empty() && o->port > 0;
  return (o->spawn.empty() != !attach) && o->clients >= 1 && o->clients <= 60000 && o->churn > 0 && o->ramp >= 0 &&
         o->seconds > 0 && o->interval > 0 && o->threads >= 0;
}

static int usable_cores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

static std::string run_prefix() {
  std::mt19937 rng(unsigned(std::chrono::system_clock::now().time_since_epoch().count()));
  std::string p = "sk";
  for (int i = 0; i < 3; i++) p += char('a' + rng() % 26);
  return p;
}

struct Row {
  long rss_kib = 0;
  int fds = 0;
};

// (max - min) / min of the last `n` rows, in per cent.
static double spread(const std::vector<Row>& rows, size_t n, long Row::*field_l, int Row::*field_i) {
  size_t from = rows.size() > n ? rows.size() - n : 0;
  double lo = 1e300, hi = 0;
  for (size_t i = from; i < rows.size(); i++) {
    double v = field_l ? double(rows[i].*field_l) : double(rows[i].*field_i);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return lo > 0 ? (hi - lo) / lo * 100 : 0;
}

static void print_header() {
  std::printf("%6s %6s %8s %6s %6s %8s %8s %6s %6s %6s %6s %6s %8s %6s %8s %6s %7s %5s %8s\n", "time_s", "online", "rss_kib",
              "fds", "cpu_%", "s_p99_ms", "sessions", "reg", "login", "token", "logout", "say", "pictures", "seen",
              "refusals", "errors", "limited", "late", "failures");
}

static void print_row(double t, int online, const Row& r, double cpu, const SoakTotals& s, const LogCounts& l) {
  const long long* e = s.events;
  std::printf("%6.0f %6d %8ld %6d %6.1f %8.0f %8lld %6lld %6lld %6lld %6lld %6lld %8lld %6lld %8lld %6lld %7lld %5lld %8lld\n", t,
              online, r.rss_kib, r.fds, cpu, s.p99_ms, e[EV_SESSION], e[EV_REG], e[EV_LOGIN], e[EV_TOKEN],
              e[EV_LOGOUT], e[EV_SAY], e[EV_PICTURE], e[EV_ADSEEN], l.refusals, l.errors, e[EV_REFUSED],
              e[EV_LATE], e[EV_FAILURE]);
  std::fflush(stdout);
}

// Waits for the server's descriptors to come down to `baseline`; the count at the end.
static int settle_fds(pid_t pid, int baseline, double* waited) {
  double t0 = steady_seconds();
  int fds = simkit::open_fds(pid);
  while (fds > baseline && steady_seconds() - t0 < 30) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fds = simkit::open_fds(pid);
  }
  *waited = steady_seconds() - t0;
  return fds;
}

// A person nobody has seen registers, leaves, and signs in again by password.
static bool fresh_person(const SoakSetup& setup, int slot) {
  asio::io_context io;
  auto work = asio::make_work_guard(io);  // between the two connections the loop has nothing to do
  std::mt19937 rng(slot);
  Person p;
  p.slot = slot;
  for (const char* how : {"registration", "password sign-in"}) {
    person_next_life(p, setup.nick_prefix, rng);
    p.token.clear();  // the second time by password, not by token
    auto c = std::make_shared<SoakClient>(io, setup, p, rng, false);
    double t0 = steady_seconds();
    c->start();
    while (!c->signed_in() && steady_seconds() - t0 < 20) io.run_for(std::chrono::milliseconds(20));
    c->leave();
    io.run_for(std::chrono::milliseconds(100));
    if (!c->signed_in()) {
      std::printf("a fresh person's %s: no answer within 20 s\n", how);
      return false;
    }
    // Most of it is the walk to the desk, 2 to 4 s after joining the hall.
    std::printf("a fresh person's %s: signed in %.1f s after connecting\n", how, steady_seconds() - t0);
  }
  return true;
}

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    usage();
    return 2;
  }
  if (o.ramp == 0) o.ramp = o.churn;
  simkit::prepare_process();

  simkit::ServerProc server;
  if (!o.spawn.empty()) {
    std::string error;
    if (!simkit::spawn(o.spawn, SPAWN_CONFIG, &server, &error)) {
      std::fprintf(stderr, "soak: %s\n", error.c_str());
      return 1;
    }
  } else {
    server.pid = o.pid;
    server.log_path = o.log;
    server.port = o.port;
    server.http_port = o.http_port;
  }
  if (!simkit::alive(server.pid)) {
    std::fprintf(stderr, "soak: no server with pid %d\n", int(server.pid));
    return 1;
  }
  LogWatch log(server.log_path, !o.spawn.empty());
  SoakStats stats;
  SoakSetup setup;
  setup.game = asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), (unsigned short)server.port);
  setup.web = asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), (unsigned short)server.http_port);
  setup.nick_prefix = run_prefix();
  setup.stats = &stats;

  int baseline_fds = simkit::open_fds(server.pid);
  double cpu_last = 0;
  simkit::cpu_seconds(server.pid, &cpu_last);
  std::printf("soak: %d clients, each from an address of its own; once all are in, %.0f a second leave and come "
              "back; %.0f s, a row every %.0f s\n",
              o.clients, o.churn, o.seconds, o.interval);
  std::printf("server pid %d (%s), port %d, web host port %d, log %s; %d descriptors before the clients; nicks %s*\n",
              int(server.pid), o.spawn.empty() ? "given" : "spawned", server.port, server.http_port,
              server.log_path.c_str(), baseline_fds, setup.nick_prefix.c_str());

  int threads = std::clamp(o.threads ? o.threads : usable_cores(), 1, std::min(o.clients, 16));
  std::vector<std::unique_ptr<Crowd>> crowds;
  std::vector<std::thread> workers;
  for (int t = 0, first = 0; t < threads; t++) {
    int share = o.clients / threads + (t < o.clients % threads ? 1 : 0);
    double part = double(share) / o.clients;
    crowds.push_back(std::make_unique<Crowd>(setup, first, share, o.ramp * part, o.churn * part, 1234u + unsigned(t)));
    first += share;
  }
  double t0 = steady_seconds(), last = t0;
  for (auto& c : crowds) workers.emplace_back([&c] { c->run(); });

  print_header();
  std::vector<Row> rows;
  bool server_died = false;
  long long errors = 0, failures = 0, refusals_seen = 0;
  for (int k = 1;; k++) {
    double due = std::min(t0 + k * o.interval, t0 + o.seconds);
    std::this_thread::sleep_for(std::chrono::duration<double>(due - steady_seconds()));
    double now = steady_seconds(), cpu = 0;
    if (!simkit::alive(server.pid) || !simkit::cpu_seconds(server.pid, &cpu)) {
      server_died = true;
      std::printf("the server is gone\n");
      break;
    }
    Row row{simkit::status_kib(server.pid, "VmRSS:"), simkit::open_fds(server.pid)};
    SoakTotals s = stats.take();
    LogCounts l = log.take();
    print_row(now - t0, stats.online.load(), row, (cpu - cpu_last) / (now - last) * 100, s, l);
    rows.push_back(row);
    errors += l.errors;
    failures += s.events[EV_FAILURE];
    refusals_seen += s.events[EV_REFUSED];
    cpu_last = cpu;
    last = now;
    if (now - t0 >= o.seconds - 1e-3) break;
  }
  for (auto& c : crowds) c->stop();
  for (std::thread& w : workers) w.join();

  int status = server_died || failures || errors ? 1 : 0;
  if (!server_died) {
    size_t n = std::min<size_t>(rows.size(), 10);
    std::printf("last %zu rows: RSS spread %.1f %%, descriptors spread %.1f %%\n", n,
                spread(rows, n, &Row::rss_kib, nullptr), spread(rows, n, nullptr, &Row::fds));
    double waited = 0;
    int fds = settle_fds(server.pid, baseline_fds, &waited);
    std::printf("after the clients left: %d descriptors (%d before they came), %.1f s after the last hung up\n", fds,
                baseline_fds, waited);
    if (fds > baseline_fds) status = 1;
    if (!fresh_person(setup, o.clients)) status = 1;
    SoakTotals after = stats.take();
    failures += after.events[EV_FAILURE];
    errors += log.take().errors;
  }
  std::printf("server log: %lld unexpected warnings and errors; refusals by kind:", errors);
  for (const auto& [kind, count] : log.refusal_kinds()) std::printf(" %s %lld,", kind.c_str(), count);
  std::printf("\n");
  for (const std::string& line : log.unexpected()) std::printf("  %s\n", line.c_str());
  std::printf("clients: %lld failures, %lld refusals seen (limits)\n", failures, refusals_seen);
  for (const std::string& what : stats.failures()) std::printf("  %s\n", what.c_str());
  if (failures || errors) status = 1;
  if (!o.spawn.empty()) simkit::stop(server);
  std::printf("soak: %s\n", status ? "FAILED" : "ok");
  return status;
}
