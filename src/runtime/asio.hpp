#pragma once

// One place that pulls in Asio, so every module sees the same configuration.
#include <utility>  // Asio's headers rely on it being included first with g++ 12.

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

namespace brisel::runtime {

namespace asio = boost::asio;

// A coroutine of the async runtime.
//
// g++ 12 mishandles the temporaries of a full expression that holds a co_await: a lambda that
// captures by value, or a braced temporary, made there is destroyed twice (a double free when it
// still owns memory), and both arms of a conditional operator there are evaluated. Two habits
// keep such temporaries out of every co_await:
// - A task whose call moves arguments in, or takes such a lambda or braced object, is built in a
//   named local and awaited from it:
//       auto saving = change_account_async(access, std::move(change));
//       co_await std::move(saving);
//   Calls that take references, copies or plain values are awaited directly, and so are named
//   tasks moved into the awaitable operators: co_await (std::move(reading) || std::move(expiry)).
// - Functions that only hand an operation to Asio (run_blocking, Receiver::receive,
//   HttpClient::send) are plain functions returning the Task, not coroutines, so their own
//   lambdas and arguments never become coroutine temporaries.
// scripts/check-co-await (the test co_await_temporaries) holds every co_await to the first.
template <class T>
using Task = asio::awaitable<T>;

}  // namespace brisel::runtime
