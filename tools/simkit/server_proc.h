// The world server seen from outside, for the tools that load it: start one in a fresh
// folder of its own, or take one that runs, and read its figures from /proc.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace simkit {

struct ServerProc {
  pid_t pid = 0;
  int port = 0, http_port = 0;  // http_port 0: no web host
  std::string dir;              // the folder spawn() made; empty for a server it did not start
  std::string log_path;         // the server's stderr
};

// Starts `binary` with `config` (INI text; it should say "port = 0") and a data folder in
// a new /tmp folder, its stderr in server.log there; waits for the ports its log names.
// On the cores listed, else on the caller's.
bool spawn(const std::string& binary, const std::string& config, ServerProc* out, std::string* error,
           const std::vector<int>& cpus = {});
// SIGTERM and wait; the folder spawn() made is removed. The exit status, or -1.
int stop(ServerProc& server);

void pin_to(const std::vector<int>& cpus);  // the calling thread; nothing for an empty list

// Figures of a live process; false or -1 when it is gone.
bool cpu_seconds(pid_t pid, double* seconds);  // user + system since it started
// The same from a stat file: /proc/PID/stat, or /proc/PID/task/TID/stat for one thread.
bool stat_cpu_seconds(const std::string& stat_path, double* seconds);
long status_kib(pid_t pid, const char* key);   // a "VmRSS:"-style line of /proc/PID/status
int open_fds(pid_t pid);                       // entries of /proc/PID/fd
bool alive(pid_t pid);

}  // namespace simkit
