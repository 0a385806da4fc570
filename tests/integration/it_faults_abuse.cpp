// Misbehaving clients against the real server: garbage, a 1 MB line, a flood of
// connections, a client that stops reading, and bad requests to the web host.
// Meanwhile an observer and a walker stay in the hall: the observer must keep its 10 Hz
// snapshots carrying the walker's moves, and chat must keep echoing both ways. Each
// abuser also meets the limit meant for it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/fetch.h"
#include "server_harness.h"

static double now_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A raw socket with a tiny receive buffer, set before the connect so the window stays small.
static int connect_small_window(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int small = 2048;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

static void send_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += size_t(n);
  }
}

// Seeded, so a failure replays: every byte value, LF among them.
static std::string garbage(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  for (char& c : out) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    c = char(seed & 0xFF);
  }
  return out;
}

// A valid VTA1 picture of `frames` 1024 x 512 frames in literal runs: about half a
// megabyte a frame, so that no socket buffer swallows it whole.
static std::string big_picture(int frames) {
  std::string b = "VTA1";
  auto put16 = [&](int v) {
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
  };
  put16(1024);
  put16(512);
  put16(frames);
  put16(256);
  b.append(4, '\0');
  for (int i = 0; i < 256; i++) b += {char(i), char(255 - i), char(i / 2)};
  std::string noise = garbage(128, 7);
  for (int f = 0; f < frames; f++) {
    put16(100);
    uint32_t len = 4096 * 129;  // 128 literal indices per run, 4096 runs cover the frame
    for (int k = 0; k < 4; k++) b += char((len >> (8 * k)) & 0xFF);
    for (int r = 0; r < 4096; r++) b += char(0x7F) + noise;
  }
  return b;
}

// Everything the peer sends until it closes or `seconds` pass; *closed tells which.
static std::string read_until_closed(int fd, double seconds, bool* closed) {
  std::string out;
  char buf[65536];
  double until = now_s() + seconds;
  *closed = false;
  while (now_s() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int((until - now_s()) * 1000) + 1) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      *closed = true;
      break;
    }
    out.append(buf, size_t(n));
  }
  return out;
}

static bool s_has_entry_of(const Fields& f, int id) {
  for (size_t i = 2; i < f.size(); i++) {
    std::istringstream in(f[i]);
    int first;
    if (in >> first && first == id) return true;
  }
  return false;
}

class Abuse : public ::testing::Test {
 protected:
  void open(const std::string& config = "") {
    ASSERT_TRUE(server_.start(config)) << server_.log();
    port_ = server_.port();
    ASSERT_TRUE(obs_.connect(port_));
    ASSERT_TRUE(obs_.greet_guest());
    ASSERT_TRUE(obs_.join_airport(&obs_id_));
    ASSERT_TRUE(walk_.connect(port_));
    ASSERT_TRUE(walk_.greet_guest());
    ASSERT_TRUE(walk_.join_airport(&walk_id_));
    walker_ = std::thread([this] { walk(); });
    expect_hall_alive(0.6, "before");
  }
  void TearDown() override {
    stop_ = true;
    if (walker_.joinable()) walker_.join();
  }

  // The walker moves 20 times a second (every server tick finds it moved), reads
  // everything it is sent, and says a line when asked to.
  void walk() {
    for (int i = 0; !stop_ && !walk_.closed(); i++) {
      walk_.send({"MV", std::to_string(i % 600 - 300), std::to_string(i % 2 ? 100 : 120), "0", "1"});
      if (say_.exchange(false)) walk_.send({"SAY", "иду " + std::to_string(i)});
      double until = now_s() + 0.05;
      Fields f;
      while (now_s() < until && walk_.read(&f, until - now_s())) {
      }
    }
  }

  // For `seconds` the observer gets snapshots at 10 Hz with the walker in them, then
  // both chat lines come back to it.
  void expect_hall_alive(double seconds, const char* when) {
    SCOPED_TRACE(when);
    int snapshots = 0, with_walker = 0;
    double start = now_s(), last = start, longest_gap = 0;
    Fields f;
    while (now_s() - start < seconds) {
      if (!obs_.read(&f, start + seconds - now_s())) continue;
      heard_.push_back(f);
      if (f[0] != "S") continue;
      double t = now_s();
      longest_gap = std::max(longest_gap, t - last);
      last = t;
      snapshots++;
      if (s_has_entry_of(f, walk_id_)) with_walker++;
    }
    longest_gap = std::max(longest_gap, now_s() - last);
    ASSERT_FALSE(obs_.closed());
    EXPECT_GE(snapshots, int(seconds * 10 * 0.7));
    EXPECT_GE(with_walker, int(seconds * 10 * 0.7));
    EXPECT_LT(longest_gap, 0.5);
    std::string text = std::string("слышно? ") + when;
    obs_.send({"SAY", text});
    bool own = false;
    while (!own && obs_.expect("CHAT", &f, 2.0)) own = f[1] == std::to_string(obs_id_) && f[3] == text;
    EXPECT_TRUE(own) << "own line not echoed";
    say_ = true;
    bool walkers = false;
    while (!walkers && obs_.expect("CHAT", &f, 2.0)) walkers = f[1] == std::to_string(walk_id_);
    EXPECT_TRUE(walkers) << "the walker's line did not arrive";
  }

  // The observer was told that user id left the hall (earlier, or within 3 s).
  bool saw_leave(const std::string& id) {
    const std::vector<Fields>* logs[] = {&heard_, &obs_.seen()};
    for (const std::vector<Fields>* log : logs)
      for (const Fields& g : *log)
        if (g[0] == "LEAVE" && g[1] == id) return true;
    Fields f;
    while (obs_.expect("LEAVE", &f, 3.0))
      if (f[1] == id) return true;
    return false;
  }

  // A third user in the hall (its id), for the abusers that act signed on.
  std::unique_ptr<TestClient> joined_client(int* id) {
    auto c = std::make_unique<TestClient>(port_);
    EXPECT_TRUE(c->greet_guest());
    EXPECT_TRUE(c->join_airport(id));
    return c;
  }

  ServerProcess server_;
  int port_ = 0;
  TestClient obs_, walk_;
  int obs_id_ = 0, walk_id_ = 0;
  std::vector<Fields> heard_;  // what expect_hall_alive read
  std::thread walker_;
  std::atomic<bool> stop_{false}, say_{false};
};

TEST_F(Abuse, GarbageBeforeAndAfterTheGreeting) {
  open();
  std::vector<std::thread> abusers;
  std::atomic<int> dropped{0};
  for (int k = 0; k < 2; k++) {
    abusers.emplace_back([&, k] {
      std::unique_ptr<TestClient> c;
      int id;
      if (k == 0) {
        c = std::make_unique<TestClient>(port_);
      } else {
        c = joined_client(&id);
      }
      std::string junk = garbage(256 * 1024, 0x9E3779B9u + k);
      for (size_t at = 0; at < junk.size() && !c->closed(); at += 4096) c->send_raw(junk.substr(at, 4096));
      if (c->closed_by_server(5.0)) dropped++;
    });
  }
  expect_hall_alive(1.5, "garbage");
  for (std::thread& t : abusers) t.join();
  EXPECT_EQ(dropped.load(), 2);  // a kilobyte line of random bytes, or a flood of them
  expect_hall_alive(0.5, "after garbage");
}

TEST_F(Abuse, MegabyteLine) {
  open();
  int id;
  auto big = joined_client(&id);
  std::thread abuser([&] { big->send_raw("SAY\t" + std::string(1 << 20, 'x') + "\n"); });
  expect_hall_alive(1.0, "megabyte");
  abuser.join();
  Fields f;
  ASSERT_TRUE(big->expect("BYE", &f));
  EXPECT_EQ(f[1], "error");
  EXPECT_TRUE(big->closed_by_server());
  EXPECT_TRUE(saw_leave(std::to_string(id)));
}

// The flood comes from the observer's own address, so either cap stops it.
class AbuseFlood : public Abuse, public ::testing::WithParamInterface<const char*> {};

TEST_P(AbuseFlood, ManyConnections) {
  const int CAP = 40, FLOOD = 300;
  open(std::string("[server]\n") + GetParam() + " = " + std::to_string(CAP) + "\n");
  std::vector<std::unique_ptr<TestClient>> flood;
  std::thread abuser([&] {
    for (int i = 0; i < FLOOD; i++) {
      flood.push_back(std::make_unique<TestClient>());
      flood.back()->connect(port_);
    }
  });
  expect_hall_alive(1.5, "flood");
  abuser.join();
  // Past the cap each one is told the server is full; the rest just hold a slot.
  int busy = 0;
  for (auto& c : flood) {
    Fields f;
    if (c->read(&f, 0.02) && f[0] == "BYE" && f[1] == "busy") busy++;
  }
  EXPECT_EQ(busy, FLOOD - (CAP - 2));
  flood.clear();
  // Once they hang up the slots come back.
  bool in = false;
  for (int tries = 0; tries < 40 && !in; tries++) {
    TestClient late(port_);
    in = late.greet_guest();
    if (!in) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(in);
  expect_hall_alive(0.5, "after flood");
}

INSTANTIATE_TEST_SUITE_P(Caps, AbuseFlood, ::testing::Values("max_connections", "max_connections_per_address"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

TEST_F(Abuse, ClientThatStopsReading) {
  open("[server]\nmax_output_kb = 16\n");
  // Greets, joins and asks for the whole hall again and again, reading nothing.
  int fd = connect_small_window(port_);
  ASSERT_GE(fd, 0);
  std::string lines = encode_test_line({"HELLO", "VTC/1", "20", "linux"}) + encode_test_line({"GUEST", ""}) +
                      encode_test_line({"JOIN", "airport"});
  send_all(fd, lines);
  Fields f;
  ASSERT_TRUE(obs_.expect("ENTER", &f));
  std::string stalled_id = f[1];
  std::string again;
  for (int i = 0; i < 150; i++) again += encode_test_line({"JOIN", "airport"});
  send_all(fd, again);
  expect_hall_alive(1.5, "stalled reader");
  // Its output passed the cap: dropped, and gone from the hall.
  EXPECT_TRUE(saw_leave(stalled_id)) << server_.log();
  EXPECT_NE(server_.log().find("output queue passed"), std::string::npos);
  close(fd);
}

// The web host under slow, cut, oversized, garbled and stalled requests and a flood of
// connections: each is closed within its limit, a good GET during and after them gets
// exactly the announced picture, and the hall goes on.
TEST_F(Abuse, WebHostBadRequests) {
  char dir[] = "/tmp/vintra-faults-web-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string picture = big_picture(6), file = std::string(dir) + "/big.vta";
  {
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(picture.data(), 1, picture.size(), f);
    fclose(f);
  }
  open("[web]\nrequest_timeout_seconds = 1\nsend_timeout_seconds = 1\n[ad]\nid = 7001\nfile = " + file +
       "\nslots = air_screen 1\n");
  std::remove(file.c_str());
  rmdir(dir);
  const int web = server_.http_port();
  ASSERT_GT(web, 0) << server_.log();
  Fields ad;
  for (const Fields& f : heard_)
    if (f[0] == "AD" && f.size() == 9 && f[1] == "air_screen" && f[2] == "1") ad = f;
  ASSERT_EQ(ad.size(), 9u);
  ASSERT_EQ(ad[3], "7001");
  EXPECT_EQ(ad[5], std::to_string(picture.size()));
  EXPECT_EQ(ad[6], std::to_string(fnv1a32(picture.data(), int(picture.size()))));
  const std::string path = ad[7], request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

  auto good_get = [&](const char* when) {
    SCOPED_TRACE(when);
    int fd = loopback_connect(web);
    ASSERT_GE(fd, 0);
    send_all(fd, request);
    bool closed;
    std::string r = read_until_closed(fd, 5.0, &closed);
    close(fd);
    EXPECT_TRUE(closed);
    size_t body = r.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(r.compare(0, 12, "HTTP/1.0 200"), 0) << r.substr(0, 40);
    EXPECT_TRUE(r.compare(body + 4, std::string::npos, picture) == 0) << "body of " << r.size() - body - 4;
  };

  struct Outcome {
    std::string name, answer;
    bool closed = false;
    double seconds = 0;
  };
  std::vector<Outcome> out(6);
  auto timed = [&](int i, const char* name, auto act) {
    out[i].name = name;
    double t0 = now_s();
    int fd = loopback_connect(web);
    if (fd < 0) return;
    out[i].answer = act(fd, &out[i].closed);
    out[i].seconds = now_s() - t0;
    close(fd);
  };
  std::vector<std::thread> abusers;
  abusers.emplace_back(timed, 0, "slow head", [&](int fd, bool* closed) {
    send_all(fd, "GET " + path + " HTTP/1.0\r\n");
    std::string got;
    for (int i = 0; i < 30 && !*closed && got.empty(); i++) {
      send_all(fd, "X-Drip: " + std::to_string(i) + "\r\n");
      got = read_until_closed(fd, 0.15, closed);
    }
    return got + read_until_closed(fd, 0.5, closed);
  });
  abusers.emplace_back(timed, 1, "silent", [&](int fd, bool* closed) { return read_until_closed(fd, 4.0, closed); });
  abusers.emplace_back(timed, 2, "cut head", [&](int fd, bool* closed) {
    send_all(fd, "GET " + path + " HTTP/1.0\r\nHost: 127.0");
    shutdown(fd, SHUT_WR);
    return read_until_closed(fd, 4.0, closed);
  });
  abusers.emplace_back(timed, 3, "megabyte head", [&](int fd, bool* closed) {
    std::thread sender([&] { send_all(fd, "GET " + path + " HTTP/1.0\r\nX: " + std::string(1 << 20, 'h')); });
    std::string got = read_until_closed(fd, 4.0, closed);
    shutdown(fd, SHUT_RDWR);
    sender.join();
    return got;
  });
  abusers.emplace_back(timed, 4, "garbage", [&](int fd, bool* closed) {
    send_all(fd, garbage(4096, 99) + "\r\n\r\n");
    return read_until_closed(fd, 4.0, closed);
  });
  // Asks for the picture through a tiny window and reads nothing for a while.
  abusers.emplace_back([&] {
    out[5].name = "stalled reader";
    double t0 = now_s();
    int fd = connect_small_window(web);
    if (fd < 0) return;
    send_all(fd, request);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    out[5].answer = read_until_closed(fd, 3.0, &out[5].closed);
    out[5].seconds = now_s() - t0;
    close(fd);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  good_get("during");
  expect_hall_alive(2.0, "web abuse");
  for (std::thread& t : abusers) t.join();

  for (const Outcome& o : out) {
    SCOPED_TRACE(o.name);
    EXPECT_TRUE(o.closed);
    EXPECT_LT(o.seconds, 6.0);
    if (o.name != "stalled reader") {
      EXPECT_EQ(o.answer.find(" 200 "), std::string::npos);
    }
  }
  EXPECT_GE(out[0].seconds, 0.8);  // the head had a second in all, however it dripped
  EXPECT_LT(out[0].seconds, 2.5);
  EXPECT_LT(out[1].seconds, 2.5);
  EXPECT_LT(out[2].seconds, 0.5);  // the peer hung up: nothing to wait for
  if (!out[3].answer.empty()) {
    EXPECT_EQ(out[3].answer.compare(0, 12, "HTTP/1.0 431"), 0);
  }
  EXPECT_EQ(out[4].answer.compare(0, 12, "HTTP/1.0 400"), 0) << out[4].answer.substr(0, 40);
  EXPECT_LT(out[5].answer.size(), picture.size());  // dropped before it had it all

  // A flood of connections: past the per-address cap they are closed at once.
  std::vector<int> flood;
  for (int i = 0; i < 100; i++) flood.push_back(loopback_connect(web));
  int shut_at_once = 0;
  for (int fd : flood) {
    bool closed;
    read_until_closed(fd, 0.005, &closed);
    shut_at_once += closed ? 1 : 0;
  }
  EXPECT_GE(shut_at_once, 100 - 8);
  for (int fd : flood) close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  good_get("after");
  expect_hall_alive(0.5, "after web abuse");
}

// Hanging up and greeting again buys nothing: each of four addresses loops connect, GUEST
// with its id, JOIN, ADSEEN, five SAY, close. Chat and views follow the guest id and the
// address across sessions, greetings are limited per address, and the observer (with a
// small output cap) keeps its snapshots and its connection.
TEST_F(Abuse, ReconnectFloodKeepsItsLimits) {
  open("[server]\nmax_output_kb = 16\n[accounts]\ngreet_burst = 30\ngreet_refill_seconds = 2\n");
  const Fields* cart = nullptr;
  for (const Fields& f : heard_)
    if (f[0] == "AD" && f.size() == 9 && f[1] == "air_cart" && f[2] == "1") cart = &f;
  ASSERT_TRUE(cart);
  const std::string ad = (*cart)[3];
  const int ADDRESSES = 4;
  const double SECONDS = 3.0;
  std::atomic<int> sessions{0}, refused{0};
  std::vector<std::thread> flooders;
  for (int k = 0; k < ADDRESSES; k++) {
    flooders.emplace_back([&, k] {
      std::string source = "127.0.0." + std::to_string(2 + k), id;
      {
        TestClient first(port_, source);
        Fields ok;
        if (!first.greet_guest("", &ok)) return;
        id = ok[2];
      }
      std::string burst = encode_test_line({"HELLO", "VTC/1", "20", "linux"}) + encode_test_line({"GUEST", id}) +
                          encode_test_line({"JOIN", "airport"}) +
                          encode_test_line({"ADSEEN", "air_cart", "1", ad});
      for (int i = 0; i < 5; i++) burst += encode_test_line({"SAY", "спам " + std::to_string(i)});
      double until = now_s() + SECONDS;
      while (now_s() < until) {
        TestClient c(port_, source);
        c.send_raw(burst);
        Fields f;
        if (c.read(&f, 1.0) && f[0] == "BYE") refused++;
        else sessions++;
      }
    });
  }
  expect_hall_alive(SECONDS, "reconnect flood");
  for (std::thread& t : flooders) t.join();
  expect_hall_alive(0.5, "after the reconnect flood");

  int flood_lines = 0;
  const std::vector<Fields>* logs[] = {&heard_, &obs_.seen()};
  for (const std::vector<Fields>* log : logs)
    for (const Fields& f : *log)
      if (f[0] == "CHAT" && f[3].rfind("спам", 0) == 0) flood_lines++;
  // Per guest id: a burst of 5, then one per 2 s; a little slack for the clock.
  EXPECT_GE(sessions.load(), ADDRESSES * 29);  // the greeting burst, less the first greeting
  EXPECT_GT(refused.load(), 0);
  EXPECT_LE(flood_lines, ADDRESSES * (5 + int(SECONDS / 2) + 2));
  EXPECT_GE(flood_lines, ADDRESSES * 5);
  std::string report;
  ASSERT_EQ(server_.admin({"ads"}, &report), 0);
  EXPECT_LE(ads_report_views(report, "air_cart 1", ad), ADDRESSES * 2) << report;  // a rotation may add one each
  EXPECT_GE(ads_report_views(report, "air_cart 1", ad), 1) << report;
}
