// The registration rules and credentials on their own (the integration test runs the
// same rules through REG; here the edges that need no server).
#include <gtest/gtest.h>

#include <sodium.h>

#include <set>

#include "accounts.h"
#include "protocol.h"
#include "ratelimit.h"

TEST(ServerRules, NickTable) {
  // Reserved names are held folded, so that "СИСТЕМА" and "Admin" match whatever their case.
  std::vector<std::string> reserved = {proto::fold_nick("Система"), "admin"};
  struct Row {
    const char* nick;
    const char* code;
  };
  // The edges: 3 and 16 characters pass, 2 and 17 do not; "1.2" has no letter; "Aя1" joins two
  // alphabets and gets its own code.
  const Row rows[] = {
      {"Ёжик", ""},        {"ёж_2", ""},       {"a.b", ""},          {"abcdefghijklmnop", ""},
      {"ab", "badnick"},   {"abcdefghijklmnopq", "badnick"},       {"1.2", "badnick"},
      {"über", "badnick"}, {"ab cd", "badnick"}, {"ab\tcd", "badnick"}, {"Aя1", "mixed"},
      {"СИСТЕМА", "reserved"}, {"Admin", "reserved"}, {"Їжак", "badnick"},  // letters outside the code page
  };
  for (const Row& r : rows) EXPECT_EQ(check_nick(r.nick, reserved), r.code) << r.nick;
}

TEST(ServerRules, PasswordYearCity) {
  EXPECT_EQ(check_password("абвг", "nick"), "");  // four characters, eight bytes
  // Three characters but six bytes: a minimum counted in bytes would let this through.
  EXPECT_EQ(check_password("абв", "nick"), "badpass");
  EXPECT_EQ(check_password(std::string(32, 'x'), "nick"), "");
  EXPECT_EQ(check_password(std::string(33, 'x'), "nick"), "badpass");
  EXPECT_EQ(check_password("ВаСя", "вася"), "badpass");
  EXPECT_EQ(check_birth_year("1920"), "");
  EXPECT_EQ(check_birth_year("2000"), "");
  EXPECT_EQ(check_birth_year("1919"), "badyear");
  EXPECT_EQ(check_birth_year(""), "badyear");
  std::string city;
  // Spaces at the ends are trimmed before the length is judged, so " Я " counts as one letter and
  // is refused.
  EXPECT_EQ(check_city("  Ялта  ", &city), "");
  EXPECT_EQ(city, "Ялта");
  EXPECT_EQ(check_city(" Я ", &city), "badcity");
  EXPECT_EQ(check_city("Ял\tта", &city), "badcity");
}

TEST(ServerRules, CredentialsAreRandomShortAndHashed) {
  // sodium_init returns 1 when it has already run in this process, so only a negative result is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  std::set<std::string> seen;
  for (int i = 0; i < 200; i++) {
    std::string t = new_token(), g = new_guest_id();
    EXPECT_LE(t.size(), 39u);
    EXPECT_LE(g.size(), 39u);
    EXPECT_TRUE(credential_shape_ok(t));
    EXPECT_TRUE(credential_shape_ok(g));
    EXPECT_TRUE(seen.insert(t).second);
  }
  EXPECT_FALSE(credential_shape_ok(""));
  EXPECT_FALSE(credential_shape_ok("a'b"));
  EXPECT_FALSE(credential_shape_ok(std::string(40, 'a')));
  std::string h = token_hash("abc");
  EXPECT_EQ(h.size(), 64u);
  EXPECT_EQ(h, token_hash("abc"));
  EXPECT_NE(h, token_hash("abd"));
}

TEST(ServerRules, HasherRunsOffTheLoopAndPostsBack) {
  ASSERT_GE(sodium_init(), 0);
  asio::io_context loop;
  Hasher hasher(loop, 2, 1, 8);
  std::string stored;
  bool hashed = false, matched = false, wrong_accepted = true;  // until the wrong password is answered
  // The verify calls sit inside the hash callback because stored has no value before it. The
  // callbacks write to this test's locals by reference.
  ASSERT_TRUE(hasher.hash("пароль", [&](bool ok, std::string h) {
    hashed = ok;
    stored = h;
    hasher.verify(stored, "пароль", [&](bool m, std::string) { matched = m; });
    hasher.verify(stored, "парол", [&](bool m, std::string) { wrong_accepted = m; });
  }));
  // Without the guard, a run_for that found no work would stop the context, and later calls would
  // return at once without running the posted answers.
  auto guard = asio::make_work_guard(loop);
  // A lost answer ends in failed expectations after 10 s, not in an endless wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(hashed && matched && !wrong_accepted) && std::chrono::steady_clock::now() < deadline)
    loop.run_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(hashed);
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(matched);
  EXPECT_FALSE(wrong_accepted);
}

TEST(ServerRules, TokenBucket) {
  // Three tokens, then one back per 2.0 s. Were it 2.0 tokens per second, the take at 0.5 would
  // succeed. The token back by 2.1 is spent there, so 2.2 finds none.
  TokenBucket b(3, 2.0, 0);
  EXPECT_TRUE(b.take(0));
  EXPECT_TRUE(b.take(0));
  EXPECT_TRUE(b.take(0));
  EXPECT_FALSE(b.take(0.5));
  EXPECT_TRUE(b.take(2.1));  // one came back after 2 s
  EXPECT_FALSE(b.take(2.2));
  // One take per key in 10 s. allowed() asks about a key without the test spending anything, and
  // "b" is not held back by "a". By 11 the entry for "a" has run out, so prune leaves the table
  // empty.
  KeyedLimiter k(1, 10);
  EXPECT_TRUE(k.take("a", 0));
  EXPECT_FALSE(k.allowed("a", 1));
  EXPECT_TRUE(k.allowed("b", 1));
  k.prune(11);
  EXPECT_EQ(k.size(), 0u);
}
