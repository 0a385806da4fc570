/*
 * Plays one person's connection as a chain of questions and answers, driven by the server's lines
 * and a 10 Hz timer. on_connected() greets with a token or as a guest, the OK leads to JOIN, and
 * JOINED sets the times at which tick() starts the desk visit, pictures, chat line and pings. An
 * awaited answer has a Wait, which the matching line clears and tick() checks for lateness. What
 * must outlast the connection (token, guest id, registration) goes into the Person.
 */
#include "soak_client.h"

#include <algorithm>
#include <cstdlib>

#include "ratelimit.h"

static const double TICK_SECONDS = 0.1;    // MV at 10 Hz, as the client sends it
// An answer due that takes longer than LATE_SECONDS is late (a busy or starved server);
// none within GIVE_UP_SECONDS is a failure.
static const double LATE_SECONDS = 10;
static const double GIVE_UP_SECONDS = 60;
static const double PING_SECONDS = 15;
static const double FETCH_RETRY_SECONDS = 20;  // as the client's fetcher retries
static const int WRONG_PASSWORD_ONE_IN = 20;  // password sign-ins that mistype first
static const int LOGOUT_ONE_IN = 4;

static const char* const PHRASES[] = {
    "Всем привет!",
    "Кто-нибудь из Твери есть?",
    "Модем шипит, но держит.",
    "Пойду к окошку, поставлю штамп.",
    "Какая у вас там погода?",
    "Скачал новую заставку, красота.",
};

// The last byte runs from 1 to 254: slot 300 gives 300 / 254 = 1 for the third byte and 300 % 254
// + 1 = 47 for the last. Addresses repeat after 254 * 256 = 65024 slots.
asio::ip::address person_address(int slot) {
  return asio::ip::make_address_v4(asio::ip::address_v4::bytes_type{
      {127, 10, (unsigned char)(slot / 254 % 256), (unsigned char)(slot % 254 + 1)}});
}

void person_next_life(Person& p, const std::string& nick_prefix, std::mt19937& rng) {
  // A generation of -1 makes the first call create a person. Otherwise the ninth call finds lives
  // at 8 and starts a new one, whose nick differs by the generation number. The old connection
  // must have left by then, as it reads the same Person.
  if (p.generation < 0 || p.lives >= LIVES_PER_PERSON) {
    p.generation++;
    p.lives = 0;
    p.nick = nick_prefix + std::to_string(p.slot) + "_" + std::to_string(p.generation);
    p.password = "pw" + std::to_string(rng() % 1000000000u);
    p.token.clear();
    p.guest_id.clear();
    p.registered = false;
  }
  p.lives++;
}

SoakClient::SoakClient(asio::io_context& io, const SoakSetup& setup, Person& person, std::mt19937& rng, bool probe)
    : LineClient(io), io_(io), setup_(setup), person_(person), rng_(rng), timer_(io), probe_(probe) {}

void SoakClient::start() { connect(setup_.game, person_address(person_.slot)); }

void SoakClient::expect(Wait& w, const char* what) {
  w.what = what;
  w.asked = steady_seconds();
  w.late = false;
}

void SoakClient::on_connected() {
  connected_ = true;
  setup_.stats->online++;
  send(proto::Line("HELLO").add("VTC/1").add("20").add("soak").str());
  // With a token in hand, an even chance decides whether it is used; otherwise the person comes as
  // a guest and signs in at the desk, so both ways back are exercised.
  if (!person_.token.empty() && rng_() % 2) {
    send(proto::Line("TOKEN").add(person_.token).str());
    expect(sign_in_, "TOKEN");
  } else {
    send(proto::Line("GUEST").add(person_.guest_id).str());
    expect(greeting_, "GUEST");
  }
  arm_tick();
}

void SoakClient::arm_tick() {
  timer_.expires_after(std::chrono::milliseconds(int(TICK_SECONDS * 1000)));
  // The handler holds a shared pointer, so the client lives at least until the wait ends;
  // cancelling it ends with an error code, which stops the chain of ticks.
  timer_.async_wait([self = self()](const std::error_code& ec) {
    if (!ec) self->tick();
  });
}

void SoakClient::on_raw_line(std::string_view raw) {
  if (raw.size() > 2 && raw[0] == 'S' && raw[1] == '\t') {  // most of the traffic: only probes read it
    if (probe_) on_snapshot(raw);
    return;
  }
  LineClient::on_raw_line(raw);
}

// Entries "id x z heading flags", TAB-separated after the server time; digits, spaces and
// minus signs only, so they are read in place.
void SoakClient::on_snapshot(std::string_view raw) {
  size_t tab = raw.find('\t', 2);
  while (tab != std::string_view::npos) {
    size_t end = raw.find('\t', tab + 1);
    std::string entry(raw.substr(tab + 1, end == std::string_view::npos ? std::string_view::npos : end - tab - 1));
    // Moved on before the entry is checked, so that a malformed one is skipped and cannot hold the
    // loop in place.
    tab = end;
    int id, x, z, heading, flags;
    if (std::sscanf(entry.c_str(), "%d %d %d %d %d", &id, &x, &z, &heading, &flags) != 5) continue;
    if (ours_.count(id)) setup_.stats->add_age(simkit::stamp_age_ms(heading, flags));
  }
}

void SoakClient::on_line(const proto::Fields& f) {
  const std::string& c = f[0];
  size_t n = f.size();
  if (c == "OK") {
    on_ok(f);
  } else if (c == "ERR") {
    on_err(f);
  } else if (c == "JOINED" && n >= 8 && f[1] == "airport") {
    on_joined(f);
  } else if (c == "AD" && n >= 9) {
    on_ad(f);
  } else if (c == "CHAT" && n >= 5) {
    // The server's copy of our own line is the answer to SAY; other people's lines and those
    // marked sys leave the wait open.
    if (chat_.what && std::atoi(f[1].c_str()) == own_id_ && f[4] != "sys") {
      chat_.what = nullptr;
      setup_.stats->count(EV_SAY);
    }
  } else if (c == "CHATERR") {
    chat_.what = nullptr;
    setup_.stats->count(EV_REFUSED);
  } else if (c == "PONG") {
    ping_.what = nullptr;
  } else if (c == "CORR" && n >= 3) {
    walk_.x = std::atoi(f[1].c_str()) / 100.0f;
    walk_.z = std::atoi(f[2].c_str()) / 100.0f;
  } else if (c == "BYE") {
    // Set so that the drop which follows is not counted a second time by on_dropped().
    bye_ = true;
    std::string reason = n > 1 ? f[1] : "";
    if (reason == "busy" || reason == "flood") setup_.stats->count(EV_REFUSED);
    else setup_.stats->fail("BYE " + reason + (n > 2 ? " " + f[2] : ""));
  } else if (probe_ && (c == "ENTER" || c == "NAME") && n >= 4) {
    // ENTER and NAME are treated alike, so the set follows a change of name: an id that takes a
    // nick of this run joins it, and one that takes another name leaves it.
    int id = std::atoi(f[1].c_str());
    if (f[2] == "u" && f[3].compare(0, setup_.nick_prefix.size(), setup_.nick_prefix) == 0) ours_.insert(id);
    else ours_.erase(id);
  } else if (probe_ && c == "LEAVE" && n >= 2) {
    ours_.erase(std::atoi(f[1].c_str()));
  }
}

void SoakClient::on_ok(const proto::Fields& f) {
  if (f.size() >= 4 && f[1] == "GUEST" && greeting_.what) {
    greeting_.what = nullptr;
    person_.guest_id = f[2];
    setup_.stats->count(EV_SESSION);
    send(proto::Line("JOIN").add("airport").str());
    expect(join_, "JOIN");
    return;
  }
  if (f.size() < 11 || f[1] != "USER" || !sign_in_.what) {
    setup_.stats->fail("unexpected OK " + (f.size() > 1 ? f[1] : ""));
    return;
  }
  std::string how = sign_in_.what;
  sign_in_.what = nullptr;
  signed_in_ = true;
  person_.token = f[10];
  if (how == "TOKEN") {
    setup_.stats->count(EV_SESSION);
    setup_.stats->count(EV_TOKEN);
    // A token replaces the guest greeting, so JOIN has to follow here; after LOGIN or REG the
    // client is in the hall already.
    send(proto::Line("JOIN").add("airport").str());
    expect(join_, "JOIN");
  } else if (how == "REG") {
    person_.registered = true;
    setup_.stats->count(EV_REG);
  } else {
    setup_.stats->count(EV_LOGIN);
  }
}

void SoakClient::on_err(const proto::Fields& f) {
  std::string what = f.size() > 1 ? f[1] : "", code = f.size() > 2 ? f[2] : "";
  if (what == "TOKEN" && sign_in_.what) {
    // As the client does: forget the token, come in as a guest and sign in at the desk.
    setup_.stats->fail("token refused: " + code);
    sign_in_.what = nullptr;
    person_.token.clear();
    send(proto::Line("GUEST").add(person_.guest_id).str());
    expect(greeting_, "GUEST");
    return;
  }
  if ((what == "LOGIN" || what == "REG") && sign_in_.what) {
    sign_in_.what = nullptr;
    // A badpass is expected only after the deliberate mistake, and the flag is cleared before the
    // retry, so a second one counts as a failure.
    if (what == "LOGIN" && code == "badpass" && wrong_password_sent_) {
      wrong_password_sent_ = false;
      send_login(false);  // typed again, right this time
      return;
    }
    if (code == "ratelimit") setup_.stats->count(EV_REFUSED);
    else setup_.stats->fail(what + " refused: " + code + " (" + person_.nick + ")");
    return;
  }
  setup_.stats->fail("unexpected ERR " + what + " " + code);
}

void SoakClient::on_joined(const proto::Fields& f) {
  if (!join_.what) return;
  join_.what = nullptr;
  joined_ = true;
  own_id_ = std::atoi(f[7].c_str());
  walk_.x = std::atoi(f[3].c_str()) / 100.0f;
  walk_.z = std::atoi(f[4].c_str()) / 100.0f;
  walk_.dir = std::uniform_real_distribution<float>(0, 6.283f)(rng_);
  double now = steady_seconds();
  joined_at_ = now;
  fetch_after_ = now + 1;
  desk_at_ = now + std::uniform_real_distribution<double>(2, 4)(rng_);
  say_at_ = now + std::uniform_real_distribution<double>(5, 40)(rng_);
  next_ping_ = now + PING_SECONDS;
}

// "AD", slot, number, ad id, key, size, checksum, path, serial; ad id 0: an empty slot.
void SoakClient::on_ad(const proto::Fields& f) {
  if (f[3] == "0" || f[7].empty() || setup_.web.port() == 0) return;
  ads_.push_back(f);
  PictureWanted w;
  w.path = f[7];
  w.size = std::atoll(f[5].c_str());
  w.checksum = uint32_t(std::strtoul(f[6].c_str(), nullptr, 10));
  // ads_ keeps each surface, but a path is queued only the first time: three AD lines for one path
  // give three entries and a single fetch.
  if (pictures_.emplace(w.path, w).second) to_fetch_.push_back(w);
}

void SoakClient::send_login(bool wrong_password) {
  wrong_password_sent_ = wrong_password;
  send(proto::Line("LOGIN").add(person_.nick).add(wrong_password ? person_.password + "x" : person_.password).str());
  expect(sign_in_, "LOGIN");
}

// The guest walks up to passport control: a new person fills in the arrival card, a
// known one the passport form.
void SoakClient::at_desk() {
  // Zero switches the visit off in tick(), so it is made once per connection, even if the sign-in
  // is refused.
  desk_at_ = 0;
  if (signed_in_ || sign_in_.what) return;
  if (person_.registered) {
    send_login(rng_() % WRONG_PASSWORD_ONE_IN == 0);
    return;
  }
  std::string sex = rng_() % 2 ? "1" : "2";
  std::string look = sex + "." + std::to_string(rng_() % 4) + "." + std::to_string(rng_() % 4) + "." +
                     std::to_string(rng_() % 5) + "." + std::to_string(rng_() % 6) + "." + std::to_string(rng_() % 4);
  send(proto::Line("REG")
           .add(person_.nick)
           .add(person_.password)
           .add(sex)
           .add(std::to_string(1950 + rng_() % 50))
           .add("Тверь")
           .add(look)
           .str());
  expect(sign_in_, "REG");
}

void SoakClient::next_picture() {
  if (fetch_ || to_fetch_.empty()) return;
  PictureWanted w = to_fetch_.back();
  to_fetch_.pop_back();
  // The fetch holds this callback and the client holds the fetch; a weak pointer keeps them from
  // owning each other in a circle.
  std::weak_ptr<SoakClient> weak = self();
  fetch_ = std::make_shared<PictureFetch>(io_, w, [weak, w](const PictureResult& r) {
    auto self = weak.lock();
    if (!self) return;
    self->fetch_.reset();
    if (r.ok) {
      self->setup_.stats->count(EV_PICTURE);
    } else if (r.refused) {
      self->setup_.stats->count(EV_REFUSED);
      // The refused picture goes back to the end that next_picture() takes from, and the later
      // fetch_after_ holds back the whole queue, not just this one.
      self->to_fetch_.push_back(w);
      self->fetch_after_ = steady_seconds() + FETCH_RETRY_SECONDS;
    } else {
      self->setup_.stats->fail("picture " + r.why);
    }
  });
  fetch_->start(setup_.web, person_address(person_.slot));
}

// Two surfaces in view for a second each, as the client reports them.
void SoakClient::report_seen() {
  seen_reported_ = true;
  std::shuffle(ads_.begin(), ads_.end(), rng_);
  for (size_t i = 0; i < ads_.size() && i < 2; i++) {
    send(proto::Line("ADSEEN").add(ads_[i][1]).add(ads_[i][2]).add(ads_[i][3]).str());
    setup_.stats->count(EV_ADSEEN);
  }
}

void SoakClient::tick() {
  if (!open() || leaving_) return;
  double now = steady_seconds();
  for (Wait* w : {&greeting_, &sign_in_, &join_, &chat_, &ping_}) {
    if (!w->what) continue;
    // The flag makes a slow answer count once, not on each tick. A question still open after 60 s
    // has thus been counted as late and then as a failure, and clearing what ends the watch.
    if (!w->late && now - w->asked > LATE_SECONDS) {
      w->late = true;
      setup_.stats->count(EV_LATE);
    }
    if (now - w->asked > GIVE_UP_SECONDS) {
      setup_.stats->fail(std::string("no answer to ") + w->what + " within 60 s");
      w->what = nullptr;
    }
  }
  if (joined_) {
    walk_.step(rng_, 1 / TICK_SECONDS);
    send(walk_.mv_line());
    if (desk_at_ > 0 && now >= desk_at_) at_desk();
    if (now >= fetch_after_) next_picture();
    // Waits until no picture is under way or queued, so a refused fetch that is put back also
    // delays the report.
    if (!seen_reported_ && !fetch_ && to_fetch_.empty() && now >= joined_at_ + 2) report_seen();
    if (!said_ && now >= say_at_) {
      said_ = true;
      send(proto::Line("SAY").add(PHRASES[rng_() % (sizeof PHRASES / sizeof PHRASES[0])]).str());
      expect(chat_, "SAY");
    }
    if (now >= next_ping_) {
      next_ping_ = now + PING_SECONDS;
      send(proto::Line("PING").add(std::to_string(simkit::stamp_now())).str());
      expect(ping_, "PING");
    }
  }
  arm_tick();
}

void SoakClient::leave() {
  // Set before closing, so that a drop reported from here on is no failure and a tick does
  // nothing.
  leaving_ = true;
  timer_.cancel();
  if (fetch_) fetch_->cancel();
  fetch_.reset();
  if (signed_in_ && !person_.token.empty() && rng_() % LOGOUT_ONE_IN == 0) {
    send(proto::Line("LOGOUT").add(person_.token).str());
    person_.token.clear();
    setup_.stats->count(EV_LOGOUT);
    close_after_flush();
  } else {
    close();
  }
  gone();
}

void SoakClient::on_dropped(const std::error_code& ec) {
  timer_.cancel();
  if (fetch_) fetch_->cancel();
  fetch_.reset();
  // Has to come before gone(), which clears connected_ and with it the choice between a lost
  // connection and one never made.
  if (!leaving_ && !bye_) setup_.stats->fail((connected_ ? "dropped: " : "connect: ") + ec.message());
  gone();
}

void SoakClient::gone() {
  // leave() and on_dropped() may both end here; the flag lets online fall once, and not at all if
  // the connection was never made.
  if (!connected_) return;
  connected_ = false;
  setup_.stats->online--;
}
