// Runs the real vintra-server on a free loopback port with a fresh data folder, and
// talks to it with scripted protocol clients. The client side decodes lines on its own
// (split at TAB, undo the escapes), so a fault in the server's framing shows up here.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

using Fields = std::vector<std::string>;

class ServerProcess {
 public:
  ~ServerProcess();
  // extra_config: INI text appended to the test defaults (fast hashing, no residents,
  // generous connection and sign-in limits, the web host on a free port).
  bool start(const std::string& extra_config = "");
  // The config file replaced by the defaults and extra_config (for "admin reload").
  void rewrite_config(const std::string& extra_config);
  bool restart();          // stopped if running; same data folder and config, a new port
  void kill_hard();        // SIGKILL, no goodbye
  int stop();              // SIGTERM; the exit status, or -1
  int admin(const std::vector<std::string>& args, std::string* output = nullptr);  // the CLI's exit code
  std::string log() const;
  int port() const { return port_; }
  pid_t pid() const { return pid_; }  // -1 when it is not running
  const std::string& log_path() const { return log_path_; }
  int http_port() const { return http_port_; }  // 0: the web host did not start
  const std::string& data_dir() const { return data_dir_; }
  const std::string& root() const { return root_; }  // the config file's folder

 private:
  bool launch();
  std::string root_, data_dir_, config_path_, log_path_;
  pid_t pid_ = -1;
  int port_ = 0, http_port_ = 0;
  size_t log_offset_ = 0;  // where this run's log starts
};

// A blocking TCP connection to 127.0.0.1:port, or -1; from the source address when given
// (127.0.0.2 and up, or IPv6 addresses put on lo, stand for other machines).
int loopback_connect(int port, const std::string& source = "");
// Runs a shell command, its output (stdout and whatever it redirects) into *output; its
// exit status, or -1 when it did not exit normally or could not start.
int run_captured(const std::string& command, std::string* output);

class TestClient {
 public:
  TestClient() = default;
  explicit TestClient(int port, const std::string& source = "") { connect(port, source); }
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool connect(int port, const std::string& source = "");
  void close();  // hang up
  void send(const Fields& fields);    // escaped and framed like the client does
  void send_raw(const std::string& bytes);
  // Next line within timeout seconds; false on timeout or when the server closed.
  bool read(Fields* out, double timeout = 3.0);
  // Skips other lines (kept in seen()) until one with this command arrives.
  bool expect(const std::string& command, Fields* out = nullptr, double timeout = 3.0);
  // Everything that arrives in the next `seconds`.
  std::vector<Fields> collect(double seconds);
  bool closed_by_server(double timeout = 3.0);  // reads until EOF
  bool closed() const { return eof_; }
  const std::vector<Fields>& seen() const { return seen_; }
  void clear_seen() { seen_.clear(); }

  // Greeting helpers; each returns false (and records why) when the server answers otherwise.
  bool hello(const std::string& build = "20");
  bool greet_guest(const std::string& guest_id = "", Fields* ok = nullptr);
  bool join_airport(int* own_id, Fields* joined = nullptr);

 private:
  bool fill(double timeout);
  int fd_ = -1;
  std::string buf_;
  bool eof_ = false;
  std::vector<Fields> seen_;
};

// The views column of one slot's row in an "admin ads" report ("    air_cart 2   5 ..."),
// under the given ad id (or the first ad naming the slot); -1 when there is none.
long long ads_report_views(const std::string& report, const std::string& slot, const std::string& ad = "");

Fields decode_test_line(const std::string& raw);
std::string encode_test_line(const Fields& fields);
