// The metrics module on its own: where its listener may go, and the text it serves.
#include <gtest/gtest.h>

#include "config.h"
#include "metrics.h"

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
  Metrics m(loop, [] {
    MetricsGauges g;
    g.online[{"air\"port\\", "guest"}] = 2;
    return g;
  });
  for (double s : {0.0001, 0.003, 0.003, 1.0}) m.observe_tick(s);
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
