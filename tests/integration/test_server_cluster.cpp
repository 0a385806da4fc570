// The messages between cluster nodes: every kind survives encoding and decoding with its
// awkward contents, and malformed or foreign payloads are refused whole.
#include <gtest/gtest.h>

#include "cluster.h"
#include "config.h"
#include "userids.h"

static ClusterMsg header(ClusterKind kind) {
  ClusterMsg m;
  m.kind = kind;
  m.node = "node-a.1";
  m.incarnation = 0xfedcba9876543210ull;
  m.seq = 42;
  return m;
}

static void expect_same(const ClusterMsg& a, const ClusterMsg& b) {
  EXPECT_EQ(int(a.kind), int(b.kind));
  EXPECT_EQ(a.node, b.node);
  EXPECT_EQ(a.incarnation, b.incarnation);
  EXPECT_EQ(a.seq, b.seq);
  EXPECT_EQ(a.slot, b.slot);
  EXPECT_EQ(a.started_ms, b.started_ms);
  EXPECT_EQ(a.target, b.target);
  EXPECT_TRUE(a.fig == b.fig);
  EXPECT_EQ(a.role, b.role);
  EXPECT_EQ(a.nick, b.nick);
  EXPECT_EQ(a.look, b.look);
  EXPECT_EQ(a.moves, b.moves);
  EXPECT_EQ(a.account, b.account);
  EXPECT_EQ(a.place, b.place);
  EXPECT_EQ(a.address, b.address);
  EXPECT_EQ(a.since, b.since);
  EXPECT_EQ(a.moderator, b.moderator);
  EXPECT_EQ(a.ignoring, b.ignoring);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.bye, b.bye);
  EXPECT_EQ(a.writer, b.writer);
  EXPECT_EQ(a.muted, b.muted);
  EXPECT_EQ(a.mod_flag, b.mod_flag);
  EXPECT_EQ(a.line, b.line);
}

TEST(ClusterCodec, EveryKindRoundTrips) {
  std::vector<ClusterMsg> cases;
  ClusterMsg m = header(ClusterKind::HEARTBEAT);
  m.slot = 127;
  m.started_ms = 1766000000123;
  cases.push_back(m);
  m = header(ClusterKind::ASK);
  m.target = "*";
  cases.push_back(m);
  m.target = "b";
  cases.push_back(m);
  cases.push_back(header(ClusterKind::ROSTER_BEGIN));
  cases.push_back(header(ClusterKind::ROSTER_END));
  m = header(ClusterKind::FIGURE);
  m.fig = {2147483647, -970, 770, 627, 15};
  m.role = 'u';
  m.nick = "Ёжик\\t";  // a backslash and a letter t, not a TAB
  m.look = "2.3.3.4.5.3";
  cases.push_back(m);
  m.role = 'g';
  m.nick = "";
  cases.push_back(m);
  m = header(ClusterKind::FIGURE_GONE);
  m.fig.id = 1;
  cases.push_back(m);
  m = header(ClusterKind::MOVES);
  m.moves = {{16777217, 0, 0, 0, 0}, {33554431, -1000000, 1000000, -100000, 9}};
  cases.push_back(m);
  m = header(ClusterKind::SESSION);
  m.fig.id = 16777300;
  m.role = 'u';
  m.account = 9000000000;
  m.nick = "Марина";
  m.place = "home";
  m.address = "::ffff:127.0.0.2";
  m.since = 1766000000;
  cases.push_back(m);
  m.moderator = true;
  m.ignoring = {3, 40, 9000000000};
  cases.push_back(m);
  m = header(ClusterKind::SESSION_GONE);
  m.fig.id = 16777300;
  cases.push_back(m);
  m = header(ClusterKind::CHAT);
  m.fig.id = 5;
  m.nick = "Вася";
  m.text = "Привет, всем \\ и\\t";
  cases.push_back(m);
  m = header(ClusterKind::NOTICE);
  m.text = "Сервер перезапустится в 23:00.";
  cases.push_back(m);
  m = header(ClusterKind::PRIVATE);
  m.account = 12;
  m.writer = 7;
  m.line = {"CHAT", "0", "Марина", "(лично) тут \\ там", "sys"};
  cases.push_back(m);
  m.writer = 0;
  m.muted = 1766000600;
  m.mod_flag = 1;
  m.line.clear();  // a mute and the flag alone
  cases.push_back(m);
  m.muted = 0;
  m.mod_flag = 0;
  m.line = {"CHATERR", "Вам запрещено писать в чат ещё 3 мин."};
  cases.push_back(m);
  m = header(ClusterKind::END_SESSION);
  m.account = 77;
  m.text = "other_login";
  cases.push_back(m);
  m.text = "kick";
  m.bye = "Вас отключил модератор.";
  cases.push_back(m);

  for (const ClusterMsg& c : cases) {
    std::string wire = cluster_encode(c);
    SCOPED_TRACE(wire);
    EXPECT_EQ(wire.find('\n'), std::string::npos);
    ClusterMsg back;
    ASSERT_TRUE(cluster_decode(wire, &back));
    expect_same(c, back);
  }
}

TEST(ClusterCodec, RefusesMalformedPayloads) {
  const std::string h = "FI\ta\t0123456789abcdef\t1\t";
  const char* const bad[] = {
      "",
      "HB",
      "HB\ta\t0123456789abcdef\t1\t1",                    // a field missing
      "HB\ta\t0123456789abcdef\t1\t1\t0\textra",          // one too many
      "HB\ta\t0123456789abcdef\t1\t128\t0",               // slot out of range
      "HB\ta\t0123456789abcdef\t1\t0\t0",
      "XX\ta\t0123456789abcdef\t1",                       // unknown kind
      "HB\t\t0123456789abcdef\t1\t1\t0",                  // no node name
      "HB\ta b\t0123456789abcdef\t1\t1\t0",               // a space in it
      "HB\ta\t0123456789ABCDEF\t1\t1\t0",                 // incarnation: lower-case hex only
      "HB\ta\t0123456789abcde\t1\t1\t0",                  // 15 digits
      "HB\ta\t0123456789abcdef\t0\t1\t0",                 // sequence from 1
      "HB\ta\t0123456789abcdef\t+1\t1\t0",
      "AK\ta\t0123456789abcdef\t1\tno/such",
      "GO\ta\t0123456789abcdef\t1\t0",                    // id 0
      "GO\ta\t0123456789abcdef\t1\t2147483648",           // past the client's int
      "MV\ta\t0123456789abcdef\t1",                       // no entries
      "MV\ta\t0123456789abcdef\t1\t1 2 3 4",              // four numbers
      "MV\ta\t0123456789abcdef\t1\t1 2 3 4 5 6",
      "MV\ta\t0123456789abcdef\t1\t1  2 3 4 5",           // two spaces
      "MV\ta\t0123456789abcdef\t1\t1 2000000 3 4 5",      // off any hall
      "MV\ta\t0123456789abcdef\t1\t1 2 3 4 -5",           // negative flags
      "MV\ta\t0123456789abcdef\t1\t1 2 3 4 5\\t6",        // an escape inside an entry
      "MV\ta\t0123456789abcdef\t1\t1 2 3 4 5\t",          // an empty entry
      "SE\ta\t0123456789abcdef\t1\t5\tg\t7\t\t-\t1.2.3.4\t0\t0\t",       // a guest with an account
      "SE\ta\t0123456789abcdef\t1\t5\tu\t0\tx\t-\t1.2.3.4\t0\t0\t",      // a resident without
      "SE\ta\t0123456789abcdef\t1\t5\ta\t0\tx\t-\t1.2.3.4\t0\t0\t",      // ambient figures have no session
      "SE\ta\t0123456789abcdef\t1\t5\tg\t0\t\tmoon\t1.2.3.4\t0\t0\t",    // no such place
      "SE\ta\t0123456789abcdef\t1\t5\tu\t7\tx\t-\t1.2.3.4\t0",            // no flag, no list
      "SE\ta\t0123456789abcdef\t1\t5\tu\t7\tx\t-\t1.2.3.4\t0\t2\t",      // a flag is 0 or 1
      "SE\ta\t0123456789abcdef\t1\t5\tu\t7\tx\t-\t1.2.3.4\t0\t0\t9 3",   // the list ascends
      "SE\ta\t0123456789abcdef\t1\t5\tu\t7\tx\t-\t1.2.3.4\t0\t0\t3 3",
      "SE\ta\t0123456789abcdef\t1\t5\tu\t7\tx\t-\t1.2.3.4\t0\t0\t3  9",
      "SE\ta\t0123456789abcdef\t1\t5\tu\t7\tx\t-\t1.2.3.4\t0\t0\t3 ",
      "SE\ta\t0123456789abcdef\t1\t5\tu\t7\tx\t-\t1.2.3.4\t0\t0\t0",
      "CH\ta\t0123456789abcdef\t1\t5\tx\t",               // empty text
      "CH\ta\t0123456789abcdef\t1\t5\tx\ta\\qb",          // unknown escape
      "CH\ta\t0123456789abcdef\t1\t5\tx\tab\\",           // lone backslash at the end
      "CH\ta\t0123456789abcdef\t1\t5\tx\ta\nb",           // raw LF
      "CH\ta\t0123456789abcdef\t1\t5\tx\ta\x07""b",       // control character
      "CH\ta\t0123456789abcdef\t1\t5\tx\ta\xff""b",       // not UTF-8
      "CH\ta\t0123456789abcdef\t1\t5\tx\t\xd0",           // cut in a character
      "PR\ta\t0123456789abcdef\t1\t4\t0\t-1\t-1\tBYE\tkick",   // only chat lines travel privately
      "PR\ta\t0123456789abcdef\t1\t0\t0\t-1\t-1\tCHAT\t0",   // nobody to deliver to
      "PR\ta\t0123456789abcdef\t1\t4\t-1\t-1\t-1",             // no such writer
      "PR\ta\t0123456789abcdef\t1\t4\t0\t-2\t-1",              // a mute ends at a time
      "PR\ta\t0123456789abcdef\t1\t4\t0\t-1\t2",               // the flag is -1, 0 or 1
      "PR\ta\t0123456789abcdef\t1\t4\t0\t-1",                   // a field missing
      "PR\ta\t0123456789abcdef\t1\t4\t0\t-1\t-1\tCHAT\ta\x01",  // control character
      "EN\ta\t0123456789abcdef\t1\t7\tshutdown\t",        // not a reason that travels
      "EN\ta\t0123456789abcdef\t1\t0\tkick\t",
      "EN\ta\t0123456789abcdef\t1\t7\tkick",               // no BYE text field
  };
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    ClusterMsg m;
    EXPECT_FALSE(cluster_decode(b, &m));
  }
  const std::string bad_figures[] = {
      h + "5\tx\tnick\t1.0.0.0.0.0\t0\t0\t0\t0",   // unknown role
      h + "5\tu\tnick\t3.0.0.0.0.0\t0\t0\t0\t0",   // sex 3 is no appearance
      h + "5\tu\tnick\t1.0.0.0.0.0\t0\t0\t0",      // no flags
      h + "5\tu\t" + std::string(65, 'n') + "\t1.0.0.0.0.0\t0\t0\t0\t0",  // nick too long
  };
  for (const std::string& b : bad_figures) {
    SCOPED_TRACE(b);
    ClusterMsg m;
    EXPECT_FALSE(cluster_decode(b, &m));
  }
  ClusterMsg ok;
  EXPECT_TRUE(cluster_decode(h + "5\tu\tnick\t1.0.0.0.0\t0\t0\t0\t0", &ok));
  EXPECT_EQ(ok.look, "1.0.0.0.0.0");  // normalised to six numbers
  EXPECT_FALSE(cluster_decode(std::string(CLUSTER_MAX_MESSAGE + 1, 'a'), &ok));
}

TEST(ClusterIds, SlotsSplitTheClientsIdSpace) {
  int32_t first, last, next_first, next_last;
  cluster_id_range(1, &first, &last);
  EXPECT_EQ(first, 16777217);
  EXPECT_EQ(last, 33554431);
  cluster_id_range(2, &next_first, &next_last);
  EXPECT_EQ(next_first, last + 2);  // "slot << 24" itself is never an id
  cluster_id_range(CLUSTER_SLOTS, &first, &last);
  EXPECT_EQ(last, INT32_MAX);
  for (const char* name : {"a", "b", "node-17", "x.y_z"}) {
    int slot = cluster_preferred_slot(name);
    EXPECT_GE(slot, 1);
    EXPECT_LE(slot, CLUSTER_SLOTS);
    EXPECT_EQ(slot, cluster_preferred_slot(name));
  }
}

// Ticks are drawn to the wall clock's tenths of a second a few ms at a time, by the
// shorter way round, so that every node ends up ticking at the same moment.
TEST(ClusterTicks, DrawnToTheTenthOfASecond) {
  struct Case {
    int64_t due_ms;
    int shift;
  } cases[] = {{1000, 0}, {1003, -3}, {1097, 3}, {1020, -5}, {1080, 5}, {1049, -5}, {1050, 5}, {-3, 3}};
  for (const Case& c : cases) EXPECT_EQ(cluster_tick_shift_ms(c.due_ms, 5), c.shift) << c.due_ms;
}

// A node's range: ids from its first on, wrapping inside it and skipping held ones; a
// move to another slot keeps the ids already given held until they come back.
TEST(ClusterIds, ANodeHandsOutItsRangeOnly) {
  UserIds ids;
  EXPECT_EQ(ids.take(), 1);  // a lone node's
  ids.set_range(100, 102);
  EXPECT_EQ(ids.take(), 100);
  EXPECT_EQ(ids.take(), 101);
  ids.give_back(100);
  EXPECT_EQ(ids.take(), 102);
  EXPECT_EQ(ids.take(), 100);  // wrapped, 101 still held
  ids.set_range(200, 201);
  EXPECT_EQ(ids.take(), 200);
  EXPECT_EQ(ids.take(), 201);
  EXPECT_EQ(ids.take(), 0) << "both held";
  ids.give_back(200);
  ids.give_back(1);
  ids.give_back(101);
  EXPECT_EQ(ids.take(), 200);
}

TEST(ClusterConfig, NatsUrlNeedsANodeName) {
  struct Case {
    const char* url;
    const char* node;
    bool ok;
  } cases[] = {
      {"", "", true},  // a single node
      {"nats://127.0.0.1:4222", "a", true},
      {"nats://10.0.0.1:4222, nats://10.0.0.2:4222", "node-2", true},
      {"nats://127.0.0.1:4222", "", false},
      {"nats://127.0.0.1:4222", "a b", false},
      {"127.0.0.1:4222", "a", false},
      {"nats://", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Config cfg;
    cfg.cluster_nats_url = c.url;
    cfg.cluster_node = c.node;
    std::string error;
    EXPECT_EQ(config_validate(cfg, &error), c.ok) << error;
  }
}
