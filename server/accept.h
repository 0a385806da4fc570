// Taking connections off a listening socket.
#pragma once

#include <asio.hpp>

#include <functional>

// Every connection already waiting on the acceptor, handed to admit one by one (called after
// an async_accept gave one): one a turn of a busy loop lets a crowd arriving at once wait
// for seconds, and a listen queue that grows past the clients' patience.
void accept_waiting(asio::ip::tcp::acceptor& acceptor, asio::io_context& loop,
                    const std::function<void(asio::ip::tcp::socket)>& admit);
