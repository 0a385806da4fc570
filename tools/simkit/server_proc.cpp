/*
 * Starts a server as a child process, learns its ports by polling its log, and reads the state of
 * a process from /proc. spawn() fills a ServerProc that stop() later uses to end the child and
 * delete its folder; the folder name also marks which servers are ours to stop. The /proc readers
 * need just a pid or a path and keep no state, so they serve servers started elsewhere too.
 */
#include "server_proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace simkit {

static std::string read_all(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The port of "<what>ADDRESS:PORT" in the log ("web host on 127.0.0.1:8080: ..."); 0 if absent.
static int logged_port(const std::string& log, const char* what) {
  size_t at = log.find(what);
  if (at == std::string::npos) return 0;
  size_t end = log.find_first_of(" \n", at + std::strlen(what));
  std::string endpoint = log.substr(at, end - at);
  if (!endpoint.empty() && endpoint.back() == ':') endpoint.pop_back();
  size_t colon = endpoint.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(endpoint.c_str() + colon + 1);
}

static void remove_tree(const std::string& dir) {
  if (dir.empty()) return;
  std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

bool spawn(const std::string& binary, const std::string& config, ServerProc* out, std::string* error,
           const std::vector<int>& cpus) {
  char tmpl[] = "/tmp/vintra-sim-XXXXXX";
  if (!mkdtemp(tmpl)) {
    *error = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  ServerProc s;
  s.dir = tmpl;
  s.log_path = s.dir + "/server.log";
  std::string cfg = s.dir + "/server.ini", data = s.dir + "/data";
  std::ofstream(cfg) << config;
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(s.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child's stderr becomes the file the parent polls. Pinning comes before execl because the
    // affinity mask survives exec.
    if (fd >= 0) dup2(fd, 2);
    pin_to(cpus);
    execl(binary.c_str(), binary.c_str(), "--config", cfg.c_str(), "--data-dir", data.c_str(), (char*)nullptr);
    // Reached when execl fails. _exit leaves the stdio buffers and exit handlers copied from the
    // parent alone, and the parent's waitpid sees the child end.
    _exit(127);
  }
  s.pid = pid;
  // 750 rounds of 20 ms make the 15 s named in the error below.
  for (int i = 0; i < 750; i++) {
    std::string log = read_all(s.log_path);
    s.port = logged_port(log, "listening on ");
    if (s.port > 0) {
      s.http_port = logged_port(log, "web host on ");  // logged before "listening", when it starts
      *out = s;
      return true;
    }
    int status;
    // With WNOHANG the call gives 0 while the child runs and its pid once it ended, which also
    // reaps it.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      *error = binary + " ended at start: " + log;
      remove_tree(s.dir);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  // Reaped before the folder goes, so no zombie stays and the child no longer writes there.
  waitpid(pid, nullptr, 0);
  *error = binary + " named no port within 15 s";
  remove_tree(s.dir);
  return false;
}

int stop(ServerProc& server) {
  int code = -1;
  // A server that spawn() did not start has an empty dir: it gets no signal and the result is -1.
  // The same holds for a second stop(), since pid and dir are cleared.
  if (server.pid > 0 && !server.dir.empty()) {
    kill(server.pid, SIGTERM);
    int status = 0;
    if (waitpid(server.pid, &status, 0) == server.pid && WIFEXITED(status)) code = WEXITSTATUS(status);
    server.pid = 0;
  }
  remove_tree(server.dir);
  server.dir.clear();
  return code;
}

void pin_to(const std::vector<int>& cpus) {
  // An empty list keeps the inherited mask; passing an empty set to the kernel would be an error.
  if (cpus.empty()) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

bool cpu_seconds(pid_t pid, double* seconds) { return stat_cpu_seconds("/proc/" + std::to_string(pid) + "/stat", seconds); }

bool stat_cpu_seconds(const std::string& stat_path, double* seconds) {
  std::string text = read_all(stat_path);
  size_t close = text.rfind(')');  // the command name may hold spaces and parentheses
  if (close == std::string::npos) return false;
  // Skips ") ", so the first word read is field 3, the state. Fields 14 and 15 are user and system
  // time in clock ticks: 250 and 50 at 100 ticks a second give 3.0 s.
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

// `key` includes its colon and must start the line; atol then skips the blanks and stops before
// the unit. -1 also means that no line has this key.
long status_kib(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
  return -1;
}

int open_fds(pid_t pid) {
  DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') n++;
  closedir(d);
  return n;
}

bool alive(pid_t pid) {
  // Signal 0 delivers nothing and just checks that the process exists and may be signalled. Zero
  // and negative pids would address process groups.
  if (pid <= 0 || kill(pid, 0) != 0) return false;
  // A child that ended but was not reaped yet is a zombie: gone for our purposes.
  std::string text = read_all("/proc/" + std::to_string(pid) + "/stat");
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace simkit
