// The download and retry cycle of the advertising surfaces against the real
// fetcher and a small web host on loopback: a failed download is tried again
// 20 s later, a downloaded file that fails the check 30 s later, a cache file
// of the wrong length is fetched again, and a download that is no longer
// wanted is released without touching the surface.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "community/ads.h"
#include "core/base.h"
#include "core/display.h"
#include "core/settings.h"
#include "net/fetch.h"
#include "net/net_conn.h"
#include "test_os.h"
#include "world/render.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// One canned answer. The delay is slept after the request has been counted and before the first
// byte goes out, so a slow download already shows in hits while it is still running.
struct Reply {
    int status;
    Bytes body;
    int delay_ms;
};

// HTTP/1.0 on 127.0.0.1, one request per connection.
struct WebHost {
    OsSocket listener = OS_NO_SOCKET;
    int port = 0;
    // Guards replies and hits: serve() runs on its own thread while the tests call set() and
    // count().
    std::mutex lock;
    std::map<std::string, Reply> replies;
    // Requests per path, those answered with 404 included.
    std::map<std::string, int> hits;
    std::thread thread;
    std::atomic<bool> stop{false};

    void start() {
        listener = os_listen_loopback(&port);
        ASSERT_NE(listener, OS_NO_SOCKET);
        thread = std::thread([this] { serve(); });
        thread.detach();  // blocks in accept until the process ends
    }
    void serve() {
        while (!stop) {
            OsSocket c = os_accept(listener);
            if (c == OS_NO_SOCKET) return;
            std::string req;
            char buf[512];
            // TCP may deliver the request in pieces, so reading goes on until the blank line that
            // ends the headers. A closed or failed connection ends it early with whatever has
            // arrived.
            while (req.find("\r\n\r\n") == std::string::npos) {
                int n = os_recv(c, buf, sizeof buf);
                if (n <= 0) break;
                req.append(buf, (size_t)n);
            }
            std::string path;
            // In "GET /a HTTP/1.0" the search from 4 finds the space at 6, so two characters are
            // taken from position 4. Anything but a GET leaves the path empty.
            if (req.compare(0, 4, "GET ") == 0) path = req.substr(4, req.find(' ', 4) - 4);
            Reply r = {404, {}, 0};
            {
                std::lock_guard<std::mutex> hold(lock);
                hits[path]++;
                // The reply is copied under the lock, and the sleep and the sending come after it
                // is released, so set() and count() never wait for a slow download.
                if (replies.count(path)) r = replies[path];
            }
            if (r.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(r.delay_ms));
            std::string head = "HTTP/1.0 " + std::to_string(r.status) + (r.status == 200 ? " OK" : " Not Found") +
                               "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
            os_send(c, head.data(), head.size());
            if (!r.body.empty()) os_send(c, r.body.data(), r.body.size());
            os_close(c);
        }
    }
    void set(const std::string& path, Reply r) {
        std::lock_guard<std::mutex> hold(lock);
        replies[path] = r;
    }
    int count(const std::string& path) {
        std::lock_guard<std::mutex> hold(lock);
        return hits[path];
    }
};

WebHost host;

// Low byte first: 300 is stored as 2C 01.
void put16(Bytes& b, int v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

// A w x 1 picture of one index.
Bytes picture(int w, int index) {
    Bytes b = {'V', 'T', 'A', '1'};
    put16(b, w);
    put16(b, 1);
    put16(b, 1);
    put16(b, 4);
    b.insert(b.end(), 4, 0);
    for (int i = 0; i < 4; i++) b.insert(b.end(), {(uint8_t)(60 * i), 0, 0});
    put16(b, 0);
    // The low bits hold w - 2, so w must be at least 2: a width of 8 gives 0x86, and 65 gives
    // 0xBF.
    Bytes data = {(uint8_t)(0x80 | (w - 2)), (uint8_t)index};  // one repeat run, w <= 65
    b.insert(b.end(), {(uint8_t)data.size(), 0, 0, 0});
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Announces an advertisement for the one slot as a row of text fields. Size and checksum come from
// the announced bytes, not from what the host serves, so a test can make the two agree or differ.
// Id 0 clears the slot.
void ad(int ad_id, const std::string& key, const Bytes& announced) {
    std::string id = std::to_string(ad_id), size = std::to_string(announced.size()),
                sum = std::to_string(fnv1a32(announced.data(), (int)announced.size())), path = "/ads/" + key + ".vta";
    const char* f[] = {"AD", "air_screen", "1", id.c_str(), key.c_str(), size.c_str(), sum.c_str(), path.c_str(), "1"};
    ads_on_ad(f, 9);
}

void no_upload(int, int, int, int, int, int, const uint8_t*) {}

// Runs frames of dt until done() or 5 s of real time.
template <class F>
bool frames_until(F done, float dt = 0.0f) {
    for (int i = 0; i < 500; i++) {
        // With the default dt of 0 real time passes for the download but the retry clock stands
        // still, which is why the tests can compare retry_time with exactly 20 or 30 afterwards.
        ads_update(dt);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class AdsFetch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string dir = os_temp_dir("vintra_adsfetch");
        ASSERT_NE(dir, "");
        str_copy(DataDir, dir.c_str(), PATH_SIZE);
        os_make_dir(os_path(dir, "cache"));
        // The host must be running before the settings are filled in, because its port is known
        // only once the listener is open.
        host.start();
        net_init();
        ASSERT_TRUE(net_client.library_ok);
        str_copy(settings.host, "127.0.0.1", sizeof settings.host);
        settings.http_port = host.port;
        ads_upload = no_upload;
        float p0[3] = {-1, 1, -5}, p1[3] = {1, 1, -5}, p2[3] = {1, 2, -5}, p3[3] = {-1, 2, -5};
        ads_register_slot("air_screen", 1, p0, p1, p2, p3);
        screen_w = 800;
        screen_h = 600;
        view_camera = {0.0f, 1.5f, 0.0f, MATH_PI, 0.0f, 800.0f / 600.0f};  // looking away
    }
};

// The slot registered by the suite. It lives on from test to test, so a picture shown by one may
// still be there in the next; each test uses its own key to keep hit counts and cache files apart.
const AdSlot& slot() { return ads.slots[0]; }

TEST_F(AdsFetch, RetryCycle) {
    Bytes good = picture(8, 1);
    std::string key = "00000000000000a1";
    ad(1, key, good);  // not cached, the host answers 404
    ASSERT_GE(slot().job, 0);
    ASSERT_TRUE(frames_until([] { return slot().job < 0; }));
    EXPECT_FLOAT_EQ(slot().retry_time, 20.0f);
    EXPECT_EQ(slot().image, nullptr);
    EXPECT_EQ(host.count("/ads/" + key + ".vta"), 1);

    host.set("/ads/" + key + ".vta", {200, good, 0});
    // Leaves 0.1 s of the 20 s wait; the 0.2 s step below passes the end and starts the second
    // download.
    ads_update(19.9f);
    EXPECT_LT(slot().job, 0);  // not yet
    ads_update(0.2f);
    ASSERT_GE(slot().job, 0);  // tried again after 20 s
    ASSERT_TRUE(frames_until([] { return slot().image != nullptr; }));
    EXPECT_EQ(slot().job, -1);
    EXPECT_EQ(host.count("/ads/" + key + ".vta"), 2);
    char path[PATH_SIZE];
    ads_cache_path(key.c_str(), path);
    // Eight spare bytes let a cache file that is too long show up as a larger count instead of
    // being cut to the expected length.
    Bytes cached(good.size() + 8);
    EXPECT_EQ(file_read(path, cached.data(), (int)cached.size()), (int)good.size());

    // a file that passes the fetcher's size and checksum but is no VTA1 picture
    AdImage* shown = slot().image;
    Bytes junk(40, 'j');
    std::string bad = "00000000000000b2";
    host.set("/ads/" + bad + ".vta", {200, junk, 0});
    // The junk is announced with its own size and checksum, so the download itself succeeds and
    // only the picture check can reject it.
    ad(2, bad, junk);
    ASSERT_GE(slot().job, 0);
    ASSERT_TRUE(frames_until([] { return slot().job < 0; }));
    EXPECT_FLOAT_EQ(slot().retry_time, 30.0f);
    EXPECT_EQ(slot().image, shown);  // the old picture stays
    ads_update(29.95f);
    EXPECT_LT(slot().job, 0);
    ads_update(0.1f);
    EXPECT_GE(slot().job, 0);
    // Waits for the second attempt to end, so that no download is left running for the next test.
    ASSERT_TRUE(frames_until([] { return slot().job < 0; }));
    EXPECT_EQ(host.count("/ads/" + bad + ".vta"), 2);
}

TEST_F(AdsFetch, LongerCacheFileIsFetchedAgain) {
    Bytes good = picture(16, 2);
    std::string key = "00000000000000c3";
    char path[PATH_SIZE];
    ads_cache_path(key.c_str(), path);
    Bytes longer = good;
    // One byte more than will be announced. The job started below shows that the cached file was
    // refused although its beginning is a valid picture.
    longer.push_back(0);
    ASSERT_EQ(file_write(path, longer.data(), (int)longer.size()), 1);
    host.set("/ads/" + key + ".vta", {200, good, 0});
    ad(3, key, good);
    ASSERT_GE(slot().job, 0);
    // A picture alone proves nothing, as the one from an earlier test may still be shown; the id
    // and the ended job tell that this is the new one.
    ASSERT_TRUE(frames_until([] { return slot().image && slot().ad_id == 3 && slot().job < 0; }));
    EXPECT_EQ(slot().image->width, 16);
    EXPECT_EQ(host.count("/ads/" + key + ".vta"), 1);
}

TEST_F(AdsFetch, UnwantedDownloadIsReleasedAndIgnored) {
    Bytes slow = picture(20, 3);
    std::string key = "00000000000000d4";
    // The 300 ms delay keeps the download running while the slot is cleared below.
    host.set("/ads/" + key + ".vta", {200, slow, 300});
    ad(4, key, slow);
    // Kept aside because clearing sets the slot's job to -1, and the fetcher's entry has to be
    // watched by its number.
    int job = slot().job;
    ASSERT_GE(job, 0);
    ad(0, key, slow);  // cleared while the download runs
    EXPECT_EQ(slot().image, nullptr);
    EXPECT_EQ(slot().job, -1);
    ASSERT_TRUE(frames_until([job] { return fetch_status(job) == FETCH_FREE; }));
    // Further updates give a late result the chance to reach the slot before the checks.
    for (int i = 0; i < 5; i++) ads_update(0.1f);
    EXPECT_EQ(slot().image, nullptr);  // the finished file did not come back
    EXPECT_EQ(slot().ad_id, 0u);
    EXPECT_LE(slot().retry_time, 0.0f);
}

}  // namespace
