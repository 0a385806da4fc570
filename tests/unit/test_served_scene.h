// Scene tests against a scripted world server on loopback: the fixture that
// connects the client's network to it, and the server's received bytes as lines.
#pragma once

#include <string>
#include <vector>

#include "test_net_support.h"
#include "test_scene_support.h"

namespace scene_test {

// The server's received bytes cut into lines, PINGs dropped.
inline std::vector<std::string> lines_of(const std::string& bytes) {
    std::vector<std::string> out;
    std::string line;
    for (char c : bytes) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.rfind("PING", 0) != 0) out.push_back(line);
        line.clear();
    }
    return out;
}

class ServedSceneTest : public SceneTest {
protected:
    LineServer server;

    void connect() {
        ASSERT_TRUE(server.start());
        settings.port = server.port;
        net_start();
        ASSERT_TRUE(eventually([] {
            net_tick(0);
            return net_state() != NET_CONNECTING;
        }));
        ASSERT_EQ(net_state(), NET_ONLINE);
        ASSERT_TRUE(server.accept_client());
    }
};

}  // namespace scene_test
