#pragma once

// One place that pulls in Asio, so every module sees the same configuration.
#include <utility>  // Asio's headers rely on it being included first with g++ 12.

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

namespace brisel::runtime {

namespace asio = boost::asio;

// A coroutine of the async runtime.
//
// g++ 12 can run the destructor of a temporary that lives in a co_await expression twice: a
// string or a capturing lambda made in the expression, or the awaited task itself, is then
// destroyed twice. Two habits keep such temporaries out of every co_await:
// - A task whose call takes owning arguments is built in a named local and awaited from it:
//       auto saving = change_account_async(access, std::move(change));
//       co_await std::move(saving);
//   Calls that take only references or trivially destructible values are awaited directly.
// - Functions that only hand an operation to Asio (run_blocking, Receiver::receive,
//   HttpClient::send) are plain functions returning the Task, not coroutines, so their lambdas
//   and arguments never become coroutine temporaries.
template <class T>
using Task = asio::awaitable<T>;

}  // namespace brisel::runtime
