/*
 * Runs three io_contexts on named threads, which handles reach through a shared block of pointers.
 * Work guards keep the threads waiting while there is nothing to do. Stopping depends on its
 * order: the pointers are cleared, the contexts stopped and the threads joined, and only then are
 * the contexts destroyed.
 */
#include "core/runtime/runtime.h"

#include <system_error>

#include "core/runtime/thread_name.h"

namespace sv::core::runtime {

Error task_panicked(const std::exception_ptr& error) {
  std::string why = "the task panicked";
  try {
    // Rethrowing is the way to read an exception_ptr: a std::runtime_error of "disk" gives "the
    // task panicked: disk", while other types add nothing.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    why += ": ";
    why += e.what();
  } catch (...) {
  }
  return Error(std::move(why)).context("core task did not finish");
}

Error task_cancelled() {
  return Error("the task was cancelled because the core runtime shut down")
      .context("core task did not finish");
}

Runtime::Runtime(const RuntimeOptions& options)
    : workers_(std::make_unique<asio::io_context>(static_cast<int>(options.worker_threads))),
      blocking_(std::make_unique<asio::io_context>(static_cast<int>(options.blocking_threads))),
      store_(std::make_unique<asio::io_context>(static_cast<int>(options.store_threads))),
      shared_(std::make_shared<detail::RuntimeShared>()) {
  // Taken before any thread starts, since run() returns at once on a context without work.
  keep_running_.emplace_back(workers_->get_executor());
  keep_running_.emplace_back(blocking_->get_executor());
  keep_running_.emplace_back(store_->get_executor());
  shared_->workers = workers_.get();
  shared_->blocking = blocking_.get();
  shared_->store = store_.get();
}

Runtime::~Runtime() { stop(); }

void Runtime::start_threads(const RuntimeOptions& options) {
  auto start = [&](asio::io_context& context, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      threads_.emplace_back([&context, name = options.thread_name] {
        name_current_thread(name);
        context.run();
      });
    }
  };
  start(*workers_, options.worker_threads);
  start(*blocking_, options.blocking_threads);
  start(*store_, options.store_threads);
}

void Runtime::stop() {
  {
    // The exclusive lock waits for handles still posting under their shared lock; later ones find
    // null and report cancellation.
    std::unique_lock lock(shared_->mutex);
    shared_->workers = nullptr;
    shared_->blocking = nullptr;
    shared_->store = nullptr;
  }
  keep_running_.clear();
  workers_->stop();
  blocking_->stop();
  store_->stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
  // Blocking and store work destroyed unrun tells its awaiting tasks (posted to the
  // stopped workers); destroying the workers' context then destroys every
  // pending task, queued or waiting on a primitive, whose joiners receive the
  // cancellation error.
  blocking_.reset();
  store_.reset();
  workers_.reset();
}

Result<std::unique_ptr<Runtime>> start_core_runtime(const RuntimeOptions& options) {
  std::unique_ptr<Runtime> runtime(new Runtime(options));
  try {
    runtime->start_threads(options);
  } catch (const std::system_error& e) {
    // Leaving here destroys the runtime, so stop() joins whatever threads had already started.
    return fail(Error(e.what()).context("failed to start the core runtime"));
  }
  return runtime;
}

}  // namespace sv::core::runtime
