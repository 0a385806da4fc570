// The client's own modules against the real server on loopback, byte for byte: the
// connection, session and dispatch (greeting, OK GUEST, JOIN, JOINED), presence (ENTER of
// the ambient residents, S snapshots of a walking peer), chat (the echo of our own line,
// a peer's line and bubble), and advertising end to end: AD for every surface of the
// hall as the real hall builder registers them, the fetcher's download from the web
// host, the check and the cache file, the decoded picture uploaded, and ADSEEN after a
// second in view counted by the server. Frames are driven here in the main loop's order.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../unit/test_mesh_recorder.h"
#include "community/ads.h"
#include "community/chat.h"
#include "community/presence.h"
#include "core/base.h"
#include "core/display.h"
#include "core/scene.h"
#include "core/settings.h"
#include "gfx/txt.h"
#include "net/fetch.h"
#include "net/net_conn.h"
#include "net/net_line.h"
#include "net/session.h"
#include "server_harness.h"
#include "vta_fixture.h"
#include "world/airport.h"
#include "world/render.h"

namespace {

struct Upload {
  int tex_slot, allocate, tex_w, tex_h, w, h;
};
std::vector<Upload> uploads;

void record_upload(int tex_slot, int allocate, int tex_w, int tex_h, int w, int h, const uint8_t*) {
  uploads.push_back({tex_slot, allocate, tex_w, tex_h, w, h});
}

void frame(float dt) {
  net_tick(dt);
  presence_update(dt);
  ads_update(dt);
}

// Frames at the real clock's pace until cond holds or ms pass.
template <class F>
bool frames_until(F cond, int ms = 5000) {
  auto start = std::chrono::steady_clock::now(), last = start;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    frame(std::chrono::duration<float>(now - last).count());
    last = now;
    if (cond()) return true;
    if (now - start > std::chrono::milliseconds(ms)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

const ChatLine* last_chat() { return chat_log.count ? &chat_log.lines[chat_log.count - 1] : nullptr; }

int slot_index(const char* name, int number) {
  for (int i = 0; i < ads.count; i++)
    if (str_eq(ads.slots[i].name, name) && ads.slots[i].number == number) return i;
  return -1;
}

// Puts the camera 2.5 units in front of the slot's surface, turned until the client's own
// view test says it is seen; false when no heading works.
bool look_at(int slot) {
  const AdSlot& s = ads.slots[slot];
  const float* p0 = s.p[0];
  const float* p1 = s.p[1];
  const float* p2 = s.p[2];
  const float* p3 = s.p[3];
  float cx = (p0[0] + p2[0]) / 2, cy = (p0[1] + p2[1]) / 2, cz = (p0[2] + p2[2]) / 2;
  float nx = (p1[1] - p0[1]) * (p3[2] - p0[2]) - (p1[2] - p0[2]) * (p3[1] - p0[1]);
  float nz = (p1[0] - p0[0]) * (p3[1] - p0[1]) - (p3[0] - p0[0]) * (p1[1] - p0[1]);
  float len = std::sqrt(nx * nx + nz * nz);
  if (!(len > 0)) return false;
  for (int step = 0; step < 72; step++) {
    view_camera = {cx + nx / len * 2.5f, cy, cz + nz / len * 2.5f, float(step) * 6.2831853f / 72.0f, 0.0f,
                   800.0f / 600.0f};
    if (ads_in_view(slot)) return true;
  }
  return false;
}

void look_away() { view_camera = {0.0f, 1.62f, -40.0f, 0.0f, 0.0f, 800.0f / 600.0f}; }

// A slot back to its state after registration: no picture, no job, nothing reported.
void reset_slot(AdSlot& s) {
  ads_free_image(s.image);
  s.image = nullptr;
  s.image_ad_id = 0;
  s.ad_id = 0;
  s.job = -1;
  s.uploaded = 0;
  s.shown_frame = -1;
  s.seen_time = 0;
  s.retry_time = 0;
  s.reported_serial = -1;
}

class ClientServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The real hall builder registers the surfaces, as at the client's start-up.
    txt_raster_atlas(&font_bold, "Tahoma", 13, 700, nullptr);
    rec_reset();
    world_build_airport();
    mesh_set_sink(nullptr);
  }

  void SetUp() override {
    char dir[] = "/tmp/vintra-client-server-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    app_dir_ = dir;
    setenv("APPDATA", dir, 1);
    data_dir_init();
    char cache[PATH_SIZE];
    data_path(cache, "cache");
    mkdir(cache, 0700);
    mem_fill(&session_ids, 0, sizeof session_ids);
    mem_fill(&passport, 0, sizeof passport);
    signed_in = 0;
    chat_own_name[0] = 0;
    own_user_id = 0;
    joined_place = PLACE_NONE;
    AuthPending = AUTH_NONE;
    chat_log.count = 0;
    presence_clear();
    for (int i = 0; i < ads.count; i++) reset_slot(ads.slots[i]);
    uploads.clear();
    ads_upload = record_upload;
    screen_w = 800;
    screen_h = 600;
    look_away();
    scene = SCENE_HALL;  // the first OK joins the airport
    at_home = 0;
  }

  void TearDown() override {
    net_stop();
    std::string cmd = "rm -rf '" + app_dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }

  // The client connects to the server and is greeted and joined.
  void come_online() {
    str_copy(settings.host, "127.0.0.1", sizeof settings.host);
    settings.port = server_.port();
    settings.http_port = server_.http_port();
    net_init();
    ASSERT_TRUE(net_client.library_ok);
    net_start();
    ASSERT_TRUE(frames_until([] { return net_state() == NET_ONLINE && own_user_id != 0; })) << server_.log();
    EXPECT_EQ(joined_place, PLACE_AIRPORT);
    EXPECT_EQ(signed_in, 0);
    EXPECT_NE(session_ids.guest[0], 0);  // OK GUEST gave us an id
    EXPECT_GE(online_count, 1);
  }

  ServerProcess server_;
  std::string app_dir_;
};

}  // namespace

TEST_F(ClientServer, GreetingPresenceAndChat) {
  ASSERT_TRUE(server_.start("[residents]\ncount = 2\n[ads]\ndemo = off\n")) << server_.log();
  come_online();
  EXPECT_FLOAT_EQ(player.z, 6.2f);  // JOINED put us at the entrance

  // The two ambient residents arrived as registered users with nicks.
  ASSERT_TRUE(frames_until([] { return presence_count() >= 2; })) << server_.log();
  int residents = 0;
  for (const RemoteUser& u : presence.users)
    if (u.used && u.registered && u.nick[0]) residents++;
  EXPECT_EQ(residents, 2);

  // A scripted peer walks: ENTER, then S snapshots move its figure in our table.
  TestClient peer(server_.port());
  ASSERT_TRUE(peer.greet_guest());
  int peer_id;
  ASSERT_TRUE(peer.join_airport(&peer_id));
  ASSERT_TRUE(frames_until([&] { return presence_find(peer_id) >= 0; })) << server_.log();
  const RemoteUser* walker = &presence.users[presence_find(peer_id)];
  EXPECT_EQ(walker->registered, 0);
  for (int i = 0; i < 10; i++) {
    peer.send({"MV", std::to_string(100 + 30 * i), "-300", "157", "1"});
    frames_until([] { return false; }, 100);
  }
  ASSERT_TRUE(frames_until([&] { return std::fabs(walker->x - 3.7f) < 0.05f && std::fabs(walker->z + 3.0f) < 0.05f; }))
      << walker->x << " " << walker->z;
  EXPECT_GT(walker->sample_count, 1);

  // Our own line comes back from the server and is listed under "Вы".
  net_send("SAY", txt_local(u8"Привет из аэропорта!"));
  ASSERT_TRUE(frames_until([] { return last_chat() && str_eq(last_chat()->text, txt_local(u8"Привет из аэропорта!")); }));
  EXPECT_STREQ(last_chat()->name, txt_local(u8"Вы"));
  Fields echo;
  ASSERT_TRUE(peer.expect("CHAT", &echo));
  EXPECT_EQ(echo[1], std::to_string(own_user_id));
  EXPECT_EQ(echo[3], "Привет из аэропорта!");

  // The peer's line: a chat line and a bubble over its figure.
  peer.send({"SAY", "Ёлки, а где выход?"});
  ASSERT_TRUE(frames_until([] { return last_chat() && str_eq(last_chat()->text, txt_local(u8"Ёлки, а где выход?")); }));
  EXPECT_STREQ(walker->bubble_text, txt_local(u8"Ёлки, а где выход?"));
  EXPECT_GT(walker->bubble_time, 0.0f);

  // The peer leaves: LEAVE frees its slot.
  peer.close();
  ASSERT_TRUE(frames_until([&] { return presence_find(peer_id) < 0; })) << server_.log();
}

TEST_F(ClientServer, AdvertisementsFetchedCachedShownAndCounted) {
  ASSERT_TRUE(server_.start()) << server_.log();  // the embedded default: the demo pictures
  ASSERT_GT(server_.http_port(), 0);
  ASSERT_EQ(ads.count, HALL_AD_SLOT_COUNT);
  come_online();

  // Every surface the hall registered gets its ad and a download.
  ASSERT_TRUE(frames_until([] {
    for (int i = 0; i < ads.count; i++)
      if (ads.slots[i].ad_id == 0) return false;
    return true;
  })) << server_.log();
  // Each picture is fetched, checked, written to the cache, decoded and uploaded.
  ASSERT_TRUE(frames_until(
      [] {
        for (int i = 0; i < ads.count; i++)
          if (!ads.slots[i].image || !ads.slots[i].uploaded) return false;
        return true;
      },
      15000))
      << server_.log();
  std::map<std::string, int> keys;
  for (int i = 0; i < ads.count; i++) {
    const AdSlot& s = ads.slots[i];
    EXPECT_EQ(s.job, -1) << s.name << s.number;
    EXPECT_EQ(s.image_ad_id, s.ad_id);
    EXPECT_GT(s.tiles, 0);
    EXPECT_GE(s.image->width, 64);
    char path[PATH_SIZE];
    ads_cache_path(s.key, path);
    std::vector<uint8_t> cached(s.size + 16);
    int n = file_read(path, cached.data(), int(cached.size()));
    ASSERT_EQ(n, int(s.size)) << path;
    EXPECT_EQ(fnv1a32(cached.data(), n), s.checksum) << path;
    keys[s.key]++;
  }
  EXPECT_EQ(keys.size(), 6u);  // six pictures on eleven surfaces, one cache file each
  ASSERT_FALSE(uploads.empty());
  EXPECT_EQ(uploads[0].allocate, 1);

  int banner = slot_index("air_banner", 1);
  ASSERT_GE(banner, 0);
  EXPECT_EQ(ads.slots[banner].image->width, 512);  // two tiles of 256
  EXPECT_EQ(ads.slots[banner].tiles, 2);

  // Nothing is reported while nothing is in view.
  for (int i = 0; i < 30; i++) frame(0.1f);
  std::string out;
  ASSERT_EQ(server_.admin({"ads"}, &out), 0) << out;
  EXPECT_NE(out.find("\n0 views counted in all"), std::string::npos) << out;

  // The banner seen for a second: ADSEEN, counted once by the server.
  ASSERT_TRUE(look_at(banner));
  for (int i = 0; i < 12; i++) frame(0.1f);
  EXPECT_EQ(ads.slots[banner].reported_serial, int64_t(ads.slots[banner].report_serial));
  frames_until([] { return false; }, 300);  // the line goes out and is counted
  look_away();
  ASSERT_EQ(server_.admin({"ads"}, &out), 0) << out;
  EXPECT_NE(out.find("\n1 views counted in all"), std::string::npos) << out;
  EXPECT_EQ(ads_report_views(out, "air_banner 1"), 1) << out;
  EXPECT_NE(out.find("pictures served"), std::string::npos);

  // Another second in view asks nothing more: the serial was reported.
  ASSERT_TRUE(look_at(banner));
  for (int i = 0; i < 15; i++) frame(0.1f);
  frames_until([] { return false; }, 300);
  ASSERT_EQ(server_.admin({"ads"}, &out), 0) << out;
  EXPECT_NE(out.find("\n1 views counted in all"), std::string::npos) << out;

  // After a reconnect the same ads come again: the cached files serve, nothing is fetched.
  size_t served_before = out.find("pictures served");
  std::string served_text = out.substr(0, served_before);
  net_stop();
  ASSERT_EQ(net_reconnect_now(), NET_CONNECTING);
  ASSERT_TRUE(frames_until([] { return net_state() == NET_ONLINE; })) << server_.log();
  frames_until([] { return false; }, 500);
  for (int i = 0; i < ads.count; i++) EXPECT_EQ(ads.slots[i].job, -1);
  ASSERT_EQ(server_.admin({"ads"}, &out), 0) << out;
  EXPECT_EQ(out.substr(0, out.find("pictures served")), served_text);
}
