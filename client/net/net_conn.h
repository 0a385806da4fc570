// The connection to the world server: one TCP socket opened by a short-lived
// connect thread per attempt, then owned by the main thread in non-blocking
// mode and serviced once a frame by net_tick (receive, cut lines, ping, idle
// drop, flush). Failed attempts and lost connections retry after a back-off of
// 1.5, 3, 6, 12, 24, 30, 30 ... seconds.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/plat_net.h"

enum NetState {
    NET_OFFLINE = 0,     // no connection and no plan to connect (no sockets, or net_stop)
    NET_CONNECTING = 1,  // a connect thread runs for the current generation
    NET_ONLINE = 2,      // the socket is open and serviced every frame
    NET_LOST = 3,        // offline until retry_timer runs out
};

const int NET_RECV_SIZE = 16384;            // a partial line above 16382 bytes drops the connection
const int NET_SEND_SIZE = 65536;            // a line that does not fit is dropped
const float NET_PING_INTERVAL = 15.0f;      // seconds between PINGs while online
const float NET_IDLE_LIMIT = 45.0f;         // seconds without a received byte before the drop
const float NET_BACKOFF_START = 1.5f;       // seconds; doubled after each failure
const float NET_BACKOFF_MAX = 30.0f;
const float NET_THREAD_RETRY = 5.0f;        // seconds, when the connect thread cannot start
const int NET_CONNECT_TIMEOUT_MS = 10000;   // one attempt gives up after this (name lookup excluded)

// One record for the whole run, main thread only except generation and the attempt's handshake.
struct NetClient {
    int state;                             // NetState
    int library_ok;                        // set once by net_init
    PlatSocket socket;                     // the open connection, or PLAT_SOCKET_INVALID
    std::atomic<uint32_t> generation;      // shared: attempt number, bumped per attempt and by net_stop
    // The current attempt: its connect thread publishes the socket (or a failure)
    // in this record with a release exchange; read with acquire. Null when none.
    struct NetAttempt* attempt;
    float backoff;                         // seconds before the next attempt after a failure
    float retry_timer;                     // seconds left in NET_LOST
    int retry_count;                       // failures and losses since the last successful connect
    float idle_timer;                      // seconds since bytes were last received
    float ping_timer;                      // seconds since the last PING was queued
    char recv_buf[NET_RECV_SIZE];
    int recv_len;
    char* send_queue;                      // NET_SEND_SIZE bytes, allocated by net_init
    int send_len;
    // Whole run, for the demo's closing report.
    int connects;                          // attempts that went online
    uint32_t online_since_ms;              // plat_ticks_ms when the current connection opened
    uint64_t online_ms;                    // milliseconds online in the connections before it
    uint64_t bytes_received;
};

extern NetClient net_client;

void net_init(void);   // once at start-up, before net_start
void net_start(void);  // first attempt (or NET_OFFLINE when sockets are missing)
void net_tick(float dt);  // once per frame in every scene; dispatches received lines
int net_state(void);      // a NetState
int net_retry_count(void);
double net_online_seconds(void);  // wall-clock time spent NET_ONLINE in the run
int net_reconnect_now(void);  // from NET_OFFLINE or NET_LOST starts an attempt; returns the state
void net_stop(void);          // goes NET_OFFLINE and stays there until net_reconnect_now

// Appends one framed line to the send queue (net_line's send path). 1 when queued:
// only while online and when the whole line fits.
int net_queue_line(const char* line, int len);
