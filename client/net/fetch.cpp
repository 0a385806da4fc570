// HTTP fetcher. Sections: the job table and its lock and wake-up event; the
// worker; one GET.
#include "net/fetch.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "core/base.h"
#include "core/settings.h"
#include "net/net_conn.h"
#include "platform/plat_net.h"
#include "platform/platform.h"

FetchTimeouts fetch_timeouts = {10000, 20000, 120000};

// The table lives for the whole run. The lock guards count, the claiming of
// jobs and the fields fetch_queue writes; the status is atomic and its final
// values are written without the lock. The event is auto-reset: a wait takes
// the signal. The same lock serves the event's flag (the only lock there is).
// Never destroyed: the worker still waits on the event while the process exits.
struct FetchTable {
    FetchJob jobs[FETCH_JOBS];
    int count;  // jobs ever taken, 0..16
    std::mutex lock;
    std::condition_variable wake;
    bool signalled;
    int worker_started;  // main thread only
};
static FetchTable& fetch = *new FetchTable();

uint32_t fnv1a32(const void* bytes, int length) {
    const unsigned char* p = (const unsigned char*)bytes;
    uint32_t h = 2166136261u;
    for (int i = 0; i < length; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

static void fetch_signal(void) {
    {
        std::lock_guard<std::mutex> hold(fetch.lock);
        fetch.signalled = true;
    }
    fetch.wake.notify_one();
}

// ---- worker --------------------------------------------------------------------

// Waits for the event (at most FETCH_WAKE_MS) and claims the first queued job; -1 none.
static int fetch_claim(void) {
    std::unique_lock<std::mutex> hold(fetch.lock);
    fetch.wake.wait_for(hold, std::chrono::milliseconds(FETCH_WAKE_MS), [] { return fetch.signalled; });
    fetch.signalled = false;
    for (int i = 0; i < fetch.count; i++) {
        if (fetch.jobs[i].status.load(std::memory_order_acquire) != FETCH_QUEUED) continue;
        fetch.jobs[i].status.store(FETCH_RUNNING, std::memory_order_release);
        return i;
    }
    return -1;
}

// The job's fields are stable while it runs: the main thread rewrites them only
// after releasing it, which it does only after seeing the final status.
static void fetch_run(FetchJob* job) {
    int ok = 0;
    int capacity = job->size + FETCH_HEADER_ROOM;
    char* buffer = (char*)mem_alloc(capacity);
    if (buffer) {
        int n = fetch_get(job->path, buffer, capacity);
        ok = n == job->size && fnv1a32(buffer, n) == job->checksum &&
             plat_file_replace(job->file, buffer, n, 0644);  // whole or not at all, even for a racing reader
        mem_free(buffer);
    }
    job->status.store(ok ? FETCH_DONE : FETCH_FAILED, std::memory_order_release);
}

static void fetch_worker(void*) {
    for (;;) {
        int j = fetch_claim();
        if (j < 0) continue;
        fetch_run(&fetch.jobs[j]);
        fetch_signal();  // the next queued job starts without waiting
    }
}

// ---- main-thread operations --------------------------------------------------------

int fetch_queue(const char* path, const char* file, int size, uint32_t checksum) {
    if (!net_client.library_ok || size < 1 || size > FETCH_MAX_SIZE) return -1;
    if (!fetch.worker_started) {
        if (!plat_thread_start(fetch_worker, nullptr)) return -1;
        fetch.worker_started = 1;
    }
    int j = -1;
    {
        std::lock_guard<std::mutex> hold(fetch.lock);
        for (int i = 0; i < fetch.count && j < 0; i++)
            if (fetch.jobs[i].status.load(std::memory_order_acquire) == FETCH_FREE) j = i;
        if (j < 0 && fetch.count < FETCH_JOBS) j = fetch.count++;
        if (j < 0) return -1;
        FetchJob& job = fetch.jobs[j];
        str_copy(job.path, path, sizeof job.path);
        str_copy(job.file, file, sizeof job.file);
        job.size = size;
        job.checksum = checksum;
        job.status.store(FETCH_QUEUED, std::memory_order_release);
    }
    fetch_signal();
    return j;
}

int fetch_status(int job) {
    if (job < 0 || job >= FETCH_JOBS) return FETCH_FAILED;
    return fetch.jobs[job].status.load(std::memory_order_acquire);
}

void fetch_release(int job) {
    if (job < 0 || job >= FETCH_JOBS) return;
    int s = fetch.jobs[job].status.load(std::memory_order_acquire);
    if (s == FETCH_DONE || s == FETCH_FAILED || s == FETCH_FREE)
        fetch.jobs[job].status.store(FETCH_FREE, std::memory_order_release);
}

// ---- one GET -------------------------------------------------------------------

// The path goes into the request line as it is: it must be one token, and no
// longer than a job's path so that the request always fits its buffer.
static int path_is_token(const char* path) {
    if (path[0] != '/') return 0;
    int n = 0;
    for (const char* p = path; *p; p++, n++)
        if ((unsigned char)*p <= 0x20 || (unsigned char)*p == 0x7F) return 0;
    return n < (int)sizeof(FetchJob::path);
}

static int find_header_end(const char* b, int n) {
    for (int i = 0; i + 3 < n; i++)
        if (b[i] == '\r' && b[i + 1] == '\n' && b[i + 2] == '\r' && b[i + 3] == '\n') return i + 4;
    return -1;
}

int fetch_take_body(char* buffer, int n) {
    int body = find_header_end(buffer, n);
    if (body < 0 || n < 12) return -1;
    // The status code's three bytes, taken as digits without checking them.
    const unsigned char* code = (const unsigned char*)buffer + 9;  // bytes, not signed chars
    int status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    if (status != 200) return -1;
    mem_move(buffer, buffer + body, n - body);
    return n - body;
}

// settings.host and http_port are read on the worker: they never change after start-up.
int fetch_get(const char* path, char* buffer, int capacity) {
    uint32_t addr;
    if (!path_is_token(path) || !plat_net_resolve(settings.host, &addr)) return -1;
    int port = settings.http_port;
    PlatSocket s = plat_tcp_connect(addr, port, fetch_timeouts.connect_ms);
    if (s == PLAT_SOCKET_INVALID) return -1;
    plat_socket_recv_timeout(s, fetch_timeouts.receive_ms);
    char host[80];
    if (port == 80)
        std::snprintf(host, sizeof host, "%s", settings.host);
    else
        std::snprintf(host, sizeof host, "%s:%d", settings.host, port);
    char request[320];  // the longest path and host leave it about 80 bytes to spare
    int len = std::snprintf(request, sizeof request,
                            "GET %s HTTP/1.0\r\nHost: %s\r\nUser-Agent: VintraCity/20\r\nConnection: close\r\n\r\n",
                            path, host);
    plat_socket_send(s, request, len);
    int n = 0;
    uint32_t start = plat_ticks_ms();
    while (n < capacity) {
        int got = plat_socket_recv(s, buffer + n, capacity - n);
        if (got <= 0) break;  // closed, error or the receive timeout
        n += got;
        if ((int)(plat_ticks_ms() - start) > fetch_timeouts.total_ms) {
            n = 0;  // too slow as a whole: nothing is kept
            break;
        }
    }
    plat_socket_close(s);
    return fetch_take_body(buffer, n);
}
