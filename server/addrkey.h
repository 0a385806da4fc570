// The name the per-address limits count a peer under. An IPv4 address is itself, also
// when it arrives mapped into IPv6 on a socket bound to "::"; an IPv6 address counts by
// its /64, since one subscriber is routinely handed a whole /64 and could otherwise
// spread over as many addresses as it likes.
#pragma once

#include <asio.hpp>
#include <string>

std::string address_key(const asio::ip::address& a);
