// The greeting paths, registration and sign-in with their refusal codes, other_login,
// LOGOUT, bans, rate limits and update notices, against the real server.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "server_harness.h"

class Accounts : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start()) << server.log(); }
  // Registers on a fresh guest connection; returns the OK USER fields or the ERR fields.
  Fields reg(const Fields& args) {
    TestClient c(server.port());
    EXPECT_TRUE(c.greet_guest());
    Fields cmd = {"REG"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    c.send(cmd);
    Fields f;
    for (;;) {
      if (!c.read(&f, 5)) return {"TIMEOUT"};
      if (f[0] == "OK" || f[0] == "ERR") return f;
    }
  }
  Fields login(TestClient& c, const std::string& nick, const std::string& pw) {
    c.send({"LOGIN", nick, pw});
    Fields f;
    for (;;) {
      if (!c.read(&f, 5)) return {"TIMEOUT"};
      if (f[0] == "OK" || f[0] == "ERR") return f;
    }
  }
  ServerProcess server;
};

TEST_F(Accounts, GreetingPaths) {
  // New guest: a fresh id of at most 39 characters, then WELCOME with the online count.
  Fields ok, welcome;
  std::string guest_id;
  {
    TestClient c(server.port());
    c.hello();
    c.send({"GUEST", ""});
    ASSERT_TRUE(c.expect("OK", &ok));
    ASSERT_EQ(ok.size(), 4u);
    EXPECT_EQ(ok[1], "GUEST");
    guest_id = ok[2];
    EXPECT_FALSE(guest_id.empty());
    EXPECT_LE(guest_id.size(), 39u);
    ASSERT_TRUE(c.expect("WELCOME", &welcome));
    ASSERT_EQ(welcome.size(), 4u);
    EXPECT_EQ(welcome[3], "1");
  }
  // Known guest: the same id comes back. An unknown one is replaced.
  {
    TestClient c(server.port());
    ASSERT_TRUE(c.greet_guest(guest_id, &ok));
    EXPECT_EQ(ok[2], guest_id);
  }
  {
    TestClient c(server.port());
    ASSERT_TRUE(c.greet_guest("gNoSuchGuestId", &ok));
    EXPECT_NE(ok[2], "gNoSuchGuestId");
  }
  // Token: registration gives one; a new connection signs in with it.
  Fields user = reg({"Путник", "dorogi", "2", "1984", "Тверь", "2.1.2.0.1.0"});
  ASSERT_EQ(user.size(), 11u);
  std::string token = user[10];
  EXPECT_LE(token.size(), 39u);
  {
    TestClient c(server.port());
    c.hello();
    c.send({"TOKEN", token});
    Fields f;
    ASSERT_TRUE(c.expect("OK", &f));
    ASSERT_EQ(f.size(), 11u);
    EXPECT_EQ(f[1], "USER");
    EXPECT_EQ(f[3], "Путник");
    EXPECT_EQ(f[4], "2.1.2.0.1.0");
    EXPECT_EQ(f[5], "2");
    EXPECT_EQ(f[6], "1984");
    EXPECT_EQ(f[7], "Тверь");
    EXPECT_EQ(f[8], user[8]);
    EXPECT_EQ(f[9], "2");  // the second visit
    EXPECT_EQ(f[10], token);
    ASSERT_TRUE(c.expect("WELCOME"));
  }
  // Bad token: ERR TOKEN, and the GUEST that follows is answered.
  {
    TestClient c(server.port());
    c.hello();
    c.send({"TOKEN", "notarealtoken123"});
    Fields f;
    ASSERT_TRUE(c.expect("ERR", &f));
    ASSERT_GE(f.size(), 3u);
    EXPECT_EQ(f[1], "TOKEN");
    c.send({"GUEST", guest_id});
    ASSERT_TRUE(c.expect("OK", &f));
    EXPECT_EQ(f[2], guest_id);
  }
  // Banned token: ERR AUTH with a text.
  ASSERT_EQ(server.admin({"ban", "путник"}), 0);
  {
    TestClient c(server.port());
    c.hello();
    c.send({"TOKEN", token});
    Fields f;
    ASSERT_TRUE(c.expect("ERR", &f));
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[1], "AUTH");
    EXPECT_FALSE(f[3].empty());
  }
}

TEST_F(Accounts, RegistrationAndSignInTable) {
  ASSERT_EQ(reg({"Вася", "parol1", "1", "1985", "Москва", "1.1.3.0.1.0"}).size(), 11u);
  struct Row {
    const char *nick, *password, *sex, *year, *city, *look, *code;  // code "" = accepted
  };
  const Row rows[] = {
      {"Petya", "qwerty", "1", "1990", "Omsk", "1.0.0.0.0.0", ""},
      {"Оля_86", "1234", "2", "1986", "Самара", "2.3.2.4.5.3", ""},      // shortest password
      {"abc", "abcdefghijklmnopqrstuvwxyz123456", "1", "1920", "Уфа", "1.0.0.0.0", ""},  // 32, year 1920, 5-part look
      {"x.y-z_1", "secret", "1", "2000", "Ял", "1.0.0.0.0.0", ""},       // punctuation, year 2000, city of 2
      {"Вася", "another1", "1", "1985", "Тула", "1.0.0.0.0.0", "taken"},
      {"ВАСЯ", "another1", "1", "1985", "Тула", "1.0.0.0.0.0", "taken"},  // Cyrillic case folded
      {"petya", "another1", "1", "1985", "Тула", "1.0.0.0.0.0", "taken"},
      {"ab", "secret", "1", "1985", "Тула", "1.0.0.0.0.0", "badnick"},
      {"abcdefghijklmnopq", "secret", "1", "1985", "Тула", "1.0.0.0.0.0", "badnick"},  // 17
      {"12345", "secret", "1", "1985", "Тула", "1.0.0.0.0.0", "badnick"},  // no letter
      {"Va sya", "secret", "1", "1985", "Тула", "1.0.0.0.0.0", "badnick"},
      {"Vasя", "secret", "1", "1985", "Тула", "1.0.0.0.0.0", "mixed"},
      {"Вася-Vasya", "secret", "1", "1985", "Тула", "1.0.0.0.0.0", "mixed"},
      {"admin", "secret", "1", "1985", "Тула", "1.0.0.0.0.0", "reserved"},
      {"ADMIN", "secret", "1", "1985", "Тула", "1.0.0.0.0.0", "reserved"},
      {"система", "secret", "1", "1985", "Тула", "1.0.0.0.0.0", "reserved"},
      {"Офицер", "secret", "1", "1985", "Тула", "1.0.0.0.0.0", "reserved"},
      {"МАРИНА", "secret", "1", "1985", "Тула", "1.0.0.0.0.0", "reserved"},   // an ambient resident's
      {"Марина2", "secret", "1", "1985", "Тула", "1.0.0.0.0.0", "reserved"},  // the 17th resident's
      {"dimon31", "secret", "1", "1985", "Тула", "1.0.0.0.0.0", "reserved"},
      {"Марина02", "secret", "1", "1985", "Тула", "1.0.0.0.0.0", ""},         // never made by a count
      {"Маринка", "secret", "1", "1985", "Тула", "1.0.0.0.0.0", ""},
      {"Kolya", "abc", "1", "1985", "Тула", "1.0.0.0.0.0", "badpass"},
      {"Kolya", "abcdefghijklmnopqrstuvwxyz1234567", "1", "1985", "Тула", "1.0.0.0.0.0", "badpass"},
      {"Kolya", "KOLYA", "1", "1985", "Тула", "1.0.0.0.0.0", "badpass"},
      {"Kolya", "secret", "3", "1985", "Тула", "1.0.0.0.0.0", "badsex"},
      {"Kolya", "secret", "1", "1919", "Тула", "1.0.0.0.0.0", "badyear"},
      {"Kolya", "secret", "1", "2001", "Тула", "1.0.0.0.0.0", "badyear"},
      {"Kolya", "secret", "1", "19x5", "Тула", "1.0.0.0.0.0", "badyear"},
      {"Kolya", "secret", "1", "1985", "Т", "1.0.0.0.0.0", "badcity"},
      {"Kolya", "secret", "1", "1985", "Тула", "3.0.0.0.0.0", "badlook"},
  };
  for (const Row& r : rows) {
    Fields f = reg({r.nick, r.password, r.sex, r.year, r.city, r.look});
    SCOPED_TRACE(std::string(r.nick) + " / " + r.password + " / " + r.year + " / " + r.city);
    if (*r.code == '\0') {
      ASSERT_EQ(f.size(), 11u) << f[0] << " " << (f.size() > 2 ? f[2] : "");
      EXPECT_EQ(f[3], r.nick);
      EXPECT_EQ(f[9], "1");
    } else {
      ASSERT_GE(f.size(), 3u);
      EXPECT_EQ(f[0], "ERR");
      EXPECT_EQ(f[1], "REG");
      EXPECT_EQ(f[2], r.code);
    }
  }
  Fields city24 = reg({"Kamchadal", "secret", "1", "1985", "Петропавловск-Камчатский", "1.0.0.0.0.0"});
  ASSERT_EQ(city24.size(), 11u);
  Fields city25 = reg({"Kamchadal2", "secret", "1", "1985", "Петропавловск-Камчатскийй", "1.0.0.0.0.0"});
  EXPECT_EQ(city25[2], "badcity");

  // Restoring an old passport: seven fields, accepted like a registration.
  Fields restored = reg({"Старожил", "oldpass", "1", "1970", "Киев", "1.2.1.3.4.0", "1"});
  ASSERT_EQ(restored.size(), 11u);

  // Passport numbers are unique and rise with each registration.
  Fields a = reg({"Pervyi", "secret", "1", "1985", "Тула", "1.0.0.0.0.0"});
  Fields b = reg({"Vtoroi", "secret", "1", "1985", "Тула", "1.0.0.0.0.0"});
  EXPECT_LT(std::stoll(a[8]), std::stoll(b[8]));
  EXPECT_LT(std::stoll(restored[8]), std::stoll(a[8]));

  // Sign-in table.
  ASSERT_EQ(server.admin({"ban", "Petya"}), 0);
  struct Login {
    const char *nick, *password, *code;
  };
  const Login logins[] = {
      {"Вася", "parol1", ""},
      {"вАСЯ", "parol1", ""},  // nick case ignored
      {"Вася", "parol2", "badpass"},
      {"Nobody", "secret", "unknown"},
      {"Petya", "qwerty", "banned"},
  };
  int visits = 1;
  for (const Login& l : logins) {
    SCOPED_TRACE(std::string(l.nick) + " / " + l.password);
    TestClient c(server.port());
    ASSERT_TRUE(c.greet_guest());
    Fields f = login(c, l.nick, l.password);
    if (*l.code == '\0') {
      ASSERT_EQ(f.size(), 11u);
      EXPECT_EQ(f[3], "Вася");
      EXPECT_EQ(f[9], std::to_string(++visits));
    } else {
      ASSERT_GE(f.size(), 3u);
      EXPECT_EQ(f[1], "LOGIN");
      EXPECT_EQ(f[2], l.code);
      if (std::string(l.code) == "banned") {
        EXPECT_FALSE(f.size() < 4 || f[3].empty());
      }
    }
  }
}

TEST_F(Accounts, OtherLoginLogoutAndBanOnline) {
  ASSERT_EQ(reg({"Dvoinik", "secret", "1", "1985", "Тула", "1.0.0.0.0.0"}).size(), 11u);
  TestClient first(server.port());
  ASSERT_TRUE(first.greet_guest());
  Fields f = login(first, "Dvoinik", "secret");
  ASSERT_EQ(f.size(), 11u);
  std::string token = f[10];

  TestClient second(server.port());
  ASSERT_TRUE(second.greet_guest());
  ASSERT_EQ(login(second, "dvoinik", "secret").size(), 11u);
  ASSERT_TRUE(first.expect("BYE", &f));
  EXPECT_EQ(f[1], "other_login");
  EXPECT_TRUE(first.closed_by_server());

  // LOGOUT revokes the token: using it again gives ERR TOKEN.
  second.send({"LOGOUT", token});
  second.send({"PING", "1"});
  ASSERT_TRUE(second.expect("PONG"));
  {
    TestClient c(server.port());
    c.hello();
    c.send({"TOKEN", token});
    ASSERT_TRUE(c.expect("ERR", &f));
    EXPECT_EQ(f[1], "TOKEN");
  }
  // LOGOUT made `second` a guest again; signed in anew, a ban disconnects it.
  ASSERT_EQ(login(second, "Dvoinik", "secret").size(), 11u);
  ASSERT_EQ(server.admin({"ban", "Dvoinik"}), 0);
  ASSERT_TRUE(second.expect("BYE", &f, 5));
  EXPECT_EQ(f[1], "ban");
  EXPECT_TRUE(second.closed_by_server());
  ASSERT_EQ(server.admin({"unban", "Dvoinik"}), 0);
  TestClient third(server.port());
  ASSERT_TRUE(third.greet_guest());
  EXPECT_EQ(login(third, "Dvoinik", "secret").size(), 11u);
  // Kick.
  ASSERT_EQ(server.admin({"kick", "Dvoinik"}), 0);
  ASSERT_TRUE(third.expect("BYE", &f, 5));
  EXPECT_EQ(f[1], "kick");
  std::string out;
  EXPECT_NE(server.admin({"kick", "Dvoinik"}, &out), 0) << out;  // no longer online
}

TEST_F(Accounts, OutOfOrderMessagesAreIgnored) {
  TestClient c(server.port());
  c.send({"JOIN", "airport"});               // before HELLO
  c.send({"LOGIN", "x", "y"});
  c.hello();
  c.send({"MV", "100", "100", "0", "0"});   // before the greeting is done
  c.send({"JOIN", "airport"});
  c.send({"GUEST", ""});
  Fields f;
  ASSERT_TRUE(c.expect("OK", &f));
  c.send({"MV", "100", "100", "0", "0"});   // before JOIN
  c.send({"NOSUCHCOMMAND", "1"});
  c.send({"PING", "7"});
  ASSERT_TRUE(c.expect("PONG", &f));
  EXPECT_EQ(f[1], "7");
  for (const Fields& s : c.seen()) {
    EXPECT_NE(s[0], "JOINED");
    EXPECT_NE(s[0], "CORR");
    EXPECT_NE(s[0], "ERR");
  }
  int id;
  EXPECT_TRUE(c.join_airport(&id));
}

TEST(AccountsLimits, SignInRateLimitAndUpdateNotices) {
  ServerProcess server;
  ASSERT_TRUE(server.start(
      "[accounts]\nauth_burst = 2\nauth_refill_seconds = 600\n"
      "[update]\nmin_build = 15\nlatest_build = 25\nversion = 2.5\nlink = http://example.invalid/get\n"));
  TestClient c(server.port());
  c.hello("20");
  Fields f;
  ASSERT_TRUE(c.expect("UPDATE", &f));
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[1], "2.5");
  EXPECT_EQ(f[3], "0");
  EXPECT_EQ(f[4], "http://example.invalid/get");
  c.send({"GUEST", ""});
  ASSERT_TRUE(c.expect("WELCOME"));
  for (int i = 0; i < 2; i++) {
    c.send({"LOGIN", "Nobody", "secret"});
    ASSERT_TRUE(c.expect("ERR", &f));
    EXPECT_EQ(f[2], "unknown");
  }
  c.send({"LOGIN", "Nobody", "secret"});
  ASSERT_TRUE(c.expect("ERR", &f));
  EXPECT_EQ(f[2], "ratelimit");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_FALSE(f[3].empty());

  TestClient old(server.port());
  old.hello("14");
  ASSERT_TRUE(old.expect("UPDATE", &f));
  EXPECT_EQ(f[3], "1");
  ASSERT_TRUE(old.expect("BYE", &f));
  EXPECT_EQ(f[1], "old_version");
  EXPECT_TRUE(old.closed_by_server());
}

TEST(AccountsLimits, WrongPasswordsPerNickAreLimited) {
  ServerProcess server;
  ASSERT_TRUE(server.start("[accounts]\nlogin_fail_burst = 3\nlogin_fail_refill_seconds = 600\n"));
  TestClient c(server.port());
  ASSERT_TRUE(c.greet_guest());
  c.send({"REG", "Zabyvaka", "rightpass", "1", "1980", "Псков", "1.0.0.0.0.0"});
  Fields f;
  ASSERT_TRUE(c.expect("OK", &f));
  for (int i = 0; i < 3; i++) {
    c.send({"LOGIN", "Zabyvaka", "wrong"});
    ASSERT_TRUE(c.expect("ERR", &f));
    EXPECT_EQ(f[2], "badpass");
  }
  c.send({"LOGIN", "Zabyvaka", "rightpass"});  // even the right password waits now
  ASSERT_TRUE(c.expect("ERR", &f));
  EXPECT_EQ(f[2], "ratelimit");
}

// Guesses sent together, before the first is answered, from ten addresses: the nick's
// allowance of wrong passwords is taken when each one arrives, not when its hash returns.
TEST(AccountsLimits, ParallelGuessesFromManyAddressesMeetTheNickLimit) {
  ServerProcess server;
  ASSERT_TRUE(server.start("[accounts]\nlogin_fail_burst = 5\nlogin_fail_refill_seconds = 600\n"));
  {
    TestClient owner(server.port());
    ASSERT_TRUE(owner.greet_guest());
    owner.send({"REG", "Zhertva", "rightpass", "1", "1980", "Псков", "1.0.0.0.0.0"});
    ASSERT_TRUE(owner.expect("OK"));
  }
  std::vector<std::unique_ptr<TestClient>> guessers;
  for (int i = 0; i < 100; i++) {
    auto c = std::make_unique<TestClient>(server.port(), "127.0.0." + std::to_string(2 + i % 10));
    ASSERT_TRUE(c->greet_guest()) << i;
    guessers.push_back(std::move(c));
  }
  for (int i = 0; i < 100; i++) guessers[i]->send({"LOGIN", "Zhertva", "guess" + std::to_string(i)});
  int badpass = 0, ratelimit = 0;
  for (auto& c : guessers) {
    Fields f;
    ASSERT_TRUE(c->expect("ERR", &f, 10));
    badpass += f[2] == "badpass";
    ratelimit += f[2] == "ratelimit";
  }
  EXPECT_EQ(badpass, 5);
  EXPECT_EQ(ratelimit, 95);
}

// A REG the server saved but whose answer was lost is sent again: with the account's own
// password it signs in as LOGIN would; with another it is "taken", and those guesses
// spend the nick's allowance of wrong passwords like LOGIN's.
TEST(AccountsLimits, RepeatedRegistrationSignsInItsOwnAccount) {
  ServerProcess server;
  ASSERT_TRUE(server.start("[accounts]\nlogin_fail_burst = 2\nlogin_fail_refill_seconds = 600\n"));
  const Fields card = {"REG", "Povtor", "mypass1", "2", "1982", "Вологда", "2.1.1.0.0.0"};
  Fields first, again, f;
  TestClient c(server.port());
  ASSERT_TRUE(c.greet_guest());
  c.send(card);
  ASSERT_TRUE(c.expect("OK", &first));
  TestClient retry(server.port());
  ASSERT_TRUE(retry.greet_guest());
  retry.send(card);
  ASSERT_TRUE(retry.expect("OK", &again));
  ASSERT_EQ(again.size(), 11u);
  EXPECT_EQ(again[8], first[8]);  // the same passport
  EXPECT_EQ(again[9], "2");       // a visit, as a sign-in counts one
  EXPECT_NE(again[10], first[10]);
  ASSERT_TRUE(c.expect("BYE", &f));  // the first session is replaced, as by LOGIN
  EXPECT_EQ(f[1], "other_login");

  TestClient other(server.port());
  ASSERT_TRUE(other.greet_guest());
  Fields stranger = card;
  stranger[2] = "notmine";
  for (const char* code : {"taken", "taken", "ratelimit"}) {
    other.send(stranger);
    ASSERT_TRUE(other.expect("ERR", &f));
    EXPECT_EQ(f[1], "REG");
    EXPECT_EQ(f[2], code);
  }
  other.send({"LOGIN", "Povtor", "mypass1"});  // the same allowance as LOGIN's
  ASSERT_TRUE(other.expect("ERR", &f));
  EXPECT_EQ(f[2], "ratelimit");
}
