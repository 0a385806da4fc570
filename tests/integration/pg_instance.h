// A real PostgreSQL (Debian's binaries from /usr/lib/postgresql/*/bin) for one test: a
// cluster made by initdb in a temporary folder, served by pg_ctl on a free loopback port
// and a Unix socket in that folder, trust authentication for the user "postgres".
// PostgreSQL refuses to run as root, so under root the folder and the server belong to
// the unprivileged user "nobody". Stopped and removed with the object.
#pragma once

#include <string>
#include <vector>

class PgInstance {
 public:
  ~PgInstance();
  bool start();     // initdb and start; true once it accepts connections
  bool restart();   // start again after stop() or crash()
  bool stop();      // a fast shutdown: sessions are ended, everything committed is kept
  bool crash();     // an immediate shutdown, as a power cut would leave it (recovery at the next start)
  int port() const { return port_; }
  const std::string& socket_dir() const { return root_; }
  // libpq's connection URI to the database "postgres" over loopback TCP.
  std::string url() const;
  // psql -At -c sql: the output (rows, fields separated by "|"); false when psql failed.
  bool psql(const std::string& sql, std::string* output = nullptr) const;
  std::string log() const;

 private:
  int run(const std::vector<std::string>& args, bool as_server_user) const;  // exit status, -1
  bool pg_ctl(const std::vector<std::string>& args) const;
  std::string bin_, root_;
  int port_ = 0;
  bool running_ = false;
};
