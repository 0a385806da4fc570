/*
 * Reduces a peer address to a text key; zeroing the last 8 of 16 bytes leaves the 64-bit prefix.
 */
#include "addrkey.h"

#include <algorithm>

std::string address_key(const asio::ip::address& a) {
  if (a.is_v4()) return a.to_string();
  asio::ip::address_v6 v6 = a.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
  asio::ip::address_v6::bytes_type b = v6.to_bytes();
  std::fill(b.begin() + 8, b.end(), 0);
  return asio::ip::address_v6(b).to_string() + "/64";
}
