/*
 * Checks the four ways an answer can travel through OneShot: sent while a handler waits, closed
 * unsent, aimed at a destroyed context, and sent twice. Delivery is a queued call, so each test
 * must run the event loop before it looks at the result. Handlers capture locals by reference,
 * which therefore outlive the pumping.
 */
#include "ui/one_shot.h"

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "testing/widget_test.h"

namespace sv::ui {
namespace {

struct Outcome {
  bool called = false;
  std::optional<int> value;
};

TEST(OneShot, AnswerArrivesQueued) {
  QObject context;
  Outcome outcome;
  auto [reply, answer] = OneShot<int>::make();
  answer.then(&context, [&](std::optional<int> v) { outcome = {true, v}; });
  reply.send(7);
  EXPECT_FALSE(outcome.called);  // never inside send()
  ASSERT_TRUE(sv::testing::process_events_until([&] { return outcome.called; }));
  EXPECT_EQ(outcome.value, 7);
}

TEST(OneShot, SenderDestroyedUnansweredClosesTheChannel) {
  QObject context;
  Outcome outcome;
  auto pair = OneShot<bool>::make();
  auto answer = std::move(pair.second);
  {
    // Moving out leaves pair.first with a null state, so this scope's end is what closes the
    // channel; pair.first's later destruction does nothing.
    const auto dialog_reply = std::move(pair.first);  // the dialog goes away
  }
  answer.then(&context, [&](std::optional<bool> v) {
    outcome.called = true;
    outcome.value = v ? std::optional<int>(*v) : std::nullopt;
  });
  ASSERT_TRUE(sv::testing::process_events_until([&] { return outcome.called; }));
  EXPECT_EQ(outcome.value, std::nullopt);
}

TEST(OneShot, ADestroyedContextHearsNothing) {
  auto context = std::make_unique<QObject>();
  bool called = false;
  auto [reply, answer] = OneShot<int>::make();
  answer.then(context.get(), [&](std::optional<int>) { called = true; });
  reply.send(1);
  // The call is already posted to the context, and destroying the object drops its posted events.
  context.reset();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
}

TEST(OneShot, SendsOnce) {
  QObject context;
  int calls = 0;
  std::optional<int> last;
  auto [reply, answer] = OneShot<int>::make();
  reply.send(1);
  reply.send(2);
  answer.then(&context, [&](std::optional<int> v) {
    ++calls;
    last = v;
  });
  ASSERT_TRUE(sv::testing::process_events_until([&] { return calls > 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(last, 1);
}

}  // namespace
}  // namespace sv::ui
