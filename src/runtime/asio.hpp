#pragma once

// One place that pulls in Asio, so every module sees the same configuration.
#include <utility>  // Asio's headers rely on it being included first with g++ 12.

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

namespace brisel::runtime {

namespace asio = boost::asio;
template <class T>
using Task = asio::awaitable<T>;

}  // namespace brisel::runtime
