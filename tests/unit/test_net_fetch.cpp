// The HTTP fetcher against a scripted loopback web host: the acceptance rules
// of a download, the cache file, the job table and the timeouts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base.h"
#include "core/settings.h"
#include "net/fetch.h"
#include "net/net_conn.h"
#include "test_net_support.h"

// The session side is not linked here.
void net_dispatch(const char* const*, int) {}
void session_hello(void) {}
void session_on_lost(void) {}

static std::string temp_dir() { return os_temp_dir("vintra-fetch"); }

// The error_code overload turns a filesystem error into false where the plain one would throw and
// abort the test.
static bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// Binary mode keeps CR LF pairs as they are on disk. A file that can't be opened reads as an empty
// string, so a test that must tell missing from empty asks exists() as well.
static std::string slurp(const std::string& path) {
    std::string out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

static uint32_t hash(const std::string& s) { return fnv1a32(s.data(), (int)s.size()); }

// Runs a scripted web host on loopback and points the global settings at it. Tests queue jobs
// through fetch_queue and collect them with finish(), which also frees the slot.
class Fetch : public ::testing::Test {
protected:
    HttpServer web;
    std::string dir;

    void SetUp() override {
        net_init();
        dir = temp_dir();
        str_copy(settings.host, "127.0.0.1", sizeof settings.host);
        // The timeouts are process-wide and two tests shorten them, so they go back to long values
        // before each test.
        fetch_timeouts.receive_ms = 20000;
        fetch_timeouts.total_ms = 120000;
    }
    // Script entries answer connections in order, one entry per connection, so a test must know
    // the order in which its requests go out.
    void serve(const std::vector<std::string>& script) {
        ASSERT_TRUE(web.start(script));
        settings.http_port = web.port;
    }
    // Polls until the job is done or failed, then hands back its status and frees the slot. If the
    // wait runs out, the status returned is the one the job has then, so the caller's comparison
    // fails.
    int finish(int job) {
        eventually([job] {
            int s = fetch_status(job);
            return s == FETCH_DONE || s == FETCH_FAILED;
        }, 10000);
        // Read before the release: a released slot reports FETCH_FREE and the result would be
        // lost.
        int s = fetch_status(job);
        fetch_release(job);
        return s;
    }
};

TEST(Fnv1a32, KnownValues) {
    // With no bytes to mix in, the hash is the plain FNV-1a start value.
    EXPECT_EQ(fnv1a32("", 0), 2166136261u);
    EXPECT_EQ(fnv1a32("a", 1), 0xE40C292Cu);
    EXPECT_EQ(fnv1a32("foobar", 6), 0xBF9CF968u);
}

TEST(FetchTakeBody, ResponseTable) {
    // A length of -1 means the response is refused, and then the body column is not compared. In
    // the "19:" row the colon is the character after '9', so it counts as 10 and 100 + 90 + 10
    // makes 200.
    struct Case {
        std::string response;
        int length;
        std::string body;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\nbody", 4, "body"},
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\n\r\n\r\nx", 5, "\r\n\r\nx"},  // the first blank line ends the headers
        {"HTTP/1.0 200\r\n\r\n", 0, ""},
        {"HTTP/1.0 301 Moved\r\nLocation: /x\r\n\r\nbody", -1, ""},
        {"HTTP/1.0 404 Not Found\r\n\r\n", -1, ""},
        {"HTTP/1.0 200 OK\r\nbody", -1, ""},       // no blank line
        {"HTTP/1.0 200 OK\n\nbody", -1, ""},       // LF alone is not a line end here
        {"\r\n\r\nabcdefgh", -1, ""},              // status bytes are '\r' 'a' 'b'
        {"2\r\n\r\n", -1, ""},                     // fewer than 12 bytes
        {"HTTP/1.0 19:\r\n\r\nz", 1, "z"},         // the three bytes are not checked to be digits
        {"", -1, ""},
    };
    for (const Case& c : cases) {
        // Copied into a writable buffer because fetch_take_body leaves the body at the start of
        // it, where the headers were. For the first row, 23 bytes go in and the 4 bytes "body" end
        // up at offset 0.
        std::vector<char> buf(c.response.begin(), c.response.end());
        // This zero is not part of the length passed on the next line.
        buf.push_back(0);
        int n = fetch_take_body(buf.data(), (int)c.response.size());
        EXPECT_EQ(n, c.length) << c.response;
        if (n >= 0) {
            EXPECT_EQ(std::string(buf.data(), (size_t)n), c.body) << c.response;
        }
    }
}

TEST_F(Fetch, AcceptsOnlyTheExactBody) {
    // The blank line inside the body checks that the headers are cut at the first one and the rest
    // is kept.
    const std::string body = "VTA1 picture bytes \r\n\r\n with a blank line inside";
    std::string wrong = body;
    wrong[3] = 'X';
    struct Case {
        std::string response;
        int status;
    } cases[] = {
        {http_200(body), FETCH_DONE},
        {"HTTP/1.0 404 Not Found\r\n\r\n" + body, FETCH_FAILED},
        {http_200(body + "!"), FETCH_FAILED},                  // one byte more
        {http_200(body.substr(0, body.size() - 1)), FETCH_FAILED},  // one byte fewer
        {http_200(wrong), FETCH_FAILED},                       // same length, wrong checksum
        {"HTTP/1.0 200 OK\r\n" + std::string(body.size(), 'x'), FETCH_FAILED},  // no end of the headers
        {"HTTP/1.1 200 OK\r\nX: " + std::string(5000, 'h') + "\r\n\r\n" + body, FETCH_FAILED},  // headers over 4 KiB
    };
    std::vector<std::string> script;
    for (const Case& c : cases) script.push_back(c.response);
    serve(script);
    int i = 0;
    for (const Case& c : cases) {
        // Each case gets a new file name, otherwise the file of an accepted case would make
        // exists() true for a later refused one.
        std::string file = os_path(dir, "ad") + std::to_string(i++) + ".vta";
        // The expected size and checksum are those of the good body in every case; what varies is
        // the answer.
        int job = fetch_queue("/ads/1.vta", file.c_str(), (int)body.size(), hash(body));
        ASSERT_GE(job, 0);
        // Waiting here before the next job is queued keeps the requests in step with the script.
        EXPECT_EQ(finish(job), c.status) << c.response.substr(0, 40);
        EXPECT_EQ(exists(file), c.status == FETCH_DONE) << file;
        if (c.status == FETCH_DONE) {
            EXPECT_EQ(slurp(file), body);
        }
    }
    ASSERT_GE(web.request_count(), 1u);
    std::lock_guard<std::mutex> hold(web.lock);
    EXPECT_EQ(web.requests[0], "GET /ads/1.vta HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(web.port) +
                                   "\r\nUser-Agent: VintraCity/20\r\nConnection: close\r\n\r\n");
}

TEST_F(Fetch, JobTableAndRefusals) {
    const std::string body = "x";
    std::string file = os_path(dir, "same.vta");
    // The size must lie in 1..FETCH_MAX_SIZE. These refusals take no slot, as the full set of
    // FETCH_JOBS jobs still fits below.
    EXPECT_EQ(fetch_queue("/a", file.c_str(), 0, 0), -1);
    EXPECT_EQ(fetch_queue("/a", file.c_str(), FETCH_MAX_SIZE + 1, 0), -1);
    // Handles outside 0..FETCH_JOBS - 1 read as failed, so a caller that polls the -1 of a refused
    // queue call stops at once.
    EXPECT_EQ(fetch_status(-1), FETCH_FAILED);
    EXPECT_EQ(fetch_status(FETCH_JOBS), FETCH_FAILED);

    // No web host: every job fails, but stays unreleased until the caller releases it.
    settings.http_port = loop_dead_port();
    int jobs[FETCH_JOBS];
    for (int i = 0; i < FETCH_JOBS; i++) {
        jobs[i] = fetch_queue("/a", file.c_str(), 1, hash(body));
        ASSERT_GE(jobs[i], 0) << i;
    }
    EXPECT_EQ(fetch_queue("/a", file.c_str(), 1, hash(body)), -1);  // the 17th
    for (int j : jobs)
        EXPECT_TRUE(eventually([j] { return fetch_status(j) == FETCH_FAILED; }));
    EXPECT_EQ(fetch_queue("/a", file.c_str(), 1, hash(body)), -1);  // failed but not released
    fetch_release(jobs[5]);
    EXPECT_EQ(fetch_status(jobs[5]), FETCH_FREE);
    // Slot 5 is the one free slot, so the new job must get the same handle.
    int again = fetch_queue("/a", file.c_str(), 1, hash(body));
    EXPECT_EQ(again, jobs[5]);
    EXPECT_EQ(finish(again), FETCH_FAILED);
    for (int j : jobs) fetch_release(j);
    EXPECT_FALSE(exists(file));
}

TEST_F(Fetch, SamePathTwiceWritesTwice) {
    const std::string body = "picture";
    serve({http_200(body), http_200(body)});
    std::string file = os_path(dir, "twice.vta");
    // Jobs for the same address and file are not merged: each takes its own slot and makes its own
    // request.
    int a = fetch_queue("/p", file.c_str(), (int)body.size(), hash(body));
    int b = fetch_queue("/p", file.c_str(), (int)body.size(), hash(body));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(finish(a), FETCH_DONE);
    EXPECT_EQ(finish(b), FETCH_DONE);
    EXPECT_EQ(web.request_count(), 2u);
    EXPECT_EQ(slurp(file), body);
}

TEST_F(Fetch, SilentServerTimesOutAndTheNextJobRuns) {
    const std::string body = "after";
    serve({"", http_200(body)});  // the first connection is accepted and never answered
    fetch_timeouts.receive_ms = 300;
    std::string file1 = os_path(dir, "silent.vta"), file2 = os_path(dir, "next.vta");
    // Queued first so that it meets the silent script entry; the worker must give it up before the
    // second job gets its answer.
    int a = fetch_queue("/silent", file1.c_str(), 5, hash(body));
    int b = fetch_queue("/next", file2.c_str(), (int)body.size(), hash(body));
    EXPECT_EQ(finish(a), FETCH_FAILED);
    EXPECT_EQ(finish(b), FETCH_DONE);
    EXPECT_FALSE(exists(file1));
    EXPECT_EQ(slurp(file2), body);
}

// A host that never falls silent for long but never finishes either is given up
// after the whole-download limit, and the worker is free for the next job.
TEST_F(Fetch, DrippingServerHitsTheWholeDownloadLimit) {
    const std::string body(40, 'd');
    web.drip_ms = 20;
    serve({http_200(body), http_200(body)});
    // The receive timeout stays at the fixture's 20000 ms, so the overall limit is the one that
    // can end this job.
    fetch_timeouts.total_ms = 400;  // the whole answer takes about 2 s
    std::string slow = os_path(dir, "slow.vta");
    EXPECT_EQ(finish(fetch_queue("/slow", slow.c_str(), (int)body.size(), hash(body))), FETCH_FAILED);
    EXPECT_FALSE(exists(slow));
    // Same host, same drip, longer limit: slowness alone is no reason to refuse a download.
    fetch_timeouts.total_ms = 20000;
    EXPECT_EQ(finish(fetch_queue("/slow", slow.c_str(), (int)body.size(), hash(body))), FETCH_DONE);
    EXPECT_EQ(slurp(slow), body);
}

TEST_F(Fetch, GetRefusesUnsafePaths) {
    serve({http_200("zz"), http_200("zz")});
    char buf[64];
    // 95 characters, which is 96 bytes with the terminating zero.
    std::string longest = "/" + std::string(94, 'p');  // what a job's path holds
    std::string longer = longest + "p";                // would not fit the request buffer
    // A space would end the path early in the request line, and a CR LF would start a header of
    // its own.
    EXPECT_EQ(fetch_get("/a b", buf, sizeof buf), -1);
    EXPECT_EQ(fetch_get("/a\r\nX: y", buf, sizeof buf), -1);
    EXPECT_EQ(fetch_get("relative", buf, sizeof buf), -1);
    EXPECT_EQ(fetch_get(longer.c_str(), buf, sizeof buf), -1);
    EXPECT_EQ(fetch_get((longer + std::string(300, 'p')).c_str(), buf, sizeof buf), -1);
    // The refusals come before any connection, so both script entries are left for the good
    // requests below.
    EXPECT_EQ(web.request_count(), 0u);
    EXPECT_EQ(fetch_get("/ok", buf, sizeof buf), 2);
    EXPECT_EQ(std::string(buf, 2), "zz");
    EXPECT_EQ(fetch_get(longest.c_str(), buf, sizeof buf), 2);
    std::lock_guard<std::mutex> hold(web.lock);
    std::string request_line = "GET " + longest + " HTTP/1.0\r\n";
    // Index 1, since "/ok" was the first request. The longest path must go out uncut.
    EXPECT_EQ(web.requests[1].substr(0, request_line.size()), request_line);
}
