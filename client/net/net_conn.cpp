// Connection manager. Sections: attempts (connect thread, generation,
// back-off); the per-frame service (receive, cut lines, ping, idle, flush);
// the control operations.
#include "net/net_conn.h"

#include <cstdio>
#include <new>

#include "core/base.h"
#include "core/settings.h"
#include "net/net_line.h"
#include "net/session.h"
#include "platform/platform.h"

NetClient net_client;

// ---- attempts ------------------------------------------------------------------

// Attempt handshake, one record per attempt (heap, freed by whichever side is last):
//   thread: done 0 -> 1 (release) after result is stored; when that fails the main
//           thread abandoned it (2): the thread closes its socket and frees the record.
//   main:   sees 1 (acquire), takes result and frees; or abandons with 0 -> 2 and
//           forgets it; when that fails the result was published and the main thread
//           closes it and frees.
// So a result published for an abandoned generation is never picked up and never leaks.
enum { ATTEMPT_RUNNING = 0, ATTEMPT_PUBLISHED = 1, ATTEMPT_ABANDONED = 2 };

struct NetAttempt {
    uint32_t generation;
    char host[64];  // copies: the thread reads nothing of the main thread's state
    int port;
    PlatSocket result;
    std::atomic<int> done;
};

static void net_backoff_step(void) {
    NetClient& n = net_client;
    n.state = NET_LOST;
    n.retry_timer = n.backoff;
    n.backoff = n.backoff * 2.0f;
    if (n.backoff > NET_BACKOFF_MAX) n.backoff = NET_BACKOFF_MAX;
    n.retry_count++;
}

static int net_resolve_host(const char* host, uint32_t* addr) { return plat_net_resolve(host, addr); }

static void net_attempt_free(NetAttempt* a) {
    a->~NetAttempt();
    mem_free(a);
}

static void net_connect_thread(void* arg) {
    NetAttempt* a = (NetAttempt*)arg;
    PlatSocket s = PLAT_SOCKET_INVALID;
    uint32_t addr;
    if (net_resolve_host(a->host, &addr) &&
        net_client.generation.load(std::memory_order_acquire) == a->generation) {
        s = plat_tcp_connect(addr, a->port, NET_CONNECT_TIMEOUT_MS);
        if (s != PLAT_SOCKET_INVALID) plat_socket_nodelay(s);
    }
    if (net_client.generation.load(std::memory_order_acquire) != a->generation) {
        plat_socket_close(s);  // abandoned: publish nothing usable
        s = PLAT_SOCKET_INVALID;
    }
    a->result = s;
    int expected = ATTEMPT_RUNNING;
    if (a->done.compare_exchange_strong(expected, ATTEMPT_PUBLISHED, std::memory_order_acq_rel)) return;
    plat_socket_close(s);
    net_attempt_free(a);
}

// The main thread gives up the current attempt (net_stop, or a new attempt).
static void net_abandon_attempt(void) {
    NetClient& n = net_client;
    NetAttempt* a = n.attempt;
    if (!a) return;
    n.attempt = nullptr;
    int expected = ATTEMPT_RUNNING;
    if (a->done.compare_exchange_strong(expected, ATTEMPT_ABANDONED, std::memory_order_acq_rel)) return;
    plat_socket_close(a->result);  // published but never picked up
    net_attempt_free(a);
}

static void net_begin_connect(void) {
    NetClient& n = net_client;
    net_abandon_attempt();
    uint32_t g = n.generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    n.state = NET_CONNECTING;
    NetAttempt* a = new (mem_alloc(sizeof(NetAttempt))) NetAttempt;
    a->generation = g;
    str_copy(a->host, settings.host, sizeof a->host);
    a->port = settings.port;
    a->result = PLAT_SOCKET_INVALID;
    a->done.store(ATTEMPT_RUNNING, std::memory_order_relaxed);
    n.attempt = a;
    if (!plat_thread_start(net_connect_thread, a)) {
        n.attempt = nullptr;
        net_attempt_free(a);
        n.state = NET_LOST;
        n.retry_timer = NET_THREAD_RETRY;
    }
}

// ---- per-frame service -----------------------------------------------------------

static void net_drop(int reconnect) {
    NetClient& n = net_client;
    plat_socket_close(n.socket);
    n.socket = PLAT_SOCKET_INVALID;
    n.recv_len = 0;
    n.send_len = 0;
    if (n.state == NET_ONLINE) {
        n.online_ms += plat_ticks_ms() - n.online_since_ms;
        session_on_lost();
    }
    if (!reconnect)
        n.state = NET_OFFLINE;
    else
        net_backoff_step();
}

static void net_take_connect_result(void) {
    NetClient& n = net_client;
    NetAttempt* a = n.attempt;
    if (!a) return;
    if (a->done.load(std::memory_order_acquire) != ATTEMPT_PUBLISHED) return;
    PlatSocket s = a->result;
    n.attempt = nullptr;
    net_attempt_free(a);
    if (s == PLAT_SOCKET_INVALID) {
        net_backoff_step();
        return;
    }
    n.socket = s;
    plat_socket_nonblocking(s);
    n.recv_len = 0;
    n.send_len = 0;
    n.idle_timer = 0;
    n.ping_timer = 0;
    n.retry_count = 0;
    n.state = NET_ONLINE;
    n.connects++;
    n.online_since_ms = plat_ticks_ms();
    n.backoff = NET_BACKOFF_START;
    session_hello();
}

// Sends as much of the queue as the socket takes; 0 when the connection was dropped.
static int net_flush(void) {
    NetClient& n = net_client;
    while (n.send_len > 0) {
        int sent = plat_socket_send(n.socket, n.send_queue, n.send_len);
        if (sent == PLAT_NET_WOULD_BLOCK) return 1;
        if (sent < 1) {
            net_drop(1);
            return 0;
        }
        mem_move(n.send_queue, n.send_queue + sent, n.send_len - sent);
        n.send_len -= sent;
    }
    return 1;
}

// Dispatches every complete line of the buffer; 0 when a handler left NET_ONLINE.
static int net_cut_lines(void) {
    NetClient& n = net_client;
    int start = 0;
    for (int i = 0; i < n.recv_len; i++) {
        if (n.recv_buf[i] != '\n') continue;
        net_receive_line(n.recv_buf + start, i - start);
        if (n.state != NET_ONLINE) return 0;
        start = i + 1;
    }
    mem_move(n.recv_buf, n.recv_buf + start, n.recv_len - start);
    n.recv_len -= start;
    return 1;
}

static void net_service(float dt) {
    NetClient& n = net_client;
    for (;;) {
        int got = plat_socket_recv(n.socket, n.recv_buf + n.recv_len, NET_RECV_SIZE - n.recv_len);
        if (got == PLAT_NET_WOULD_BLOCK) {
            n.idle_timer += dt;
            n.ping_timer += dt;
            if (n.ping_timer > NET_PING_INTERVAL) {
                n.ping_timer = 0;
                char ticks[16];
                std::snprintf(ticks, sizeof ticks, "%u", (unsigned)plat_ticks_ms());
                net_send("PING", ticks);
            }
            if (n.idle_timer > NET_IDLE_LIMIT) {
                net_drop(1);
                return;
            }
            net_flush();
            return;
        }
        if (got <= 0) {  // closed by the server, or an error
            net_drop(1);
            return;
        }
        n.recv_len += got;
        n.bytes_received += (uint64_t)got;
        n.idle_timer = 0;
        if (!net_cut_lines()) return;
        if (n.recv_len > NET_RECV_SIZE - 2) {
            net_drop(1);
            return;
        }
    }
}

void net_tick(float dt) {
    NetClient& n = net_client;
    switch (n.state) {
    case NET_CONNECTING: net_take_connect_result(); break;
    case NET_LOST:
        n.retry_timer -= dt;
        if (n.retry_timer <= 0) net_begin_connect();
        break;
    case NET_ONLINE: net_service(dt); break;
    default: break;
    }
}

// ---- control -------------------------------------------------------------------

void net_init(void) {
    NetClient& n = net_client;
    n.library_ok = plat_net_init();
    n.socket = PLAT_SOCKET_INVALID;
    n.state = NET_OFFLINE;
    n.backoff = NET_BACKOFF_START;
    if (!n.send_queue) n.send_queue = (char*)mem_alloc(NET_SEND_SIZE);
    n.send_len = 0;
    n.recv_len = 0;
}

void net_start(void) {
    NetClient& n = net_client;
    if (!n.library_ok) {
        n.state = NET_OFFLINE;
        return;
    }
    n.backoff = NET_BACKOFF_START;
    n.retry_count = 0;
    net_begin_connect();
}

int net_state(void) { return net_client.state; }

int net_retry_count(void) { return net_client.retry_count; }

double net_online_seconds(void) {
    const NetClient& n = net_client;
    uint64_t ms = n.online_ms + (n.state == NET_ONLINE ? plat_ticks_ms() - n.online_since_ms : 0u);
    return (double)ms / 1000.0;
}

int net_reconnect_now(void) {
    NetClient& n = net_client;
    if (n.state == NET_OFFLINE || n.state == NET_LOST) {
        n.backoff = NET_BACKOFF_START;
        net_begin_connect();
    }
    return n.state;
}

void net_stop(void) {
    net_client.generation.fetch_add(1, std::memory_order_acq_rel);
    net_abandon_attempt();
    net_drop(0);
}

int net_queue_line(const char* line, int len) {
    NetClient& n = net_client;
    if (n.state != NET_ONLINE || !n.send_queue || len > NET_SEND_SIZE - n.send_len) return 0;
    mem_copy(n.send_queue + n.send_len, line, len);
    n.send_len += len;
    return 1;
}
