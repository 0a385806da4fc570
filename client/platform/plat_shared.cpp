// What both operating-system backends do the same way (see plat_shared.h).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

#include "core/base.h"
#include "platform/plat_shared.h"

int plat_url_is_web(const char* url) {
    const char* schemes[] = {"http://", "https://"};
    for (const char* s : schemes) {
        // A url shorter than the scheme stops the loop at its terminating zero, so nothing past
        // its end is read.
        int i = 0;
        while (s[i] && cp1251_fold((unsigned char)url[i]) == (unsigned char)s[i]) i++;
        if (!s[i]) return 1;
    }
    return 0;
}

int plat_lookup_ipv4(const char* host, uint32_t* addr) {
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Without a socket type the list may repeat each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return 0;
    int ok = 0;
    for (struct addrinfo* r = res; r; r = r->ai_next) {
        if (r->ai_family != AF_INET || !r->ai_addr) continue;
        *addr = ((struct sockaddr_in*)r->ai_addr)->sin_addr.s_addr;
        ok = 1;
        break;
    }
    // The address was copied out above, so the list can go; with no match *addr stays unwritten.
    freeaddrinfo(res);
    return ok;
}
