// The database survives a killed server: accounts, tokens and passport numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "server_harness.h"

// Registers 25 accounts one after another, kills the server while further requests are in flight,
// restarts it, and checks that each account's token, passport number and password still work.
// Entry i of tokens and passports belongs to the nick ending in i, so both loops must run over the
// same numbering.
TEST(Restart, KillNineMidTrafficKeepsEveryAccount) {
  ServerProcess server;
  ASSERT_TRUE(server.start());
  const int ACCOUNTS = 25;
  std::vector<std::string> tokens, passports;
  TestClient walker(server.port());
  ASSERT_TRUE(walker.greet_guest());
  int id;
  ASSERT_TRUE(walker.join_airport(&id));
  for (int i = 0; i < ACCOUNTS; i++) {
    TestClient c(server.port());
    ASSERT_TRUE(c.greet_guest());
    c.send({"REG", "Zhitel" + std::to_string(i), "secret" + std::to_string(i), "1", "1980", "Тула", "1.0.0.0.0.0"});
    Fields f;
    ASSERT_TRUE(c.expect("OK", &f));
    ASSERT_EQ(f.size(), 11u);
    tokens.push_back(f[10]);
    passports.push_back(f[8]);
    walker.send({"MV", std::to_string(i * 10), "0", "0", "1"});
    walker.send({"SAY", "шаг " + std::to_string(i)});
  }
  // Traffic in flight while the process dies: registrations and movement.
  std::vector<std::unique_ptr<TestClient>> busy;
  // No reply is awaited here, so a registration may or may not be committed when the process dies,
  // and nothing is asserted about these five nicks. Holding the clients in busy keeps their
  // connections open through the kill.
  for (int i = 0; i < 5; i++) {
    busy.push_back(std::make_unique<TestClient>(server.port()));
    busy.back()->greet_guest();
    busy.back()->send({"REG", "Pozdniy" + std::to_string(i), "secret", "1", "1980", "Тула", "1.0.0.0.0.0"});
  }
  for (int i = 0; i < 50; i++) walker.send({"MV", std::to_string(i), "100", "0", "1"});
  server.kill_hard();

  ASSERT_TRUE(server.restart()) << server.log();
  for (int i = 0; i < ACCOUNTS; i++) {
    SCOPED_TRACE(i);
    TestClient c(server.port());
    c.hello();
    c.send({"TOKEN", tokens[i]});
    Fields f;
    ASSERT_TRUE(c.expect("OK", &f));
    EXPECT_EQ(f[3], "Zhitel" + std::to_string(i));
    EXPECT_EQ(f[8], passports[i]);
    // Registered as Zhitel, signed in as zhitel: the login must find the account whatever the case
    // of the nick.
    c.send({"LOGIN", "zhitel" + std::to_string(i), "secret" + std::to_string(i)});
    ASSERT_TRUE(c.expect("OK", &f));
  }
  // A new registration gets a passport number above every earlier one.
  TestClient c(server.port());
  ASSERT_TRUE(c.greet_guest());
  c.send({"REG", "PosleRestarta", "secret", "1", "1980", "Тула", "1.0.0.0.0.0"});
  Fields f;
  ASSERT_TRUE(c.expect("OK", &f));
  // Compared as numbers, since as text "99" would sort above "100".
  for (const std::string& p : passports) EXPECT_GT(std::stoll(f[8]), std::stoll(p));
}
