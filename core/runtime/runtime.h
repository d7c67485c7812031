#pragma once

// The core runtime: every operation that the application asks of the core
// runs here as a task.
//
// Two worker threads run an Asio io_context on which tasks (C++20 coroutines,
// asio::awaitable<sv::Result<T>>) are spawned; a separate pool of blocking
// threads takes file I/O and other work that must not hold up a worker. The
// store's SQLite statements run on threads of their own, so a file read that
// never ends (a FIFO, a device) cannot hold up capture or search. All threads
// are named "sv-core".
//
// A caller spawns a task through a RuntimeHandle, from any thread, and gets a
// JoinHandle: a coroutine awaits it, a thread outside the runtime blocks on
// it. A task that throws, or that is destroyed unfinished because the runtime
// shut down, yields the error "core task did not finish: <why>". Dropping a
// JoinHandle does not stop its task: the task runs to its end and its result
// is discarded.
//
// g++ 12 miscompiles a lambda expression that is written inside a co_await
// expression (its captures are destroyed twice). Always name the lambda
// first:
//   auto work = [id](SQLite::Database& db) -> Result<Item> { ... };
//   auto item = co_await pool.run(std::move(work));
//
// No thread_local object with a destructor, on these threads or any other:
// with mingw-w64, when several threads end at once (as the runtime's do when
// it stops), their thread_local objects can be destroyed in storage that is
// already freed.
//
// Lifetime: the Runtime must outlive every object whose coroutines wait on
// its threads (the primitives of this folder, database pools). Destroying the
// Runtime, which must not happen on one of its own threads, stops its threads
// and destroys the tasks still pending, those waiting on a primitive of this
// folder included (core/runtime/suspension.h).

#include <cstddef>
#include <exception>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "core/error.h"
#include "core/runtime/oneshot.h"
#include "core/runtime/shared_mutex.h"

namespace sv::core::runtime {

struct RuntimeOptions {
  std::size_t worker_threads = 2;
  std::size_t blocking_threads = 4;
  // One for each connection of the item database's pool.
  std::size_t store_threads = 3;
  std::string thread_name = "sv-core";
};

// The join failures, as a task's joiner receives them.
[[nodiscard]] Error task_panicked(const std::exception_ptr& error);
[[nodiscard]] Error task_cancelled();

namespace detail {

// What handles share with the runtime: the contexts while it runs (each null
// once the runtime stops).
struct RuntimeShared {
  SharedMutex mutex;
  asio::io_context* workers = nullptr;
  asio::io_context* blocking = nullptr;
  asio::io_context* store = nullptr;
};

template <class T>
asio::awaitable<void> run_task(asio::awaitable<Result<T>> body, OneshotSender<Result<T>> done) {
  std::optional<Result<T>> outcome;
  try {
    outcome.emplace(co_await std::move(body));
  } catch (...) {
    outcome.emplace(fail(task_panicked(std::current_exception())));
  }
  done.send(std::move(*outcome));
}

}  // namespace detail

// The end of a spawned task.
template <class T>
class JoinHandle {
 public:
  explicit JoinHandle(OneshotReceiver<Result<T>> outcome) : outcome_(std::move(outcome)) {}

  // Awaits the task's result (its own value or error), or the join failure.
  asio::awaitable<Result<T>> join() {
    auto outcome = co_await outcome_.receive();
    if (!outcome) co_return fail(task_cancelled());
    co_return std::move(*outcome);
  }

  // Blocks the calling thread, which must not be a runtime thread, until the
  // task has ended.
  Result<T> wait() {
    auto outcome = outcome_.blocking_receive();
    if (!outcome) return fail(task_cancelled());
    return std::move(*outcome);
  }

 private:
  OneshotReceiver<Result<T>> outcome_;
};

// A cloneable handle to the runtime; safe to use from any thread. After the
// runtime has stopped, spawned work ends at once with the cancellation error.
class RuntimeHandle {
 public:
  explicit RuntimeHandle(std::shared_ptr<detail::RuntimeShared> shared)
      : shared_(std::move(shared)) {}

  // Starts `body` on the worker threads.
  template <class T>
  JoinHandle<T> spawn(asio::awaitable<Result<T>> body) const {
    auto [done, outcome] = make_oneshot<Result<T>>();
    std::shared_lock lock(shared_->mutex);
    if (shared_->workers == nullptr) {
      done.send(fail(task_cancelled()));
    } else {
      asio::co_spawn(*shared_->workers, detail::run_task(std::move(body), std::move(done)),
                     asio::detached);
    }
    return JoinHandle<T>(std::move(outcome));
  }

  // Runs `work` (a callable returning Result<T>) on the blocking pool and
  // resumes the awaiting coroutine with its result. An exception thrown by
  // `work` becomes the task-panicked error.
  template <class Work>
  auto spawn_blocking(Work work) const -> asio::awaitable<std::invoke_result_t<Work&>> {
    return run_blocking(&detail::RuntimeShared::blocking, std::move(work));
  }

  // Like spawn_blocking, on the store's threads: for SQLite work only, never
  // for reading or writing other files.
  template <class Work>
  auto spawn_store(Work work) const -> asio::awaitable<std::invoke_result_t<Work&>> {
    return run_blocking(&detail::RuntimeShared::store, std::move(work));
  }

 private:
  template <class Work>
  auto run_blocking(asio::io_context* detail::RuntimeShared::*pool, Work work) const
      -> asio::awaitable<std::invoke_result_t<Work&>> {
    using R = std::invoke_result_t<Work&>;
    auto [done, outcome] = make_oneshot<R>();
    {
      std::shared_lock lock(shared_->mutex);
      asio::io_context* context = (*shared_).*pool;
      if (context == nullptr) co_return fail(task_cancelled());
      asio::post(*context, [done = std::move(done), work = std::move(work)]() mutable {
        try {
          done.send(work());
        } catch (...) {
          done.send(fail(task_panicked(std::current_exception())));
        }
      });
    }
    auto result = co_await outcome.receive();
    if (!result) co_return fail(task_cancelled());
    co_return std::move(*result);
  }

  std::shared_ptr<detail::RuntimeShared> shared_;
};

class Runtime {
 public:
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  [[nodiscard]] RuntimeHandle handle() const { return RuntimeHandle(shared_); }

 private:
  friend Result<std::unique_ptr<Runtime>> start_core_runtime(const RuntimeOptions&);
  explicit Runtime(const RuntimeOptions& options);
  void start_threads(const RuntimeOptions& options);
  void stop();

  using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

  std::unique_ptr<asio::io_context> workers_;
  std::unique_ptr<asio::io_context> blocking_;
  std::unique_ptr<asio::io_context> store_;
  std::vector<WorkGuard> keep_running_;  // the threads wait for work instead of returning
  std::shared_ptr<detail::RuntimeShared> shared_;
  std::vector<std::thread> threads_;
};

// Builds the runtime and starts its threads; fails with "failed to start the
// core runtime" and the cause.
[[nodiscard]] Result<std::unique_ptr<Runtime>> start_core_runtime(
    const RuntimeOptions& options = {});

// The dispatch of one core operation: spawns the body on the runtime and
// awaits its end. The body must own everything it uses.
template <class T>
asio::awaitable<Result<T>> dispatch(RuntimeHandle runtime, asio::awaitable<Result<T>> body) {
  auto task = runtime.spawn(std::move(body));
  co_return co_await task.join();
}

}  // namespace sv::core::runtime
