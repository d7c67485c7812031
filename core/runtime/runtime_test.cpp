/*
 * Exercises the core runtime through its public handle: spawning tasks, joining them, moving
 * blocking work off the workers, and shutting down. Each test starts its own runtime, spawns small
 * coroutines on it and waits on their join handles from the test thread, so results and errors are
 * checked outside the runtime. Timing is controlled with gates, counters and bounded waits, so a
 * broken rule mostly shows as a failed expectation. The shutdown tests destroy the runtime while
 * tasks are still suspended and keep using handles and primitives afterwards.
 */
#include "core/runtime/runtime.h"
#include "core/runtime/async_mutex.h"
#include "core/runtime/async_rw_lock.h"
#include "core/runtime/async_semaphore.h"
#include "core/runtime/bounded_channel.h"
#include "core/runtime/notify.h"
#include "testing/eventually.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace sv::core::runtime {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<Runtime> start() {
  auto runtime = start_core_runtime();
  EXPECT_TRUE(runtime.has_value());
  return std::move(*runtime);
}

std::string current_thread_name() {
  // Room for the 15 bytes Linux keeps of a thread name, plus the terminating zero.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

asio::awaitable<Result<std::string>> thread_name_task() { co_return current_thread_name(); }

asio::awaitable<Result<int>> value_task(int value) { co_return value; }

asio::awaitable<Result<int>> failing_task() { co_return sv::fail("no such item"); }

// The unreachable co_return is what makes this a coroutine. Without it the exception would leave
// the plain call, on the test thread, before spawn ever received a task.
asio::awaitable<Result<int>> throwing_task() {
  throw std::runtime_error("boom");
  co_return 0;
}

// Suspends on a timer of the task's own executor, so the worker stays free during the wait.
asio::awaitable<Result<void>> sleep_task(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
  co_return Result<void>{};
}

using sv::testing::eventually;

TEST(Runtime, WorkerAndBlockingThreadsAreNamed) {
  auto runtime = start();
  auto handle = runtime->handle();
  EXPECT_EQ(handle.spawn(thread_name_task()).wait().value(), "sv-core");

  // The handle is a parameter, not a capture, because a coroutine copies its parameters into its
  // frame, while captures stay in the lambda object.
  auto blocking_name = [](RuntimeHandle h) -> asio::awaitable<Result<std::string>> {
    auto name = []() -> Result<std::string> { return current_thread_name(); };
    co_return co_await h.spawn_blocking(name);
  };
  EXPECT_EQ(handle.spawn(blocking_name(handle)).wait().value(), "sv-core");
}

TEST(Runtime, TaskResultsPassThroughUnchanged) {
  auto runtime = start();
  auto handle = runtime->handle();
  EXPECT_EQ(handle.spawn(value_task(42)).wait().value(), 42);
  auto failed = handle.spawn(failing_task()).wait();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().full(), "no such item");

  // The value crosses two tasks: dispatch hands 7 to the outer coroutine, whose own join then
  // returns it.
  auto outer = [](RuntimeHandle h) -> asio::awaitable<Result<int>> {
    co_return co_await dispatch(h, value_task(7));
  };
  EXPECT_EQ(handle.spawn(outer(handle)).wait().value(), 7);
}

TEST(Runtime, ThrowingTaskBecomesJoinFailureAndTheNextTaskRuns) {
  auto runtime = start();
  auto handle = runtime->handle();
  auto result = handle.spawn(throwing_task()).wait();
  ASSERT_FALSE(result.has_value());
  // message() gives only the outermost context, while full() appends the causes, down to the
  // exception's text.
  EXPECT_EQ(result.error().message(), "core task did not finish");
  EXPECT_EQ(result.error().full(), "core task did not finish: the task panicked: boom");

  // A further task shows that the exception did not take the runtime down with it.
  EXPECT_EQ(handle.spawn(value_task(1)).wait().value(), 1);
}

TEST(Runtime, ThrowingBlockingWorkBecomesJoinFailure) {
  auto runtime = start();
  auto handle = runtime->handle();
  auto body = [](RuntimeHandle h) -> asio::awaitable<Result<int>> {
    auto fail_on_disk = []() -> Result<int> { throw std::runtime_error("disk"); };
    co_return co_await h.spawn_blocking(fail_on_disk);
  };
  auto result = handle.spawn(body(handle)).wait();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().full(), "core task did not finish: the task panicked: disk");
}

TEST(Runtime, DroppedJoinHandleDoesNotStopTheTask) {
  auto runtime = start();
  std::atomic<bool> finished = false;
  auto body = [](std::atomic<bool>& flag) -> asio::awaitable<Result<void>> {
    co_await sleep_task(20ms);
    flag = true;
    co_return Result<void>{};
  };
  { auto dropped = runtime->handle().spawn(body(finished)); }
  EXPECT_TRUE(eventually([&] { return finished.load(); }));
}

// Blocks a worker thread until released, as a long database step would.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  bool open = false;

  // Counts the arrival before blocking, under the mutex that guards both fields. One condition
  // variable serves the blocked workers and the test thread, so notify_all is needed: notify_one
  // could wake another worker and leave the test waiting. Once open, the gate stays open.
  void pass() {
    std::unique_lock lock(mutex);
    ++arrived;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  // Returns false after five seconds, so missing workers fail the test instead of hanging it.
  bool wait_for_arrivals(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return arrived >= count; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(Runtime, WithBothWorkersBusyANewTaskWaitsForAFreeWorker) {
  auto runtime = start();
  auto handle = runtime->handle();
  Gate gate;
  auto blocker = [](Gate& g) -> asio::awaitable<Result<void>> {
    // Blocks the thread itself instead of suspending, which is what keeps the worker occupied.
    g.pass();
    co_return Result<void>{};
  };
  std::atomic<bool> third_ran = false;
  auto third = [](std::atomic<bool>& ran) -> asio::awaitable<Result<int>> {
    ran = true;
    co_return 3;
  };

  auto first = handle.spawn(blocker(gate));
  auto second = handle.spawn(blocker(gate));
  ASSERT_TRUE(gate.wait_for_arrivals(2));
  auto waiting = handle.spawn(third(third_ran));
  // Gives a wrongly available worker time to pick up the third task. The check must come before
  // the release, after which the task may run.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(third_ran.load()) << "a third task ran while both workers were busy";

  gate.release();
  EXPECT_EQ(waiting.wait().value(), 3);
  EXPECT_TRUE(first.wait().has_value());
  EXPECT_TRUE(second.wait().has_value());
}

TEST(Runtime, BlockingPoolRunsAtMostFourJobsAtOnce) {
  auto runtime = start();
  auto handle = runtime->handle();
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int most = 0;
  // Each job waits until four run together (or a second passes), so a fifth
  // thread would show up as five at once.
  auto job = [&]() -> Result<void> {
    // With four threads, the first three jobs wait and the fourth raises both counters to 4 and
    // wakes them. The test on `most` stays true when `running` drops back to 3 before a waiter
    // looks again, and lets the later jobs through without delay. A smaller pool times out and
    // leaves `most` below 4.
    std::unique_lock lock(mutex);
    most = std::max(most, ++running);
    changed.notify_all();
    changed.wait_for(lock, 1s, [&] { return running >= 4 || most >= 4; });
    --running;
    return {};
  };
  auto body = [](RuntimeHandle h,
                 std::function<Result<void>()> work) -> asio::awaitable<Result<void>> {
    co_return co_await h.spawn_blocking(std::move(work));
  };

  std::vector<JoinHandle<void>> jobs;
  for (int i = 0; i < 8; ++i) jobs.push_back(handle.spawn(body(handle, job)));
  // Joining every job also ends their use of the locals captured by reference, so `most` can then
  // be read without the lock.
  for (auto& j : jobs) EXPECT_TRUE(j.wait().has_value());
  EXPECT_EQ(most, 4);
}

TEST(Runtime, ShutdownCancelsPendingTasksAndRefusesNewOnes) {
  auto runtime = start();
  auto handle = runtime->handle();
  auto pending = handle.spawn(sleep_task(10min));
  // Lets the task reach its timer, so that the stop meets a suspended task.
  std::this_thread::sleep_for(10ms);
  runtime.reset();

  auto cancelled = pending.wait();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().full(),
            "core task did not finish: the task was cancelled because the core runtime shut "
            "down");

  // The handle outlives the runtime, and spawning through it still yields a joinable result that
  // carries the error.
  auto refused = handle.spawn(value_task(1)).wait();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "core task did not finish");
}

// Counts the task as waiting, then waits for `wait` to end.
template <class T>
asio::awaitable<Result<void>> counted_wait(std::atomic<int>& waiting, asio::awaitable<T> wait) {
  // An awaitable starts only when awaited, so the count rises before the wait begins.
  ++waiting;
  co_await std::move(wait);
  co_return Result<void>{};
}

// Wraps the guard in a Result so that it leaves the task through the join handle, and the lock
// stays held after the task ends.
template <class Guard>
asio::awaitable<Result<Guard>> acquired(asio::awaitable<Guard> acquire) {
  co_return co_await std::move(acquire);
}

// Tasks left waiting on each primitive when the runtime stops: their handlers
// are held by the primitives, not queued on the workers, yet the stop ends,
// every joiner gets the cancellation error, and waking the primitives
// afterwards touches nothing of the stopped runtime.
TEST(Runtime, ShutdownCancelsTasksWaitingOnPrimitives) {
  auto runtime = start();
  auto handle = runtime->handle();
  Notify notify;
  AsyncMutex mutex;
  // No permits, so an acquire has to wait. The mutex guard and reader guard taken below likewise
  // block the later lock() and lock_exclusive().
  AsyncSemaphore semaphore(0);
  AsyncRwLock rw_lock;
  auto [oneshot_sender, oneshot_receiver] = make_oneshot<int>();
  auto [channel_sender, channel_receiver] = make_bounded_channel<int>(1);
  auto mutex_guard = handle.spawn(acquired(mutex.lock())).wait();
  auto reader_guard = handle.spawn(acquired(rw_lock.lock_shared())).wait();
  ASSERT_TRUE(mutex_guard.has_value());
  ASSERT_TRUE(reader_guard.has_value());

  std::atomic<int> waiting = 0;
  // Stays pending so that the "join" entry has a task to wait for. With the eight entries of
  // `waits` it makes nine waiting tasks.
  auto joined = handle.spawn(counted_wait(waiting, notify.notified()));
  std::vector<std::pair<std::string, JoinHandle<void>>> waits;
  waits.emplace_back("notify", handle.spawn(counted_wait(waiting, notify.notified())));
  waits.emplace_back("timed notify",
                     handle.spawn(counted_wait(waiting, notify.notified_within(10min))));
  waits.emplace_back("mutex", handle.spawn(counted_wait(waiting, mutex.lock())));
  waits.emplace_back("semaphore",
                     handle.spawn(counted_wait(waiting, semaphore.acquire_within(10min))));
  waits.emplace_back("rw lock", handle.spawn(counted_wait(waiting, rw_lock.lock_exclusive())));
  waits.emplace_back("oneshot", handle.spawn(counted_wait(waiting, oneshot_receiver.receive())));
  waits.emplace_back("channel", handle.spawn(counted_wait(waiting, channel_receiver.receive())));
  waits.emplace_back("join", handle.spawn(counted_wait(waiting, joined.join())));
  // A task counts itself on a worker, which then runs it on to its wait
  // before the stop can join that worker.
  ASSERT_TRUE(eventually([&] { return waiting.load() == 9; }));
  runtime.reset();

  for (auto& [what, joiner] : waits) {
    SCOPED_TRACE(what);
    auto outcome = joiner.wait();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().full(), task_cancelled().full());
  }
  // Taking the guard by value destroys it when the call returns, which unlocks at that point and
  // not at the end of the test.
  auto release = [](auto) {};
  notify.notify_one();
  notify.notify_one();
  release(std::move(*mutex_guard));
  release(std::move(*reader_guard));
  semaphore.close();
  oneshot_sender.send(1);
  channel_sender.try_send(1);
}

}  // namespace
}  // namespace sv::core::runtime
