// The metrics module on its own: where its listener may go, and the text it serves.
#include <gtest/gtest.h>

#include "accounts.h"
#include "config.h"
#include "metrics.h"

// Every row starts from a fresh Config, so only the three ports vary. A metrics_port of 0 means
// off and clashes with nothing: the last row has http_port 0 as well, and the two equal zeros must
// still pass.
TEST(Metrics, PortMustDifferFromTheGameAndTheWebHost) {
  struct Case {
    int metrics_port, port, http_port;
    bool ok;
  } cases[] = {
      {0, 2001, 80, true},      // off
      {9464, 2001, 80, true},
      {80, 2001, 80, false},    // the web host's port
      {2001, 2001, 80, false},  // the game's port
      {0, 2001, 0, true},       // off, with the web host on any free port
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metrics_port);
    Config cfg;
    cfg.metrics_port = c.metrics_port;
    cfg.port = c.port;
    cfg.http_port = c.http_port;
    std::string error;
    EXPECT_EQ(config_validate(cfg, &error), c.ok) << error;
  }
  EXPECT_EQ(Config().metrics_port, 0);
  EXPECT_EQ(Config().metrics_bind, "127.0.0.1");
}

TEST(Metrics, HistogramBucketsAreCumulativeAndLabelsEscaped) {
  asio::io_context loop;
  // The callback supplies the gauges that exposition() writes out. The room name holds a quote and
  // a backslash, so both must come back escaped inside the label.
  Metrics m(loop, [] {
    MetricsGauges g;
    g.online[{"air\"port\\", "guest"}] = 2;
    return g;
  });
  // Each bucket also counts the smaller ones: 0.0001 gives 1 at le 0.0005, the two 0.003 make it 3
  // at 0.005, it is still 3 at 0.1, and 1.0 shows up only in +Inf, which equals the count.
  for (double s : {0.0001, 0.003, 0.003, 1.0}) m.observe_tick(s);
  // The type label is the line's first field, ended by a TAB or, as in PONG, by the LF.
  m.count_sent("SNAP\t1\t2\n");
  m.count_sent("PONG\n");
  std::string text = m.exposition();
  for (const char* line : {"vintra_tick_duration_seconds_bucket{le=\"0.0005\"} 1\n",
                           "vintra_tick_duration_seconds_bucket{le=\"0.005\"} 3\n",
                           "vintra_tick_duration_seconds_bucket{le=\"0.1\"} 3\n",
                           "vintra_tick_duration_seconds_bucket{le=\"+Inf\"} 4\n",
                           "vintra_tick_duration_seconds_count 4\n",
                           "vintra_lines_sent_total{type=\"SNAP\"} 1\n",
                           "vintra_lines_sent_total{type=\"PONG\"} 1\n",
                           "vintra_online_users{room=\"air\\\"port\\\\\",kind=\"guest\"} 2\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
}

TEST(Metrics, DatabaseHistogramIsLabelledByOp) {
  asio::io_context loop;
  Metrics m(loop, [] { return MetricsGauges(); });
  // Each op keeps its own buckets and sum: the writes give 1 at le 0.0025, 2 at +Inf and a sum of
  // 2.002, with the read left out.
  m.observe_db_call("read", 0.0002);
  m.observe_db_call("write", 0.002);
  m.observe_db_call("write", 2.0);
  std::string text = m.exposition();
  for (const char* line : {"# TYPE vintra_db_call_duration_seconds histogram\n",
                           "vintra_db_call_duration_seconds_bucket{op=\"read\",le=\"0.00025\"} 1\n",
                           "vintra_db_call_duration_seconds_count{op=\"read\"} 1\n",
                           "vintra_db_call_duration_seconds_bucket{op=\"write\",le=\"0.0025\"} 1\n",
                           "vintra_db_call_duration_seconds_bucket{op=\"write\",le=\"+Inf\"} 2\n",
                           "vintra_db_call_duration_seconds_sum{op=\"write\"} 2.002\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  // First and last match at the same place means the TYPE line occurs once; the loop above has
  // already shown that it is there.
  EXPECT_EQ(text.find("# TYPE vintra_db_call_duration_seconds"), text.rfind("# TYPE vintra_db_call_duration_seconds"))
      << "one family for all ops";
}

TEST(Metrics, HashQueueCountsRequestsNotYetAnswered) {
  asio::io_context loop;
  // With no worker to take requests, the count of 2 below cannot depend on timing, and it covers
  // hash and verify alike.
  Hasher idle(loop, 0, 1, 8);  // no worker: requests stay queued
  EXPECT_EQ(idle.pending(), 0u);
  ASSERT_TRUE(idle.hash("secret1", [](bool, std::string) {}));
  ASSERT_TRUE(idle.verify("x", "secret1", [](bool, std::string) {}));
  EXPECT_EQ(idle.pending(), 2u);
}
