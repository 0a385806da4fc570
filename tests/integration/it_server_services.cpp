// The services the cluster and store tests start for themselves: a PostgreSQL that keeps
// what it committed across a crash, a nats-server that comes back on its port.
#include <gtest/gtest.h>


#include "nats_instance.h"
#include "pg_instance.h"

TEST(TestServices, PostgresKeepsCommittedRowsAcrossACrash) {
  PgInstance pg;
  ASSERT_TRUE(pg.start()) << pg.log();
  std::string out;
  ASSERT_TRUE(pg.psql("CREATE TABLE t (v text); INSERT INTO t VALUES ('кот')", &out)) << out;
  ASSERT_TRUE(pg.crash());
  EXPECT_FALSE(pg.psql("SELECT 1"));
  ASSERT_TRUE(pg.restart()) << pg.log();
  ASSERT_TRUE(pg.psql("SELECT v FROM t", &out)) << out;
  EXPECT_EQ(out, "кот\n");
  EXPECT_TRUE(pg.stop());
}

TEST(TestServices, NatsComesBackOnItsPort) {
  NatsInstance nats;
  ASSERT_TRUE(nats.start());
  int port = nats.port();
  nats.kill_hard();
  ASSERT_TRUE(nats.restart()) << nats.log();
  EXPECT_EQ(nats.port(), port);
  EXPECT_NE(nats.log().find("Server is ready"), std::string::npos);
}
