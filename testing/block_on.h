#pragma once

// Test support: runs a coroutine on the core runtime from a test's thread
// and waits for its result.

#include <utility>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "core/runtime/runtime.h"

namespace sv::testing {

template <class T>
Result<T> block_on(const core::runtime::RuntimeHandle& runtime, asio::awaitable<Result<T>> body) {
  return runtime.spawn(std::move(body)).wait();
}

}  // namespace sv::testing
