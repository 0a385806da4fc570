/*
 * Starts the server binary as a child process, learns its ports from its log, and speaks its line
 * protocol over plain sockets. ServerProcess writes a config file into a fresh folder, then
 * launch() forks and watches the log until the server reports that it listens; log_offset_ keeps
 * earlier runs' lines out of that search. TestClient gathers received bytes in buf_: fill() adds
 * to it, read() cuts decoded lines from it, and expect(), collect() and closed_by_server() are
 * loops over read(). The greeting helpers keep the protocol's order, HELLO and GUEST before JOIN.
 */
#include "server_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef VINTRA_SERVER_BIN
#error "VINTRA_SERVER_BIN must name the server binary"
#endif

// Steady time, so a change of the wall clock can't stretch or cut a deadline.
static double seconds_now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---- the server process ----

// The port in "<what><address>:<port>" of the log ("::" and IPv6 addresses too); 0 if absent.
static int logged_port(const std::string& log, const char* what) {
  size_t at = log.find(what);
  if (at == std::string::npos) return 0;
  at += std::strlen(what);
  std::string endpoint = log.substr(at, log.find_first_of(" \n", at) - at);
  if (!endpoint.empty() && endpoint.back() == ':') endpoint.pop_back();  // "web host on 127.0.0.1:80: ..."
  // The last colon parts the port from the address, as an IPv6 address has colons of its own:
  // "[::]:4000" gives 4000.
  size_t colon = endpoint.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(endpoint.c_str() + colon + 1);
}

// extra_config lands after the [residents] section, so settings for another section need that
// section's header in front.
static const char* TEST_DEFAULTS =
    "[server]\nbind = 127.0.0.1\nport = 0\nhttp_port = 0\nmax_connections_per_address = 1000\nmotd =\n"
    "[accounts]\npwhash_ops = 1\npwhash_mem_kb = 8\nauth_burst = 100000\nauth_refill_seconds = 0.001\n"
    "greet_burst = 100000\ngreet_refill_seconds = 0.001\nnew_guest_burst = 100000\nnew_guest_refill_seconds = 0.001\n"
    "[residents]\ncount = 0\n";

ServerProcess::~ServerProcess() {
  if (pid_ > 0) kill_hard();
  if (!root_.empty() && !std::getenv("VINTRA_KEEP_TEST_DATA")) {
    std::string cmd = "rm -rf '" + root_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
}

bool ServerProcess::start(const std::string& extra_config) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vintra-it-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) return false;
  root_ = name.data();
  data_dir_ = root_ + "/data";
  config_path_ = root_ + "/server.ini";
  log_path_ = root_ + "/server.log";
  rewrite_config(extra_config);
  return launch();
}

void ServerProcess::rewrite_config(const std::string& extra_config) {
  // The temporary stream closes at the end of this statement, so the text is written out before a
  // launch or reload reads the file.
  std::ofstream(config_path_) << TEST_DEFAULTS << extra_config << "\n";
}

bool ServerProcess::restart() {
  stop();  // one still running would keep the test's output open and outlive a failed start
  return launch();
}

bool ServerProcess::launch() {
  {
    // Opened at the end, tellg() is the log's present size. Since the child appends, log() then
    // shows this run alone; without the offset a restart would find the old "listening on" line
    // and take over the previous run's port.
    std::ifstream in(log_path_, std::ios::ate);
    log_offset_ = in ? size_t(in.tellg()) : 0;
  }
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int fd = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 2);
      ::close(fd);
    }
    execl(VINTRA_SERVER_BIN, VINTRA_SERVER_BIN, "--config", config_path_.c_str(), "--data-dir", data_dir_.c_str(),
          (char*)nullptr);
    // _exit skips the exit handlers and stdio buffers copied from the test, which exit() would run
    // and flush a second time.
    _exit(127);
  }
  pid_ = pid;
  double until = seconds_now() + 15;
  while (seconds_now() < until) {
    std::string text = log();
    if (text.find("listening on ") != std::string::npos) {
      port_ = logged_port(text, "listening on ");
      http_port_ = logged_port(text, "web host on ");  // logged before "listening", when it starts
      return port_ > 0;
    }
    int status;
    // A server that quits before listening is noticed here without waiting out the 15 seconds.
    // pid_ is cleared because a reaped number may be reused. On a timeout pid_ stays set instead,
    // so stop() or the destructor still ends the process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void ServerProcess::kill_hard() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

int ServerProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  double until = seconds_now() + 10;
  while (seconds_now() < until) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill_hard();
  return -1;
}

int ServerProcess::admin(const std::vector<std::string>& args, std::string* output) {
  std::string cmd = std::string("'") + VINTRA_SERVER_BIN + "' --config '" + config_path_ + "' --data-dir '" + data_dir_ +
                    "' admin";
  // Single quotes keep spaces and shell characters in an argument intact, as long as it has no
  // single quote itself.
  for (const std::string& a : args) cmd += " '" + a + "'";
  return run_captured(cmd + " 2>&1", output);
}

int run_captured(const std::string& command, std::string* output) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // pclose comes after reading to the end, so the command is not left blocked on a full pipe. It
  // returns a wait status, not the exit code, hence the macros below.
  int status = pclose(p);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ServerProcess::log() const {
  std::ifstream in(log_path_);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  return log_offset_ < all.size() ? all.substr(log_offset_) : std::string();
}

long long ads_report_views(const std::string& report, const std::string& slot, const std::string& ad) {
  std::istringstream in(report);
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.compare(0, 4, "    ") != 0) {
      current = line.substr(0, line.find(' '));  // an ad's row: its id first
      continue;
    }
    // Comparing the slot with a trailing space stops "air" from matching "air_cart". For
    // "air_cart" and the row "    air_cart 2   5", atoll starts at offset 12, skips the space and
    // returns 2.
    if ((ad.empty() || current == ad) && line.compare(4, slot.size() + 1, slot + " ") == 0)
      return std::atoll(line.c_str() + 4 + slot.size());
  }
  return -1;
}

// ---- framing, written apart from the server's ----

Fields decode_test_line(const std::string& raw) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  Fields out(1);
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    if (c == '\t') {
      out.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char e = line[++i];
      // t, n and r name control characters; any other escaped character stands for itself, which
      // covers the doubled backslash. A lone backslash at the end of the line is kept as it is.
      out.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      out.back() += c;
    }
  }
  return out;
}

std::string encode_test_line(const Fields& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); i++) {
    if (i) out += '\t';
    for (char c : fields[i]) {
      if (c == '\\') out += "\\\\";
      else if (c == '\t') out += "\\t";
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else out += c;
    }
  }
  return out + "\n";
}

// ---- the scripted client ----

TestClient::~TestClient() {
  if (fd_ >= 0) ::close(fd_);
}

// From an IPv6 source the connection goes to ::1 (the server must be bound to "::").
static int loopback_connect_v6(int port, const std::string& source) {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in6 from{}, to{};
  from.sin6_family = to.sin6_family = AF_INET6;
  to.sin6_port = htons(uint16_t(port));
  to.sin6_addr = in6addr_loopback;
  // Binding fixes the source address before connecting; the zero port in from leaves the source
  // port to the kernel.
  if (inet_pton(AF_INET6, source.c_str(), &from.sin6_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int loopback_connect(int port, const std::string& source) {
  if (source.find(':') != std::string::npos) return loopback_connect_v6(port, source);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (!source.empty()) {  // any 127.x.y.z is loopback: several "machines" on one host
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool TestClient::connect(int port, const std::string& source) {
  fd_ = loopback_connect(port, source);
  if (fd_ < 0) return false;
  int one = 1;
  // Without Nagle's delay a short line leaves at once instead of waiting for an acknowledgement.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

void TestClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  eof_ = true;
}

void TestClient::send_raw(const std::string& bytes) {
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    // MSG_NOSIGNAL turns a hang-up by the server into an error here, where SIGPIPE would by
    // default kill the test program. The unsent rest is dropped, and the caller is not told.
    if (n <= 0) return;
    done += size_t(n);
  }
}

void TestClient::send(const Fields& fields) { send_raw(encode_test_line(fields)); }

bool TestClient::fill(double timeout) {
  if (fd_ < 0 || eof_) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, int(timeout * 1000)) <= 0) return false;
  char tmp[65536];
  ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buf_.append(tmp, size_t(n));
  return true;
}

bool TestClient::read(Fields* out, double timeout) {
  double until = seconds_now() + timeout;
  for (;;) {
    // The buffer is searched before the clock and the socket, so lines already received are still
    // handed out after EOF or with a timeout of zero.
    size_t lf = buf_.find('\n');
    if (lf != std::string::npos) {
      *out = decode_test_line(buf_.substr(0, lf));
      buf_.erase(0, lf + 1);
      return true;
    }
    double left = until - seconds_now();
    if (left <= 0 || !fill(left)) {
      // fill() also fails when less than a millisecond is left and rounds down to zero, so its
      // false alone doesn't end the wait: the deadline or EOF does.
      if (seconds_now() >= until || eof_) return false;
    }
  }
}

bool TestClient::expect(const std::string& command, Fields* out, double timeout) {
  double until = seconds_now() + timeout;
  Fields f;
  while (read(&f, std::max(0.0, until - seconds_now()))) {
    seen_.push_back(f);
    if (f[0] == command) {
      if (out) *out = f;
      return true;
    }
  }
  return false;
}

std::vector<Fields> TestClient::collect(double seconds) {
  std::vector<Fields> all;
  double until = seconds_now() + seconds;
  Fields f;
  while (seconds_now() < until && read(&f, std::max(0.0, until - seconds_now()))) all.push_back(f);
  return all;
}

bool TestClient::closed_by_server(double timeout) {
  double until = seconds_now() + timeout;
  Fields f;
  while (!eof_ && seconds_now() < until) read(&f, until - seconds_now());
  return eof_;
}

bool TestClient::hello(const std::string& build) {
  send({"HELLO", "VTC/1", build, "win32"});
  return true;
}

bool TestClient::greet_guest(const std::string& guest_id, Fields* ok) {
  hello();
  send({"GUEST", guest_id});
  Fields f;
  if (!expect("OK", &f) || f.size() < 4 || f[1] != "GUEST") return false;
  if (ok) *ok = f;
  return expect("WELCOME");
}

bool TestClient::join_airport(int* own_id, Fields* joined) {
  send({"JOIN", "airport"});
  Fields f;
  if (!expect("JOINED", &f) || f.size() != 8 || f[1] != "airport") return false;
  // The eighth field holds the client's own id, so the size check above has to come first.
  if (own_id) *own_id = std::atoi(f[7].c_str());
  if (joined) *joined = f;
  return true;
}
