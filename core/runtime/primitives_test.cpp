// The asynchronous primitives, first on a single-threaded io_context driven
// step by step (so the order of grants is exact), then under contention on the
// core runtime's threads.

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/runtime/async_mutex.h"
#include "core/runtime/async_rw_lock.h"
#include "core/runtime/async_semaphore.h"
#include "core/runtime/bounded_channel.h"
#include "core/runtime/notify.h"
#include "core/runtime/oneshot.h"
#include "core/runtime/runtime.h"

namespace sv::core::runtime {
namespace {

using namespace std::chrono_literals;

// Runs every handler that is ready now.
void settle(asio::io_context& io) {
  // A context that ran out of work counts as stopped and would run nothing more without the
  // restart.
  io.restart();
  io.poll();
}

// Runs the io_context until nothing is left to do (timers included).
void drain(asio::io_context& io) {
  // run() also sits out pending timers, so a long timer left armed would hold the test for its
  // full length.
  io.restart();
  io.run();
}

// Sends the coroutine to the back of its executor's queue, so handlers that are already ready run
// before it goes on.
asio::awaitable<void> yield() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

// ---- reader-writer lock -------------------------------------------------

// Test-driven holders: each request records its grant and parks its guard
// here until the test releases it.
struct Holders {
  // Grows with each grant and is not touched by a release, so it shows the whole history of
  // grants.
  std::vector<std::string> granted;
  std::map<std::string, AsyncRwLock::SharedGuard> shared;
  std::map<std::string, AsyncRwLock::ExclusiveGuard> exclusive;

  // Destroying the guard gives up the lock. A name is in one map at most, and erasing it from the
  // other does nothing.
  void release(const std::string& name) {
    shared.erase(name);
    exclusive.erase(name);
  }
};

// The name is taken by value because the coroutine may stay suspended after the caller's string is
// gone; the lock and the holders are references and must outlive it.
asio::awaitable<void> request_shared(AsyncRwLock& lock, Holders& holders, std::string name) {
  auto guard = co_await lock.lock_shared();
  holders.granted.push_back(name);
  holders.shared.emplace(name, std::move(guard));
}

asio::awaitable<void> request_exclusive(AsyncRwLock& lock, Holders& holders, std::string name) {
  auto guard = co_await lock.lock_exclusive();
  holders.granted.push_back(name);
  holders.exclusive.emplace(name, std::move(guard));
}

TEST(AsyncRwLock, AWaitingWriterHoldsBackReadersThatArriveAfterIt) {
  asio::io_context io;
  AsyncRwLock lock;
  Holders h;
  // Settling after each request fixes its place in the queue before the next one arrives.
  auto shared = [&](const char* name) {
    asio::co_spawn(io, request_shared(lock, h, name), asio::detached);
    settle(io);
  };
  auto exclusive = [&](const char* name) {
    asio::co_spawn(io, request_exclusive(lock, h, name), asio::detached);
    settle(io);
  };
  auto release = [&](const char* name) {
    h.release(name);
    settle(io);
  };
  using Names = std::vector<std::string>;

  shared("r1");
  shared("r2");
  EXPECT_EQ(h.granted, (Names{"r1", "r2"})) << "readers share the free lock";

  // With r1 and r2 holding the lock, the queue becomes w1, r3, r4, w2, r5.
  exclusive("w1");
  shared("r3");
  shared("r4");
  exclusive("w2");
  shared("r5");
  EXPECT_EQ(h.granted, (Names{"r1", "r2"})) << "r3 and r4 must queue behind w1";

  // One of two shared guards is gone, so the lock is still held and the count of grants stays at
  // 2.
  release("r1");
  EXPECT_EQ(h.granted.size(), 2u) << "w1 waits for the last reader";
  release("r2");
  EXPECT_EQ(h.granted, (Names{"r1", "r2", "w1"}));

  release("w1");
  EXPECT_EQ(h.granted, (Names{"r1", "r2", "w1", "r3", "r4"}))
      << "the readers queued together are granted together, not r5 behind w2";

  // Both readers must let go before w2 gets in, and r5 gets in only after w2.
  release("r3");
  release("r4");
  EXPECT_EQ(h.granted, (Names{"r1", "r2", "w1", "r3", "r4", "w2"}));
  release("w2");
  EXPECT_EQ(h.granted, (Names{"r1", "r2", "w1", "r3", "r4", "w2", "r5"}));
}

TEST(AsyncRwLock, GuardMovedIntoAnotherTaskKeepsTheLockUntilThatTaskEnds) {
  asio::io_context io;
  AsyncRwLock lock;
  Holders h;
  bool writer_granted = false;

  auto take_then_hand_over = [&]() -> asio::awaitable<void> {
    auto guard = co_await lock.lock_shared();
    // Hand the guard to a task that keeps it across two more steps.
    asio::co_spawn(
        io,
        [](AsyncRwLock::SharedGuard g) -> asio::awaitable<void> {
          // The guard comes in as a parameter, which lives in the coroutine's frame. A capture
          // would live in the temporary lambda, which is gone by the time the coroutine resumes.
          co_await yield();
          co_await yield();
          (void)g;
        }(std::move(guard)),
        asio::detached);
  };
  asio::co_spawn(io, take_then_hand_over(), asio::detached);
  io.restart();
  io.run_one();  // takes the lock and spawns the holder
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto g = co_await lock.lock_exclusive();
        writer_granted = true;
      },
      asio::detached);
  io.restart();
  // Each yield needs a handler of its own, so one step cannot take the holder past both and the
  // guard is still alive.
  io.run_one();
  EXPECT_FALSE(writer_granted);
  drain(io);
  EXPECT_TRUE(writer_granted);
}

TEST(AsyncRwLock, ContinuousReadersDoNotStarveAWriter) {
  // Declared first and so destroyed last, after the lock that its tasks wait on.
  auto runtime = start_core_runtime().value();
  auto handle = runtime->handle();
  AsyncRwLock lock;
  std::atomic<int> readers_in = 0;
  std::atomic<bool> writer_in = false;
  std::atomic<bool> overlap = false;
  std::atomic<bool> writer_done = false;
  // A budget of 80000 rounds shared by the four readers. It ends the test even if the writer is
  // never let in, and a value still above zero shows that readers were running.
  std::atomic<int> rounds_left = 4 * 20000;

  // Four readers that overlap one another all the time: each re-takes the
  // lock as soon as it has let it go.
  auto reader = [&]() -> asio::awaitable<Result<void>> {
    // Once the budget is used up, each reader's last check still subtracts one, so the count can
    // end at -4 but never climbs above zero again.
    while (!writer_done && rounds_left-- > 0) {
      auto guard = co_await lock.lock_shared();
      ++readers_in;
      // Reader and writer each announce themselves and then look for the other, so an overlap is
      // noticed whichever of them came in second.
      if (writer_in) overlap = true;
      co_await yield();
      --readers_in;
    }
    co_return Result<void>{};
  };
  auto writer = [&]() -> asio::awaitable<Result<bool>> {
    // Gives the readers a chance to take the lock first.
    co_await yield();
    auto guard = co_await lock.lock_exclusive();
    // Read right after the grant, while the readers cannot yet know that the writer is done.
    bool granted_while_readers_still_ran = rounds_left > 0;
    writer_in = true;
    if (readers_in > 0) overlap = true;
    co_await yield();
    writer_in = false;
    writer_done = true;
    co_return granted_while_readers_still_ran;
  };

  std::vector<JoinHandle<void>> readers;
  for (int i = 0; i < 4; ++i) readers.push_back(handle.spawn(reader()));
  auto w = handle.spawn(writer());
  // The tasks refer to this function's locals, so every one of them is waited for before the test
  // returns.
  EXPECT_TRUE(w.wait().value()) << "the writer only got in after the readers gave up";
  for (auto& r : readers) EXPECT_TRUE(r.wait().has_value());
  EXPECT_FALSE(overlap.load()) << "a reader and the writer held the lock together";
}

// ---- mutex --------------------------------------------------------------

TEST(AsyncMutex, WaitersGetTheMutexInArrivalOrder) {
  asio::io_context io;
  AsyncMutex mutex;
  std::vector<int> order;
  // An optional lets the test choose the moment of release: reset() destroys the guard.
  std::optional<AsyncMutex::Guard> first;

  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { first.emplace(co_await mutex.lock()); }, asio::detached);
  settle(io);
  ASSERT_TRUE(first.has_value());
  for (int i = 1; i <= 3; ++i) {
    asio::co_spawn(
        io,
        [&, i]() -> asio::awaitable<void> {
          auto guard = co_await mutex.lock();
          order.push_back(i);
          co_await yield();
        },
        asio::detached);
    // Each task reaches its lock() before the next is spawned, which makes the arrival order 1, 2,
    // 3.
    settle(io);
  }
  EXPECT_TRUE(order.empty());
  first.reset();
  drain(io);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(AsyncMutex, ExcludesTasksOnSeveralThreads) {
  auto runtime = start_core_runtime().value();
  auto handle = runtime->handle();
  AsyncMutex mutex;
  int counter = 0;  // deliberately not atomic: the mutex guards it
  std::atomic<int> inside = 0;
  std::atomic<bool> overlap = false;

  auto task = [&]() -> asio::awaitable<Result<void>> {
    for (int i = 0; i < 2000; ++i) {
      auto guard = co_await mutex.lock();
      // The increment counts this task too, so a result of 2 means that another one is inside.
      if (++inside > 1) overlap = true;
      // The read and the write are split by a suspension on purpose. If two tasks both saw 5, both
      // would store 6, and the total would fall short of 4 * 2000 = 8000.
      int seen = counter;
      co_await yield();
      counter = seen + 1;
      --inside;
    }
    co_return Result<void>{};
  };
  std::vector<JoinHandle<void>> tasks;
  for (int i = 0; i < 4; ++i) tasks.push_back(handle.spawn(task()));
  for (auto& t : tasks) EXPECT_TRUE(t.wait().has_value());
  EXPECT_EQ(counter, 8000);
  EXPECT_FALSE(overlap.load());
}

// ---- notify -------------------------------------------------------------

TEST(Notify, RemembersOneWakeGivenWhileNobodyWaits) {
  asio::io_context io;
  Notify notify;
  std::vector<bool> woken;
  notify.notify_one();
  notify.notify_one();  // adds nothing to the first

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // The remembered wake ends this wait at once and is used up, so the next one runs into its
        // 20 ms limit.
        woken.push_back(co_await notify.notified_within(10s));
        woken.push_back(co_await notify.notified_within(20ms));
      },
      asio::detached);
  drain(io);
  EXPECT_EQ(woken, (std::vector<bool>{true, false}));
}

TEST(Notify, WakesTheOldestWaiterAndEndsTimedWaitsEarly) {
  asio::io_context io;
  Notify notify;
  std::vector<std::string> woken;
  // The coroutine reaches its captures through the lambda object, so the lambda is a named local
  // that lasts until the waits have ended.
  auto waiter = [&](std::string name) -> asio::awaitable<void> {
    bool by_wake = co_await notify.notified_within(10min);
    woken.push_back(name + (by_wake ? " woken" : " timed out"));
  };
  asio::co_spawn(io, waiter("a"), asio::detached);
  asio::co_spawn(io, waiter("b"), asio::detached);
  // Both waits are queued now, a before b, so the first wake belongs to a.
  settle(io);

  notify.notify_one();
  settle(io);
  EXPECT_EQ(woken, (std::vector<std::string>{"a woken"}));
  notify.notify_one();
  // The cancelled ten-minute timers must not keep the context busy.
  drain(io);
  EXPECT_EQ(woken, (std::vector<std::string>{"a woken", "b woken"}));

  bool plain_wait_ended = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await notify.notified();
        plain_wait_ended = true;
      },
      asio::detached);
  // Both earlier wakes went to a waiting task, so none is remembered and this wait really
  // suspends.
  settle(io);
  EXPECT_FALSE(plain_wait_ended);
  notify.notify_one();
  drain(io);
  EXPECT_TRUE(plain_wait_ended);
}

// ---- semaphore ----------------------------------------------------------

TEST(AsyncSemaphore, LimitsHoldersTimesOutAndCloses) {
  asio::io_context io;
  AsyncSemaphore semaphore(2);
  std::vector<AsyncSemaphore::Permit> held;
  std::vector<std::string> events;
  auto acquire = [&](std::string name, std::chrono::milliseconds timeout) {
    asio::co_spawn(
        io,
        [&, name, timeout]() -> asio::awaitable<void> {
          // An empty result stands for both a timeout and a closed semaphore.
          auto permit = co_await semaphore.acquire_within(timeout);
          events.push_back(name + (permit ? " got" : " none"));
          // Moving the permit out keeps it taken after this coroutine has ended.
          if (permit) held.push_back(std::move(*permit));
        },
        asio::detached);
    settle(io);
  };

  acquire("a", 1s);
  acquire("b", 1s);
  // Both permits are taken, so c queues first and d behind it.
  acquire("c", 10min);
  acquire("d", 10ms);
  EXPECT_EQ(events, (std::vector<std::string>{"a got", "b got"}));

  held.erase(held.begin());  // a's permit goes straight to c
  settle(io);
  EXPECT_EQ(events, (std::vector<std::string>{"a got", "b got", "c got"}));

  drain(io);  // d's wait runs out
  EXPECT_EQ(events.back(), "d none");

  // The permits of b and c are still held, so e has to queue and close() is what ends its wait.
  acquire("e", 10min);
  semaphore.close();
  drain(io);
  EXPECT_EQ(events.back(), "e none");
  // Gives both permits back, which shows that f is refused because the semaphore is closed and not
  // because it is full.
  held.clear();
  acquire("f", 10min);
  EXPECT_EQ(events.back(), "f none");
}

// ---- one-shot channel ---------------------------------------------------

TEST(Oneshot, DeliversTheValueOrReportsADroppedSender) {
  asio::io_context io;
  std::vector<std::optional<int>> received;
  // The receiver is a parameter, so the coroutine's frame owns it for as long as the wait lasts.
  auto receive = [&](OneshotReceiver<int> rx) -> asio::awaitable<void> {
    received.push_back(co_await rx.receive());
  };

  auto [tx1, rx1] = make_oneshot<int>();
  asio::co_spawn(io, receive(std::move(rx1)), asio::detached);
  settle(io);
  EXPECT_TRUE(received.empty());
  EXPECT_TRUE(tx1.send(5));
  settle(io);

  {
    // The sender lives only in this block; its destructor finishes the channel with no value,
    // which the waiting receive then reports.
    auto [tx2, rx2] = make_oneshot<int>();
    asio::co_spawn(io, receive(std::move(rx2)), asio::detached);
    settle(io);
  }  // tx2 goes away unsent
  settle(io);
  EXPECT_EQ(received, (std::vector<std::optional<int>>{5, std::nullopt}));

  auto [tx3, rx3] = make_oneshot<int>();
  { auto gone = std::move(rx3); }
  // The destroyed receiver has marked the outcome as received, so send drops the value and returns
  // false.
  EXPECT_FALSE(tx3.send(1));
}

TEST(Oneshot, BlockingReceiveWaitsForAnotherThread) {
  auto [tx, rx] = make_oneshot<std::string>();
  // The sender cannot be copied, so it is moved into the thread; the lambda is mutable because
  // send() empties the sender.
  std::thread sender([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(10ms);
    tx.send("started");
  });
  EXPECT_EQ(rx.blocking_receive(), "started");
  sender.join();
}

// ---- bounded channel ----------------------------------------------------

TEST(BoundedChannel, TrySendReportsAFullQueueAndItemsKeepTheirOrder) {
  asio::io_context io;
  auto [tx, rx] = make_bounded_channel<int>(2);
  EXPECT_EQ(tx.try_send(1), SendStatus::Sent);
  EXPECT_EQ(tx.try_send(2), SendStatus::Sent);
  EXPECT_EQ(tx.try_send(3), SendStatus::Full);

  std::vector<std::optional<int>> received;
  // Refers to rx instead of owning it, so rx must stay in place until the last receive has ended.
  auto receive_n = [&](int n) -> asio::awaitable<void> {
    for (int i = 0; i < n; ++i) received.push_back(co_await rx.receive());
  };
  // Of the four receives, two take the queued items, the third suspends on the empty queue and the
  // fourth has not begun.
  asio::co_spawn(io, receive_n(4), asio::detached);
  settle(io);
  EXPECT_EQ(received, (std::vector<std::optional<int>>{1, 2}));

  // Copying raises the sender count to 2; the two blocks below bring it to 1 and then 0, and only
  // 0 ends the pending receive.
  auto second_sender = tx;
  EXPECT_EQ(second_sender.try_send(4), SendStatus::Sent);  // straight to the waiting receive
  settle(io);
  { auto last = std::move(second_sender); }
  { auto first = std::move(tx); }  // the last sender goes: the receive ends with none
  settle(io);
  EXPECT_EQ(received, (std::vector<std::optional<int>>{1, 2, 4, std::nullopt}));
}

TEST(BoundedChannel, BlockingSendWaitsForRoomAndFailsOnceTheReceiverIsGone) {
  asio::io_context io;
  auto [tx, rx] = make_bounded_channel<int>(1);
  ASSERT_EQ(tx.try_send(1), SendStatus::Sent);

  std::atomic<bool> second_sent = false;
  // The thread owns a sender of its own, counted separately from tx.
  std::thread producer([&, sender = tx]() mutable { second_sent = sender.blocking_send(2); });
  // Gives the producer time to block. A slow start cannot fail the check, since nothing makes room
  // before the receives below.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(second_sent.load()) << "the queue was full";

  std::vector<std::optional<int>> received;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // Taking 1 makes room and wakes the producer. Its 2 is then either queued or handed to the
        // second receive already waiting, and both ways give 1, 2.
        received.push_back(co_await rx.receive());
        received.push_back(co_await rx.receive());
      },
      asio::detached);
  drain(io);
  producer.join();
  EXPECT_TRUE(second_sent.load());
  EXPECT_EQ(received, (std::vector<std::optional<int>>{1, 2}));

  { auto gone = std::move(rx); }
  // The queue has room, but the missing receiver is checked before the capacity, so the answer is
  // Closed.
  EXPECT_EQ(tx.try_send(3), SendStatus::Closed);
  // The wait for room also ends when the receiver is gone, so this returns instead of blocking.
  EXPECT_FALSE(tx.blocking_send(4));
}

}  // namespace
}  // namespace sv::core::runtime
