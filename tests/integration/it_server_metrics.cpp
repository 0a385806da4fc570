// The metrics listener of the real server: what a scrape says about real traffic, that
// promtool accepts it, and a real Prometheus scraping it and answering a query.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "server_harness.h"

static int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, (sockaddr*)&a, sizeof a) == 0 && ::getsockname(fd, (sockaddr*)&a, &len) == 0) port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// One HTTP/1.0 GET on loopback; the whole answer, head and body.
static std::string http_get(int port, const std::string& target) {
  int fd = loopback_connect(port);
  if (fd < 0) return "";
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (::write(fd, request.data(), request.size()) != ssize_t(request.size())) {
    ::close(fd);
    return "";
  }
  std::string answer;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, size_t(n));
  ::close(fd);
  return answer;
}

static bool on_path(const char* program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

static std::string run(const std::string& cmd, int* code) {
  std::string text;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  char buf[512];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = p ? pclose(p) : -1;
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

struct MetricsServer {
  ServerProcess server;
  int metrics_port = free_port();
  bool start() {
    return metrics_port > 0 && server.start("[metrics]\nport = " + std::to_string(metrics_port) + "\n");
  }
  std::string scrape() {
    std::string answer = http_get(metrics_port, "/metrics");
    size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? "" : answer.substr(body + 4);
  }
};

static bool has_line(const std::string& text, const std::string& line) { return text.find("\n" + line + "\n") != std::string::npos; }

// The value of the sample named (with its labels) `series`, or -1 when absent.
static double value_of(const std::string& text, const std::string& series) {
  size_t at = text.find("\n" + series + " ");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + series.size() + 2);
}

TEST(MetricsScrape, CountsRealTrafficAndPromtoolAcceptsIt) {
  MetricsServer m;
  ASSERT_TRUE(m.start()) << m.server.log();
  TestClient guest(m.server.port()), watcher(m.server.port()), resident(m.server.port()), login(m.server.port());
  int id;
  ASSERT_TRUE(guest.greet_guest());
  ASSERT_TRUE(guest.join_airport(&id));
  ASSERT_TRUE(watcher.greet_guest());
  ASSERT_TRUE(watcher.join_airport(&id));
  ASSERT_TRUE(resident.greet_guest());
  resident.send({"REG", "Schetchik", "secret1", "1", "1980", "Тула", "1.0.0.0.0.0"});
  ASSERT_TRUE(resident.expect("OK"));
  resident.send({"JOIN", "home"});
  ASSERT_TRUE(resident.expect("JOINED"));
  ASSERT_TRUE(login.greet_guest());
  login.send({"LOGIN", "schetchik", "wrong"});
  ASSERT_TRUE(login.expect("ERR"));
  login.send({"LOGIN", "schetchik", "secret1"});  // takes the session over from `resident`
  ASSERT_TRUE(login.expect("OK"));
  login.close();
  guest.send({"MV", "100", "100", "0", "1"});
  guest.send({"NOSUCH"});
  ASSERT_TRUE(watcher.expect("S")) << "the move reaches the watcher in a snapshot";
  guest.collect(0.5);

  std::string text = m.scrape();
  ASSERT_FALSE(text.empty());
  text = "\n" + text;
  for (const char* line : {"vintra_online_users{room=\"airport\",kind=\"guest\"} 2",
                           "vintra_connections 2",
                           "vintra_connections_accepted_total 4",
                           "vintra_sign_ins_total{method=\"password\",result=\"ok\"} 1",
                           "vintra_sign_ins_total{method=\"password\",result=\"wrong_password\"} 1",
                           "vintra_lines_received_total{type=\"HELLO\"} 4",
                           "vintra_lines_received_total{type=\"MV\"} 1",
                           "vintra_lines_received_total{type=\"unknown\"} 1",
                           "vintra_lines_sent_total{type=\"JOINED\"} 3",
                           "vintra_password_hash_queue 0"})  // every request answered
    EXPECT_TRUE(has_line(text, line)) << line << "\nin" << text;
  EXPECT_EQ(text.find("kind=\"resident\""), std::string::npos) << "the resident left with its session";
  EXPECT_NE(text.find("\nvintra_snapshot_age_seconds_count "), std::string::npos);
  EXPECT_EQ(text.find("\nvintra_sent_bytes_total 0\n"), std::string::npos);
  EXPECT_GE(value_of(text, "vintra_snapshot_entries_sent_total"), 1) << text;
  // The registration's insert and the sign-ins' lookups went through the store.
  EXPECT_GE(value_of(text, "vintra_db_call_duration_seconds_count{op=\"write\"}"), 1) << text;
  EXPECT_GE(value_of(text, "vintra_db_call_duration_seconds_count{op=\"read\"}"), 1) << text;

  std::string answer = http_get(m.metrics_port, "/other");
  EXPECT_EQ(answer.rfind("HTTP/1.0 404", 0), 0u) << answer;
  EXPECT_EQ(m.server.stop(), 0) << "the metrics listener must not hold a shutdown up";

  if (!on_path("promtool")) GTEST_SKIP() << "promtool not installed (Debian package prometheus)";
  std::string file = m.server.root() + "/scrape.txt";
  std::ofstream(file) << text.substr(1);
  int code;
  std::string said = run("promtool check metrics < '" + file + "'", &code);
  EXPECT_EQ(code, 0) << said;
}

// A real Prometheus in a folder of its own, on loopback ports, scraping every second.
class PrometheusProcess {
 public:
  ~PrometheusProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  bool start(const std::string& folder, int target_port) {
    port_ = free_port();
    std::string config = folder + "/prometheus.yml";
    std::ofstream(config) << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                          << "scrape_configs:\n  - job_name: vintra\n    static_configs:\n"
                          << "      - targets: ['127.0.0.1:" << target_port << "']\n";
    pid_ = fork();
    if (pid_ == 0) {
      std::string log = folder + "/prometheus.log";
      FILE* out = std::freopen(log.c_str(), "w", stderr);
      (void)out;
      std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port_);
      std::string cfg = "--config.file=" + config, tsdb = "--storage.tsdb.path=" + folder + "/tsdb";
      execlp("prometheus", "prometheus", cfg.c_str(), tsdb.c_str(), listen.c_str(), (char*)nullptr);
      _exit(127);
    }
    return pid_ > 0 && port_ > 0;
  }
  // The value of an instant query's single result, or "" (none yet).
  std::string query(const std::string& promql) {
    std::string answer = http_get(port_, "/api/v1/query?query=" + promql);
    size_t at = answer.find("\"value\":[");
    if (at == std::string::npos) return "";
    size_t open = answer.find(",\"", at), close = answer.find('"', open + 2);
    return open == std::string::npos || close == std::string::npos ? "" : answer.substr(open + 2, close - open - 2);
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST(MetricsScrape, RealPrometheusScrapesTheOnlineCount) {
  if (!on_path("prometheus")) GTEST_SKIP() << "prometheus not installed (Debian package prometheus)";
  MetricsServer m;
  ASSERT_TRUE(m.start()) << m.server.log();
  TestClient a(m.server.port()), b(m.server.port());
  int id;
  ASSERT_TRUE(a.greet_guest());
  ASSERT_TRUE(a.join_airport(&id));
  ASSERT_TRUE(b.greet_guest());
  ASSERT_TRUE(b.join_airport(&id));

  PrometheusProcess prometheus;
  ASSERT_TRUE(prometheus.start(m.server.root(), m.metrics_port));
  std::string online;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    online = prometheus.query("sum(vintra_online_users)");
    if (online == "2") break;
    a.collect(0.5);  // keeps the guests answered while Prometheus starts
    b.collect(0.5);
  }
  std::ifstream log(m.server.root() + "/prometheus.log");
  std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(online, "2") << said.substr(said.size() > 3000 ? said.size() - 3000 : 0);
}
