// A real nats-server (Debian's package) for one test: a temporary folder, a free loopback
// port, its log there. Stopped and removed with the object.
#pragma once

#include <sys/types.h>

#include <string>

class NatsInstance {
 public:
  ~NatsInstance();
  bool start();        // a fresh folder and port; true once it accepts connections
  bool restart();      // the same port again, after stop() or kill_hard()
  void stop();         // SIGTERM and wait
  void kill_hard();    // SIGKILL, as a crash would
  int port() const { return port_; }
  std::string url() const { return "nats://127.0.0.1:" + std::to_string(port_); }
  std::string log() const;

 private:
  bool launch();
  std::string root_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A loopback TCP port nobody listens on just now.
int free_loopback_port();
// A fresh folder "<TMPDIR or /tmp>/<prefix>-XXXXXX", or empty; and its removal (kept when
// VINTRA_KEEP_TEST_DATA is set, for a look after a failure).
std::string make_test_dir(const char* prefix);
void remove_test_dir(const std::string& dir);
// The first of the given paths that exists and is executable; empty when none.
std::string first_executable(const char* const* candidates);
