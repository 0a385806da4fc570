// The upgrade of a database an older server wrote to the chat's schema (the chat's
// statements themselves run on both engines in it_server_store).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "accounts.h"
#include "store.h"

namespace {

struct TempStore {
  std::string dir, path;
  Store store;
  TempStore() {
    char name[] = "/tmp/vintra-chatstore-XXXXXX";
    dir = mkdtemp(name) ? name : "";
    path = dir + "/world.db";
    std::string error;
    EXPECT_TRUE(store.open(path, &error)) << error;
  }
  ~TempStore() {
    store.close();
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
};

}  // namespace

// fixtures/schema2.db was written by the last server of schema 2 (see make_schema2_db.sh).
// Opened by this one it is upgraded in place: every account, token, guest and view kept.
TEST(ChatStore, SchemaTwoDatabaseUpgradedInPlace) {
  TempStore t;
  t.store.close();
  std::string copy = "cp '" FIXTURES_DIR "/schema2.db' '" + t.path + "'";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  std::string error;
  ASSERT_TRUE(t.store.open(t.path, &error)) << error;
  EXPECT_EQ(t.store.schema_version(), 3);

  struct Resident {
    const char *nick, *key, *city, *look;
    int sex, year, passport, visits;
    bool banned;
    const char* token;
  } rows[] = {
      {"Старожил", "старожил", "Тверь", "1.2.1.3.4.0", 1, 1961, 100001, 1, false, "Cwj-wqO35ip1W0EM2Cwkepy-zkr5FDyh"},
      {"Katya", "katya", "Самара", "2.1.2.0.1.2", 2, 1988, 100002, 2, false, "pAU-g2sSoBpgfLY2pdfXsxptytyamxmc"},
      {"Бородач", "бородач", "Омск", "1.3.3.2.5.1", 1, 1975, 100003, 1, true, "euzFJMB5dakRKDNqdLtUCP3_9x-_4luO"},
      {"Vasya_99", "vasya_99", "Москва", "1.0.0.0.0.0", 1, 1999, 100004, 1, false, "A4zXms5AyvN3lkj0moKwmSxGOny5lK83"},
  };
  EXPECT_EQ(t.store.account_count(), 4u);
  for (const Resident& r : rows) {
    SCOPED_TRACE(r.nick);
    Account a;
    ASSERT_EQ(t.store.account_by_key(r.key, &a), Found::YES);
    EXPECT_EQ(a.nick, r.nick);
    EXPECT_EQ(a.city, r.city);
    EXPECT_EQ(a.appearance, r.look);
    EXPECT_EQ(a.sex, r.sex);
    EXPECT_EQ(a.birth_year, r.year);
    EXPECT_EQ(a.passport, r.passport);
    EXPECT_EQ(a.visits, r.visits);
    EXPECT_EQ(a.banned, r.banned);
    EXPECT_EQ(a.pwhash.compare(0, 10, "$argon2id$"), 0);
    int64_t owner = 0;
    ASSERT_EQ(t.store.token_account(token_hash(r.token), 36500, &owner), Found::YES);
    EXPECT_EQ(owner, a.id);
  }
  int64_t visits = 0;
  ASSERT_EQ(t.store.guest_visit("g-FeGNuyM2HSlC5FQOPTcxDZ", &visits), Found::YES);
  EXPECT_EQ(visits, 3);
  ASSERT_EQ(t.store.guest_visit("gBGrTQNnvsyeFKx-IhejGDM-", &visits), Found::YES);
  EXPECT_EQ(visits, 2);
  std::vector<AdSeenRow> seen = t.store.ad_seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].slot, "air_screen");
  EXPECT_EQ(seen[0].seen, 2);
  EXPECT_EQ(seen[1].slot, "air_cart");
  EXPECT_EQ(seen[1].seen, 1);

  // The new tables take rows that refer to the old accounts.
  EXPECT_TRUE(t.store.add_friend(1, 2));
  EXPECT_EQ(t.store.add_mail(2, 1, "привет", 20), 1);
  EXPECT_EQ(t.store.set_moderator(4, true), Found::YES);
  t.store.close();
  ASSERT_TRUE(t.store.open(t.path, &error)) << error;  // reopened: nothing to do again
  EXPECT_EQ(t.store.friends(1).size(), 1u);
  EXPECT_EQ(t.store.is_moderator(4), Found::YES);
}
