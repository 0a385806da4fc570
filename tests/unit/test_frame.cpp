// The frame's movement report "MV": when it goes out, its values and its flags.
#include <gtest/gtest.h>

#include <string>

#include "community/chat.h"
#include "core/base.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/scene.h"
#include "net/net_conn.h"
#include "net/session.h"

// Each test starts with a report just sent from the hall's entrance, so that
// only what the test changes can send the next one.
class MoveReport : public ::testing::Test {
protected:
    void SetUp() override {
        net_init();
        net_client.state = NET_ONLINE;
        joined_place = PLACE_AIRPORT;
        scene = SCENE_HALL;
        chat_box_open = 0;
        demo_mode = 0;
        input = InputFrame{};
        player = PlayerPose{0.0f, 6.2f, 0.0f, 0.0f};
        mv_report_force();
        mv_report(0.1f);
        sent();
    }
    void TearDown() override { net_client.state = NET_OFFLINE; }

    // The lines queued since the last call (and empties the queue).
    static std::string sent() {
        std::string s(net_client.send_queue, (size_t)net_client.send_len);
        net_client.send_len = 0;
        return s;
    }
    // Frames of dt seconds for the given time; returns what they sent.
    static std::string run(float seconds, float dt = 0.015f) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt) mv_report(dt);
        return sent();
    }
    static int lines(const std::string& s) {
        int n = 0;
        for (char c : s) n += c == '\n';
        return n;
    }
};

TEST_F(MoveReport, ValuesAreTruncatedAndTheHeadingWraps) {
    struct Case {
        float x, z, yaw;
        const char* line;
    } cases[] = {
        {-1.509f, 2.999f, 0.0f, "MV\t-150\t299\t0\t0\n"},      // centimetres toward zero
        {0.5f, -0.007f, -0.5f, "MV\t50\t0\t578\t0\n"},          // -0.5 rad is 5.78 rad
        {0.5f, 1.0f, 7.0f, "MV\t50\t100\t71\t0\n"},             // one turn taken off
        {0.5f, 1.0f, -12.0f, "MV\t50\t100\t56\t0\n"},           // two turns added
        {0.5f, 1.0f, 6.2831f, "MV\t50\t100\t628\t0\n"},         // just below a turn
    };
    for (const Case& c : cases) {
        player = PlayerPose{c.x, c.z, c.yaw, 0.0f};
        mv_report_force();
        EXPECT_EQ(run(0.1f, 0.1f), c.line) << c.x << " " << c.z << " " << c.yaw;
    }
}

TEST_F(MoveReport, StandingStillSendsOnlyTheKeepAlive) {
    EXPECT_EQ(run(0.9f), "");
    EXPECT_EQ(lines(run(0.15f)), 1);  // the keep-alive second
    int n = lines(run(5.0f));  // about one a second
    EXPECT_GE(n, 4);
    EXPECT_LE(n, 5);
}

TEST_F(MoveReport, SmallTurnsWaitForTheKeepAlive) {
    player.yaw = 0.025f;  // heading 2: within the tolerance
    EXPECT_EQ(run(0.5f), "");
    player.yaw = 0.035f;  // heading 3
    EXPECT_EQ(run(0.1f, 0.1f), "MV\t0\t620\t3\t0\n");
}

TEST_F(MoveReport, WalkingSendsAtTenHertz) {
    input.key_down['W'] = 1;
    int n = 0;
    for (int i = 0; i < 200; i++) {  // 3 s at 15 ms
        player.z -= 0.02f;
        mv_report(0.015f);
        n += lines(sent());
    }
    EXPECT_GE(n, 26);
    EXPECT_LE(n, 30);
}

TEST_F(MoveReport, Flags) {
    struct Case {
        int scene, chat_open, key1, key2;
        const char* flags;
    } cases[] = {
        {SCENE_HALL, 0, 'W', 0, "1"},
        {SCENE_HALL, 0, VK_DOWN, VK_SHIFT, "3"},   // running
        {SCENE_HALL, 0, VK_SHIFT, 0, "0"},         // Shift alone is no walk
        {SCENE_HALL, 0, VK_LEFT, 0, "0"},          // turning keys are no walk
        {SCENE_HALL, 1, 'W', 0, "4"},              // typing, not walking
        {SCENE_OFFICER, 0, 0, 0, "8"},
        {SCENE_STAMP, 0, 'W', 0, "8"},             // keys count only in the hall
        {SCENE_TITLE, 0, 'A', 0, "0"},
    };
    for (const Case& c : cases) {
        input = InputFrame{};
        scene = c.scene;
        chat_box_open = c.chat_open;
        if (c.key1) input.key_down[c.key1] = 1;
        if (c.key2) input.key_down[c.key2] = 1;
        mv_report_force();
        EXPECT_EQ(run(0.1f, 0.1f), std::string("MV\t0\t620\t0\t") + c.flags + "\n") << c.scene << " " << c.key1;
    }
}

TEST_F(MoveReport, OnlyInTheAirportWhileOnline) {
    struct Case {
        int place, state;
    } cases[] = {{PLACE_HOME, NET_ONLINE}, {PLACE_REJOIN, NET_ONLINE}, {PLACE_NONE, NET_ONLINE},
                 {PLACE_AIRPORT, NET_LOST}};
    for (const Case& c : cases) {
        joined_place = c.place;
        net_client.state = c.state;
        mv_report_force();
        EXPECT_EQ(run(2.0f), "") << c.place << " " << c.state;
    }
}
