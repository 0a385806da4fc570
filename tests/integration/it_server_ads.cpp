// Advertisements against the real server: AD for every slot on joining the hall, rotation
// with a new report serial, ADSEEN counted once per showing and printed by "admin ads",
// a reload, and the web host: exact bytes, 404 for everything else (traversal included),
// 405 and 400, slow and oversized requests, the connection cap, and a port already taken.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "server_harness.h"
#include "vta_fixture.h"

namespace {

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the peer sends until it closes (or `timeout` passes); *closed says which.
std::string read_all(int fd, double timeout, bool* closed = nullptr) {
  std::string out;
  double until = now_s() + timeout;
  if (closed) *closed = false;
  for (;;) {
    double left = until - now_s();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, int(left * 1000) + 1) <= 0) break;
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    out.append(buf, size_t(n));
  }
  return out;
}

struct Reply {
  int status = 0;
  std::string head, body;
};

Reply http(int port, const std::string& request) {
  Reply r;
  int fd = connect_to(port);
  if (fd < 0) return r;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string all = read_all(fd, 5);
  ::close(fd);
  size_t end = all.find("\r\n\r\n");
  if (all.size() < 12 || end == std::string::npos) return r;
  r.status = std::atoi(all.substr(9, 3).c_str());
  r.head = all.substr(0, end + 4);
  r.body = all.substr(end + 4);
  return r;
}

Reply get(int port, const std::string& path) {
  return http(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: VintraCity/20\r\nConnection: close\r\n\r\n");
}

// The AD lines after joining, by "name number".
std::map<std::string, Fields> ads_of(const std::vector<Fields>& lines) {
  std::map<std::string, Fields> out;
  for (const Fields& f : lines)
    if (f[0] == "AD") out[f[1] + " " + f[2]] = f;
  return out;
}

std::map<std::string, Fields> join_and_collect_ads(TestClient& c) {
  int id;
  EXPECT_TRUE(c.greet_guest());
  EXPECT_TRUE(c.join_airport(&id));
  return ads_of(c.collect(0.4));
}

const char* HALL_SLOTS[] = {"air_screen 1",   "air_screen 2",   "air_screen 3", "air_lightbox 1",
                            "air_lightbox 2", "air_lightbox 3", "air_lightbox 4", "air_banner 1",
                            "air_cart 1",     "air_cart 2",     "air_cart 3"};

}  // namespace

TEST(Ads, DemoPicturesAnnouncedOnJoinAndServed) {
  ServerProcess server;
  ASSERT_TRUE(server.start());
  ASSERT_GT(server.http_port(), 0) << server.log();
  TestClient c(server.port());
  ASSERT_TRUE(c.greet_guest());
  for (const Fields& f : c.seen()) EXPECT_NE(f[0], "AD");  // not before the hall is joined
  int id;
  ASSERT_TRUE(c.join_airport(&id));
  std::vector<Fields> after = c.collect(0.4);
  // AD follows the world state.
  size_t weather = 0, first_ad = 0;
  for (size_t i = 0; i < after.size(); i++) {
    if (after[i][0] == "WEATHER" && !weather) weather = i + 1;
    if (after[i][0] == "AD" && !first_ad) first_ad = i + 1;
  }
  EXPECT_GT(first_ad, weather);
  std::map<std::string, Fields> ads = ads_of(after);
  ASSERT_EQ(ads.size(), 11u);
  std::map<std::string, std::string> bodies;
  for (const char* slot : HALL_SLOTS) {
    ASSERT_EQ(ads.count(slot), 1u) << slot;
    const Fields& f = ads[slot];
    ASSERT_EQ(f.size(), 9u) << slot;
    EXPECT_GE(std::stoll(f[3]), 901) << slot;
    ASSERT_EQ(f[4].size(), 16u);
    EXPECT_EQ(f[4].find_first_not_of("0123456789abcdef"), std::string::npos) << f[4];
    EXPECT_EQ(f[7], "/ads/" + f[4] + ".vta");
    EXPECT_GT(std::stoll(f[8]), 1600000000) << "serials start at the Unix time";
    if (bodies.count(f[7])) continue;
    Reply r = get(server.http_port(), f[7]);
    ASSERT_EQ(r.status, 200) << f[7];
    EXPECT_NE(r.head.find("\r\nContent-Length: " + f[5] + "\r\n"), std::string::npos) << r.head;
    EXPECT_EQ(std::to_string(r.body.size()), f[5]);
    EXPECT_EQ(std::to_string(test_fnv1a32(r.body)), f[6]);
    EXPECT_EQ(r.body.compare(0, 4, "VTA1"), 0);
    bodies[f[7]] = r.body;
  }
  EXPECT_EQ(bodies.size(), 6u);  // six pictures on eleven surfaces

  // HEAD: the same head, no body.
  const std::string& path = ads["air_banner 1"][7];
  Reply head = http(server.http_port(), "HEAD " + path + " HTTP/1.0\r\n\r\n");
  EXPECT_EQ(head.status, 200);
  EXPECT_NE(head.head.find("Content-Length: " + ads["air_banner 1"][5]), std::string::npos);
  EXPECT_TRUE(head.body.empty());

  // A repeated JOIN (the client emptied its tables) hears the same announcements again.
  c.send({"JOIN", "airport"});
  std::map<std::string, Fields> again = ads_of(c.collect(0.4));
  EXPECT_EQ(again, ads);

  // The same pictures after a restart, so the clients' cached files stay good.
  c.close();
  ASSERT_EQ(server.stop(), 0);
  ASSERT_TRUE(server.restart());
  TestClient d(server.port());
  std::map<std::string, Fields> later = join_and_collect_ads(d);
  for (const char* slot : HALL_SLOTS) {
    EXPECT_EQ(later[slot][4], ads[slot][4]) << slot;
    EXPECT_EQ(later[slot][6], ads[slot][6]) << slot;
  }
}

TEST(Ads, RotationRaisesTheSerialAndSeenIsCountedOncePerShowing) {
  ServerProcess server;
  ASSERT_TRUE(server.start());  // only to learn the folder for the pictures
  server.stop();
  write_bytes(server.root() + "/a.vta", vta_file(64, 48, 2, 1));
  write_bytes(server.root() + "/b.vta", vta_file(64, 48, 1, 2));
  const std::string config =
      "[ads]\ndemo = off\n"
      "[ad]\nid = 11\nfile = a.vta\nslots = air_screen 1, air_cart 2\nseconds = 2\ntitle = Модем\n"
      "[ad]\nid = 12\nfile = b.vta\nslots = air_screen 1\nseconds = 2\n";
  server.rewrite_config(config);
  ASSERT_TRUE(server.restart()) << server.log();

  TestClient c(server.port());
  std::map<std::string, Fields> ads = join_and_collect_ads(c);
  ASSERT_EQ(ads.size(), 11u);
  EXPECT_EQ(ads["air_screen 2"][3], "0");  // unconfigured surfaces are announced empty
  EXPECT_EQ(ads["air_screen 2"][4], "");
  EXPECT_EQ(ads["air_cart 2"][3], "11");
  Fields first = ads["air_screen 1"];
  ASSERT_TRUE(first[3] == "11" || first[3] == "12") << first[3];

  // Reports: the announced ad counts once; a wrong id, an unknown slot or a repeat do not.
  c.send({"ADSEEN", "air_cart", "2", "11"});
  c.send({"ADSEEN", "air_cart", "2", "11"});
  c.send({"ADSEEN", "air_cart", "2", "12"});
  c.send({"ADSEEN", "air_cart", "9", "11"});
  c.send({"ADSEEN", "air_screen", "2", "0"});
  c.send({"ADSEEN", "air_cart", "x", "11"});

  // Within two seconds the screen turns to the other ad, with a higher serial.
  Fields turned;
  double until = now_s() + 5;
  while (now_s() < until && turned.empty())
    for (const Fields& f : c.collect(0.2))
      if (f[0] == "AD" && f[1] == "air_screen" && f[2] == "1") turned = f;
  ASSERT_FALSE(turned.empty()) << "no rotation";
  EXPECT_NE(turned[3], first[3]);
  EXPECT_GT(std::stoll(turned[8]), std::stoll(first[8]));
  c.send({"ADSEEN", "air_screen", "1", first[3]});   // the one no longer shown: not counted
  c.send({"ADSEEN", "air_screen", "1", turned[3]});  // counted
  c.collect(0.3);

  // Another client's view counts too.
  TestClient d(server.port());
  join_and_collect_ads(d);
  d.send({"ADSEEN", "air_cart", "2", "11"});
  d.collect(0.3);
  // At home no surface of the hall is in view: a report from there is not counted.
  TestClient e(server.port());
  join_and_collect_ads(e);
  e.send({"JOIN", "home"});
  ASSERT_TRUE(e.expect("JOINED"));
  e.send({"ADSEEN", "air_cart", "2", "11"});
  e.collect(0.3);

  std::string out;
  ASSERT_EQ(server.admin({"ads"}, &out), 0) << out;
  EXPECT_NE(out.find("Модем (" + server.root() + "/a.vta)"), std::string::npos) << out;
  EXPECT_EQ(ads_report_views(out, "air_cart 2", "11"), 2) << out;
  EXPECT_EQ(ads_report_views(out, "air_screen 1", turned[3]), 1) << out;
  EXPECT_EQ(ads_report_views(out, "air_screen 1", first[3]), 0) << out;
  EXPECT_NE(out.find("3 views counted in all"), std::string::npos) << out;

  // The counts are in the database: readable with no server running, and kept.
  ASSERT_EQ(server.stop(), 0);
  ASSERT_EQ(server.admin({"ads"}, &out), 0) << out;
  EXPECT_NE(out.find("no server running"), std::string::npos) << out;
  EXPECT_NE(out.find("3 views counted in all"), std::string::npos) << out;
}

TEST(Ads, ReloadAnnouncesTheChangedSlots) {
  ServerProcess server;
  ASSERT_TRUE(server.start());
  server.stop();
  write_bytes(server.root() + "/a.vta", vta_file(64, 48, 1, 1));
  write_bytes(server.root() + "/b.vta", vta_file(40, 60, 1, 2));
  server.rewrite_config("[ads]\ndemo = off\n[ad]\nid = 21\nfile = a.vta\nslots = air_banner 1, air_cart 1\n");
  ASSERT_TRUE(server.restart());
  TestClient c(server.port());
  std::map<std::string, Fields> ads = join_and_collect_ads(c);
  std::string old_path = ads["air_banner 1"][7];
  ASSERT_EQ(get(server.http_port(), old_path).status, 200);

  server.rewrite_config("[ads]\ndemo = off\n[ad]\nid = 22\nfile = b.vta\nslots = air_banner 1\n"
                        "[ad]\nid = 21\nfile = a.vta\nslots = air_cart 1\n");
  std::string out;
  ASSERT_EQ(server.admin({"reload"}, &out), 0) << out;
  std::map<std::string, Fields> changed = ads_of(c.collect(0.4));
  ASSERT_EQ(changed.size(), 1u);  // the cart shows what it showed
  const Fields& banner = changed["air_banner 1"];
  EXPECT_EQ(banner[3], "22");
  EXPECT_GT(std::stoll(banner[8]), 0);
  Reply r = get(server.http_port(), banner[7]);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(std::to_string(r.body.size()), banner[5]);
  EXPECT_EQ(get(server.http_port(), ads["air_cart 1"][7]).status, 200);

  // A reload that fails keeps everything as it was.
  server.rewrite_config("[ads]\ndemo = off\n[ad]\nid = 23\nfile = missing.vta\nslots = air_banner 1\n");
  EXPECT_NE(server.admin({"reload"}, &out), 0);
  EXPECT_NE(out.find("cannot read"), std::string::npos) << out;
  EXPECT_TRUE(ads_of(c.collect(0.4)).empty());
  EXPECT_EQ(get(server.http_port(), banner[7]).status, 200);
}

TEST(Ads, WebHostServesNothingElse) {
  ServerProcess server;
  ASSERT_TRUE(server.start("[web]\nrequest_timeout_seconds = 1\nmax_request_bytes = 1024\n"
                           "max_connections_per_address = 3\n"));
  int port = server.http_port();
  ASSERT_GT(port, 0);
  struct Row {
    const char* request;
    int status;
  };
  const Row rows[] = {
      {"GET /ads/0000000000000000.vta HTTP/1.0\r\n\r\n", 404},
      {"GET /ads/../world.db HTTP/1.0\r\n\r\n", 404},
      {"GET /../world.db HTTP/1.0\r\n\r\n", 404},
      {"GET /world.db HTTP/1.0\r\n\r\n", 404},
      {"GET /ads/..%2Fworld.db HTTP/1.0\r\n\r\n", 404},
      {"GET /ads/%2e%2e/%2e%2e/etc/passwd HTTP/1.0\r\n\r\n", 404},
      {"GET /admin.sock HTTP/1.0\r\n\r\n", 404},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"POST /ads/0000000000000000.vta HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", 405},
      {"PUT /x HTTP/1.0\r\n\r\n", 405},
      {"DELETE /x HTTP/1.0\r\n\r\n", 405},
      {"GET /x\r\n\r\n", 400},
      {"GET /x HTTP/9\r\n\r\n", 400},
      {"\x16\x03\x01\x02\xff\r\n\r\n", 400},
  };
  for (const Row& r : rows) {
    Reply reply = http(port, r.request);
    EXPECT_EQ(reply.status, r.status) << r.request;
    if (r.status == 405) {
      EXPECT_NE(reply.head.find("Allow: GET, HEAD"), std::string::npos);
    }
  }
  EXPECT_EQ(get(port, "/ads/../world.db").body.find("SQLite"), std::string::npos);

  // A request head that never ends is closed after the request timeout, without an answer.
  int slow = connect_to(port);
  std::string part = "GET /ads/";
  ::send(slow, part.data(), part.size(), MSG_NOSIGNAL);
  double t0 = now_s();
  bool closed = false;
  std::string got = read_all(slow, 5, &closed);
  double took = now_s() - t0;
  ::close(slow);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(got.empty()) << got;
  EXPECT_GT(took, 0.8);
  EXPECT_LT(took, 3.0);

  // An oversized head is refused with 431 and closed.
  Reply big = http(port, "GET /x HTTP/1.0\r\nX-Pad: " + std::string(2000, 'a') + "\r\n\r\n");
  EXPECT_EQ(big.status, 431);
  int endless = connect_to(port);
  std::string pad(4096, 'b');
  ::send(endless, pad.data(), pad.size(), MSG_NOSIGNAL);
  std::string refused = read_all(endless, 3, &closed);
  ::close(endless);
  EXPECT_EQ(refused.compare(0, 12, "HTTP/1.0 431"), 0) << refused;
  EXPECT_TRUE(closed);

  // Three connections from one address at most: a fourth is closed at once.
  int held[3];
  for (int& h : held) h = connect_to(port);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int fourth = connect_to(port);
  ASSERT_GE(fourth, 0);
  got = read_all(fourth, 1.5, &closed);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(got.empty());
  ::close(fourth);
  for (int h : held) ::close(h);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(get(port, "/").status, 404);  // served again once they are gone

  // The world server went on all along.
  TestClient c(server.port());
  EXPECT_TRUE(c.greet_guest());
}

TEST(Ads, PortTakenLeavesTheWorldRunningWithPlaceholders) {
  int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(blocker, 4), 0);
  socklen_t len = sizeof a;
  getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
  int taken = ntohs(a.sin_port);

  ServerProcess server;
  ASSERT_TRUE(server.start("[server]\nhttp_port = " + std::to_string(taken) + "\n")) << server.log();
  EXPECT_EQ(server.http_port(), 0);
  EXPECT_NE(server.log().find("web host: cannot listen on 127.0.0.1:" + std::to_string(taken)), std::string::npos)
      << server.log();
  TestClient c(server.port());
  std::map<std::string, Fields> ads = join_and_collect_ads(c);
  ASSERT_EQ(ads.size(), 11u);
  for (auto& [slot, f] : ads) EXPECT_EQ(f[3], "0") << slot;  // nothing to fetch: the placeholders stay
  c.send({"SAY", "всё работает"});
  Fields chat;
  ASSERT_TRUE(c.expect("CHAT", &chat));
  EXPECT_EQ(chat[3], "всё работает");
  std::string out;
  ASSERT_EQ(server.admin({"ads"}, &out), 0);
  EXPECT_NE(out.find("no web host"), std::string::npos) << out;
  ::close(blocker);
}

TEST(Admin, ResidentsListedWithAndWithoutAServer) {
  ServerProcess server;
  ASSERT_TRUE(server.start("[ads]\ndemo = off\n"));
  TestClient c(server.port());
  ASSERT_TRUE(c.greet_guest());
  c.send({"REG", "Тест4711", "secret1", "2", "1985", "Пермь", "2.1.2.3.4.1"});
  Fields ok;
  ASSERT_TRUE(c.expect("OK", &ok));
  ASSERT_EQ(ok[1], "USER");
  std::string out;
  ASSERT_EQ(server.admin({"residents"}, &out), 0) << out;
  EXPECT_NE(out.find("passport"), std::string::npos) << out;
  EXPECT_NE(out.find("\n" + ok[8] + "   "), std::string::npos) << out;  // the passport number leads its row
  EXPECT_NE(out.find(" no     "), std::string::npos) << out;
  EXPECT_NE(out.find("Тест4711"), std::string::npos) << out;
  EXPECT_NE(out.find("1 resident"), std::string::npos) << out;
  ASSERT_EQ(server.admin({"ban", "Тест4711"}, &out), 0) << out;

  ASSERT_EQ(server.stop(), 0);
  ASSERT_EQ(server.admin({"residents"}, &out), 0) << out;
  EXPECT_NE(out.find("Тест4711"), std::string::npos) << out;
  EXPECT_NE(out.find(" yes    "), std::string::npos) << out;
  EXPECT_NE(server.admin({"residents", "extra"}, &out), 0);
}
