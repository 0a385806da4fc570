/*
 * Runs a nats-server child process for a test, and holds the helpers for folders, ports and
 * binaries that the PostgreSQL fixture also draws on. start() picks the folder and port once, then
 * launch() forks the server and polls the port until a connection succeeds. restart() goes
 * straight to launch(), so folder and port stay the same, and it needs the previous process ended
 * first. pid_ is -1 whenever no child is left to signal or reap.
 */
#include "nats_instance.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

static double seconds_now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  // The port is still zero from a{}, so bind lets the kernel choose one and getsockname reads it
  // back into a.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

std::string first_executable(const char* const* candidates) {
  for (const char* const* c = candidates; *c; c++)
    if (::access(*c, X_OK) == 0) return *c;
  return "";
}

static bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

std::string make_test_dir(const char* prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, zero-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

void remove_test_dir(const std::string& dir) {
  if (dir.empty() || std::getenv("VINTRA_KEEP_TEST_DATA")) return;
  std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

NatsInstance::~NatsInstance() {
  kill_hard();
  remove_test_dir(root_);
}

bool NatsInstance::start() {
  root_ = make_test_dir("vintra-nats");
  if (root_.empty()) return false;
  port_ = free_loopback_port();
  return port_ > 0 && launch();
}

bool NatsInstance::restart() { return launch(); }

bool NatsInstance::launch() {
  static const char* const binaries[] = {"/usr/sbin/nats-server", "/usr/bin/nats-server", nullptr};
  std::string bin = first_executable(binaries);
  if (bin.empty()) return false;
  std::string port = std::to_string(port_), log = root_ + "/nats.log";
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execl(bin.c_str(), bin.c_str(), "-a", "127.0.0.1", "-p", port.c_str(), "-l", log.c_str(), (char*)nullptr);
    _exit(127);
  }
  pid_ = pid;
  double until = seconds_now() + 10;
  while (seconds_now() < until) {
    if (accepts(port_)) return true;
    int status;
    // A child that has already exited, say with 127 after a failed exec, is reaped here, which
    // ends the wait before the ten seconds are up.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

static void end_process(pid_t* pid, int sig) {
  // Without this guard kill() with -1 would signal every process the user may signal, and with 0
  // the test's own process group.
  if (*pid <= 0) return;
  ::kill(*pid, sig);
  int status;
  waitpid(*pid, &status, 0);
  *pid = -1;
}

void NatsInstance::stop() { end_process(&pid_, SIGTERM); }
void NatsInstance::kill_hard() { end_process(&pid_, SIGKILL); }

std::string NatsInstance::log() const {
  std::ifstream in(root_ + "/nats.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
