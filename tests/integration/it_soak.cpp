// The soak tool's short run against the real server: 200 people that come and go, 10 a
// second, for two minutes (registering, signing in by password and by token, walking,
// chatting, fetching pictures). Afterwards the server holds no more descriptors than
// before anybody came and still answers a new person. How fast it answers is the soak's
// own report, not checked here.
#include <gtest/gtest.h>


#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "server_harness.h"
#include "simkit/server_proc.h"

#ifndef SOAK_BIN
#error "SOAK_BIN must name the soak tool"
#endif

// Rows of the figures: lines that start with the time in seconds.
static int figure_rows(const std::string& output) {
  std::istringstream in(output);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    size_t at = line.find_first_not_of(' ');
    if (at != std::string::npos && std::isdigit(static_cast<unsigned char>(line[at]))) rows++;
  }
  return rows;
}

static int fds_settled(pid_t pid, int want) {
  int fds = simkit::open_fds(pid);
  for (int i = 0; i < 100 && fds > want; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fds = simkit::open_fds(pid);
  }
  return fds;
}

TEST(Soak, ChurnLeavesNoDescriptorsAndTheServerAnswers) {
  ServerProcess server;
  ASSERT_TRUE(server.start());
  ASSERT_GT(server.http_port(), 0) << "the demo pictures need the web host";
  int before = simkit::open_fds(server.pid());
  ASSERT_GT(before, 0);

  std::string output;
  int code = run_captured(std::string("'") + SOAK_BIN + "' --pid " + std::to_string(server.pid()) + " --log '" +
                              server.log_path() + "' --port " + std::to_string(server.port()) + " --http-port " +
                              std::to_string(server.http_port()) +
                              " --clients 200 --churn 10 --seconds 120 --interval 10 2>&1",
                          &output);
  std::printf("%s", output.c_str());
  EXPECT_EQ(code, 0) << "the soak saw failures or unexpected log lines (above)";
  EXPECT_GE(figure_rows(output), 12);

  ASSERT_TRUE(simkit::alive(server.pid()));
  EXPECT_EQ(fds_settled(server.pid(), before), before);

  // A new person, after all that: registers, signs in again by password, and is answered.
  TestClient reg(server.port());
  ASSERT_TRUE(reg.greet_guest());
  reg.send({"REG", "afterthesoak", "secret1", "2", "1980", "Тверь", "2.1.1.1.1.1"});
  Fields ok;
  ASSERT_TRUE(reg.expect("OK", &ok, 10));
  EXPECT_EQ(ok[1], "USER");
  reg.close();
  TestClient again(server.port());
  ASSERT_TRUE(again.greet_guest());
  again.send({"LOGIN", "afterthesoak", "secret1"});
  ASSERT_TRUE(again.expect("OK", &ok, 10));
  EXPECT_EQ(ok[1], "USER");
  again.send({"PING", "7"});
  Fields pong;
  ASSERT_TRUE(again.expect("PONG", &pong));
  EXPECT_EQ(pong[1], "7");
}
