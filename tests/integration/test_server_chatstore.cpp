// The chat's tables in the store: one-way friend and ignore lists, the waiting messages
// with their cap and age, mutes that run out, the newest reports and log rows, and the
// upgrade of a database an older server wrote.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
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
  int64_t resident(const std::string& nick, const std::string& key) {
    NewAccount a;
    a.nick = nick;
    a.nick_key = key;
    a.pwhash = "x";
    a.city = "Тверь";
    a.appearance = "1.0.0.0.0.0";
    return store.create_account(a);
  }
  // Moves every waiting message back in time, as if kept `days` ago.
  void age_mail(int days) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string sql = "UPDATE mail SET sent = sent - " + std::to_string(days * 86400);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
};

}  // namespace

TEST(ChatStore, ListsAreOneWay) {
  TempStore t;
  int64_t vasya = t.resident("Вася", "вася"), anna = t.resident("anna", "anna"), petya = t.resident("Петя", "петя");
  EXPECT_TRUE(t.store.add_friend(vasya, petya));
  EXPECT_TRUE(t.store.add_friend(vasya, anna));
  EXPECT_TRUE(t.store.add_friend(vasya, anna));  // again: no second row, no failure
  EXPECT_TRUE(t.store.add_friend(anna, petya));
  std::vector<PeerRow> f = t.store.friends(vasya);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].nick, "anna");  // by nick key
  EXPECT_EQ(f[1].nick, "Петя");
  EXPECT_TRUE(t.store.friends(petya).empty());
  std::vector<int64_t> followers = t.store.followers(petya);
  std::sort(followers.begin(), followers.end());
  EXPECT_EQ(followers, (std::vector<int64_t>{vasya, anna}));
  EXPECT_EQ(t.store.remove_friend(vasya, petya), Found::YES);
  EXPECT_EQ(t.store.remove_friend(vasya, petya), Found::NO);
  EXPECT_EQ(t.store.followers(petya), std::vector<int64_t>{anna});

  EXPECT_TRUE(t.store.add_ignore(petya, vasya));
  EXPECT_EQ(t.store.ignores(petya).size(), 1u);
  EXPECT_TRUE(t.store.ignores(vasya).empty());
  EXPECT_EQ(t.store.remove_ignore(petya, vasya), Found::YES);
  EXPECT_EQ(t.store.remove_ignore(petya, vasya), Found::NO);
}

TEST(ChatStore, WaitingMessagesCappedAgedAndDeliveredOnce) {
  TempStore t;
  int64_t from = t.resident("Вася", "вася"), to = t.resident("Петя", "петя");
  for (int i = 0; i < 3; i++) EXPECT_EQ(t.store.add_mail(from, to, "старое " + std::to_string(i), 20), 1);
  t.age_mail(8);
  for (int i = 0; i < 17; i++) EXPECT_EQ(t.store.add_mail(from, to, "письмо " + std::to_string(i), 20), 1);
  EXPECT_EQ(t.store.add_mail(from, to, "лишнее", 20), 0);  // the aged ones still count until expired
  std::vector<MailRow> m = t.store.mail_for(to, 7);
  ASSERT_EQ(m.size(), 17u);  // the three older than 7 days are not delivered
  EXPECT_EQ(m.front().text, "письмо 0");
  EXPECT_EQ(m.back().text, "письмо 16");
  EXPECT_EQ(m.front().sender_nick, "Вася");
  t.store.expire_mail(7);
  EXPECT_EQ(t.store.add_mail(from, to, "поместилось", 20), 1);
  EXPECT_TRUE(t.store.delete_mail(to, m.back().id));
  m = t.store.mail_for(to, 7);
  ASSERT_EQ(m.size(), 1u);  // one kept after the delivery stays
  EXPECT_EQ(m[0].text, "поместилось");
  EXPECT_TRUE(t.store.mail_for(from, 7).empty());
}

TEST(ChatStore, ModeratorsMutesAndTheLog) {
  TempStore t;
  int64_t mod = t.resident("Модер", "модер"), pest = t.resident("Pest", "pest");
  EXPECT_EQ(t.store.is_moderator(mod), Found::NO);
  EXPECT_EQ(t.store.set_moderator(mod, true), Found::YES);
  EXPECT_EQ(t.store.set_moderator(mod, true), Found::NO);
  EXPECT_EQ(t.store.is_moderator(mod), Found::YES);
  EXPECT_EQ(t.store.set_moderator(mod, false), Found::YES);
  EXPECT_EQ(t.store.is_moderator(mod), Found::NO);

  int64_t now = int64_t(std::time(nullptr)), until = 0;
  EXPECT_TRUE(t.store.set_mute(pest, now + 600, "Модер", "флуд"));
  ASSERT_EQ(t.store.mute_until(pest, &until), Found::YES);
  EXPECT_EQ(until, now + 600);
  EXPECT_TRUE(t.store.set_mute(pest, now - 1, "Модер", ""));  // a mute that has run out
  EXPECT_EQ(t.store.mute_until(pest, &until), Found::NO);
  EXPECT_EQ(t.store.clear_mute(pest), Found::NO);

  for (int i = 0; i < 5; i++) {
    EXPECT_TRUE(t.store.add_report("Модер", pest, "жалоба " + std::to_string(i)));
    EXPECT_TRUE(t.store.log_moderation("Модер", "mute", "Pest", std::to_string(i)));
  }
  std::vector<ReportRow> r = t.store.reports(2);
  ASSERT_EQ(r.size(), 2u);  // the newest two, older first
  EXPECT_EQ(r[0].reason, "жалоба 3");
  EXPECT_EQ(r[1].reason, "жалоба 4");
  EXPECT_EQ(r[1].target, "Pest");
  std::vector<ModLogRow> l = t.store.modlog(10);
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0].detail, "0");
  EXPECT_EQ(l[4].action, "mute");
}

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
