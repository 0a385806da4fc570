// loadgen: N simulated clients that greet as guests, join the airport and walk about,
// sending MV at 10 Hz. Prints the age of the snapshots they receive (from a client's
// MV leaving to the S entry carrying it arriving at the others), traffic, and the
// server's CPU and memory. Either starts its own server (--spawn) or measures one that
// runs (--port, with --pid for CPU and memory). Clients are spread over a few threads,
// each with its own event loop; the send time of every MV travels in its heading and
// flags (the server passes both through), so no thread needs another's records.
//
//   loadgen --spawn build/vintra-server --clients 500 --seconds 20
#include <asio.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "protocol.h"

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
};

// Send time of an MV in milliseconds modulo STAMP_RANGE, carried as heading * 16 + flags.
static const int STAMP_RANGE = 628 * 16;
static std::atomic<bool> g_measuring{false};
static std::atomic<bool> g_closing{false};
static std::atomic<int> g_joined{0};

struct Stats {
  std::vector<float> ages_ms;
  long long s_lines = 0, entries = 0, enters = 0, leaves = 0, bytes = 0, mv_sent = 0;
  int byes = 0, drops = 0;
};

class Sim;

struct Bot : std::enable_shared_from_this<Bot> {
  Bot(asio::io_context& io, Sim& sim) : socket(io), timer(io), sim(sim) {}
  asio::ip::tcp::socket socket;
  asio::steady_timer timer;
  Sim& sim;
  int id = 0;
  bool writing = false, dead = false;
  std::string in, out, inflight;
  char buf[65536];
  float x = 0, z = 6.2f, dir = 0;

  void start(const asio::ip::tcp::endpoint& ep);
  void send(const std::string& line);
  void flush();
  void read();
  void on_line(const proto::Fields& f);
  void move_tick();
};

class Sim {
 public:
  Sim(const Options& o, unsigned seed) : opt(o), rng(seed) {}
  asio::io_context io{1};
  const Options& opt;
  Stats stats;
  std::mt19937 rng;
  std::vector<std::shared_ptr<Bot>> bots;
};

static int stamp_now() {
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
  return int(ms % STAMP_RANGE);
}

void Bot::start(const asio::ip::tcp::endpoint& ep) {
  auto self = shared_from_this();
  socket.async_connect(ep, [self](const std::error_code& ec) {
    if (ec) {
      self->dead = true;
      self->sim.stats.drops++;
      return;
    }
    self->socket.set_option(asio::ip::tcp::no_delay(true));
    self->send(proto::Line("HELLO").add("VTC/1").add("20").add("loadgen").str());
    self->send(proto::Line("GUEST").add("").str());
    self->read();
  });
}

void Bot::send(const std::string& line) {
  if (dead) return;
  out += line;
  flush();
}

void Bot::flush() {
  if (writing || out.empty() || dead) return;
  writing = true;
  inflight.swap(out);
  out.clear();
  auto self = shared_from_this();
  asio::async_write(socket, asio::buffer(inflight), [self](const std::error_code& ec, size_t) {
    self->writing = false;
    self->inflight.clear();
    if (ec) {
      self->dead = true;
      return;
    }
    self->flush();
  });
}

void Bot::read() {
  auto self = shared_from_this();
  socket.async_read_some(asio::buffer(buf), [self](const std::error_code& ec, size_t n) {
    if (ec) {
      if (!self->dead && !g_closing) self->sim.stats.drops++;
      self->dead = true;
      return;
    }
    if (g_measuring) self->sim.stats.bytes += (long long)n;
    self->in.append(self->buf, n);
    size_t start = 0, lf;
    while ((lf = self->in.find('\n', start)) != std::string::npos) {
      self->on_line(proto::decode_line(std::string_view(self->in).substr(start, lf - start)));
      start = lf + 1;
    }
    self->in.erase(0, start);
    self->read();
  });
}

void Bot::on_line(const proto::Fields& f) {
  Stats& st = sim.stats;
  const std::string& c = f[0];
  bool measuring = g_measuring;
  if (c == "S") {
    if (!measuring) return;
    int now = stamp_now();
    st.s_lines++;
    for (size_t i = 2; i < f.size(); i++) {
      int v[5];
      if (std::sscanf(f[i].c_str(), "%d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5) continue;
      st.entries++;
      if (v[0] <= sim.opt.residents) continue;  // ambient residents join first, with the lowest ids
      int sent = v[3] * 16 + v[4];
      st.ages_ms.push_back(float(((now - sent) % STAMP_RANGE + STAMP_RANGE) % STAMP_RANGE));
    }
  } else if (c == "ENTER") {
    if (measuring) st.enters++;
  } else if (c == "LEAVE") {
    if (measuring) st.leaves++;
  } else if (c == "OK" && f.size() > 1 && f[1] == "GUEST") {
    send(proto::Line("JOIN").add("airport").str());
  } else if (c == "JOINED" && f.size() >= 8) {
    id = std::atoi(f[7].c_str());
    x = std::atoi(f[3].c_str()) / 100.0f;
    z = std::atoi(f[4].c_str()) / 100.0f;
    g_joined++;
    dir = std::uniform_real_distribution<float>(0, 6.283f)(sim.rng);
    double phase = std::uniform_real_distribution<double>(0, 1.0 / sim.opt.rate)(sim.rng);
    timer.expires_after(std::chrono::microseconds(int64_t(phase * 1e6)));
    auto self = shared_from_this();
    timer.async_wait([self](const std::error_code& ec) {
      if (!ec) self->move_tick();
    });
  } else if (c == "BYE") {
    st.byes++;
  }
}

void Bot::move_tick() {
  if (dead) return;
  // A stroll at walking speed that turns now and then and bounces off the walls.
  float step = 2.4f / float(sim.opt.rate);
  dir += std::uniform_real_distribution<float>(-0.4f, 0.4f)(sim.rng);
  float nx = x + std::sin(dir) * step, nz = z - std::cos(dir) * step;
  if (nx < -9.6f || nx > 9.6f || nz < -11.6f || nz > 7.6f) {
    dir += 3.14159f;
  } else {
    x = nx;
    z = nz;
  }
  int ix = int(x * 100), iz = int(z * 100);
  int stamp = stamp_now();
  send(proto::Line("MV").add(ix).add(iz).add(stamp / 16).add(stamp % 16).str());
  if (g_measuring) sim.stats.mv_sent++;
  timer.expires_at(timer.expiry() + std::chrono::microseconds(int64_t(1e6 / sim.opt.rate)));
  auto self = shared_from_this();
  timer.async_wait([self](const std::error_code& ec) {
    if (!ec) self->move_tick();
  });
}

// ---- the server process and its figures ----

static bool proc_cpu(int pid, double* seconds) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; i++) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  *seconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  return true;
}

static long proc_status_kb(int pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, std::strlen(key), key) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
  return -1;
}

static int spawn_server(Options& o, std::string* dir) {
  char tmpl[] = "/tmp/vintra-loadgen-XXXXXX";
  if (!mkdtemp(tmpl)) return -1;
  *dir = tmpl;
  std::string cfg = *dir + "/server.ini", log = *dir + "/server.log";
  std::ofstream(cfg) << "[server]\nport = 0\nmax_connections = 100000\nmax_connections_per_address = 100000\n"
                     << "motd =\n[residents]\ncount = " << o.residents << "\n";
  int pid = fork();
  if (pid == 0) {
    FILE* f = std::freopen(log.c_str(), "w", stderr);
    (void)f;
    std::string data = *dir + "/data";
    execl(o.spawn.c_str(), o.spawn.c_str(), "--config", cfg.c_str(), "--data-dir", data.c_str(), (char*)nullptr);
    _exit(127);
  }
  // The server picks a free port and names it in its "listening on" line.
  for (int i = 0; i < 500; i++) {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = text.find("listening on 127.0.0.1:");
    if (at != std::string::npos) {
      o.port = std::atoi(text.c_str() + at + 23);
      return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  return -1;
}

static double percentile(std::vector<float>& v, double p) {
  if (v.empty()) return 0;
  size_t k = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}

static void usage() {
  std::fprintf(stderr,
               "usage: loadgen [--spawn SERVER_BINARY | --host ADDR --port N [--pid PID]] [--residents N]\n"
               "               [--clients N] [--seconds S] [--warmup S] [--rate HZ]\n"
               "--residents: ambient residents the server runs (spawned with that many; their ids,\n"
               "the lowest, are left out of the snapshot ages)\n");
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
    else {
      usage();
      return 2;
    }
  }
  if (o.clients < 1 || o.rate <= 0 || o.seconds <= 0) {
    usage();
    return 2;
  }
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::string spawn_dir;
  if (!o.spawn.empty()) {
    o.pid = spawn_server(o, &spawn_dir);
    if (o.pid <= 0) {
      std::fprintf(stderr, "loadgen: could not start %s\n", o.spawn.c_str());
      return 1;
    }
  }

  int threads = std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 8);
  threads = std::min(threads, o.clients);
  std::vector<std::unique_ptr<Sim>> sims;
  for (int t = 0; t < threads; t++) sims.push_back(std::make_unique<Sim>(o, 1234u + unsigned(t)));
  asio::ip::tcp::endpoint ep(asio::ip::make_address(o.host), (unsigned short)o.port);
  double t0 = now_s();
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++) {
    workers.emplace_back([&, t] {
      Sim& sim = *sims[size_t(t)];
      auto guard = asio::make_work_guard(sim.io);
      int mine = o.clients / threads + (t < o.clients % threads ? 1 : 0);
      // Connect in batches so the accept queue never overflows.
      for (int k = 0; k < mine; k++) {
        auto b = std::make_shared<Bot>(sim.io, sim);
        sim.bots.push_back(b);
        b->start(ep);
        if (k % 50 == 49) sim.io.run_for(std::chrono::milliseconds(30));
      }
      while (!done) sim.io.run_for(std::chrono::milliseconds(50));
      for (auto& b : sim.bots) {
        std::error_code ignored;
        b->socket.close(ignored);
        b->timer.cancel();
      }
      sim.io.run_for(std::chrono::milliseconds(50));
    });
  }
  while (g_joined < o.clients && now_s() - t0 < 60) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  double join_time = now_s() - t0;
  std::this_thread::sleep_for(std::chrono::milliseconds(int(o.warmup * 1000)));

  double cpu0 = 0, cpu1 = 0;
  bool have_cpu = o.pid > 0 && proc_cpu(o.pid, &cpu0);
  rusage self0{}, self1{};
  getrusage(RUSAGE_SELF, &self0);
  g_measuring = true;
  double m0 = now_s();
  std::this_thread::sleep_for(std::chrono::milliseconds(int(o.seconds * 1000)));
  g_measuring = false;
  double span = now_s() - m0;
  if (have_cpu) proc_cpu(o.pid, &cpu1);
  long rss = have_cpu ? proc_status_kb(o.pid, "VmRSS:") : 0, peak = have_cpu ? proc_status_kb(o.pid, "VmHWM:") : 0;
  getrusage(RUSAGE_SELF, &self1);
  g_closing = true;
  done = true;
  for (std::thread& w : workers) w.join();

  Stats st;
  for (auto& sim : sims) {
    Stats& s = sim->stats;
    st.ages_ms.insert(st.ages_ms.end(), s.ages_ms.begin(), s.ages_ms.end());
    st.s_lines += s.s_lines;
    st.entries += s.entries;
    st.enters += s.enters;
    st.leaves += s.leaves;
    st.bytes += s.bytes;
    st.mv_sent += s.mv_sent;
    st.byes += s.byes;
    st.drops += s.drops;
  }
  std::printf("clients %d (joined %d in %.1f s, %d loadgen threads), MV at %.0f Hz, measured %.1f s\n", o.clients,
              g_joined.load(), join_time, threads, o.rate, span);
  std::printf("snapshot age ms (MV sent -> S entry received): p50 %.1f  p90 %.1f  p99 %.1f  max %.1f  (%zu samples)\n",
              percentile(st.ages_ms, 0.5), percentile(st.ages_ms, 0.9), percentile(st.ages_ms, 0.99),
              percentile(st.ages_ms, 1.0), st.ages_ms.size());
  std::printf("traffic: MV sent %.0f/s, S lines %.0f/s, S entries %.0f/s, %.2f MB/s to clients, ENTER %lld LEAVE %lld\n",
              double(st.mv_sent) / span, double(st.s_lines) / span, double(st.entries) / span,
              double(st.bytes) / span / 1e6, st.enters, st.leaves);
  std::printf("connections lost %d, BYE received %d\n", st.drops, st.byes);
  if (have_cpu)
    std::printf("server: CPU %.1f %% of one core, RSS %ld KiB (peak %ld KiB)\n", (cpu1 - cpu0) / span * 100, rss, peak);
  double self_cpu = (self1.ru_utime.tv_sec - self0.ru_utime.tv_sec) + (self1.ru_stime.tv_sec - self0.ru_stime.tv_sec) +
                    1e-6 * ((self1.ru_utime.tv_usec - self0.ru_utime.tv_usec) + (self1.ru_stime.tv_usec - self0.ru_stime.tv_usec));
  std::printf("loadgen itself: CPU %.1f %% of one core\n", self_cpu / span * 100);

  if (!o.spawn.empty()) {
    kill(o.pid, SIGTERM);
    int status;
    waitpid(o.pid, &status, 0);
    std::string cmd = "rm -rf '" + spawn_dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "loadgen: could not remove %s\n", spawn_dir.c_str());
  }
  return 0;
}
