// What both operating-system backends do the same way: the web-address check
// of the URL opener and the name lookup of the resolver.
#pragma once

#include <cstdint>

int plat_url_is_web(const char* url);  // 1 for http:// or https://, the scheme in any case
// The first IPv4 answer of a name lookup (getaddrinfo, blocking), in network
// byte order. 1 on success. Sockets must already be started.
int plat_lookup_ipv4(const char* host, uint32_t* addr);
