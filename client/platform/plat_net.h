// Sockets and worker threads for the network client: IPv4 TCP, blocking calls
// with timeouts for the connect thread and the download worker, non-blocking
// calls for the main thread. Writes never raise SIGPIPE.
#pragma once

#include <cstdint>

#ifdef _WIN32
typedef uintptr_t PlatSocket;  // a Winsock SOCKET
const PlatSocket PLAT_SOCKET_INVALID = ~(PlatSocket)0;
#else
typedef int PlatSocket;
const PlatSocket PLAT_SOCKET_INVALID = -1;
#endif

// Results of plat_socket_recv / plat_socket_send besides a byte count.
const int PLAT_NET_CLOSED = 0;        // recv only: the peer closed the connection
const int PLAT_NET_ERROR = -1;
const int PLAT_NET_WOULD_BLOCK = -2;  // non-blocking socket with nothing to do now

int plat_net_init(void);  // 1 when sockets can be used

// Dotted IPv4 text first, else a name lookup (first IPv4 answer; blocking).
// addr gets the address in network byte order. Returns 1 on success.
int plat_net_resolve(const char* host, uint32_t* addr);

// A blocking TCP connect to addr (network byte order) and port, given up after
// timeout_ms. The socket stays blocking. Returns the socket or PLAT_SOCKET_INVALID.
PlatSocket plat_tcp_connect(uint32_t addr, int port, int timeout_ms);

int plat_socket_nodelay(PlatSocket s);                    // TCP_NODELAY on; 1 on success
int plat_socket_nonblocking(PlatSocket s);                // 1 on success
int plat_socket_recv_timeout(PlatSocket s, int timeout_ms);  // blocking receives give up after it
int plat_socket_recv(PlatSocket s, void* buf, int len);   // bytes, or a PLAT_NET_ result
int plat_socket_send(PlatSocket s, const void* buf, int len);  // bytes (>= 1), or PLAT_NET_ERROR / WOULD_BLOCK
void plat_socket_close(PlatSocket s);                     // PLAT_SOCKET_INVALID ignored

// Starts a detached thread running fn(arg); 1 when it started.
int plat_thread_start(void (*fn)(void*), void* arg);
