// Chat fan-out: one line said in the hall reaches every listener. Measures, in one run,
// SAY -> CHAT at each of N listeners of our world server, and PUBLISH -> message at each
// of N subscribers (N connections) of Debian's redis-server, the tool one would reach for
// to fan messages out. Both servers are started here on loopback in a temporary folder,
// held to the same core(s) (--server-cpus, default 2) and stopped afterwards; the
// listeners run on other cores (--cpus, default 3-7), a thread each.
//
//   chat_fanout --server build/vintra-server [--redis /usr/bin/redis-server]
//               [--listeners 1000] [--messages 200] [--interval-ms 50]
#include <asio.hpp>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "simkit/percentile.h"

using Clock = std::chrono::steady_clock;
// Sender and listeners are threads of one process and read this same clock, so a send time may be
// subtracted from an arrival time directly.
static int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The length of cpus also sets the number of listener threads, one pinned to each entry.
struct Options {
  std::string server, redis = "/usr/bin/redis-server";
  int listeners = 1000, messages = 200, interval_ms = 50;
  std::vector<int> server_cpus = {2}, cpus = {3, 4, 5, 6, 7};
};

// Turns "2,4-6" into 2, 4, 5, 6. The range form is tried first, since a plain %d would accept
// "4-6" as 4. A reversed range such as "6-4" gives just 6, and parts without a number are dropped,
// so the result can be empty.
static std::vector<int> parse_cpus(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    int a = 0, b = 0;
    if (std::sscanf(part.c_str(), "%d-%d", &a, &b) == 2 && b >= a)
      for (int c = a; c <= b; c++) out.push_back(c);
    else if (std::sscanf(part.c_str(), "%d", &a) == 1)
      out.push_back(a);
  }
  return out;
}

// Pid 0 means the calling thread. The mask survives execv, which is how a spawned server gets its
// cores. An empty list leaves the affinity alone, and a failure is reported but does not stop the
// run.
static void pin_to(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  if (!cpus.empty() && sched_setaffinity(0, sizeof set, &set) != 0) std::perror("chat_fanout: sched_setaffinity");
}

// ---- the two protocols, as far as a listener needs them ----

// Message texts are "t<seq>"; each protocol's reader hands back the seqs it finds.
using SeqFound = std::function<void(int seq)>;

// Our lines: CHAT <id> <nick> <text> <kind>, TAB-separated.
static size_t read_ours(std::string& in, bool* ready, const SeqFound& found) {
  // Ends as the offset just past the last complete line; the caller erases that much and keeps the
  // unfinished tail for the next read.
  size_t start = 0, lf;
  while ((lf = in.find('\n', start)) != std::string::npos) {
    std::string_view line(in.data() + start, lf - start);
    start = lf + 1;
    if (line.rfind("JOINED\t", 0) == 0) *ready = true;
    if (line.rfind("CHAT\t", 0) != 0) continue;
    size_t f = 0, at = 0;
    // Finds the third TAB, the one before the text. In "CHAT 7 bench t12 0", with TABs for the
    // spaces, they lie at 4, 6 and 12, so the text starts at 13 and its digits at 14.
    for (; f < 3 && at != std::string_view::npos; f++) at = line.find('\t', at + 1);
    if (at == std::string_view::npos || at + 2 > line.size() || line[at + 1] != 't') continue;
    // The copy gives atoi a terminated string; it stops by itself at the TAB before the kind.
    found(std::atoi(std::string(line.substr(at + 2)).c_str()));
  }
  return start;
}

// RESP: the pushes are arrays of bulk strings (and an integer in the subscribe reply).
// Returns the bytes used; a partial push is left for the next read.
static size_t read_redis(std::string& in, bool* ready, const SeqFound& found) {
  // at marks the end of the last complete push, while p runs ahead through the next one. Every
  // early return hands back at, so a push cut off midway is parsed again from its star once more
  // bytes have come.
  size_t at = 0;
  for (;;) {
    size_t p = at;
    auto line_end = [&](size_t from) { return in.find("\r\n", from); };
    if (p >= in.size() || in[p] != '*') return at;
    size_t e = line_end(p);
    if (e == std::string::npos) return at;
    int n = std::atoi(in.c_str() + p + 1);
    p = e + 2;
    std::vector<std::string_view> parts;
    bool whole = true;
    for (int i = 0; i < n && whole; i++) {
      e = line_end(p);
      if (e == std::string::npos) {
        whole = false;
        break;
      }
      // A bulk string is its length, CRLF, the bytes, CRLF. For "$3", CRLF, "t12", CRLF, e is p +
      // 2, the bytes start at p + 4 and the next part at p + 9.
      if (in[p] == '$') {
        long len = std::atol(in.c_str() + p + 1);
        if (e + 2 + size_t(len) + 2 > in.size()) {
          whole = false;
          break;
        }
        // These views point into the input buffer, so the caller must not erase from it until the
        // reader has returned.
        parts.emplace_back(in.data() + e + 2, size_t(len));
        p = e + 2 + size_t(len) + 2;
      } else {
        parts.emplace_back(in.data() + p + 1, e - p - 1);
        p = e + 2;
      }
    }
    if (!whole) return at;
    at = p;
    // The reply to SUBSCRIBE has three parts: the word, the channel and the subscription count. It
    // proves the server has this listener on its list.
    if (parts.size() == 3 && parts[0] == "subscribe") *ready = true;
    if (parts.size() == 3 && parts[0] == "message" && parts[2].size() > 1 && parts[2][0] == 't')
      found(std::atoi(std::string(parts[2].substr(1)).c_str()));
  }
}

// ---- listeners ----

struct Shared {
  // The sending thread writes a slot while listener threads may read it, hence the atomics. The
  // vector gets its full size at construction, because atomics cannot be moved as growth would
  // require; 0 means not sent yet.
  std::vector<std::atomic<int64_t>> sent_at;  // by seq, ns
  std::mutex lock;
  std::vector<float> latency_ms;
  // Raised by the listener threads, polled by measure before it starts to send.
  std::atomic<int> ready{0};
  explicit Shared(int messages) : sent_at(size_t(messages)) {}
};

using Reader = size_t (*)(std::string&, bool*, const SeqFound&);

// One connection that greets, then reads until an error or its closing. Each pending handler holds
// a shared pointer, so the object outlives its buffer's use by asio. All handlers run on the one
// thread that runs its io_context, so in, ready and mine need no lock.
struct Listener : std::enable_shared_from_this<Listener> {
  Listener(asio::io_context& io, Shared& shared, Reader reader) : socket(io), shared(shared), reader(reader) {}
  asio::ip::tcp::socket socket;
  Shared& shared;
  Reader reader;
  std::string in, greeting;
  char buf[16384];
  bool ready = false;
  std::vector<float> mine;

  void start(const asio::ip::tcp::endpoint& ep) {
    auto self = shared_from_this();
    socket.async_connect(ep, [self](const std::error_code& ec) {
      // A failed connection simply never becomes ready; measure notices it by the count.
      if (ec) return;
      self->socket.set_option(asio::ip::tcp::no_delay(true));
      asio::write(self->socket, asio::buffer(self->greeting));
      self->read();
    });
  }
  void read() {
    auto self = shared_from_this();
    socket.async_read_some(asio::buffer(buf), [self](const std::error_code& ec, size_t n) {
      if (ec) return;
      // Taken before parsing, so the reader's work is not charged to the server. Lines that arrive
      // in one read share this time.
      int64_t t = now_ns();
      self->in.append(self->buf, n);
      bool was_ready = self->ready;
      size_t used = self->reader(self->in, &self->ready, [&](int seq) {
        // The number comes from text off the wire, so it is checked before it serves as an index.
        if (seq < 0 || size_t(seq) >= self->shared.sent_at.size()) return;
        int64_t sent = self->shared.sent_at[size_t(seq)].load();
        if (sent) self->mine.push_back(float(double(t - sent) / 1e6));
      });
      self->in.erase(0, used);
      // Comparing with the state before the read counts each listener once, however many lines
      // follow.
      if (self->ready && !was_ready) self->shared.ready++;
      self->read();
    });
  }
};

using simkit::percentile;

// Lines that never arrived have no latency and so do not show in the percentiles; got against
// expected tells of them.
struct Figures {
  double p50 = 0, p99 = 0, max = 0;
  size_t got = 0, expected = 0;
};

// N listeners (greeting), then `messages` lines from one more connection (say(seq)).
static Figures measure(const Options& o, unsigned short port, const std::string& greeting, Reader reader,
                       const std::function<std::string(int)>& say) {
  Shared shared(o.messages);
  asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  int threads = int(o.cpus.size());
  // Declared before the listeners, and so destroyed after them: a socket must not outlive its
  // io_context.
  std::vector<std::unique_ptr<asio::io_context>> ios;
  std::vector<std::vector<std::shared_ptr<Listener>>> mine;
  mine.resize(size_t(threads));
  for (int t = 0; t < threads; t++) ios.push_back(std::make_unique<asio::io_context>(1));
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++) {
    workers.emplace_back([&, t] {
      pin_to({o.cpus[size_t(t)]});
      asio::io_context& io = *ios[size_t(t)];
      // Without the guard an io_context that runs out of handlers stops, and later run_for calls
      // would return at once instead of waiting.
      auto guard = asio::make_work_guard(io);
      // Deals the listeners out in turn: with 5 threads, thread 0 takes 0, 5, 10 and so on, 200 of
      // 1000.
      for (int k = t; k < o.listeners; k += threads) {
        auto l = std::make_shared<Listener>(io, shared, reader);
        l->greeting = greeting;
        mine[size_t(t)].push_back(l);
        l->start(ep);
        if (k % 100 == 99) io.run_for(std::chrono::milliseconds(20));
      }
      while (!done) io.run_for(std::chrono::milliseconds(20));
      for (auto& l : mine[size_t(t)]) {
        std::error_code ignored;
        l->socket.close(ignored);
      }
      // Closing cancels the pending reads; this last run lets their handlers finish and drop their
      // references.
      io.run_for(std::chrono::milliseconds(20));
    });
  }
  auto t0 = Clock::now();
  // After 60 s the run goes on with those that are ready; the shortfall is reported at the end.
  while (shared.ready < o.listeners && Clock::now() - t0 < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::seconds(1));

  asio::io_context sio;
  asio::ip::tcp::socket sayer(sio);
  sayer.connect(ep);
  sayer.set_option(asio::ip::tcp::no_delay(true));
  asio::write(sayer, asio::buffer(say(-1)));  // its greeting
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Send times follow a fixed schedule. A slow write does not push back the later lines, which go
  // out without sleeping until the schedule is caught up.
  auto next = Clock::now();
  for (int seq = 0; seq < o.messages; seq++) {
    std::this_thread::sleep_until(next);
    next += std::chrono::milliseconds(o.interval_ms);
    std::string line = say(seq);
    // Stamped before the write, as a listener could otherwise receive the line while its slot
    // still held 0 and discard the sample. The write itself is therefore part of the latency.
    shared.sent_at[size_t(seq)] = now_ns();
    asio::write(sayer, asio::buffer(line));
    char drain[65536];  // the sayer hears its own lines too
    while (sayer.available()) sayer.read_some(asio::buffer(drain));
  }
  // Grace for the last lines; what comes after the listeners close counts as undelivered.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  done = true;
  // Once the threads are joined, their lists can be read here without a lock.
  for (auto& w : workers) w.join();
  std::vector<float> all;
  for (auto& list : mine)
    for (auto& l : list) all.insert(all.end(), l->mine.begin(), l->mine.end());
  Figures f;
  f.got = all.size();
  f.expected = size_t(o.listeners) * size_t(o.messages);
  f.p50 = percentile(all, 0.5);
  f.p99 = percentile(all, 0.99);
  f.max = percentile(all, 1.0);
  if (shared.ready < o.listeners) std::fprintf(stderr, "chat_fanout: only %d listeners ready\n", shared.ready.load());
  return f;
}

// ---- the servers ----

static std::string make_temp_dir() {
  // mkdtemp fills in the X's in place, so this must be a writable array. Failure gives an empty
  // string, which main checks.
  char tmpl[] = "/tmp/vintra-fanout-XXXXXX";
  return mkdtemp(tmpl) ? tmpl : "";
}

// Runs argv[0], which must be a path since execv does not search PATH, with both output streams
// going to the log. Pinning happens in the child, so the benchmark's own threads keep their cores.
static int spawn(const Options& o, const std::vector<std::string>& argv, const std::string& log) {
  int pid = fork();
  if (pid == 0) {
    FILE* f = std::freopen(log.c_str(), "w", stderr);
    f = std::freopen(log.c_str(), "a", stdout);
    (void)f;
    pin_to(o.server_cpus);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached when execv fails. _exit skips the exit handlers and buffered output copied from the
    // parent.
    _exit(127);
  }
  return pid;
}

// Waiting for the exit frees the shared cores before the next server is measured.
static void stop(int pid) {
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
}

static std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Binding to port 0 lets the system choose. The acceptor closes on return, leaving the number for
// redis, which is told its port on the command line.
static unsigned short free_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

static Figures run_ours(const Options& o, const std::string& dir) {
  std::string cfg = dir + "/server.ini", log = dir + "/server.log";
  // Room for every listener from one address; chat as fast as the sayer talks.
  std::ofstream(cfg) << "[server]\nport = 0\nhttp_port = 0\nmax_connections = 100000\n"
                     << "max_connections_per_address = 100000\nmotd =\n[residents]\ncount = 0\n[ads]\ndemo = off\n"
                     << "[accounts]\ngreet_burst = 1000000\ngreet_refill_seconds = 0.001\n"
                     << "[chat]\nburst = 1000\nrefill_seconds = 0.01\n";
  // The configuration asks for port 0, so the port actually taken has to be read from the log.
  int pid = spawn(o, {o.server, "--config", cfg, "--data-dir", dir + "/data"}, log);
  unsigned short port = 0;
  // Up to 500 looks 20 ms apart, about ten seconds.
  for (int i = 0; i < 500 && !port; i++) {
    std::string text = read_file(log);
    size_t at = text.find("listening on 127.0.0.1:");
    // 23 is the length of the text searched for, so atoi starts at the port's first digit.
    if (at != std::string::npos) port = (unsigned short)std::atoi(text.c_str() + at + 23);
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!port) {
    std::fprintf(stderr, "chat_fanout: %s did not start (see %s)\n", o.server.c_str(), log.c_str());
    std::exit(1);
  }
  // Listeners and sayer send the same greeting: the sayer too has to join the hall before it can
  // speak there.
  const std::string hello = "HELLO\tVTC/1\t20\tbench\nGUEST\t\nJOIN\tairport\n";
  Figures f = measure(o, port, hello, read_ours, [&](int seq) {
    return seq < 0 ? hello : "SAY\tt" + std::to_string(seq) + "\n";
  });
  stop(pid);
  return f;
}

static Figures run_redis(const Options& o, const std::string& dir) {
  unsigned short port = free_port();
  int pid = spawn(o,
                  {o.redis, "--port", std::to_string(port), "--bind", "127.0.0.1", "--dir", dir, "--save", "",
                   "--appendonly", "no", "--maxclients", std::to_string(o.listeners + 100), "--protected-mode", "yes"},
                  dir + "/redis.log");
  bool up = false;
  // The server counts as up once it accepts a connection; each try uses a fresh socket.
  for (int i = 0; i < 500 && !up; i++) {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    std::error_code ec;
    s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    up = !ec;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!up) {
    std::fprintf(stderr, "chat_fanout: %s did not start (see %s/redis.log)\n", o.redis.c_str(), dir.c_str());
    std::exit(1);
  }
  // Redis also accepts commands as plain text lines, so no arrays need building. PING stands in as
  // the sayer's greeting, since publishing needs no preparation.
  Figures f = measure(o, port, "SUBSCRIBE hall\r\n", read_redis, [&](int seq) {
    return seq < 0 ? std::string("PING\r\n") : "PUBLISH hall t" + std::to_string(seq) + "\r\n";
  });
  stop(pid);
  return f;
}

static void usage() {
  std::fprintf(stderr,
               "usage: chat_fanout --server VINTRA_SERVER [--redis REDIS_SERVER] [--listeners N] [--messages N]\n"
               "                   [--interval-ms MS] [--server-cpus LIST] [--cpus LIST]\n");
}

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Every option takes a value, so a name at the end of the line is an error.
    if (i + 1 >= argc) return usage(), 2;
    std::string v = argv[++i];
    if (a == "--server") o.server = v;
    else if (a == "--redis") o.redis = v;
    else if (a == "--listeners") o.listeners = std::atoi(v.c_str());
    else if (a == "--messages") o.messages = std::atoi(v.c_str());
    else if (a == "--interval-ms") o.interval_ms = std::atoi(v.c_str());
    else if (a == "--server-cpus") o.server_cpus = parse_cpus(v);
    else if (a == "--cpus") o.cpus = parse_cpus(v);
    else return usage(), 2;
  }
  if (o.server.empty() || o.listeners < 1 || o.messages < 1 || o.cpus.empty()) return usage(), 2;
  rlimit r{};
  // Each listener takes a descriptor here and another in the server. The soft limit is raised to
  // the hard one before the servers are spawned, because they inherit it.
  if (getrlimit(RLIMIT_NOFILE, &r) == 0) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
  // A write to a connection the server has closed then fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  std::string dir = make_temp_dir();
  if (dir.empty()) return std::perror("chat_fanout: mkdtemp"), 1;
  // One after the other, so the two servers never compete for the cores they share.
  Figures ours = run_ours(o, dir);
  Figures redis = run_redis(o, dir);
  std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "chat_fanout: could not remove %s\n", dir.c_str());

  std::printf("chat fan-out: %d listeners, %d lines %d ms apart; both servers on the same cores, listeners on others\n",
              o.listeners, o.messages, o.interval_ms);
  std::printf("vintra-server SAY -> CHAT: p50 %.3f ms  p99 %.3f ms  max %.3f ms  (%zu of %zu delivered)\n", ours.p50,
              ours.p99, ours.max, ours.got, ours.expected);
  std::printf("redis-server PUBLISH -> message: p50 %.3f ms  p99 %.3f ms  max %.3f ms  (%zu of %zu delivered)\n",
              redis.p50, redis.p99, redis.max, redis.got, redis.expected);
  std::printf("p99 ours / redis: %.2f (target at most 1.25)\n", redis.p99 > 0 ? ours.p99 / redis.p99 : 0);
  return 0;
}
