// Sockets and worker threads on Windows, with Winsock 2. Sockets are IPv4 TCP.
// Windows has no SIGPIPE: a write to a closed peer fails with an error code
// and raises no signal and no dialog, so send needs no flag.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>
#include <system_error>
#include <thread>

#include "platform/plat_net.h"
#include "platform/plat_shared.h"

static int net_startup(void) {
    WSADATA wsa;
    return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
}

// Started once for the whole run and never cleaned up: sockets and the
// worker threads end with the process. Every entry that needs the library
// starts it, so that no caller depends on the order of start-up, as on POSIX.
int plat_net_init(void) {
    static const int ok = net_startup();
    return ok;
}

int plat_net_resolve(const char* host, uint32_t* addr) {
    // Windows answers an empty name with the machine's own addresses; POSIX
    // finds nothing, and an empty host setting must not connect anywhere.
    if (!host[0] || !plat_net_init()) return 0;
    struct in_addr a;
    if (InetPtonA(AF_INET, host, &a) == 1) {  // inet_addr cannot tell 255.255.255.255 from an error
        *addr = a.s_addr;
        return 1;
    }
    return plat_lookup_ipv4(host, addr);
}

static int set_blocking(SOCKET s, int blocking) {
    u_long nonblocking = blocking ? 0 : 1;
    return ioctlsocket(s, FIONBIO, &nonblocking) == 0;
}

// Overlapped, as socket() would make it: the receive timeout is honoured only
// on such sockets. Not inherited by programs the client starts (the browser).
static SOCKET tcp_socket(void) {
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s != INVALID_SOCKET) return s;
    // Windows 7 before its first service pack does not know the flag.
    s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s != INVALID_SOCKET) SetHandleInformation((HANDLE)s, HANDLE_FLAG_INHERIT, 0);
    return s;
}

// The connect runs non-blocking under select so that it can be given up; the
// socket is switched back to blocking before it is handed out. A refused
// connect shows in the except set, a made one in the write set.
PlatSocket plat_tcp_connect(uint32_t addr, int port, int timeout_ms) {
    if (!plat_net_init()) return PLAT_SOCKET_INVALID;
    SOCKET s = tcp_socket();
    if (s == INVALID_SOCKET) return PLAT_SOCKET_INVALID;
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((u_short)port);
    sa.sin_addr.s_addr = addr;
    int ok = set_blocking(s, 0);
    if (ok && connect(s, (struct sockaddr*)&sa, sizeof sa) != 0) {
        ok = 0;
        if (WSAGetLastError() == WSAEWOULDBLOCK) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            struct timeval tv = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
            int r = select(0, nullptr, &writable, &failed, timeout_ms < 0 ? nullptr : &tv);
            int err = 0;
            int len = sizeof err;
            if (r == 1 && FD_ISSET(s, &writable) &&
                getsockopt(s, SOL_SOCKET, SO_ERROR, (char*)&err, &len) == 0 && err == 0)
                ok = 1;
        }
    }
    if (ok) ok = set_blocking(s, 1);
    if (!ok) {
        closesocket(s);
        return PLAT_SOCKET_INVALID;
    }
    return (PlatSocket)s;
}

int plat_socket_nodelay(PlatSocket s) {
    BOOL one = TRUE;
    return setsockopt((SOCKET)s, IPPROTO_TCP, TCP_NODELAY, (const char*)&one, sizeof one) == 0;
}

int plat_socket_nonblocking(PlatSocket s) { return set_blocking((SOCKET)s, 0); }

// Windows takes the timeout as a DWORD of milliseconds (POSIX: a timeval); 0 is none.
int plat_socket_recv_timeout(PlatSocket s, int timeout_ms) {
    DWORD ms = timeout_ms > 0 ? (DWORD)timeout_ms : 0;
    return setsockopt((SOCKET)s, SOL_SOCKET, SO_RCVTIMEO, (const char*)&ms, sizeof ms) == 0;
}

// WSAETIMEDOUT means two things: the receive timeout ran out (POSIX reports
// that as EAGAIN, and callers read it as "no more now"), or the connection died
// of unanswered retransmissions (an error on POSIX too). Only a socket with a
// receive timeout can see the first.
static int recv_timeout_set(SOCKET s) {
    DWORD ms = 0;
    int len = sizeof ms;
    return getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (char*)&ms, &len) == 0 && ms > 0;
}

int plat_socket_recv(PlatSocket s, void* buf, int len) {
    int n = recv((SOCKET)s, (char*)buf, len, 0);
    if (n >= 0) return n;
    int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK) return PLAT_NET_WOULD_BLOCK;
    if (e == WSAETIMEDOUT && recv_timeout_set((SOCKET)s)) return PLAT_NET_WOULD_BLOCK;
    return PLAT_NET_ERROR;
}

int plat_socket_send(PlatSocket s, const void* buf, int len) {
    int n = send((SOCKET)s, (const char*)buf, len, 0);
    if (n > 0) return n;
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return PLAT_NET_WOULD_BLOCK;
    return PLAT_NET_ERROR;
}

void plat_socket_close(PlatSocket s) {
    if (s != PLAT_SOCKET_INVALID) closesocket((SOCKET)s);
}

int plat_thread_start(void (*fn)(void*), void* arg) {
    try {
        std::thread t(fn, arg);
        t.detach();
        return 1;
    } catch (const std::system_error&) {
        return 0;
    }
}
