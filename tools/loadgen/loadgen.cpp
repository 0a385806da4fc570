// loadgen: N simulated clients that greet as guests, join the airport and walk about,
// sending MV at 10 Hz. Prints the age of the snapshots they receive (from a client's
// MV leaving to the S entry carrying it arriving at the others), the share of the
// snapshot entries due that arrived, traffic, and the server's CPU and memory. Either
// starts its own server (--spawn) or measures one that runs (--port, with --pid for CPU
// and memory). Clients are spread over a few threads, each with its own event loop and,
// with --cpus, a core of its own; the send time of every MV travels in its heading and
// flags (the server passes both through), so no thread needs another's records.
//
//   loadgen --spawn build/vintra-server --clients 500 --seconds 20
//   loadgen --spawn build/vintra-server --server-cpus 2 --cpus 3-7 --curve 1000,2500,5000,7500
//   loadgen --spawn build/vintra-server --idle --clients 10000          # memory per guest
//   loadgen --spawn build/vintra-server --clients 1000 --storm 100      # sign-ins beside walkers
//   loadgen --spawn build/vintra-server --spawn-cluster 2 --server-cpus 2,3 --nats-cpus 4 --cpus 5-7
//       --curve 600,1000,1200,1400     # one node at 600, then two nodes at each count
//
// With --spawn-cluster N, N servers share one hall through a nats-server loadgen starts,
// each server on the next core of --server-cpus and the clients spread over them in turn.
// An S entry whose id is of another node's slot (ids >> 24) than the receiver's own id came
// from the other node; their ages are shown beside the same node's. With --curve the one
// node runs at the first count, the cluster at every count, and the cluster's capacity at
// the one node's snapshot p99 is read off the cluster's rows.
#include <asio.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "protocol.h"
#include "simkit/line_client.h"
#include "simkit/percentile.h"
#include "simkit/server_proc.h"
#include "simkit/stroll.h"

using Clock = std::chrono::steady_clock;
static double now_s() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

struct Options {
  std::string host = "127.0.0.1";
  int port = 2001;
  std::string spawn;  // server binary to start
  int clients = 200;
  double seconds = 20, warmup = 3;
  double rate = 10;
  int residents = 0;
  int pid = 0;
  std::vector<int> cpus, server_cpus;  // cores for loadgen's threads and for a spawned server
  int threads = 0;                     // 0: one per --cpus core, else half the machine (1..8)
  std::vector<int> curve;              // client counts, one spawned server each
  bool idle = false;                   // guests that join and stand still: memory per guest
  int storm = 0;                       // registrations (and as many sign-ins) per second
  int nodes = 0;                       // --spawn-cluster: servers sharing the hall through NATS
  std::vector<int> nats_cpus;
  std::string nats = "/usr/sbin/nats-server";
};

static const int TICKS_PER_SECOND = 10;  // the server's snapshot rate: at most one entry per walker a tick
static const int VIEW = 63;              // each client sees its 63 nearest others
static const double BUSIEST_THREAD_WARN = 50;  // % of a core: past this loadgen's lag shows in the ages

// What is being measured now: nothing, the walkers alone, or the walkers beside the storm.
enum Phase { IDLE_PHASE = -1, QUIET = 0, STORM = 1 };
static std::atomic<int> g_phase{IDLE_PHASE};
static std::atomic<bool> g_closing{false};
static std::atomic<int> g_joined{0};

// Snapshot ages in tenths of a millisecond, up to 10 s (later ones land in the last bin).
struct AgeHistogram {
  static const int BINS = 100000;
  std::vector<uint32_t> bins = std::vector<uint32_t>(BINS, 0);
  uint64_t count = 0;
  void add(int tenths_ms) {
    bins[size_t(std::clamp(tenths_ms, 0, BINS - 1))]++;
    count++;
  }
  void merge(const AgeHistogram& o) {
    for (int i = 0; i < BINS; i++) bins[size_t(i)] += o.bins[size_t(i)];
    count += o.count;
  }
  double percentile(double p) const {
    if (!count) return 0;
    uint64_t want = uint64_t(p * double(count - 1) + 0.5), seen = 0;
    for (int i = 0; i < BINS; i++) {
      seen += bins[size_t(i)];
      if (seen > want) return i / 10.0;
    }
    return (BINS - 1) / 10.0;
  }
};

struct Stats {
  AgeHistogram ages[2];  // by phase
  AgeHistogram same_node, cross_node;  // walking alone, by where the entry's figure is
  long long s_lines = 0, entries = 0, walker_entries[2] = {0, 0}, enters = 0, leaves = 0, bytes = 0;
  long long mv_sent[2] = {0, 0};
  int byes = 0, drops = 0;
};

// The storm's sign-ins, counted across threads.
struct StormCounts {
  std::atomic<int> reg_sent{0}, reg_ok{0}, reg_err{0}, login_sent{0}, login_ok{0}, login_err{0}, lost{0};
};
static StormCounts g_storm;

class Sim;

struct Bot : simkit::LineClient {
  enum Kind { WALKER, STANDER, STORM_CLIENT };
  Bot(asio::io_context& io, Sim& sim, Kind kind) : LineClient(io), timer(io), sim(sim), kind(kind) {}
  asio::steady_timer timer;
  Sim& sim;
  Kind kind;
  int id = 0;  // its slot (id >> 24) names its node in a cluster
  simkit::Stroll walk;
  // A storm client registers `nick`, then signs in with it; times in seconds.
  std::string nick, password;
  double asked_at = 0;
  int answers = 0;

  void on_connected() override;
  void on_raw_line(std::string_view line) override;
  void on_line(const proto::Fields& f) override;
  void on_bytes(size_t n) override;
  void on_dropped(const std::error_code&) override;
  void on_snapshot(std::string_view line);
  void on_storm_answer(bool ok);
  void move_tick();
  void ping_tick();
  std::shared_ptr<Bot> self() { return std::static_pointer_cast<Bot>(shared_from_this()); }
};

class Sim {
 public:
  Sim(const Options& o, unsigned seed) : opt(o), rng(seed) {}
  asio::io_context io{1};
  const Options& opt;
  Stats stats;
  std::vector<float> storm_answer_ms;
  std::mt19937 rng;
  std::vector<std::shared_ptr<Bot>> bots;
  std::atomic<long> tid{0};
};

void Bot::on_connected() {
  send(proto::Line("HELLO").add("VTC/1").add("20").add("loadgen").str());
  send(proto::Line("GUEST").add("").str());
}

// A failed connect, or a connection that ended before loadgen closed it.
void Bot::on_dropped(const std::error_code&) {
  if (g_closing) return;
  sim.stats.drops++;
  if (kind == STORM_CLIENT && answers < 2) g_storm.lost++;
}

void Bot::on_bytes(size_t n) {
  if (g_phase >= 0) sim.stats.bytes += (long long)n;
}

void Bot::on_raw_line(std::string_view line) {
  if (line.size() > 2 && line[0] == 'S' && line[1] == '\t') on_snapshot(line);
  else on_line(proto::decode_line(line));
}

// S lines are most of the traffic: read in place (their fields are digits, spaces and
// minus signs, nothing escaped) rather than split into strings.
static bool next_int(std::string_view s, size_t* at, int* out) {
  size_t i = *at;
  while (i < s.size() && s[i] == ' ') i++;
  bool neg = i < s.size() && s[i] == '-';
  if (neg) i++;
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
  *out = int(neg ? -v : v);
  *at = i;
  return true;
}

void Bot::on_snapshot(std::string_view line) {
  int phase = g_phase;
  if (phase < 0) return;
  Stats& st = sim.stats;
  st.s_lines++;
  size_t tab = line.find('\t', 2);  // after the server time
  while (tab != std::string_view::npos) {
    size_t end = line.find('\t', tab + 1);
    std::string_view entry = line.substr(tab + 1, end == std::string_view::npos ? std::string_view::npos : end - tab - 1);
    tab = end;
    int v[5];
    size_t at = 0;
    bool ok = true;
    for (int k = 0; k < 5 && ok; k++) ok = next_int(entry, &at, &v[k]);
    if (!ok) continue;
    st.entries++;
    if ((v[0] & 0xFFFFFF) <= sim.opt.residents) continue;  // ambient residents join first, with their slot's lowest ids
    st.walker_entries[phase]++;
    int age = simkit::stamp_age_ms(v[3], v[4]) * 10;
    st.ages[phase].add(age);
    if (sim.opt.nodes && phase == QUIET) ((v[0] >> 24) == (id >> 24) ? st.same_node : st.cross_node).add(age);
  }
}

void Bot::on_storm_answer(bool ok) {
  answers++;
  sim.storm_answer_ms.push_back(float((now_s() - asked_at) * 1000));
  if (answers == 1) {
    (ok ? g_storm.reg_ok : g_storm.reg_err)++;
    if (!ok) {
      close();
      return;
    }
    asked_at = now_s();
    g_storm.login_sent++;
    send(proto::Line("LOGIN").add(nick).add(password).str());
    return;
  }
  (ok ? g_storm.login_ok : g_storm.login_err)++;
  close();
}

void Bot::on_line(const proto::Fields& f) {
  Stats& st = sim.stats;
  const std::string& c = f[0];
  bool measuring = g_phase >= 0;
  if (c == "ENTER") {
    if (measuring) st.enters++;
  } else if (c == "LEAVE") {
    if (measuring) st.leaves++;
  } else if (c == "OK" && f.size() > 1 && f[1] == "GUEST") {
    if (kind == STORM_CLIENT) {
      asked_at = now_s();
      g_storm.reg_sent++;
      send(proto::Line("REG").add(nick).add(password).add("1").add("1990").add("Москва").add("1.0.0.0.0.0").str());
    } else {
      send(proto::Line("JOIN").add("airport").str());
    }
  } else if (kind == STORM_CLIENT && c == "OK" && f.size() > 1 && f[1] == "USER") {
    on_storm_answer(true);
  } else if (kind == STORM_CLIENT && c == "ERR" && f.size() > 1 && (f[1] == "REG" || f[1] == "LOGIN")) {
    on_storm_answer(false);
  } else if (c == "JOINED" && f.size() >= 8) {
    id = std::atoi(f[7].c_str());
    walk.x = std::atoi(f[3].c_str()) / 100.0f;
    walk.z = std::atoi(f[4].c_str()) / 100.0f;
    g_joined++;
    if (kind == STANDER) ping_tick();
    if (kind != WALKER) return;
    walk.dir = std::uniform_real_distribution<float>(0, 6.283f)(sim.rng);
    double phase = std::uniform_real_distribution<double>(0, 1.0 / sim.opt.rate)(sim.rng);
    timer.expires_after(std::chrono::microseconds(int64_t(phase * 1e6)));
    timer.async_wait([self = self()](const std::error_code& ec) {
      if (!ec) self->move_tick();
    });
  } else if (c == "BYE") {
    st.byes++;
  }
}

void Bot::move_tick() {
  if (!open()) return;
  walk.step(sim.rng, sim.opt.rate);
  send(walk.mv_line());
  int phase = g_phase;
  if (phase >= 0) sim.stats.mv_sent[phase]++;
  timer.expires_at(timer.expiry() + std::chrono::microseconds(int64_t(1e6 / sim.opt.rate)));
  timer.async_wait([self = self()](const std::error_code& ec) {
    if (!ec) self->move_tick();
  });
}

// A stander pings as the client does, every 15 s, or the server's idle timeout would close it
// while the rest of a large crowd is still joining.
void Bot::ping_tick() {
  timer.expires_after(std::chrono::seconds(15));
  timer.async_wait([self = self()](const std::error_code& ec) {
    if (ec || !self->open()) return;
    self->send(proto::Line("PING").add("0").str());
    self->ping_tick();
  });
}

// ---- processes, cores and their figures ----

// Ticks of the given cores from /proc/stat: busy (all but idle and iowait), softirq, steal.
// The kernel's loopback work for the server's sends runs as softirq on its core and the
// hypervisor's steal takes the core away, neither counted in the process's own CPU.
struct CoreTicks {
  long long busy = 0, softirq = 0, steal = 0, total = 0;
};
static CoreTicks core_ticks(const std::vector<int>& cores) {
  CoreTicks t;
  std::ifstream in("/proc/stat");
  std::string line;
  while (std::getline(in, line)) {
    int cpu;
    long long v[8] = {0};
    if (std::sscanf(line.c_str(), "cpu%d %lld %lld %lld %lld %lld %lld %lld %lld", &cpu, &v[0], &v[1], &v[2], &v[3],
                    &v[4], &v[5], &v[6], &v[7]) != 9 ||
        std::find(cores.begin(), cores.end(), cpu) == cores.end())
      continue;
    long long all = 0;
    for (long long x : v) all += x;
    t.total += all;
    t.busy += all - v[3] - v[4];
    t.softirq += v[6];
    t.steal += v[7];
  }
  return t;
}

// "3-7" or "2,4,6" or "2": the cores named; empty on a bad list.
static std::vector<int> parse_cpus(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    int a = 0, b = 0;
    if (std::sscanf(part.c_str(), "%d-%d", &a, &b) == 2 && a >= 0 && b >= a) {
      for (int c = a; c <= b; c++) out.push_back(c);
    } else if (std::sscanf(part.c_str(), "%d", &a) == 1 && a >= 0) {
      out.push_back(a);
    } else {
      return {};
    }
  }
  return out;
}

// The bench config: room for every simulated client from the one loopback address, no web
// host, no greeting; the storm's sign-ins are not rate-limited and hash at a lighter cost
// (printed) so that the hashing fits its thread.
static std::string bench_config(const Options& o) {
  std::ostringstream c;
  c << "[server]\nport = 0\nhttp_port = 0\nmax_connections = 100000\nmax_connections_per_address = 100000\n"
    << "motd =\n[residents]\ncount = " << o.residents << "\n[ads]\ndemo = off\n"
    << "[accounts]\ngreet_burst = 1000000\ngreet_refill_seconds = 0.001\n";
  if (o.storm)
    c << "auth_burst = 1000000\nauth_refill_seconds = 0.001\npwhash_ops = 1\npwhash_mem_kb = 8192\nhash_threads = 1\n";
  return c.str();
}

using simkit::percentile;

// One run's figures, for the curve's table.
struct Result {
  int clients = 0, nodes = 1;
  double cross_share = 0, same_p50 = 0, same_p99 = 0, cross_p50 = 0, cross_p99 = 0;
  double server_cpu = -1, core_busy = 0, core_steal = 0, p50 = 0, p99 = 0, delivered = 0, mb_per_s = 0, loadgen_cpu = 0, busiest_thread = 0;
  long rss_kb = 0;
};

// The entries due: each walker's MV, one per server tick at most, to each of the
// min(63, walkers - 1) others that see it. Every MV of this walk is a change (its heading
// carries the send time), so none is left out as a repeat; what the walk does make
// unnecessary is an MV that was never sent (counted from the MVs sent, not assumed at the
// full rate) and one overtaken by the same walker's next MV within one tick (not counted:
// it is the jitter that keeps the share just under 100 %).
static double entries_due(int walkers, long long mv_sent, double span) {
  double per_walker = std::min(double(mv_sent) / double(walkers) / span, double(TICKS_PER_SECOND));
  return double(walkers) * std::min(VIEW, walkers - 1) * per_walker * span;
}

// Storm clients for the next `count` sign-ins, handed to the worker loops in turn.
static void launch_storm(std::vector<std::unique_ptr<Sim>>& sims, const asio::ip::tcp::endpoint& ep, int first,
                         int count) {
  for (int k = 0; k < count; k++) {
    Sim& sim = *sims[size_t(first + k) % sims.size()];
    int serial = first + k;
    asio::post(sim.io, [&sim, ep, serial] {
      auto b = std::make_shared<Bot>(sim.io, sim, Bot::STORM_CLIENT);
      b->nick = "storm" + std::to_string(serial);
      b->password = "pw" + std::to_string(serial * 7919 % 100000) + "x";
      sim.bots.push_back(b);
      b->connect(ep);
    });
  }
}

// ---- a cluster of spawned servers ----

struct NatsProc {
  pid_t pid = 0;
  int port = 0;
};

static int free_loopback_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

// A nats-server of loadgen's own on a free loopback port, on the cores given; waits until
// it takes connections.
static bool start_nats(const Options& o, NatsProc* out, std::string* error) {
  out->port = free_loopback_port();
  std::string port = std::to_string(out->port);
  out->pid = fork();
  if (out->pid < 0) {
    *error = "fork failed";
    return false;
  }
  if (out->pid == 0) {
    simkit::pin_to(o.nats_cpus);
    int null = open("/dev/null", O_WRONLY);  // its log would come between loadgen's lines
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execl(o.nats.c_str(), o.nats.c_str(), "-a", "127.0.0.1", "-p", port.c_str(), (char*)nullptr);
    _exit(127);
  }
  asio::io_context io;
  asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), (unsigned short)out->port);
  for (int i = 0; i < 100; i++) {
    asio::ip::tcp::socket sock(io);
    std::error_code ec;
    sock.connect(ep, ec);
    if (!ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *error = o.nats + " did not take connections on port " + port;
  return false;
}

static void stop_nats(NatsProc& n) {
  if (n.pid <= 0) return;
  kill(n.pid, SIGTERM);
  waitpid(n.pid, nullptr, 0);
  n.pid = 0;
}

// The servers a run spawns: one, or o.nodes sharing the hall, each on the next core of
// --server-cpus (the one server: on all of them).
static std::vector<simkit::ServerProc> spawn_servers(const Options& o, NatsProc* nats) {
  std::string error;
  if (o.nodes && !start_nats(o, nats, &error)) {
    std::fprintf(stderr, "loadgen: %s\n", error.c_str());
    std::exit(1);
  }
  std::vector<simkit::ServerProc> servers(size_t(std::max(1, o.nodes)));
  for (size_t k = 0; k < servers.size(); k++) {
    std::string config = bench_config(o);
    std::vector<int> cores = o.server_cpus;
    if (o.nodes) {
      config += "[cluster]\nnats_url = nats://127.0.0.1:" + std::to_string(nats->port) + "\nnode = n" +
                std::to_string(k + 1) + "\n";
      if (!cores.empty()) cores = {o.server_cpus[k % o.server_cpus.size()]};
    }
    if (!simkit::spawn(o.spawn, config, &servers[k], &error, cores)) {
      std::fprintf(stderr, "loadgen: could not start %s: %s\n", o.spawn.c_str(), error.c_str());
      std::exit(1);
    }
  }
  return servers;
}

static Result run(Options o) {
  Result res;
  res.clients = o.clients;
  res.nodes = std::max(1, o.nodes);
  g_phase = IDLE_PHASE;
  g_closing = false;
  g_joined = 0;
  std::vector<simkit::ServerProc> servers;
  NatsProc nats;
  std::vector<int> pids, ports;  // of the servers measured
  if (!o.spawn.empty()) {
    servers = spawn_servers(o, &nats);
    for (const simkit::ServerProc& sp : servers) {
      pids.push_back(sp.pid);
      ports.push_back(sp.port);
    }
  } else {
    if (o.pid > 0) pids.push_back(o.pid);
    ports.push_back(o.port);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long empty_rss = 0;
  for (int pid : pids) empty_rss += simkit::status_kib(pid, "VmRSS:");

  int threads = o.threads ? o.threads
                          : !o.cpus.empty() ? int(o.cpus.size())
                                            : std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 8);
  threads = std::min(threads, o.clients);
  std::vector<std::unique_ptr<Sim>> sims;
  for (int t = 0; t < threads; t++) sims.push_back(std::make_unique<Sim>(o, 1234u + unsigned(t)));
  std::vector<asio::ip::tcp::endpoint> eps;  // the clients go to each in turn
  for (int port : ports) eps.emplace_back(asio::ip::make_address(o.host), (unsigned short)port);
  const asio::ip::tcp::endpoint& ep = eps[0];
  double t0 = now_s();
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++) {
    workers.emplace_back([&, t] {
      Sim& sim = *sims[size_t(t)];
      sim.tid = long(syscall(SYS_gettid));
      if (!o.cpus.empty()) simkit::pin_to({o.cpus[size_t(t) % o.cpus.size()]});
      auto guard = asio::make_work_guard(sim.io);
      int mine = o.clients / threads + (t < o.clients % threads ? 1 : 0);
      // Connect in batches so the accept queue never overflows.
      for (int k = 0; k < mine; k++) {
        auto b = std::make_shared<Bot>(sim.io, sim, o.idle ? Bot::STANDER : Bot::WALKER);
        sim.bots.push_back(b);
        b->connect(eps[size_t(k * threads + t) % eps.size()]);
        if (k % 50 == 49) sim.io.run_for(std::chrono::milliseconds(30));
      }
      while (!done) sim.io.run_for(std::chrono::milliseconds(50));
      for (auto& b : sim.bots) {
        b->close();
        b->timer.cancel();
      }
      sim.io.run_for(std::chrono::milliseconds(50));
    });
  }
  while (g_joined < o.clients && now_s() - t0 < 120) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  double join_time = now_s() - t0;
  std::this_thread::sleep_for(std::chrono::milliseconds(int(o.warmup * 1000)));

  // Each server's CPU seconds; the figures below are their sums.
  auto servers_cpu = [&pids](std::vector<double>* each) {
    each->assign(pids.size(), 0);
    for (size_t k = 0; k < pids.size(); k++)
      if (!simkit::cpu_seconds(pids[k], &(*each)[k])) return false;
    return !pids.empty();
  };
  auto servers_kib = [&pids](const char* key) {
    long sum = 0;
    for (int pid : pids) sum += simkit::status_kib(pid, key);
    return sum;
  };
  std::vector<double> node_cpu0, node_cpu1;
  bool have_cpu = servers_cpu(&node_cpu0);
  double cpu0 = 0, cpu1 = 0;
  for (double c : node_cpu0) cpu0 += c;
  std::vector<double> thread0(sims.size()), thread1(sims.size());
  auto thread_stat = [](const Sim& s) { return "/proc/self/task/" + std::to_string(s.tid.load()) + "/stat"; };
  for (size_t t = 0; t < sims.size(); t++) simkit::stat_cpu_seconds(thread_stat(*sims[t]), &thread0[t]);
  rusage self0{}, self1{};
  getrusage(RUSAGE_SELF, &self0);
  CoreTicks cores0 = core_ticks(o.server_cpus), cores1;
  double m0 = now_s();
  g_phase = QUIET;
  std::this_thread::sleep_for(std::chrono::milliseconds(int(o.seconds * 1000)));
  double quiet_span = now_s() - m0, storm_span = 0;
  if (o.storm) {
    g_phase = STORM;
    double s0 = now_s();
    int launched = 0;
    while (now_s() - s0 < o.seconds) {
      int due = int((now_s() - s0) * o.storm);
      if (due > launched) launch_storm(sims, ep, launched, due - launched);
      launched = std::max(launched, due);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    storm_span = now_s() - s0;
  }
  double span = now_s() - m0;
  g_phase = IDLE_PHASE;
  if (have_cpu) have_cpu = servers_cpu(&node_cpu1);
  for (double c : node_cpu1) cpu1 += c;
  long rss = have_cpu ? servers_kib("VmRSS:") : 0, peak = have_cpu ? servers_kib("VmHWM:") : 0;
  getrusage(RUSAGE_SELF, &self1);
  cores1 = core_ticks(o.server_cpus);
  for (size_t t = 0; t < sims.size(); t++) simkit::stat_cpu_seconds(thread_stat(*sims[t]), &thread1[t]);
  if (o.storm) {  // the last sign-ins are still being answered
    double w0 = now_s();
    auto answered = [] {
      return g_storm.reg_ok + g_storm.reg_err + g_storm.login_ok + g_storm.login_err + g_storm.lost;
    };
    while (answered() < g_storm.reg_sent + g_storm.login_sent && now_s() - w0 < 15)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  g_closing = true;
  done = true;
  for (std::thread& w : workers) w.join();

  Stats st;
  std::vector<float> storm_ms;
  for (auto& sim : sims) {
    Stats& s = sim->stats;
    for (int p = 0; p < 2; p++) {
      st.ages[p].merge(s.ages[p]);
      st.walker_entries[p] += s.walker_entries[p];
      st.mv_sent[p] += s.mv_sent[p];
    }
    st.s_lines += s.s_lines;
    st.entries += s.entries;
    st.enters += s.enters;
    st.leaves += s.leaves;
    st.bytes += s.bytes;
    st.byes += s.byes;
    st.drops += s.drops;
    st.same_node.merge(s.same_node);
    st.cross_node.merge(s.cross_node);
    storm_ms.insert(storm_ms.end(), sim->storm_answer_ms.begin(), sim->storm_answer_ms.end());
  }
  AgeHistogram all;
  all.merge(st.ages[QUIET]);
  all.merge(st.ages[STORM]);
  long long mv_sent = st.mv_sent[QUIET] + st.mv_sent[STORM];
  std::printf("clients %d (joined %d in %.1f s, %d loadgen threads), MV at %.0f Hz, measured %.1f s\n", o.clients,
              g_joined.load(), join_time, threads, o.rate, span);
  std::printf("snapshot age ms (MV sent -> S entry received): p50 %.1f  p90 %.1f  p99 %.1f  max %.1f  (%llu samples)\n",
              all.percentile(0.5), all.percentile(0.9), all.percentile(0.99), all.percentile(1.0),
              (unsigned long long)all.count);
  std::printf("traffic: MV sent %.0f/s, S lines %.0f/s, S entries %.0f/s, %.2f MB/s to clients, ENTER %lld LEAVE %lld\n",
              double(mv_sent) / span, double(st.s_lines) / span, double(st.entries) / span,
              double(st.bytes) / span / 1e6, st.enters, st.leaves);
  std::printf("connections lost %d, BYE received %d\n", st.drops, st.byes);
  if (have_cpu)
    std::printf("server: CPU %.1f %% of one core, RSS %ld KiB (peak %ld KiB)\n", (cpu1 - cpu0) / span * 100, rss, peak);
  double core_total = double(std::max(1LL, cores1.total - cores0.total));
  if (!o.server_cpus.empty())
    std::printf("server cores: busy %.1f %% (of it softirq %.1f %%, stolen by the hypervisor %.1f %%)\n",
                100.0 * double(cores1.busy - cores0.busy) / core_total,
                100.0 * double(cores1.softirq - cores0.softirq) / core_total,
                100.0 * double(cores1.steal - cores0.steal) / core_total);
  res.core_busy = 100.0 * double(cores1.busy - cores0.busy) / core_total;
  res.core_steal = 100.0 * double(cores1.steal - cores0.steal) / core_total;
  double self_cpu = (self1.ru_utime.tv_sec - self0.ru_utime.tv_sec) + (self1.ru_stime.tv_sec - self0.ru_stime.tv_sec) +
                    1e-6 * ((self1.ru_utime.tv_usec - self0.ru_utime.tv_usec) + (self1.ru_stime.tv_usec - self0.ru_stime.tv_usec));
  std::printf("loadgen itself: CPU %.1f %% of one core\n", self_cpu / span * 100);
  double busiest = 0;
  for (size_t t = 0; t < sims.size(); t++) busiest = std::max(busiest, (thread1[t] - thread0[t]) / span * 100);
  std::printf("loadgen threads: busiest %.1f %% of its core (%zu threads%s)\n", busiest, sims.size(),
              o.cpus.empty() ? ", not pinned" : ", one core each");
  // Snapshots come in bursts at each tick: a thread busy this much on average already
  // reads the last of a burst late, and the ages above grow with it.
  if (busiest > BUSIEST_THREAD_WARN)
    std::printf("warning: loadgen's busiest thread passed %.0f %%; its own lag is in the ages, give it more cores (--cpus)\n",
                BUSIEST_THREAD_WARN);
  if (o.nodes && have_cpu) {
    std::printf("nodes (%d, clients spread over them):", o.nodes);
    for (size_t k = 0; k < pids.size(); k++)
      std::printf(" n%zu CPU %.1f %%%s", k + 1, (node_cpu1[k] - node_cpu0[k]) / span * 100, k + 1 < pids.size() ? "," : "");
    std::printf(" of one core each (sums above)\n");
  }
  if (o.nodes) {
    const AgeHistogram &same = st.same_node, &cross = st.cross_node;
    res.cross_share = 100.0 * double(cross.count) / double(std::max<uint64_t>(1, same.count + cross.count));
    res.same_p50 = same.percentile(0.5);
    res.same_p99 = same.percentile(0.99);
    res.cross_p50 = cross.percentile(0.5);
    res.cross_p99 = cross.percentile(0.99);
    std::printf("cross-node entries (a figure of the other node's): %.1f %% of %llu; age ms p50 %.1f p99 %.1f, "
                "same node's p50 %.1f p99 %.1f: extra p50 %+.1f ms, p99 %+.1f ms\n",
                res.cross_share, (unsigned long long)(same.count + cross.count), res.cross_p50, res.cross_p99,
                res.same_p50, res.same_p99, res.cross_p50 - res.same_p50, res.cross_p99 - res.same_p99);
  }
  res.server_cpu = have_cpu ? (cpu1 - cpu0) / span * 100 : -1;
  res.p50 = all.percentile(0.5);
  res.p99 = all.percentile(0.99);
  res.rss_kb = rss;
  res.mb_per_s = double(st.bytes) / span / 1e6;
  res.loadgen_cpu = self_cpu / span * 100;
  res.busiest_thread = busiest;
  if (!o.idle) {
    int walkers = g_joined.load();
    double due = entries_due(walkers, st.mv_sent[QUIET], quiet_span);
    res.delivered = due > 0 ? 100.0 * double(st.walker_entries[QUIET]) / due : 0;
    std::printf("delivered %.1f %% of the entries due (%.0f/s of %.0f/s: %d walkers x %d seen x %.2f MV/s each)\n",
                res.delivered, double(st.walker_entries[QUIET]) / quiet_span, due / quiet_span, walkers,
                std::min(VIEW, walkers - 1), double(st.mv_sent[QUIET]) / std::max(1, walkers) / quiet_span);
  } else if (have_cpu) {
    std::printf("memory: %d standing guests cost %.2f KiB each beyond the empty server (RSS %ld KiB empty, %ld KiB "
                "with them)\n",
                g_joined.load(), double(rss - empty_rss) / std::max(1, g_joined.load()), empty_rss, rss);
  }
  if (o.storm) {
    int sent = g_storm.reg_sent + g_storm.login_sent;
    int answered = g_storm.reg_ok + g_storm.reg_err + g_storm.login_ok + g_storm.login_err;
    double quiet_p99 = st.ages[QUIET].percentile(0.99), storm_p99 = st.ages[STORM].percentile(0.99);
    std::printf("storm: %.1f registrations/s and %.1f sign-ins/s for %.1f s (Argon2id 1 pass, 8 MiB, 1 thread)\n",
                g_storm.reg_sent / storm_span, g_storm.login_sent / storm_span, storm_span);
    std::printf("storm: registrations %d sent, %d OK, %d refused; sign-ins %d sent, %d OK, %d refused; "
                "%d of %d answered, %d connections lost\n",
                g_storm.reg_sent.load(), g_storm.reg_ok.load(), g_storm.reg_err.load(), g_storm.login_sent.load(),
                g_storm.login_ok.load(), g_storm.login_err.load(), answered, sent, g_storm.lost.load());
    std::printf("storm: answer time ms p50 %.1f p99 %.1f\n", percentile(storm_ms, 0.5), percentile(storm_ms, 0.99));
    std::printf("storm: walkers' snapshot age p99 %.1f ms without the storm, %.1f ms beside it: %.3f x (p50 %.1f, %.1f)\n",
                quiet_p99, storm_p99, quiet_p99 > 0 ? storm_p99 / quiet_p99 : 0, st.ages[QUIET].percentile(0.5),
                st.ages[STORM].percentile(0.5));
  }
  std::fflush(stdout);
  for (simkit::ServerProc& sp : servers) simkit::stop(sp);
  stop_nats(nats);
  return res;
}

// The clients at which the snapshot p99 reaches `p99` along rows of rising client counts:
// past the last row at or under it, linear towards the next row; 0 when no row is under
// it, the last count (a lower bound, said so) when the last row still is. On a shared
// machine the p99 of neighbouring rows wobbles, so the last row under it counts, not the first.
static double clients_at_p99(const std::vector<Result>& rows, double p99, bool* beyond) {
  *beyond = false;
  size_t last = rows.size();
  for (size_t i = 0; i < rows.size(); i++)
    if (rows[i].p99 <= p99) last = i;
  if (last == rows.size()) return 0;
  if (last + 1 == rows.size()) {
    *beyond = true;
    return rows.back().clients;
  }
  const Result &lo = rows[last], &hi = rows[last + 1];
  double f = hi.p99 > lo.p99 ? (p99 - lo.p99) / (hi.p99 - lo.p99) : 0;
  return lo.clients + f * (hi.clients - lo.clients);
}

// One server at the curve's first count, then the cluster at every count; the table, the
// cluster's capacity at the one server's p99 and the cross-node entries' extra age.
static int cluster_curve(const Options& o) {
  Options single = o;
  single.nodes = 0;
  single.clients = o.curve[0];
  if (!o.server_cpus.empty()) single.server_cpus = {o.server_cpus[0]};
  std::printf("---- one server, %d clients ----\n", single.clients);
  Result one = run(single);
  std::vector<Result> rows;
  for (int n : o.curve) {
    Options c = o;
    c.clients = n;
    std::printf("---- %d servers, %d clients ----\n", o.nodes, n);
    rows.push_back(run(c));
  }
  std::printf("\ncluster curve (each server on one core%s):\n", o.server_cpus.empty() ? ", not pinned" : "");
  std::printf("| servers | clients | server CPU %% (sum) | their cores busy %% (stolen) | age p50 ms | age p99 ms | "
              "delivered %% | cross-node entries %% | extra age of cross-node p50 / p99 ms | loadgen CPU %% (busiest thread) |\n");
  std::printf("|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
  rows.insert(rows.begin(), one);
  for (const Result& r : rows) {
    std::printf("| %d | %d | %.1f | %.1f (%.1f) | %.1f | %.1f | %.1f | ", r.nodes, r.clients, r.server_cpu, r.core_busy,
                r.core_steal, r.p50, r.p99, r.delivered);
    if (r.nodes > 1)
      std::printf("%.1f | %+.1f / %+.1f | ", r.cross_share, r.cross_p50 - r.same_p50, r.cross_p99 - r.same_p99);
    else
      std::printf("- | - | ");
    std::printf("%.0f (%.0f) |\n", r.loadgen_cpu, r.busiest_thread);
  }
  rows.erase(rows.begin());
  bool beyond = false;
  double at = clients_at_p99(rows, one.p99, &beyond);
  std::printf("capacity at the one server's snapshot p99 %.1f ms: one server %d clients, %d servers %s%.0f clients: "
              "%s%.2f x (target 1.70 x)\n",
              one.p99, one.clients, o.nodes, beyond ? "at least " : "", at, beyond ? "at least " : "",
              at / double(one.clients));
  return 0;
}

static void usage() {
  std::fprintf(stderr,
               "usage: loadgen [--spawn SERVER_BINARY | --host ADDR --port N [--pid PID]] [--residents N]\n"
               "               [--clients N] [--seconds S] [--warmup S] [--rate HZ]\n"
               "               [--cpus LIST] [--threads N] [--server-cpus LIST] [--curve N,N,...]\n"
               "               [--idle] [--storm RATE]\n"
               "               [--spawn-cluster N [--nats-cpus LIST] [--nats NATS_SERVER_BINARY]]\n"
               "--residents: ambient residents the server runs (spawned with that many; their ids,\n"
               "the lowest, are left out of the snapshot ages)\n"
               "--cpus: cores for loadgen's threads, one thread on each (LIST: 3-7 or 3,4,5)\n"
               "--server-cpus: cores the spawned server may use\n"
               "--curve: one spawned server for each client count, then a table of them all\n"
               "--idle: the guests join the hall and stand still; prints their memory each\n"
               "--storm: after --seconds of walking alone, as many more seconds with RATE\n"
               "registrations a second, each followed by a sign-in of that nick\n"
               "--spawn-cluster: N spawned servers sharing the hall through a nats-server of its own,\n"
               "each on the next --server-cpus core; with --curve, one server at the first count, then\n"
               "the N at every count, and the cluster's capacity at the one server's snapshot p99\n");
}

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--host") o.host = next();
    else if (a == "--port") o.port = std::atoi(next());
    else if (a == "--spawn") o.spawn = next();
    else if (a == "--clients") o.clients = std::atoi(next());
    else if (a == "--seconds") o.seconds = std::atof(next());
    else if (a == "--warmup") o.warmup = std::atof(next());
    else if (a == "--rate") o.rate = std::atof(next());
    else if (a == "--residents") o.residents = std::atoi(next());
    else if (a == "--pid") o.pid = std::atoi(next());
    else if (a == "--cpus") o.cpus = parse_cpus(next());
    else if (a == "--server-cpus") o.server_cpus = parse_cpus(next());
    else if (a == "--threads") o.threads = std::atoi(next());
    else if (a == "--idle") o.idle = true;
    else if (a == "--storm") o.storm = std::atoi(next());
    else if (a == "--spawn-cluster") o.nodes = std::atoi(next());
    else if (a == "--nats-cpus") o.nats_cpus = parse_cpus(next());
    else if (a == "--nats") o.nats = next();
    else if (a == "--curve") {
      for (int n : parse_cpus(next())) o.curve.push_back(n);  // the same list syntax
    } else {
      usage();
      return 2;
    }
  }
  if (o.clients < 1 || o.rate <= 0 || o.seconds <= 0 || o.storm < 0 || (!o.curve.empty() && o.spawn.empty()) ||
      (o.storm && o.idle) || o.nodes < 0 || o.nodes > 16 || (o.nodes && o.spawn.empty())) {
    usage();
    return 2;
  }
  simkit::prepare_process();
  if (o.curve.empty()) {
    run(o);
    return 0;
  }
  if (o.nodes) return cluster_curve(o);
  std::vector<Result> rows;
  for (int n : o.curve) {
    Options one = o;
    one.clients = n;
    std::printf("---- %d clients ----\n", n);
    rows.push_back(run(one));
  }
  std::printf("\ncurve (server on cores %s):\n", o.server_cpus.empty() ? "any" : "given");
  std::printf("| clients | server CPU %% | its core busy %% (stolen) | age p50 ms | age p99 ms | delivered %% | RSS MiB | "
              "MB/s to clients | loadgen CPU %% (busiest thread) |\n");
  std::printf("|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n");
  for (const Result& r2 : rows)
    std::printf("| %d | %.1f | %.1f (%.1f) | %.1f | %.1f | %.1f | %.1f | %.1f | %.0f (%.0f) |\n", r2.clients,
                r2.server_cpu, r2.core_busy, r2.core_steal, r2.p50, r2.p99, r2.delivered, double(r2.rss_kb) / 1024.0,
                r2.mb_per_s, r2.loadgen_cpu, r2.busiest_thread);
  return 0;
}
