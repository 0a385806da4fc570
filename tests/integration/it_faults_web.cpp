// The client's advertising cache against bad answers. The client's real modules
// (connection, session, ads, fetcher) take their AD lines from the real server and
// download through a proxy in front of the server's web host that mangles each answer
// in turn: cut, a byte short or long, oversized, corrupted, a wrong status, headers
// past the fetcher's room, a reset, a stall, and at last a slow but faithful drip.
// After every bad answer the cache folder stays empty and the surface shows nothing;
// the faithful answer leaves exactly the advertised bytes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "community/ads.h"
#include "core/base.h"
#include "core/scene.h"
#include "core/settings.h"
#include "net/fetch.h"
#include "net/net_conn.h"
#include "net/session.h"
#include "server_harness.h"

enum Mangle {
  TRUNCATED,   // half the body, then the connection closes
  SHORTER,     // one byte short of the announced length
  LONGER,      // one byte past it
  OVERSIZED,   // the body and then megabytes of junk
  CORRUPTED,   // the right length, one byte changed
  NOT_FOUND,   // the right body under another status
  HUGE_HEAD,   // the right body behind 5000 bytes of headers
  RESET,       // half the body, then a reset
  STALLED,     // half the body, then silence
  DRIP,        // the faithful answer, a few hundred bytes at a time
};
static const char* const MANGLE_NAMES[] = {"truncated", "shorter", "longer", "oversized", "corrupted",
                                           "not found", "huge head", "reset", "stalled", "drip"};

static int listen_loopback(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || listen(fd, 16) != 0 || getsockname(fd, (sockaddr*)&a, &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

static bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

static bool send_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Sits between the client and the web host; each connection gets the answer of the
// web host mangled by the current mode.
struct Proxy {
  int listen_fd = -1, port = 0, upstream = 0;
  std::atomic<int> mode{DRIP}, served{0};
  std::atomic<bool> running{false};
  std::mutex lock;
  std::string body;  // the web host's own body of the last answer
  std::thread thread;

  bool start(int upstream_port) {
    upstream = upstream_port;
    listen_fd = listen_loopback(&port);
    if (listen_fd < 0) return false;
    running = true;
    thread = std::thread([this] { serve(); });
    return true;
  }
  void stop() {
    running = false;
    if (thread.joinable()) thread.join();
    if (listen_fd >= 0) close(listen_fd);
    listen_fd = -1;
  }
  ~Proxy() { stop(); }

  void serve() {
    while (running) {
      if (!readable(listen_fd, 50)) continue;
      int c = accept(listen_fd, nullptr, nullptr);
      if (c < 0) continue;
      one(c);
      close(c);
      served++;
    }
  }

  static std::string read_head(int fd) {
    std::string req;
    char buf[2048];
    while (req.find("\r\n\r\n") == std::string::npos && readable(fd, 2000)) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, size_t(n));
    }
    return req;
  }

  static std::string read_to_end(int fd) {
    std::string out;
    char buf[65536];
    while (readable(fd, 3000)) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
    return out;
  }

  void one(int c) {
    std::string req = read_head(c);
    int up = loopback_connect(upstream);
    if (up < 0) return;
    send_all(up, req);
    std::string answer = read_to_end(up);
    close(up);
    size_t split = answer.find("\r\n\r\n");
    if (split == std::string::npos) return;
    std::string head = answer.substr(0, split + 4), b = answer.substr(split + 4);
    {
      std::lock_guard<std::mutex> hold(lock);
      body = b;
    }
    std::string half = head + b.substr(0, b.size() / 2);
    switch (mode.load()) {
      case TRUNCATED: send_all(c, half); break;
      case SHORTER: send_all(c, head + b.substr(0, b.size() - 1)); break;
      case LONGER: send_all(c, head + b + "x"); break;
      case OVERSIZED:
        if (send_all(c, head + b))
          for (int i = 0; i < 96 && send_all(c, std::string(65536, 'j')); i++) {
          }
        break;
      case CORRUPTED:
        b[b.size() / 2] ^= 0x55;
        send_all(c, head + b);
        break;
      case NOT_FOUND: send_all(c, "HTTP/1.0 404 Not Found" + head.substr(head.find("\r\n")) + b); break;
      case HUGE_HEAD: send_all(c, head.substr(0, split + 2) + "X-Padding: " + std::string(5000, 'p') + "\r\n\r\n" + b); break;
      case RESET: {
        send_all(c, half);
        linger hard{1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        break;
      }
      case STALLED:
        send_all(c, half);
        for (int i = 0; i < 100 && running && !readable(c, 50); i++) {
        }  // until the client gives up
        break;
      case DRIP: {
        std::string all = head + b;
        for (size_t at = 0; at < all.size() && running; at += 300) {
          if (!send_all(c, all.substr(at, 300))) break;
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        break;
      }
    }
  }
};

static void no_upload(int, int, int, int, int, int, const uint8_t*) {}

static std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

static std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Frames at the real clock's pace (connection, then advertising) until cond or ms.
template <class F>
static bool frames_until(F cond, int ms = 5000) {
  auto start = std::chrono::steady_clock::now(), last = start;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    float dt = std::chrono::duration<float>(now - last).count();
    last = now;
    net_tick(dt);
    ads_update(dt);
    if (cond()) return true;
    if (now - start > std::chrono::milliseconds(ms)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(AdCache, KeepsOnlyFilesThatMatchTheAdvertisement) {
  ServerProcess server;
  ASSERT_TRUE(server.start()) << server.log();
  ASSERT_GT(server.http_port(), 0) << server.log();
  Proxy proxy;
  ASSERT_TRUE(proxy.start(server.http_port()));

  char dir[] = "/tmp/vintra-faults-cache-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  setenv("APPDATA", dir, 1);
  data_dir_init();
  const std::string cache = std::string(DataDir) + "/cache";
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);  // made at start-up
  mem_fill(&session_ids, 0, sizeof session_ids);
  joined_place = PLACE_NONE;
  scene = SCENE_HALL;
  at_home = 0;
  ads_upload = no_upload;
  float p0[3] = {-1, 1, -5}, p1[3] = {1, 1, -5}, p2[3] = {1, 2, -5}, p3[3] = {-1, 2, -5};
  ads_register_slot("air_screen", 1, p0, p1, p2, p3);
  ASSERT_EQ(ads.count, 1);
  const AdSlot& slot = ads.slots[0];
  str_copy(settings.host, "127.0.0.1", sizeof settings.host);
  settings.port = server.port();
  settings.http_port = proxy.port;
  fetch_timeouts.receive_ms = 400;  // the stall is noticed in tenths of a second

  net_init();
  proxy.mode = TRUNCATED;
  net_start();
  ASSERT_TRUE(frames_until([&] { return slot.ad_id != 0; })) << server.log();
  for (int m = TRUNCATED; m < DRIP; m++) {
    SCOPED_TRACE(MANGLE_NAMES[m]);
    ASSERT_TRUE(frames_until([&] { return proxy.served > m && slot.job < 0 && slot.retry_time > 0; }));
    // Failed in the fetcher (20 s), not a written file that failed the cache check (30 s).
    EXPECT_NEAR(slot.retry_time, AD_RETRY_FAILED, 0.5f);
    EXPECT_EQ(files_in(cache), std::vector<std::string>{});
    EXPECT_EQ(slot.image, nullptr);
    proxy.mode = m + 1;
    ads_update(AD_RETRY_FAILED + 0.5f);  // the retry comes round
  }
  ASSERT_TRUE(frames_until([&] { return slot.image != nullptr; }));
  EXPECT_EQ(proxy.served.load(), DRIP + 1);
  char path[PATH_SIZE];
  ads_cache_path(slot.key, path);
  EXPECT_EQ(files_in(cache), std::vector<std::string>{std::string(slot.key) + ".vta"});
  std::string kept = slurp(path);
  {
    std::lock_guard<std::mutex> hold(proxy.lock);
    EXPECT_TRUE(kept == proxy.body);
  }
  EXPECT_EQ(kept.size(), slot.size);
  EXPECT_EQ(fnv1a32(kept.data(), int(kept.size())), slot.checksum);
  net_stop();
  std::string cmd = std::string("rm -rf '") + dir + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}
