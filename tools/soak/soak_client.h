// One simulated person and one of its connections. A person registers on its first
// connection and afterwards comes back by token or by password; each connection greets,
// walks the hall at 10 Hz, signs in at the desk when it came as a guest, fetches the
// announced pictures, reports two of them seen, says one chat line, pings every 15 s,
// and leaves when the crowd says so. Whatever the server answers out of turn is counted
// as a refusal (a limit) or a failure; an answer later than 10 s as late, none in 60 s as
// a failure.
#pragma once

#include <asio.hpp>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "picture_fetch.h"
#include "simkit/line_client.h"
#include "simkit/stroll.h"
#include "soak_stats.h"

// A person outlives its connections; after LIVES_PER_PERSON of them the slot passes to
// a new person (a fresh install: no token, no guest id, a nick not yet registered).
constexpr int LIVES_PER_PERSON = 8;

struct Person {
  int slot = 0;  // its place in the crowd; also its own address on lo
  int generation = -1;
  int lives = 0;  // connections this person made
  std::string nick, password, token, guest_id;
  bool registered = false;
};

// Called before each connection: counts it, and hands the slot to a new person when due.
void person_next_life(Person& p, const std::string& nick_prefix, std::mt19937& rng);
asio::ip::address person_address(int slot);  // 127.10.x.y: every person a machine of its own

// Shared by every client of a run; fixed once the run starts.
struct SoakSetup {
  asio::ip::tcp::endpoint game, web;  // web port 0: no web host, no pictures
  std::string nick_prefix;            // what every nick of this run starts with
  SoakStats* stats = nullptr;
};

class SoakClient : public simkit::LineClient {
 public:
  // probe: this client also measures the age of the snapshot entries of the others.
  SoakClient(asio::io_context& io, const SoakSetup& setup, Person& person, std::mt19937& rng, bool probe);
  void start();
  void leave();  // one leave in four signs out first (the token is then forgotten)
  bool signed_in() const { return signed_in_; }

 protected:
  void on_connected() override;
  void on_raw_line(std::string_view raw) override;
  void on_line(const proto::Fields& f) override;
  void on_dropped(const std::error_code& ec) override;

 private:
  struct Wait {  // an answer this client is waiting for
    const char* what = nullptr;
    double asked = 0;
    bool late = false;  // counted as late already
  };
  void tick();
  void arm_tick();
  void expect(Wait& w, const char* what);
  void on_ok(const proto::Fields& f);
  void on_err(const proto::Fields& f);
  void on_joined(const proto::Fields& f);
  void on_ad(const proto::Fields& f);
  void on_snapshot(std::string_view raw);
  void at_desk();
  void send_login(bool wrong_password);
  void next_picture();
  void report_seen();
  void gone();
  std::shared_ptr<SoakClient> self() { return std::static_pointer_cast<SoakClient>(shared_from_this()); }

  asio::io_context& io_;
  const SoakSetup& setup_;
  Person& person_;
  std::mt19937& rng_;
  asio::steady_timer timer_;
  bool probe_;
  simkit::Stroll walk_;
  Wait greeting_, sign_in_, join_, chat_, ping_;
  bool connected_ = false, leaving_ = false, joined_ = false, signed_in_ = false, said_ = false;
  bool wrong_password_sent_ = false, bye_ = false, seen_reported_ = false;
  int own_id_ = 0;
  double joined_at_ = 0, desk_at_ = 0, say_at_ = 0, next_ping_ = 0, fetch_after_ = 0;
  std::map<std::string, PictureWanted> pictures_;  // by path: each distinct picture once
  std::vector<PictureWanted> to_fetch_;
  std::vector<proto::Fields> ads_;                  // the AD lines with a picture, for ADSEEN
  std::shared_ptr<PictureFetch> fetch_;
  std::set<int> ours_;  // probe: the ids of this run's people in view
};
