// The NATS link on an event loop, against a real nats-server: messages reach the other
// side and never come back to their sender, and a link opened while the server is down,
// or cut by its crash, comes back by itself.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "bus.h"
#include "nats_instance.h"

struct Side {
  explicit Side(asio::io_context& loop) : bus(loop) {}
  Bus bus;
  std::vector<std::string> got;
  std::vector<bool> states;
  bool start(const std::string& url, const char* name) {
    std::string error;
    bool ok = bus.start(url, name, "vintra.test", [this](std::string p) { got.push_back(std::move(p)); },
                        [this](bool up) { states.push_back(up); }, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
};

// Runs the loop until done() holds or the seconds pass.
template <class F>
static bool run_until(asio::io_context& loop, double seconds, F done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    loop.restart();
    loop.run_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(Bus, DeliversToOthersOnlyAndComesBackAfterTheServer) {
  NatsInstance nats;
  ASSERT_TRUE(nats.start());
  nats.kill_hard();  // a's link starts with nobody there
  asio::io_context loop;
  Side a(loop), b(loop);
  ASSERT_TRUE(a.start(nats.url(), "a"));
  EXPECT_FALSE(a.bus.connected());
  ASSERT_TRUE(nats.restart());
  ASSERT_TRUE(b.start(nats.url(), "b"));
  ASSERT_TRUE(run_until(loop, 10, [&] { return a.bus.connected() && b.bus.connected(); }));

  // The subscriptions are in place once each side has heard from the other.
  ASSERT_TRUE(run_until(loop, 5, [&] {
    a.bus.publish("ping");
    return !b.got.empty();
  }));
  run_until(loop, 0.3, [] { return false; });  // the other pings still on their way
  b.got.clear();
  a.got.clear();
  ASSERT_TRUE(b.bus.publish("от b"));
  ASSERT_TRUE(run_until(loop, 5, [&] { return !a.got.empty(); }));
  EXPECT_EQ(a.got, std::vector<std::string>{"от b"});
  run_until(loop, 0.3, [] { return false; });
  EXPECT_TRUE(b.got.empty());  // no echo of its own

  nats.kill_hard();
  ASSERT_TRUE(run_until(loop, 10, [&] { return !a.bus.connected() && !b.bus.connected(); }));
  ASSERT_TRUE(nats.restart());
  ASSERT_TRUE(run_until(loop, 10, [&] { return a.bus.connected() && b.bus.connected(); }));
  a.got.clear();
  ASSERT_TRUE(run_until(loop, 5, [&] {
    b.bus.publish("снова");
    return !a.got.empty();
  }));
  EXPECT_EQ(a.got.back(), "снова");
  // One report per change: down, up; nothing for each failed attempt in between.
  EXPECT_EQ(a.states, (std::vector<bool>{true, false, true}));
}
