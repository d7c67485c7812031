#pragma once

// Where the completion handlers of the callers suspended on the primitives of
// this folder are kept: with the execution context they resume on, not in
// the primitive they wait on.
//
// A coroutine spawned with asio::co_spawn counts as outstanding work of its
// io_context for its whole life, suspended or not. On Windows, destroying an
// io_context waits until that count falls to zero, so a task whose handler a
// primitive held when the context went would hold it there for good. On
// Linux the context does not wait, and the task's frame, destroyed whenever
// the primitive let go of it, would then touch a context that no longer
// exists. So each context keeps the handlers of the callers suspended on it
// and destroys those still waiting when it shuts down, as it destroys its own
// queued handlers: their coroutine frames go with it, the tasks' joiners get
// the cancellation error, and a primitive that wakes such a caller later
// finds nothing left to resume.

#include <cstdint>
#include <memory>

#include <asio/any_io_executor.hpp>

namespace sv::core::runtime::detail {

// A suspended caller's completion handler, type-erased.
class SuspendedHandler {
 public:
  virtual ~SuspendedHandler() = default;
};

// The claim of one suspended caller on its handler, which the context of the
// handler's executor keeps.
class Suspension {
 public:
  class Handlers;

  Suspension(const asio::any_io_executor& executor, std::unique_ptr<SuspendedHandler> handler);
  Suspension(Suspension&& other) noexcept;
  Suspension& operator=(Suspension&& other) noexcept;
  // Destroys the handler unless it was taken.
  ~Suspension();

  // The handler, once; none when its context has shut down meanwhile.
  [[nodiscard]] std::unique_ptr<SuspendedHandler> take();

 private:
  std::shared_ptr<Handlers> handlers_;  // null once taken or moved from
  std::uint64_t id_ = 0;
};

}  // namespace sv::core::runtime::detail
