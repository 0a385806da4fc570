// The store's statements on both engines (SQLite, and a real PostgreSQL): the schema made
// from an empty database, accounts with their passports, tokens, guests and ad views, texts
// that would be SQL if spliced, servers sharing one database, the chat's lists, waiting
// messages and moderation, and a PostgreSQL connection that breaks under the store and
// comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "accounts.h"
#include "pg_instance.h"
#include "store.h"
#include "store_engines.h"

namespace {

// Runs the same store checks on each database engine through a parameterized fixture, then breaks
// and restores a PostgreSQL connection in a test of its own. Tests write through Store and read
// back through it; where they need old rows or a foreign schema version they change the database
// directly with db.exec, behind the store's back. Accounts come from this helper, which copies the
// nick into nick_key unchanged, so lookups by key must use exactly the spelling given here.
NewAccount card(const std::string& nick, const std::string& city = "Тверь") {
  NewAccount a;
  a.nick = nick;
  a.nick_key = nick;
  a.pwhash = "$argon2id$x";
  a.city = city;
  a.appearance = "1.0.0.0.0.0";
  a.sex = 2;
  a.birth_year = 1977;
  return a;
}

// Each test gets a new fixture, and the tests count on an empty database: they expect exact
// account counts and the first passport number.
class EngineStore : public ::testing::TestWithParam<DbEngine> {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs on a store that did
  // not open.
  void SetUp() override {
    ASSERT_TRUE(db.ready()) << db.why();
    std::string error;
    ASSERT_TRUE(db.open(store, &error)) << error;
  }
  // Declared before store, so it is destroyed after it: the store goes away while its database
  // still exists.
  TestDatabase db{GetParam()};
  Store store;
};

}  // namespace

// An empty database gets every table at once; opening it again changes nothing; one that a
// newer server marked is refused and left alone.
TEST_P(EngineStore, SchemaFromEmptyReopenedAndNewerRefused) {
  EXPECT_EQ(store.schema_version(), Store::SCHEMA_VERSION);
  EXPECT_EQ(store.engine(), GetParam());
  for (const char* table : {"accounts", "tokens", "guests", "ad_views", "moderators", "friends", "ignores", "mail",
                            "mutes", "reports", "modlog"})
    EXPECT_TRUE(db.exec(std::string("SELECT COUNT(*) FROM ") + table)) << table;
  // This row is the witness for the reopening: had the second open made the tables afresh, the
  // count below would be 0.
  ASSERT_GT(store.create_account(card("Первый")), 0);
  store.close();
  std::string error;
  ASSERT_TRUE(db.open(store, &error)) << error;
  EXPECT_EQ(store.account_count(), 1u);
  store.close();

  std::string newer = std::to_string(Store::SCHEMA_VERSION + 1);
  ASSERT_TRUE(db.exec(GetParam() == DbEngine::SQLITE ? "PRAGMA user_version=" + newer
                                                     : "UPDATE schema_version SET version = " + newer));
  EXPECT_FALSE(db.open(store, &error));
  EXPECT_NE(error.find("newer vintra-server"), std::string::npos) << error;
}

TEST_P(EngineStore, AccountsPassportsAndBans) {
  // Holds both kinds of quote and a whole statement; it must come back unchanged from
  // account_by_key, and the accounts table must still be there.
  const std::string city = "О'Брайен\"; DROP TABLE accounts; --";
  int64_t first = store.create_account(card("Вася", city));
  int64_t second = store.create_account(card("petya"));
  ASSERT_GT(first, 0);
  ASSERT_GT(second, first);
  // 0 means the nick is taken, a positive value is the new id, and -1, seen in the PostgreSQL test
  // at the end, is a database failure.
  EXPECT_EQ(store.create_account(card("Вася")), 0);  // taken

  Account a;
  ASSERT_EQ(store.account_by_key("Вася", &a), Found::YES);
  EXPECT_EQ(a.id, first);
  EXPECT_EQ(a.nick, "Вася");
  EXPECT_EQ(a.city, city);
  EXPECT_EQ(a.pwhash, "$argon2id$x");
  EXPECT_EQ(a.sex, 2);
  EXPECT_EQ(a.birth_year, 1977);
  EXPECT_EQ(a.passport, 100001);
  EXPECT_EQ(a.visits, 1);
  EXPECT_FALSE(a.banned);
  EXPECT_EQ(store.account_by_key("nobody", &a), Found::NO);
  ASSERT_EQ(store.account_by_id(second, &a), Found::YES);
  EXPECT_EQ(a.passport, 100002);
  EXPECT_EQ(store.account_by_id(second + 100, &a), Found::NO);

  EXPECT_TRUE(store.record_visit(first));
  EXPECT_TRUE(store.set_pwhash(first, "$argon2id$y"));
  EXPECT_EQ(store.set_banned("petya", true), Found::YES);
  EXPECT_EQ(store.set_banned("nobody", true), Found::NO);
  ASSERT_EQ(store.account_by_id(first, &a), Found::YES);
  // Creation counts as the first visit, so one record_visit gives 2.
  EXPECT_EQ(a.visits, 2);
  EXPECT_EQ(a.pwhash, "$argon2id$y");
  EXPECT_EQ(store.account_count(), 2u);
  std::vector<ResidentRow> list = store.residents();
  ASSERT_EQ(list.size(), 2u);
  // Order of registration, not of nick: by code point the Latin petya would come before Вася.
  EXPECT_EQ(list[0].nick, "Вася");
  EXPECT_EQ(list[1].nick, "petya");
  EXPECT_TRUE(list[1].banned);
  EXPECT_GT(list[0].created, 0);
}

TEST_P(EngineStore, TokensAndGuestsExpire) {
  int64_t owner = store.create_account(card("Хозяин")), other = store.create_account(card("Гость"));
  const std::string hash = token_hash("token-one");
  ASSERT_TRUE(store.add_token(hash, owner));
  int64_t account = 0;
  ASSERT_EQ(store.token_account(hash, 90, &account), Found::YES);
  EXPECT_EQ(account, owner);
  EXPECT_EQ(store.token_account(token_hash("token-two"), 90, &account), Found::NO);
  ASSERT_TRUE(store.add_token(hash, other));  // the same hash again belongs to the later account
  ASSERT_EQ(store.token_account(hash, 90, &account), Found::YES);
  EXPECT_EQ(account, other);
  // Returns the account the token belonged to, so a second call, finding no row, gives 0.
  EXPECT_EQ(store.revoke_token(hash), other);
  EXPECT_EQ(store.revoke_token(hash), 0);

  ASSERT_TRUE(store.add_token(token_hash("old"), owner));
  ASSERT_TRUE(store.add_token(token_hash("new"), owner));
  // Ages one token by 10 days. With a limit of 7 it is refused though its row still exists; after
  // expire_tokens(7) even a limit of 90 finds nothing, which shows that the row was deleted.
  ASSERT_TRUE(db.exec("UPDATE tokens SET last_used = last_used - 10 * 86400 WHERE hash = '" + token_hash("old") + "'"));
  EXPECT_EQ(store.token_account(token_hash("old"), 7, &account), Found::NO);  // too long unused
  store.expire_tokens(7);
  EXPECT_EQ(store.token_account(token_hash("old"), 90, &account), Found::NO);  // and gone
  EXPECT_EQ(store.token_account(token_hash("new"), 7, &account), Found::YES);

  int64_t visits = 0;
  EXPECT_EQ(store.guest_visit("gOnce", &visits), Found::NO);
  ASSERT_TRUE(store.add_guest("gOnce"));
  ASSERT_TRUE(store.add_guest("gTwice"));
  ASSERT_TRUE(store.add_guest("gTwice"));  // again: still one row
  ASSERT_EQ(store.guest_visit("gTwice", &visits), Found::YES);
  // guest_visit counts the call itself: gTwice goes from 1 to 2 here and to 3 at the end, so the
  // repeated add_guest added no visit.
  EXPECT_EQ(visits, 2);
  ASSERT_TRUE(db.exec("UPDATE guests SET last_seen = last_seen - 8 * 86400"));
  // Both guests are now 8 days old. The limit of 7 applies to gOnce with its single visit, the
  // limit of 365 to gTwice, which therefore stays.
  store.expire_guests(365, 7);
  EXPECT_EQ(store.guest_visit("gOnce", &visits), Found::NO);  // seen once, a week ago
  EXPECT_EQ(store.guest_visit("gTwice", &visits), Found::YES);
  EXPECT_EQ(visits, 3);
}

TEST_P(EngineStore, AdViewsCountedPerSlot) {
  const std::string odd = "air_cart'; DROP TABLE ad_views; --";
  for (int i = 0; i < 3; i++) EXPECT_TRUE(store.count_ad_seen(901, "air_screen", 1));
  EXPECT_TRUE(store.count_ad_seen(901, "air_screen", 2));
  EXPECT_TRUE(store.count_ad_seen(7, odd, 3));
  std::vector<AdSeenRow> seen = store.ad_seen();
  // Five views make three rows, one for each ad, slot and number: ad 7 first, then ad 901 with
  // number 1 seen 3 times and number 2 seen once.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].ad_id, 7);
  EXPECT_EQ(seen[0].slot, odd);
  EXPECT_EQ(seen[1].number, 1);
  EXPECT_EQ(seen[1].seen, 3);
  EXPECT_EQ(seen[2].seen, 1);
  EXPECT_LE(seen[1].first_seen, seen[1].last_seen);
}

// Several servers on one database, each its own connection, registering at the same
// moment: every account is made once, with a passport of its own.
TEST_P(EngineStore, ServersSharingADatabaseNeverShareAPassport) {
  const int SERVERS = 4, EACH = 25;
  // Sized before the threads start, so each thread appends only to its own element and needs no
  // lock.
  std::vector<std::vector<int64_t>> made(SERVERS);
  std::vector<std::thread> threads;
  for (int n = 0; n < SERVERS; n++) {
    threads.emplace_back([this, n, &made] {
      Store mine;
      std::string error;
      // A thread that cannot open the database leaves its list empty, and the size check after the
      // joins reports it.
      if (!db.open(mine, &error, 5000)) return;
      for (int i = 0; i < EACH; i++)
        made[n].push_back(mine.create_account(card("node" + std::to_string(n) + "_" + std::to_string(i))));
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<int64_t> passports;
  for (const ResidentRow& r : store.residents()) passports.insert(r.passport);
  EXPECT_EQ(passports.size(), size_t(SERVERS * EACH));
  for (const auto& ids : made) {
    ASSERT_EQ(ids.size(), size_t(EACH));
    for (int64_t id : ids) EXPECT_GT(id, 0);
  }
}

// ---- the chat's tables ----

TEST_P(EngineStore, ChatListsAreOneWay) {
  int64_t vasya = store.create_account(card("вася")), anna = store.create_account(card("anna")),
          petya = store.create_account(card("петя"));
  // Added before anna yet listed after her, so the list cannot be in order of adding.
  EXPECT_TRUE(store.add_friend(vasya, petya));
  EXPECT_TRUE(store.add_friend(vasya, anna));
  EXPECT_TRUE(store.add_friend(vasya, anna));  // again: no second row, no failure
  EXPECT_TRUE(store.add_friend(anna, petya));
  std::vector<PeerRow> f = store.friends(vasya);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].nick, "anna");  // by nick key
  EXPECT_EQ(f[1].nick, "петя");
  EXPECT_TRUE(store.friends(petya).empty());
  std::vector<int64_t> followers = store.followers(petya);
  // The order of followers is not part of the check. Once sorted, vasya comes first because that
  // account was created first and has the lower id.
  std::sort(followers.begin(), followers.end());
  EXPECT_EQ(followers, (std::vector<int64_t>{vasya, anna}));
  EXPECT_EQ(store.remove_friend(vasya, petya), Found::YES);
  EXPECT_EQ(store.remove_friend(vasya, petya), Found::NO);
  EXPECT_EQ(store.followers(petya), std::vector<int64_t>{anna});

  EXPECT_TRUE(store.add_ignore(petya, vasya));
  EXPECT_EQ(store.ignores(petya).size(), 1u);
  EXPECT_TRUE(store.ignores(vasya).empty());
  EXPECT_EQ(store.remove_ignore(petya, vasya), Found::YES);
  EXPECT_EQ(store.remove_ignore(petya, vasya), Found::NO);
}

TEST_P(EngineStore, WaitingMessagesCappedAgedAndDeliveredOnce) {
  int64_t from = store.create_account(card("вася")), to = store.create_account(card("петя"));
  // The last argument is the cap on waiting messages: 3 old and 17 new make 20, so the next one is
  // refused with 0.
  for (int i = 0; i < 3; i++) EXPECT_EQ(store.add_mail(from, to, "старое " + std::to_string(i), 20), 1);
  ASSERT_TRUE(db.exec("UPDATE mail SET sent = sent - 8 * 86400"));
  for (int i = 0; i < 17; i++) EXPECT_EQ(store.add_mail(from, to, "письмо " + std::to_string(i), 20), 1);
  EXPECT_EQ(store.add_mail(from, to, "лишнее", 20), 0);  // the aged ones still count until expired
  std::vector<MailRow> m = store.mail_for(to, 7);
  ASSERT_EQ(m.size(), 17u);  // the three older than 7 days are not delivered
  EXPECT_EQ(m.front().text, "письмо 0");
  EXPECT_EQ(m.back().text, "письмо 16");
  EXPECT_EQ(m.front().sender_nick, "вася");
  store.expire_mail(7);
  // Expiry removed the 3 old messages, leaving 17, so there is room again.
  EXPECT_EQ(store.add_mail(from, to, "поместилось", 20), 1);
  // Deletes everything up to and including this id. m was read before the last message was added,
  // so that message has a higher id and survives.
  EXPECT_TRUE(store.delete_mail(to, m.back().id));
  m = store.mail_for(to, 7);
  ASSERT_EQ(m.size(), 1u);  // one kept after the delivery stays
  EXPECT_EQ(m[0].text, "поместилось");
  EXPECT_TRUE(store.mail_for(from, 7).empty());
}

TEST_P(EngineStore, ModeratorsMutesAndTheLog) {
  int64_t mod = store.create_account(card("модер")), pest = store.create_account(card("Pest"));
  EXPECT_EQ(store.is_moderator(mod), Found::NO);
  EXPECT_EQ(store.set_moderator(mod, true), Found::YES);
  // YES means that the call changed something; setting a flag that is already set gives NO.
  EXPECT_EQ(store.set_moderator(mod, true), Found::NO);
  EXPECT_EQ(store.is_moderator(mod), Found::YES);
  EXPECT_EQ(store.set_moderator(mod, false), Found::YES);
  EXPECT_EQ(store.is_moderator(mod), Found::NO);

  int64_t now = int64_t(std::time(nullptr)), until = 0;
  EXPECT_TRUE(store.set_mute(pest, now + 600, "Модер", "флуд"));
  ASSERT_EQ(store.mute_until(pest, &until), Found::YES);
  EXPECT_EQ(until, now + 600);
  // Replaces the earlier mute, or mute_until would still find the one ending at now + 600. A mute
  // that has run out counts as none, for clear_mute too.
  EXPECT_TRUE(store.set_mute(pest, now - 1, "Модер", ""));  // a mute that has run out
  EXPECT_EQ(store.mute_until(pest, &until), Found::NO);
  EXPECT_EQ(store.clear_mute(pest), Found::NO);

  for (int i = 0; i < 5; i++) {
    // The report is filed under the account id but is read back with the nick as its target.
    EXPECT_TRUE(store.add_report("Модер", pest, "жалоба " + std::to_string(i)));
    EXPECT_TRUE(store.log_moderation("Модер", "mute", "Pest", std::to_string(i)));
  }
  std::vector<ReportRow> r = store.reports(2);
  ASSERT_EQ(r.size(), 2u);  // the newest two, older first
  EXPECT_EQ(r[0].reason, "жалоба 3");
  EXPECT_EQ(r[1].reason, "жалоба 4");
  EXPECT_EQ(r[1].target, "Pest");
  std::vector<ModLogRow> l = store.modlog(10);
  ASSERT_EQ(l.size(), 5u);
  // The limit of 10 exceeds the five entries, so all are returned, oldest first.
  EXPECT_EQ(l[0].detail, "0");
  EXPECT_EQ(l[4].action, "mute");
}

// Runs every TEST_P above once for each entry of STORE_ENGINES.
INSTANTIATE_TEST_SUITE_P(Engines, EngineStore, ::testing::ValuesIn(STORE_ENGINES), engine_test_name);

// PostgreSQL stopped under an open store: every call fails as the database's fault, none
// waits; once the server is back a reconnect finds everything committed before.
TEST(PostgresStore, LostConnectionFailsFastAndReconnects) {
  // The test stops and restarts the server, so it starts one of its own instead of using the
  // fixture's database.
  PgInstance pg;
  ASSERT_TRUE(pg.start()) << pg.log();
  Store store;
  std::string error;
  ASSERT_TRUE(store.open_url(pg.url(), "", &error)) << error;
  int64_t id = store.create_account(card("Стойкий"));
  ASSERT_GT(id, 0);
  ASSERT_TRUE(store.add_token(token_hash("t"), id));

  ASSERT_TRUE(pg.stop());
  Account a;
  int64_t account = 0;
  // FAILED, not NO: an outage must not look like an unknown token. This is the first call after
  // the stop, and lost() is true once it has failed.
  EXPECT_EQ(store.token_account(token_hash("t"), 90, &account), Found::FAILED);
  EXPECT_TRUE(store.lost());
  EXPECT_EQ(store.account_by_key("Стойкий", &a), Found::FAILED);
  EXPECT_EQ(store.create_account(card("Новый")), -1);
  // Fails while the server is down, but the same Store can try again later.
  EXPECT_FALSE(store.reconnect());

  ASSERT_TRUE(pg.restart()) << pg.log();
  ASSERT_TRUE(store.reconnect()) << store.last_error();
  EXPECT_FALSE(store.lost());
  ASSERT_EQ(store.token_account(token_hash("t"), 90, &account), Found::YES);
  EXPECT_EQ(account, id);
  // The attempt during the outage left no row behind, or this nick would be taken and the result
  // 0.
  EXPECT_GT(store.create_account(card("Новый")), id);
}
