// Sockets and worker threads on POSIX. Sockets are IPv4 TCP; every write uses
// MSG_NOSIGNAL so a closed peer gives an error instead of SIGPIPE.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/plat_net.h"
#include "platform/plat_shared.h"

int plat_net_init(void) { return 1; }

int plat_net_resolve(const char* host, uint32_t* addr) {
    struct in_addr a;
    // A numeric address is settled here without a lookup, so it can't block.
    if (inet_pton(AF_INET, host, &a) == 1) {
        *addr = a.s_addr;
        return 1;
    }
    return plat_lookup_ipv4(host, addr);
}

static int set_blocking(int fd, int blocking) {
    // The present flags are read first so that only O_NONBLOCK changes and the others survive.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return 0;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0;
}

// The connect runs non-blocking under poll so that it can be given up; the
// socket is switched back to blocking before it is handed out.
PlatSocket plat_tcp_connect(uint32_t addr, int port, int timeout_ms) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return PLAT_SOCKET_INVALID;
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = addr;
    int ok = set_blocking(fd, 0);
    // A connect that succeeds at once leaves ok at 1 and skips the wait; EINPROGRESS is the only
    // failure worth waiting on.
    if (ok && connect(fd, (struct sockaddr*)&sa, sizeof sa) != 0) {
        ok = 0;
        if (errno == EINPROGRESS) {
            struct pollfd p = {fd, POLLOUT, 0};
            int r;
            do r = poll(&p, 1, timeout_ms);
            while (r < 0 && errno == EINTR);
            int err = 0;
            socklen_t len = sizeof err;
            // Writable means only that the attempt has ended, not that it succeeded; SO_ERROR
            // holds the outcome. On a timeout r is 0 and ok stays 0.
            if (r == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ok = 1;
        }
    }
    if (ok) ok = set_blocking(fd, 1);
    // Each failure after socket() ends here, so the descriptor is closed exactly once.
    if (!ok) {
        close(fd);
        return PLAT_SOCKET_INVALID;
    }
    return fd;
}

int plat_socket_nodelay(PlatSocket s) {
    int one = 1;
    return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

int plat_socket_nonblocking(PlatSocket s) { return set_blocking(s, 0); }

int plat_socket_recv_timeout(PlatSocket s, int timeout_ms) {
    struct timeval tv;
    tv.tv_sec = timeout_ms / 1000;
    // The rest goes in microseconds: 1500 ms is 1 s and 500000. A timeout of 0 means waiting
    // without limit.
    tv.tv_usec = (timeout_ms % 1000) * 1000;
    return setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

int plat_socket_recv(PlatSocket s, void* buf, int len) {
    for (;;) {
        ssize_t n = recv(s, buf, (size_t)len, 0);
        // A return of 0 doubles as PLAT_NET_CLOSED, so len must be above 0 or an open connection
        // would look closed.
        if (n >= 0) return (int)n;
        if (errno == EINTR) continue;
        // A blocking socket also gets here when its receive timeout runs out, so the connect and
        // download threads see a timeout as PLAT_NET_WOULD_BLOCK.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return PLAT_NET_WOULD_BLOCK;
        return PLAT_NET_ERROR;
    }
}

int plat_socket_send(PlatSocket s, const void* buf, int len) {
    for (;;) {
        ssize_t n = send(s, buf, (size_t)len, MSG_NOSIGNAL);
        // May be fewer bytes than len; the caller has to send the rest itself.
        if (n > 0) return (int)n;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return PLAT_NET_WOULD_BLOCK;
        return PLAT_NET_ERROR;
    }
}

void plat_socket_close(PlatSocket s) {
    if (s != PLAT_SOCKET_INVALID) close(s);
}

int plat_thread_start(void (*fn)(void*), void* arg) {
    try {
        // The constructor throws when the system can't start a thread, and the catch turns that
        // into 0. Nobody can join the thread later, so whatever arg points to must live until fn
        // has finished with it.
        std::thread t(fn, arg);
        // Needed before t goes out of scope: destroying a thread that is still joinable ends the
        // program.
        t.detach();
        return 1;
    } catch (const std::system_error&) {
        return 0;
    }
}
