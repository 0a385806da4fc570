// The advertisement catalogue on its own: the [ad] config sections, the checks a picture
// file must pass before it is announced, the board's AD lines, rotation with its report
// serials, a reload, and the view counts in the database (with the schema migration).
#include <gtest/gtest.h>

#include <sodium.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "ads.h"
#include "config.h"
#include "protocol.h"
#include "store.h"
#include "vta_fixture.h"

namespace {

// Configuration text and small picture files are written to a temporary directory, then read back
// through the real loading code and checked from outside. load_config turns text into a Config.
// The ServerAdsBoard fixture builds an AdBoard from it, and the tests query that board by slot.
// Time is passed in as a plain number, so rotation and reloads run without waiting. The last test
// works on a database file instead, which it prepares and alters through raw SQLite calls before
// and after Store uses it.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // array. It returns null on failure, which leaves path empty.
    char name[] = "/tmp/vintra-ads-XXXXXX";
    path = mkdtemp(name) ? name : "";
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    // The empty branch only consumes the result: a directory that could not be removed does not
    // fail a test.
    if (std::system(cmd.c_str()) != 0) {
    }
  }
};

// Writes text as server.ini in dir and loads it; the error, or "" on success.
std::string load_config(const TempDir& dir, const std::string& text, Config* cfg) {
  std::string path = dir.path + "/server.ini", error;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before config_load_file opens it. Each call replaces the server.ini of the call before.
  std::ofstream(path) << text;
  // Validation runs only if loading succeeded. Since "" means success to the callers, a failure
  // that brings no message is returned as "?" and cannot pass for a good load.
  if (!config_load_file(path, *cfg, &error) || !config_validate(*cfg, &error)) return error.empty() ? "?" : error;
  return "";
}

std::vector<std::string> fields_of(const std::string& line) {
  // The last character, the line's terminator, is cut off so that it does not end up in the last
  // field.
  return proto::decode_line(std::string_view(line).substr(0, line.size() - 1));
}

}  // namespace

TEST(ServerAdsConfig, SlotLists) {
  struct Row {
    const char* text;
    int count;           // slots read; -1: refused
    const char* error;   // part of the message
  };
  // A range counts as all its slots, both ends included: in the second row 1 + 4 (1-4) + 1 gives
  // 6, and 2-2 is a single slot. Overlaps are refused even when only one side is a range.
  const Row rows[] = {
      {"air_screen 1", 1, ""},
      {"air_screen 1, air_lightbox 1-4 ,air_cart 3", 6, ""},
      {"air_screen   2-2", 1, ""},
      {"Air_screen 1", -1, "slot name"},
      {"air_screen", -1, "slot number"},
      {"air_screen 0", -1, "slot number"},
      {"air_screen 3-1", -1, "slot number"},
      {"air_screen 1-65", -1, "slot number"},
      {"air_screen x", -1, "slot number"},
      {"air_screen 1, air_screen 1", -1, "twice"},
      {"air_screen 1-3, air_screen 2", -1, "twice"},
      {"a_slot_name_too_long 1", -1, "slot name"},
      {"", -1, "no slots"},
  };
  for (const Row& r : rows) {
    std::vector<AdSlotRef> out;
    std::string error;
    bool ok = config_parse_slots(r.text, &out, &error);
    EXPECT_EQ(ok, r.count >= 0) << r.text;
    if (ok) {
      EXPECT_EQ(int(out.size()), r.count) << r.text;
    } else {
      // Only a fragment of the message is compared, so the wording around it may change but the
      // named cause may not.
      EXPECT_NE(error.find(r.error), std::string::npos) << r.text << ": " << error;
    }
  }
}

TEST(ServerAdsConfig, AdSections) {
  TempDir dir;
  Config cfg;
  ASSERT_EQ(load_config(dir,
                        "[ads]\ndemo = off\nrotate_seconds = 45\n"
                        "[ad]\nid = 7\nfile = pics/a.vta\nslots = air_screen 1-2\ntitle = Модемы\n"
                        "[ad]\nid = 8\nfile = /abs/b.vta\nslots = air_screen 1\nseconds = 5\n",
                        &cfg),
            "");
  ASSERT_EQ(cfg.ads.size(), 2u);
  EXPECT_EQ(cfg.ads[0].id, 7);
  EXPECT_EQ(cfg.ads[0].file, dir.path + "/pics/a.vta");  // relative to the config file
  EXPECT_EQ(cfg.ads[0].title, "Модемы");
  EXPECT_EQ(cfg.ads[0].slots.size(), 2u);
  // The first section has no seconds key, and that reads as 0, not as the 45 of rotate_seconds.
  EXPECT_EQ(cfg.ads[0].seconds, 0);
  EXPECT_EQ(cfg.ads[1].file, "/abs/b.vta");
  EXPECT_EQ(cfg.ads[1].seconds, 5);
  EXPECT_EQ(cfg.ads_demo, "off");
  EXPECT_EQ(cfg.ads_rotate_seconds, 45);

  struct Row {
    const char* text;
    const char* error;
  };
  // Several rows are wrong in one value and also lack other required keys, such as the lone "id =
  // 0". They expect the complaint about the value, so values must be checked before the section is
  // checked for completeness. 2147483648 is one more than a signed 32-bit integer holds.
  const Row bad[] = {
      {"[ad]\nid = 1\nfile = a.vta\n", "needs id, file and slots"},
      {"[ad]\nfile = a.vta\nslots = air_cart 1\n", "needs id, file and slots"},
      {"[ad]\nid = 0\n", "id must be"},
      {"[ad]\nid = 2147483648\n", "id must be"},
      {"[ad]\nid = 1\nfile = a\nslots = air_cart 1\n[ad]\nid = 1\nfile = b\nslots = air_cart 2\n", "used twice"},
      {"[ad]\ncolour = red\n", "unknown key ad.colour"},
      {"[ad]\nseconds = -1\n", "seconds must be"},
      {"[ad]\nslots = air_cart 9-1\n", "slot number"},
      {"[ads]\ndemo = maybe\n", "ads.demo"},
      {"[web]\nrequest_timeout_seconds = 0\n", "bad value"},
  };
  for (const Row& r : bad) {
    Config c;
    std::string error = load_config(dir, r.text, &c);
    EXPECT_NE(error.find(r.error), std::string::npos) << r.text << " -> " << error;
  }
  // The printed default is itself a valid config file, and so is its [ad] example uncommented.
  Config d;
  std::string text = config_default_text();
  EXPECT_EQ(load_config(dir, text, &d), "");
  for (const char* line : {"# [ad]\n", "# id = ", "# file = ", "# slots = ", "# seconds = ", "# title = "}) {
    // find returns the first match in the whole text, so the [ad] example must be the first place
    // in the default text where each of these commented keys appears. Erasing two characters
    // removes just the "# ".
    size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    text.erase(at, 2);
  }
  Config example;
  EXPECT_EQ(load_config(dir, text, &example), "");
  ASSERT_EQ(example.ads.size(), 1u);
  EXPECT_EQ(example.ads[0].slots.size(), 5u);
  EXPECT_EQ(example.ads[0].seconds, 30);
}

TEST(ServerAdsFiles, ChecksMatchTheClientDecoder) {
  std::string good = vta_file(300, 100, 3);
  std::string longer = good + "x";  // data after the last frame is ignored by the client
  // b is a copy, so good stays intact for the other rows. As many bytes are replaced as are put
  // in, so the file keeps its length and only the chosen field is wrong.
  auto with = [](std::string b, size_t at, std::string bytes) { return b.replace(at, bytes.size(), bytes); };
  // In these samples a code below 0x80 announces code + 1 literals, one from 0x80 repeats an index
  // (code - 0x80) + 2 times, and one from 0xC0 skips (code - 0xC0) + 1 pixels. The pictures are 2
  // by 2, so 0x03, 0x82 and 0xC3 fill exactly 4 pixels while 0x04, 0x83 and 0xC4 reach 5.
  std::string lit = std::string(1, char(0x03)) + "\x01\x02\x03\x01";    // 4 literals
  std::string lit_short = std::string(1, char(0x03)) + "\x01\x02";      // 4 promised, 2 there
  std::string lit_past = std::string(1, char(0x04)) + "\x01\x01\x01\x01\x01";  // 5 into 4 pixels
  std::string rep_last = std::string(1, char(0x82));                    // repeat with no index byte
  std::string rep_past = std::string(1, char(0x83)) + "\x01";           // 5 into 4 pixels
  std::string skip_ok = std::string(1, char(0xC3));                     // skips all 4
  std::string skip_past = std::string(1, char(0xC4));                   // 5 into 4
  std::string big_index = std::string(1, char(0x83 - 1)) + "\xFF";      // index past the palette: stored as 0
  struct Row {
    std::string bytes;
    bool ok;
    const char* what;
  };
  // Header numbers are stored low byte first: 01 04 is 0x0401 = 1025 and 41 00 is 65. The explicit
  // length 2 keeps a zero byte that would otherwise end the string. "A frame missing" claims 4
  // frames in a file made with 3.
  const Row rows[] = {
      {good, true, "good"},
      {longer, true, "trailing bytes"},
      {vta_file(2, 2, 1, 1, &lit), true, "literal run"},
      {vta_file(2, 2, 2, 1, &skip_ok), true, "skip run"},
      {vta_file(2, 2, 1, 1, &big_index), true, "index past the palette"},
      {vta_file(2, 2, 1, 1, &lit_short), false, "literal past the data"},
      {vta_file(2, 2, 1, 1, &lit_past), false, "literal past the last pixel"},
      {vta_file(2, 2, 1, 1, &rep_last), false, "repeat code as the last byte"},
      {vta_file(2, 2, 1, 1, &rep_past), false, "repeat past the last pixel"},
      {vta_file(2, 2, 1, 1, &skip_past), false, "skip past the last pixel"},
      {with(good, 0, "VTA2"), false, "magic"},
      {with(good, 4, std::string("\x01\x04", 2)), false, "width 1025"},
      {with(good, 6, std::string("\x01\x02", 2)), false, "height 513"},
      {with(good, 8, std::string("\x41\x00", 2)), false, "65 frames"},
      {with(good, 10, std::string("\x00\x00", 2)), false, "palette 0"},
      {with(good, 8, std::string("\x04\x00", 2)), false, "a frame missing"},
      {with(good, 16 + 12 + 2, std::string("\xFF\xFF\xFF\xFF", 4)), false, "negative length"},
      {good.substr(0, good.size() - 1), false, "a frame cut short"},
      {good.substr(0, 20), false, "palette cut short"},
      {std::string(AD_MAX_FILE + 1, 'V'), false, "over 4 MiB"},
  };
  // vta_check returns an empty string for an accepted picture and the reason for a refused one, so
  // emptiness is the verdict.
  for (const Row& r : rows) EXPECT_EQ(vta_check(r.bytes).empty(), r.ok) << r.what << ": " << vta_check(r.bytes);
}

TEST(ServerAdsFiles, KeyAndChecksum) {
  // sodium_init returns 1 when the library was already initialised by an earlier test, so anything
  // but a negative result is success.
  ASSERT_GE(sodium_init(), 0);
  std::string a = vta_file(8, 8), b = vta_file(8, 8, 1, 2);
  EXPECT_EQ(ad_fnv1a32(""), 2166136261u);
  EXPECT_EQ(ad_fnv1a32("a"), 0xE40C292Cu);
  EXPECT_EQ(ad_fnv1a32(a), test_fnv1a32(a));
  std::string key = ad_key(a);
  ASSERT_EQ(key.size(), 16u);
  // The key becomes part of the picture's path, "/ads/<key>.vta", so its length and alphabet are
  // visible to clients.
  for (char c : key) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << key;
  EXPECT_EQ(ad_key(a), key);  // from the content alone
  EXPECT_NE(ad_key(b), key);
}

// Each test gets its own directory holding a.vta and b.vta, two pictures with different content
// and therefore different keys. Tests may overwrite or add files there without affecting one
// another.
class ServerAdsBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    write_bytes(dir.path + "/a.vta", a);
    write_bytes(dir.path + "/b.vta", b);
  }
  // Builds a board as of time t. Without an error pointer the load must succeed; with one, the
  // caller receives the reason, or "" on success, and judges it. The configuration must be valid
  // in both cases, so a refusal tested this way comes from AdBoard::load and not from the config
  // checks.
  AdBoard load(const std::string& text, double t, std::string* error = nullptr) {
    Config cfg;
    std::string why = load_config(dir, text, &cfg);
    EXPECT_EQ(why, "");
    AdBoard board;
    std::string e;
    bool ok = board.load(cfg, t, &e);
    if (error) {
      *error = ok ? "" : e;
    } else {
      EXPECT_TRUE(ok) << e;
    }
    return board;
  }
  // Returns the id of the ad in the slot, or 0 if the slot is empty. The slot itself must be known
  // to the board: showing has to return true even when there is no ad in it.
  static uint32_t shown(const AdBoard& board, const AdSlotRef& slot, uint32_t* serial = nullptr) {
    const Ad* ad = nullptr;
    uint32_t s = 0;
    EXPECT_TRUE(board.showing(slot, &ad, &s));
    if (serial) *serial = s;
    return ad ? ad->id : 0;
  }
  TempDir dir;
  std::string a = vta_file(64, 48, 2), b = vta_file(32, 32, 1, 3);
};

TEST_F(ServerAdsBoard, DemoPicturesOnEveryHallSlot) {
  AdBoard board = load("", 1000);
  ASSERT_EQ(board.ads().size(), 6u);
  ASSERT_EQ(board.slots().size(), 11u);
  for (const HallSlotKind& k : HALL_AD_SLOTS) {
    for (int n = 1; n <= k.count; n++) {
      AdSlotRef slot{k.name, n};
      uint32_t serial;
      uint32_t id = shown(board, slot, &serial);
      EXPECT_GE(id, DEMO_FIRST_ID) << k.name << n;
      // The first serial is the load time in whole seconds, the same number the AD line carries as
      // its last field.
      EXPECT_EQ(serial, 1000u);
      const Ad* ad = board.find(id);
      ASSERT_NE(ad, nullptr);
      EXPECT_EQ(vta_check(*ad->picture.bytes), "") << ad->source;
      std::vector<std::string> f = fields_of(board.ad_line(slot));
      ASSERT_EQ(f.size(), 9u);
      EXPECT_EQ(f[0], "AD");
      EXPECT_EQ(f[1], k.name);
      EXPECT_EQ(f[2], std::to_string(n));
      EXPECT_EQ(f[3], std::to_string(id));
      EXPECT_EQ(f[4], ad_key(*ad->picture.bytes));
      EXPECT_EQ(f[5], std::to_string(ad->picture.bytes->size()));
      EXPECT_EQ(f[6], std::to_string(test_fnv1a32(*ad->picture.bytes)));
      EXPECT_EQ(f[7], "/ads/" + f[4] + ".vta");
      EXPECT_EQ(f[8], "1000");
      // Both sides are pointers, so this asks for the very same buffer and not merely for equal
      // bytes.
      EXPECT_EQ(board.files().at(f[7]), ad->picture.bytes);
    }
  }
}

TEST_F(ServerAdsBoard, DemoModes) {
  AdBoard off = load("[ads]\ndemo = off\n", 50);
  EXPECT_TRUE(off.ads().empty());
  EXPECT_EQ(off.slots().size(), 11u);  // announced empty: a stale picture is cleared
  std::vector<std::string> f = fields_of(off.ad_line({"air_banner", 1}));
  // An empty slot still sends all nine fields: id, size and checksum are 0, key and path are
  // empty, and the serial is real.
  EXPECT_EQ(f, (std::vector<std::string>{"AD", "air_banner", "1", "0", "", "0", "0", "", "50"}));

  AdBoard own = load("[ad]\nid = 5\nfile = a.vta\nslots = air_screen 1\n", 50);  // auto: no demo
  ASSERT_EQ(own.ads().size(), 1u);
  EXPECT_EQ(shown(own, {"air_screen", 1}), 5u);
  EXPECT_EQ(shown(own, {"air_screen", 2}), 0u);

  AdBoard mixed = load("[ads]\ndemo = on\n[ad]\nid = 5\nfile = a.vta\nslots = air_screen 1\n", 50);
  EXPECT_EQ(shown(mixed, {"air_screen", 1}), 5u);
  EXPECT_EQ(shown(mixed, {"air_screen", 2}), DEMO_FIRST_ID);  // the demo fills the rest
  // The demo picture keeps only the slot left to it; air_screen 1 went to ad 5.
  EXPECT_EQ(mixed.find(DEMO_FIRST_ID)->slots.size(), 1u);

  std::string error;
  // The clash shows up only here, when the demo pictures join the configured ones: the section by
  // itself passes the config checks.
  load("[ads]\ndemo = on\n[ad]\nid = 901\nfile = a.vta\nslots = air_cart 1\n", 50, &error);
  EXPECT_NE(error.find("taken by a demo picture"), std::string::npos) << error;
  load("[ad]\nid = 5\nfile = missing.vta\nslots = air_cart 1\n", 50, &error);
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
  write_bytes(dir.path + "/bad.vta", a.substr(0, a.size() - 3));
  load("[ad]\nid = 5\nfile = bad.vta\nslots = air_cart 1\n", 50, &error);
  EXPECT_NE(error.find("cut short"), std::string::npos) << error;
  EXPECT_NE(error.find("server.ini:1"), std::string::npos) << error;  // names the [ad]
}

TEST_F(ServerAdsBoard, RotationFollowsTheClockAndRaisesTheSerial) {
  // A for 10 s, then B for 20 s: a 30 s cycle counted from the epoch.
  const std::string text =
      "[ad]\nid = 1\nfile = a.vta\nslots = air_screen 1, air_cart 1\nseconds = 10\n"
      "[ad]\nid = 2\nfile = b.vta\nslots = air_screen 1\nseconds = 20\n";
  AdSlotRef screen{"air_screen", 1}, cart{"air_cart", 1};
  AdBoard board = load(text, 3000);  // 3000 = 100 cycles: A's turn
  uint32_t serial, last;
  EXPECT_EQ(shown(board, screen, &last), 1u);
  EXPECT_EQ(last, 3000u);
  struct Step {
    double t;
    uint32_t ad;
    bool changed;
  };
  // The turn follows from t modulo 30: 3010 gives 10, where B begins, and 3029.5 gives 29.5, still
  // B. Both 3040 and 3100 give 10, so the same ad is up, but two cycles later. That must count as
  // a change, so comparing ad ids alone would not be enough.
  const Step steps[] = {
      {3005, 1, false}, {3009.9, 1, false}, {3010, 2, true}, {3029.5, 2, false},
      {3030, 1, true},  {3031, 1, false},   {3040, 2, true}, {3100, 2, true},  // a jump: B's later turn, a new showing
  };
  for (const Step& s : steps) {
    std::vector<AdSlotRef> changed = board.advance(s.t);
    EXPECT_EQ(!changed.empty(), s.changed) << s.t;
    if (s.changed) {
      EXPECT_EQ(changed, std::vector<AdSlotRef>{screen}) << s.t;  // the cart has one ad
    }
    EXPECT_EQ(shown(board, screen, &serial), s.ad) << s.t;
    if (s.changed) {
      EXPECT_GT(serial, last) << s.t;
      // The serial must not fall behind the clock but may run ahead of it, hence no test for
      // equality.
      EXPECT_GE(serial, uint32_t(s.t)) << s.t;
    } else {
      EXPECT_EQ(serial, last) << s.t;
    }
    last = serial;
  }
  EXPECT_EQ(shown(board, cart, &serial), 1u);
  EXPECT_EQ(serial, 3000u);
}

TEST_F(ServerAdsBoard, ReloadChangesOnlyWhatChanged) {
  const std::string before =
      "[ad]\nid = 1\nfile = a.vta\nslots = air_screen 1, air_screen 2\n"
      "[ad]\nid = 2\nfile = b.vta\nslots = air_cart 1\n";
  AdBoard board = load(before, 100);
  // The replacement was loaded at 200 and has serials of its own, yet an unchanged slot must keep
  // the old one, 100, as checked below.
  EXPECT_TRUE(board.replace(load(before, 200), 200).empty());  // the same again: nothing to tell
  uint32_t serial;
  shown(board, {"air_screen", 1}, &serial);
  EXPECT_EQ(serial, 100u);  // no new report asked for

  write_bytes(dir.path + "/a.vta", vta_file(64, 48, 1, 2));  // new bytes under the same id: a new key
  // a.vta already has its new bytes on disk, but the board still holds the picture it loaded
  // earlier, so this is the old key.
  std::string key = board.find(1)->picture.key;
  const std::string after =
      "[ad]\nid = 1\nfile = a.vta\nslots = air_screen 1\n"
      "[ad]\nid = 3\nfile = b.vta\nslots = air_cart 1\n";
  std::vector<AdSlotRef> changed = board.replace(load(after, 300), 300);
  // Three different reasons: the cart has another ad id with the same file, screen 1 has the same
  // id with new content, and screen 2 lost its ad. The comparison includes the order, by slot name
  // and then number.
  EXPECT_EQ(changed, (std::vector<AdSlotRef>{{"air_cart", 1}, {"air_screen", 1}, {"air_screen", 2}}));
  EXPECT_NE(board.find(1)->picture.key, key);
  EXPECT_EQ(shown(board, {"air_screen", 2}, &serial), 0u);  // cleared
  EXPECT_EQ(serial, 300u);
  EXPECT_EQ(shown(board, {"air_cart", 1}), 3u);
  EXPECT_EQ(board.files().count("/ads/" + key + ".vta"), 0u);  // the old picture is no longer served
}

TEST(ServerAdsStore, ViewsCountedAndOldDatabasesMigrated) {
  TempDir dir;
  std::string path = dir.path + "/world.db";
  {  // a database as the first server release left it: schema 1, one resident
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const char* v1 =
        "CREATE TABLE accounts(id INTEGER PRIMARY KEY, nick TEXT NOT NULL, nick_key TEXT NOT NULL UNIQUE,"
        " pwhash TEXT NOT NULL, sex INTEGER NOT NULL, birth_year INTEGER NOT NULL, city TEXT NOT NULL,"
        " appearance TEXT NOT NULL, passport INTEGER NOT NULL UNIQUE, visits INTEGER NOT NULL DEFAULT 0,"
        " banned INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL, last_seen INTEGER NOT NULL);"
        "CREATE TABLE tokens(hash TEXT PRIMARY KEY, account INTEGER NOT NULL, created INTEGER NOT NULL,"
        " last_used INTEGER NOT NULL);"
        "CREATE TABLE guests(id TEXT PRIMARY KEY, created INTEGER NOT NULL, last_seen INTEGER NOT NULL,"
        " visits INTEGER NOT NULL DEFAULT 1);"
        "INSERT INTO accounts VALUES(1, 'Вася', 'вася', 'x', 1, 1980, 'Тверь', '1.0.0.0.0.0', 100001, 4, 1, 10, 20);"
        "PRAGMA user_version=1;";
    ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK);
    // The raw connection is closed before Store opens the same file, so the migration starts from
    // a finished database that no one else holds.
    sqlite3_close(db);
  }
  Store store;
  std::string error;
  ASSERT_TRUE(store.open(path, &error)) << error;
  EXPECT_EQ(store.schema_version(), Store::SCHEMA_VERSION);
  std::vector<ResidentRow> residents = store.residents();
  ASSERT_EQ(residents.size(), 1u);
  EXPECT_EQ(residents[0].nick, "Вася");
  // The INSERT above fills columns by position, so 100001, 4, 1 and 10 are passport, visits,
  // banned and created. A migration that mixed up columns would show here.
  EXPECT_EQ(residents[0].passport, 100001);
  EXPECT_EQ(residents[0].visits, 4);
  EXPECT_TRUE(residents[0].banned);
  EXPECT_EQ(residents[0].created, 10);

  store.count_ad_seen(901, "air_screen", 1);
  store.count_ad_seen(901, "air_screen", 1);
  store.count_ad_seen(901, "air_screen", 2);
  store.count_ad_seen(7, "air_cart'; DROP TABLE ad_views; --", 3);  // bound, never SQL
  std::vector<AdSeenRow> seen = store.ad_seen();
  // Four calls make three rows: the two with the same ad, slot name and number share a row with
  // seen = 2. Rows come back with the lower ad id first.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].ad_id, 7);
  EXPECT_EQ(seen[0].slot, "air_cart'; DROP TABLE ad_views; --");
  EXPECT_EQ(seen[1].ad_id, 901);
  EXPECT_EQ(seen[1].number, 1);
  EXPECT_EQ(seen[1].seen, 2);
  EXPECT_EQ(seen[2].seen, 1);
  EXPECT_GT(seen[1].last_seen, 0);
  store.close();

  // Reopening changes nothing; a database from a newer server is refused, not touched.
  ASSERT_TRUE(store.open(path, &error)) << error;
  EXPECT_EQ(store.ad_seen().size(), 3u);
  store.close();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  std::string newer = "PRAGMA user_version=" + std::to_string(Store::SCHEMA_VERSION + 1) + ";";
  ASSERT_EQ(sqlite3_exec(db, newer.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_FALSE(store.open(path, &error));
  EXPECT_NE(error.find("newer vintra-server"), std::string::npos) << error;
}
