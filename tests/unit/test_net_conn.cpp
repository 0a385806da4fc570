// The connection manager against a scripted loopback server: states, back-off,
// the receive loop, ping and idle drop. Timers advance by dt, never by sleeping;
// the only real-time waits are for the connect thread and loopback delivery.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base.h"
#include "core/settings.h"
#include "net/net_conn.h"
#include "net/net_line.h"
#include "test_net_support.h"

// The session side, scripted: records every dispatched line; a line "STOP"
// calls net_stop as the BYE handler would.
static std::vector<std::vector<std::string>> dispatched;
static int hello_calls, lost_calls;

void net_dispatch(const char* const* fields, int count) {
    dispatched.emplace_back(fields, fields + count);
    if (std::string(fields[0]) == "STOP") net_stop();
}
void session_hello(void) {
    hello_calls++;
    net_send("HELLO", "fake");
}
void session_on_lost(void) { lost_calls++; }

class NetConn : public ::testing::Test {
protected:
    LineServer server;

    void SetUp() override {
        dispatched.clear();
        hello_calls = lost_calls = 0;
        ASSERT_TRUE(server.start());
        str_copy(settings.host, "127.0.0.1", sizeof settings.host);
        settings.port = server.port;
        net_init();
    }
    void TearDown() override { net_stop(); }

    // Ticks with dt = 0 until the connect thread has reported.
    bool settle() {
        return eventually([] {
            net_tick(0);
            return net_state() != NET_CONNECTING;
        });
    }
    void go_online() {
        net_start();
        ASSERT_TRUE(settle());
        ASSERT_EQ(net_state(), NET_ONLINE);
        ASSERT_TRUE(server.accept_client());
    }
    // Ticks until the client has taken in `bytes` more bytes or dispatched lines.
    void deliver(const std::string& bytes) {
        size_t before = dispatched.size();
        int len = net_client.recv_len;
        server.send_raw(bytes);
        eventually([&] {
            net_tick(0);
            return net_state() != NET_ONLINE || dispatched.size() != before ||
                   net_client.recv_len >= len + (int)bytes.size();
        });
    }
};

TEST_F(NetConn, UnreachableServerBacksOff) {
    settings.port = loop_dead_port();
    net_start();
    EXPECT_EQ(net_state(), NET_CONNECTING);
    EXPECT_EQ(net_retry_count(), 0);
    const float pauses[] = {1.5f, 3, 6, 12, 24, 30, 30};
    int failures = 0;
    for (float pause : pauses) {
        ASSERT_TRUE(settle());
        ASSERT_EQ(net_state(), NET_LOST);
        EXPECT_EQ(net_retry_count(), ++failures);
        EXPECT_FLOAT_EQ(net_client.retry_timer, pause);
        net_tick(pause - 0.05f);
        EXPECT_EQ(net_state(), NET_LOST) << pause;
        net_tick(0.1f);
        EXPECT_EQ(net_state(), NET_CONNECTING) << pause;
    }
    EXPECT_EQ(hello_calls, 0);
    EXPECT_EQ(lost_calls, 0);  // a failed attempt is not a lost connection
}

TEST_F(NetConn, SuccessResetsBackOffAndLossCountsOnce) {
    settings.port = loop_dead_port();
    net_start();
    ASSERT_TRUE(settle());
    net_tick(1.5f);
    ASSERT_TRUE(settle());
    ASSERT_EQ(net_retry_count(), 2);
    settings.port = server.port;  // the server comes up
    net_tick(3.0f);
    ASSERT_TRUE(settle());
    ASSERT_EQ(net_state(), NET_ONLINE);
    EXPECT_EQ(net_retry_count(), 0);
    EXPECT_FLOAT_EQ(net_client.backoff, 1.5f);
    EXPECT_EQ(hello_calls, 1);

    ASSERT_TRUE(server.accept_client());
    server.close_client();  // the server closes the connection
    ASSERT_TRUE(eventually([] {
        net_tick(0);
        return net_state() != NET_ONLINE;
    }));
    EXPECT_EQ(net_state(), NET_LOST);
    EXPECT_EQ(net_retry_count(), 1);
    EXPECT_FLOAT_EQ(net_client.retry_timer, 1.5f);
    EXPECT_EQ(lost_calls, 1);
}

TEST_F(NetConn, NothingQueuedWhileConnectingHelloFirst) {
    net_start();
    net_send("SAY", "too early");
    ASSERT_TRUE(settle());
    ASSERT_EQ(net_state(), NET_ONLINE);
    ASSERT_TRUE(server.accept_client());
    net_tick(0);  // the first serviced frame flushes what session_hello queued
    EXPECT_EQ(server.receive(), "HELLO\tfake\n");
}

TEST_F(NetConn, SilentServerDroppedAfter45sWithPings) {
    go_online();
    server.receive();
    for (int s = 1; s <= 45; s++) {
        net_tick(1.0f);
        ASSERT_EQ(net_state(), NET_ONLINE) << s;
    }
    net_tick(1.0f);
    EXPECT_EQ(net_state(), NET_LOST);
    EXPECT_EQ(lost_calls, 1);
    std::string got = server.receive();
    // PINGs at 16 s and 32 s, each with the tick count as its one field.
    size_t first = got.find("PING\t"), second = got.find("PING\t", first + 1);
    ASSERT_NE(first, std::string::npos) << got;
    ASSERT_NE(second, std::string::npos) << got;
    EXPECT_EQ(got.find("PING\t", second + 1), std::string::npos);
    EXPECT_EQ(got.back(), '\n');
    EXPECT_TRUE(server.client_closed());
}

TEST_F(NetConn, ReceivedBytesKeepTheConnection) {
    go_online();
    for (int s = 0; s < 40; s++) net_tick(1.0f);
    deliver("WELCOME\t1\t2\t3\n");
    for (int s = 0; s < 40; s++) net_tick(1.0f);
    EXPECT_EQ(net_state(), NET_ONLINE);
}

TEST_F(NetConn, LinesDispatchedOnceInOrder) {
    go_online();
    deliver("A\t1\nB\t2\r\nC\t3\n");
    ASSERT_EQ(dispatched.size(), 3u);
    EXPECT_EQ(dispatched[0], (std::vector<std::string>{"A", "1"}));
    EXPECT_EQ(dispatched[1], (std::vector<std::string>{"B", "2"}));
    EXPECT_EQ(dispatched[2], (std::vector<std::string>{"C", "3"}));

    dispatched.clear();
    for (const char* part : {"LO", "NG\tsp", "lit", " line\nNE", "XT\n"}) deliver(part);
    ASSERT_EQ(dispatched.size(), 2u);
    EXPECT_EQ(dispatched[0], (std::vector<std::string>{"LONG", "split line"}));
    EXPECT_EQ(dispatched[1], (std::vector<std::string>{"NEXT"}));
    EXPECT_EQ(net_client.recv_len, 0);
}

TEST_F(NetConn, OverlongPartialLineDrops) {
    go_online();
    deliver(std::string(16382, 'a'));  // still fits with its LF to come
    ASSERT_EQ(net_state(), NET_ONLINE);
    deliver("\n");
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0][0].size(), 2047u);

    deliver(std::string(16383, 'b'));
    EXPECT_EQ(net_state(), NET_LOST);
    EXPECT_EQ(lost_calls, 1);
    EXPECT_EQ(dispatched.size(), 1u);
}

TEST_F(NetConn, HandlerStopStopsTheBlock) {
    go_online();
    deliver("A\nSTOP\nB\n");
    ASSERT_EQ(dispatched.size(), 2u);
    EXPECT_EQ(dispatched[1][0], "STOP");
    EXPECT_EQ(net_state(), NET_OFFLINE);
    EXPECT_EQ(lost_calls, 1);
    net_tick(100.0f);  // offline stays offline
    EXPECT_EQ(net_state(), NET_OFFLINE);
    EXPECT_TRUE(server.client_closed());
}

TEST_F(NetConn, StopDuringConnectClosesTheLateSocket) {
    net_start();
    ASSERT_TRUE(server.accept_client());  // connected; the result is not picked up by a tick
    net_stop();  // the thread publishes after this (and closes), or has published (closed here)
    EXPECT_EQ(net_state(), NET_OFFLINE);
    EXPECT_TRUE(server.client_closed());
    for (int i = 0; i < 20; i++) net_tick(1.0f);
    EXPECT_EQ(net_state(), NET_OFFLINE);
    EXPECT_EQ(hello_calls, 0);
    EXPECT_EQ(lost_calls, 0);
}

TEST_F(NetConn, ReconnectNow) {
    settings.port = loop_dead_port();
    net_start();
    ASSERT_TRUE(settle());
    net_tick(1.5f);
    ASSERT_TRUE(settle());
    ASSERT_EQ(net_client.backoff, 6.0f);
    EXPECT_EQ(net_reconnect_now(), NET_CONNECTING);  // from NET_LOST at once
    EXPECT_FLOAT_EQ(net_client.backoff, 1.5f);
    ASSERT_TRUE(settle());
    EXPECT_EQ(net_retry_count(), 3);                 // not reset by the request
    EXPECT_FLOAT_EQ(net_client.retry_timer, 1.5f);

    net_stop();
    settings.port = server.port;
    EXPECT_EQ(net_reconnect_now(), NET_CONNECTING);  // from NET_OFFLINE
    ASSERT_TRUE(settle());
    EXPECT_EQ(net_reconnect_now(), NET_ONLINE);      // online: unchanged
    EXPECT_EQ(hello_calls, 1);
}
