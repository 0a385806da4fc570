/*
 * Builds a throwaway PostgreSQL cluster and drives it through the installed command line tools.
 * start() finds the binaries, makes the folder, runs initdb and picks a port; restart() then
 * starts the server on that same folder and port. initdb and pg_ctl go through run(), which forks,
 * drops root and waits, while psql() goes through the shell to capture its output. running_
 * follows the last pg_ctl result, and the destructor relies on it to stop the server before the
 * folder goes.
 */
#include "pg_instance.h"

#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "nats_instance.h"
#include "server_harness.h"

// The newest installed major version's binaries.
static std::string postgres_bin_dir() {
  glob_t g{};
  std::string found;
  if (glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &g) == 0) {
    std::vector<std::string> all(g.gl_pathv, g.gl_pathv + g.gl_pathc);
    // Compares the major version as a number: as text "9.6" would sort after "15", as numbers 9
    // comes before 15.
    std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
      return std::atoi(a.c_str() + 20) < std::atoi(b.c_str() + 20);  // after "/usr/lib/postgresql/"
    });
    found = all.back().substr(0, all.back().size() - 7);  // without "/pg_ctl"
  }
  globfree(&g);
  return found;
}

PgInstance::~PgInstance() {
  if (running_) crash();
  remove_test_dir(root_);
}

int PgInstance::run(const std::vector<std::string>& args, bool as_server_user) const {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);  // pg_ctl's chatter; the server's own log is pg.log
    }
    if (as_server_user && geteuid() == 0) {
      const passwd* pw = getpwnam("nobody");
      // The order counts: setgroups and setgid need root, which setuid gives up for good, so it
      // comes last.
      if (!pw || setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) _exit(126);
    }
    if (chdir(root_.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PgInstance::pg_ctl(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {bin_ + "/pg_ctl", "-D", root_ + "/data", "-l", root_ + "/pg.log"};
  all.insert(all.end(), args.begin(), args.end());
  return run(all, true) == 0;
}

bool PgInstance::start() {
  bin_ = postgres_bin_dir();
  if (bin_.empty()) return false;
  root_ = make_test_dir("vintra-pg");
  if (root_.empty()) return false;
  // mkdtemp makes the folder with mode 0700, so under root it has to be handed to "nobody" before
  // initdb runs as that user.
  if (geteuid() == 0) {
    const passwd* pw = getpwnam("nobody");
    if (!pw || chown(root_.c_str(), pw->pw_uid, pw->pw_gid) != 0) return false;
  }
  if (run({bin_ + "/initdb", "-D", root_ + "/data", "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C",
           "--no-sync"},
          true) != 0)
    return false;
  port_ = free_loopback_port();
  return port_ > 0 && restart();
}

bool PgInstance::restart() {
  std::string options = "-k " + root_ + " -p " + std::to_string(port_) + " -c listen_addresses=127.0.0.1";
  running_ = pg_ctl({"-w", "-t", "60", "-o", options, "start"});
  return running_;
}

bool PgInstance::stop() {
  if (!running_) return false;
  // A failed pg_ctl leaves running_ true, so the destructor still tries an immediate shutdown.
  running_ = !pg_ctl({"-w", "-m", "fast", "stop"});
  return !running_;
}

bool PgInstance::crash() {
  if (!running_) return false;
  running_ = !pg_ctl({"-w", "-m", "immediate", "stop"});
  return !running_;
}

std::string PgInstance::url() const {
  return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

bool PgInstance::psql(const std::string& sql, std::string* output) const {
  std::string cmd = "'" + bin_ + "/psql' -X -q -At -v ON_ERROR_STOP=1 -d '" + url() + "' -c '";
  // Inside single quotes the shell takes everything literally but the quote itself, so each one
  // closes the string, adds an escaped quote and reopens it: it's becomes it'\''s.
  for (char c : sql) cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
  cmd += "' 2>&1";
  return run_captured(cmd, output) == 0;
}

std::string PgInstance::log() const {
  std::ifstream in(root_ + "/pg.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
