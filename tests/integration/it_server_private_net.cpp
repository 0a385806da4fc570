// Cases that need a network of their own (root only, else skipped): the test process
// moves into a fresh network namespace, so the addresses put on its loopback and the
// kernel's socket buffer limits set there touch nothing else on the machine. The server
// started afterwards inherits it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "server_harness.h"
#include "vta_fixture.h"

namespace {

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Empty when the namespace is ready, else why not.
std::string enter_private_network(const std::vector<std::string>& setup) {
  static std::string state = "new";
  if (state == "new") {
    if (geteuid() != 0) state = "needs root for a network namespace";
    else if (unshare(CLONE_NEWNET) != 0) state = std::string("unshare: ") + std::strerror(errno);
    else if (std::system("ip link set lo up") != 0) state = "ip link set lo up failed";
    else state.clear();
  }
  if (!state.empty()) return state;
  for (const std::string& command : setup)
    if (std::system(command.c_str()) != 0) return command + " failed";
  return "";
}

#define ENTER_PRIVATE_NETWORK(...)                                  \
  do {                                                              \
    std::string why = enter_private_network({__VA_ARGS__});         \
    if (!why.empty()) GTEST_SKIP() << why;                          \
  } while (0)

// What the greeting got: "OK" (a session), "busy" (refused at the door) or "" (no answer).
std::string greet_from(int port, const std::string& source, std::unique_ptr<TestClient>* keep) {
  *keep = std::make_unique<TestClient>();
  if (!(*keep)->connect(port, source)) return "no connection";
  Fields f;
  (*keep)->hello();
  (*keep)->send({"GUEST", ""});
  while ((*keep)->read(&f)) {
    if (f[0] == "OK") return "OK";
    if (f[0] == "BYE") return f.size() > 1 ? f[1] : "BYE";
  }
  return "";
}

}  // namespace

// The send timeout counts time without progress, not time per write. With the kernel's
// send buffer held to 64 KiB, a reader through a small window taking 2 KiB every 60 ms
// (about 33 KB/s: 2 s for each 64 KiB, against a 1 s timeout, as 1 KB/s is against the
// default 30 s) gets the whole picture; one that stops reading is dropped.
TEST(PrivateNet, SlowReaderGetsThePictureAStalledOneIsDropped) {
  ENTER_PRIVATE_NETWORK("echo '4096 16384 65536' > /proc/sys/net/ipv4/tcp_wmem");
  ServerProcess server;
  ASSERT_TRUE(server.start());  // only to learn the folder for the pictures
  server.stop();
  const std::string picture = vta_file(1024, 512, 10, 1);
  ASSERT_GT(picture.size(), 2u * 65536);
  write_bytes(server.root() + "/big.vta", picture);
  server.rewrite_config("[web]\nsend_timeout_seconds = 1\n[ads]\ndemo = off\n"
                        "[ad]\nid = 21\nfile = big.vta\nslots = air_screen 1\n");
  ASSERT_TRUE(server.restart()) << server.log();
  TestClient c(server.port());
  int id;
  ASSERT_TRUE(c.greet_guest() && c.join_airport(&id));
  std::string path;
  for (const Fields& f : c.collect(0.4))
    if (f[0] == "AD" && f.size() == 9 && f[1] == "air_screen" && f[2] == "1") path = f[7];
  ASSERT_FALSE(path.empty());
  const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";

  auto small_window = [&] {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 2048;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(server.http_port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return fd;
  };
  // Reads `chunk` bytes every `pause` seconds until the server closes or 30 s pass.
  auto read_paced = [](int fd, size_t chunk, double pause, bool* closed) {
    std::string got;
    *closed = false;
    for (double until = now_s() + 30; !*closed && now_s() < until;) {
      char buf[65536];
      ssize_t n = ::recv(fd, buf, chunk, 0);
      if (n <= 0) *closed = true;
      else got.append(buf, size_t(n));
      std::this_thread::sleep_for(std::chrono::duration<double>(pause));
    }
    return got;
  };

  bool closed = false;
  int slow = small_window();
  std::string got = read_paced(slow, 2048, 0.06, &closed);
  ::close(slow);
  size_t body = got.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(got.compare(0, 12, "HTTP/1.0 200"), 0);
  EXPECT_EQ(got.size() - body - 4, picture.size());
  EXPECT_TRUE(got.compare(body + 4, std::string::npos, picture) == 0);

  int stalled = small_window();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  got = read_paced(stalled, 65536, 0, &closed);
  ::close(stalled);
  EXPECT_TRUE(closed);
  EXPECT_LT(got.size(), picture.size());
}

// With the server bound to "::", the per-address cap (two here) counts an IPv6 /64 as one
// address, and IPv4 peers (mapped into IPv6 on that socket) each as their own.
TEST(PrivateNet, PerAddressCapCountsAnIpv6SlashSixtyFourOnce) {
  ENTER_PRIVATE_NETWORK("ip -6 addr add fd00:1:2:3::2/64 dev lo nodad", "ip -6 addr add fd00:1:2:3::3/64 dev lo nodad",
                        "ip -6 addr add fd00:1:2:3::4/64 dev lo nodad", "ip -6 addr add fd00:1:2:4::2/64 dev lo nodad");
  ServerProcess server;
  ASSERT_TRUE(server.start("[server]\nbind = ::\nmax_connections_per_address = 2\n")) << server.log();
  struct Case {
    const char* source;
    const char* outcome;
  } cases[] = {
      {"fd00:1:2:3::2", "OK"},   {"fd00:1:2:3::3", "OK"},  {"fd00:1:2:3::4", "busy"},  // one /64
      {"fd00:1:2:4::2", "OK"},                                                          // the next /64
      {"127.0.0.1", "OK"},       {"127.0.0.1", "OK"},      {"127.0.0.1", "busy"},      // IPv4 as before
      {"127.0.0.2", "OK"},
  };
  std::vector<std::unique_ptr<TestClient>> kept;
  for (const Case& c : cases) {
    kept.emplace_back();
    EXPECT_EQ(greet_from(server.port(), c.source, &kept.back()), c.outcome) << c.source;
  }
}
