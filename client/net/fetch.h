// Background downloads of advertisement pictures over HTTP/1.0 from the world
// server's web host. The main thread queues jobs and polls their status; one
// worker thread (started by the first job) fetches them one at a time, lowest
// index first, checks the size and fnv1a32 and only then writes the cache file.
#pragma once

#include <atomic>
#include <cstdint>

enum FetchStatus {
    FETCH_QUEUED = 0,
    FETCH_RUNNING = 1,
    FETCH_DONE = 2,    // body accepted and the cache file written
    FETCH_FAILED = 3,
    FETCH_FREE = 4,    // released; may be reused
};

const int FETCH_JOBS = 16;                 // a 17th unreleased job is refused
const int FETCH_MAX_SIZE = 4194304;        // bytes
const int FETCH_HEADER_ROOM = 4096;        // status line and headers; more truncates the body
const int FETCH_WAKE_MS = 2000;            // the worker looks at the table at least this often

// So that one silent web server cannot hold every later download for ever.
struct FetchTimeouts {
    int connect_ms;  // 10000
    int receive_ms;  // 20000: longest silence while receiving
    int total_ms;    // 120000: the whole download, so a host that trickles cannot hold the worker
};
extern FetchTimeouts fetch_timeouts;

struct FetchJob {
    char path[96];        // URL path, begins with "/"
    char file[260];       // full local path of the cache file
    int32_t size;         // exact body length, 1..FETCH_MAX_SIZE
    uint32_t checksum;    // fnv1a32 of the body
    std::atomic<int> status;  // FetchStatus; final values written with release, read with acquire
};

// The standard 32-bit FNV-1a (offset basis 2166136261, prime 16777619).
uint32_t fnv1a32(const void* bytes, int length);

int fetch_queue(const char* path, const char* file, int size, uint32_t checksum);  // job 0..15, or -1
int fetch_status(int job);   // outside 0..15: FETCH_FAILED
void fetch_release(int job); // DONE, FAILED or FREE -> FREE; other calls do nothing

// One blocking GET of path from the web host into buffer; the body is moved to
// the front. Returns its length, or -1. Worker thread (tests call it directly).
int fetch_get(const char* path, char* buffer, int capacity);
// The response reader of fetch_get over n received bytes: status 200 required, no
// other header looked at; the body is moved to the front. Its length, or -1.
int fetch_take_body(char* buffer, int n);
