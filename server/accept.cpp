/*
 * Accepts without blocking until the first error, which an empty queue also gives, and hands each
 * socket on.
 */
#include "accept.h"

void accept_waiting(asio::ip::tcp::acceptor& acceptor, asio::io_context& loop,
                    const std::function<void(asio::ip::tcp::socket)>& admit) {
  std::error_code ec;
  acceptor.non_blocking(true, ec);
  for (;;) {
    asio::ip::tcp::socket next(loop);
    acceptor.accept(next, ec);
    if (ec) return;
    admit(std::move(next));
  }
}
