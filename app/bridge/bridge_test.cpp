/*
 * Checks the way from the core to the UI thread and the application's side of the widget library.
 * The UiTask tests spawn small coroutines on a real runtime; the reply and event tests use a plain
 * thread as the sender. Results come back as queued calls, which run only while a test pumps Qt's
 * event loop, so the handlers can write to the test's locals without a lock. The last tests
 * install the process-wide integration, switch languages and take the integration out again.
 */
#include <memory>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QThread>

#include "app/bridge/core_event_bridge.h"
#include "app/bridge/ui_integration.h"
#include "app/bridge/ui_task.h"
#include "core/runtime/oneshot.h"
#include "testing/widget_test.h"
#include "ui/asset_source.h"
#include "ui/component_strings.h"

namespace sv::app::bridge {
namespace {

using core::runtime::OneshotReceiver;

asio::awaitable<Result<int>> answer(int value) { co_return value; }

asio::awaitable<Result<int>> refuse() { co_return sv::fail("no such item"); }

asio::awaitable<Result<int>> explode() {
  throw std::runtime_error("boom");
  // Not reached, but it makes the function a coroutine. Without it the throw would happen in the
  // caller, before UiTask::start, and not inside run_and_deliver's co_await.
  co_return 0;
}

// Waits on the runtime until it shuts down.
asio::awaitable<Result<int>> wait_forever() {
  // The hour only has to outlast the test, which ends the wait by destroying the runtime.
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(asio::use_awaitable);
  co_return 0;
}

// Finishes when the test sends the value.
asio::awaitable<Result<int>> wait_for(OneshotReceiver<int> receiver) {
  auto value = co_await receiver.receive();
  if (!value) co_return sv::fail("the sender went away");
  co_return *value;
}

class UiTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto runtime = core::runtime::start_core_runtime();
    // A fatal failure in SetUp makes gtest skip the test body, so the tests use runtime_ without a
    // check.
    ASSERT_TRUE(runtime);
    runtime_ = std::move(*runtime);
  }

  // Held by pointer so that a test can stop the runtime in the middle of its body.
  std::unique_ptr<core::runtime::Runtime> runtime_;
};

TEST_F(UiTaskTest, DeliversTheResultOnTheUiThread) {
  QObject view;
  std::optional<Result<int>> got;
  QThread* delivered_on = nullptr;
  const UiTask task = UiTask::start(runtime_->handle(), &view, answer(42), [&](Result<int> r) {
    got = std::move(r);
    delivered_on = QThread::currentThread();
  });
  ASSERT_TRUE(sv::testing::process_events_until([&] { return got.has_value(); }));
  // The first star opens the optional, the second the Result.
  EXPECT_EQ(**got, 42);
  EXPECT_EQ(delivered_on, QCoreApplication::instance()->thread());
  // The queued call sets finished before it runs the handler, so it is already true once got holds
  // a value.
  EXPECT_TRUE(task.finished());
}

TEST_F(UiTaskTest, FailuresArriveAsErrors) {
  QObject view;
  std::vector<std::string> errors;
  const auto keep = [&](Result<int> r) { errors.push_back(r ? "value" : r.error().full()); };
  // The returned UiTask is discarded at once. Destroying it does not drop the task, so the handler
  // still runs.
  UiTask::start(runtime_->handle(), &view, refuse(), keep);
  // Waiting here before the next start fixes the order of the two errors.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return errors.size() == 1; }));
  UiTask::start(runtime_->handle(), &view, explode(), keep);
  ASSERT_TRUE(sv::testing::process_events_until([&] { return errors.size() == 2; }));
  EXPECT_EQ(errors[0], "no such item");
  // Finding the text at position 0 is a prefix test; what follows the prefix is left open.
  EXPECT_EQ(errors[1].rfind("core task did not finish", 0), 0U) << errors[1];
}

TEST_F(UiTaskTest, ADestroyedContextReceivesNothing) {
  auto view = std::make_unique<QObject>();
  bool called = false;
  auto [sender, receiver] = core::runtime::make_oneshot<int>();
  const UiTask task = UiTask::start(runtime_->handle(), view.get(), wait_for(std::move(receiver)),
                                    [&](Result<int>) { called = true; });
  // The operation is still suspended on the receiver, so the delivery is certain to find its
  // QPointer null.
  view.reset();  // the view closes while the core is still working
  sender.send(7);
  // finished is set even when the handler is skipped. Waiting for it proves that the delivery ran,
  // so called is not false merely because nothing had arrived yet.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return task.finished(); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
}

TEST_F(UiTaskTest, ADroppedTaskReceivesNothing) {
  QObject view;
  bool called = false;
  auto [sender, receiver] = core::runtime::make_oneshot<int>();
  UiTask task = UiTask::start(runtime_->handle(), &view, wait_for(std::move(receiver)),
                              [&](Result<int>) { called = true; });
  // The flag is set before the value is sent, so no delivery can be queued ahead of it.
  task.drop();
  sender.send(7);
  ASSERT_TRUE(sv::testing::process_events_until([&] { return task.finished(); }));
  EXPECT_FALSE(called);
}

TEST_F(UiTaskTest, ARuntimeThatStopsReportsTheCancellation) {
  QObject view;
  std::optional<Result<int>> got;
  UiTask::start(runtime_->handle(), &view, wait_forever(),
                [&](Result<int> r) { got = std::move(r); });
  // Destroying the suspended coroutine destroys its unsent Delivery, whose destructor queues the
  // error. The queued call owns copies of all it needs and can run after the runtime is gone.
  runtime_.reset();  // destroys the pending operation
  ASSERT_TRUE(sv::testing::process_events_until([&] { return got.has_value(); }));
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().message(), "core task did not finish");

  // Started after the runtime is gone: the same error at once.
  std::optional<Result<int>> late;
  auto stopped = core::runtime::start_core_runtime();
  ASSERT_TRUE(stopped);
  const auto handle = (*stopped)->handle();
  // Resets the runtime inside the Result, not the Result itself; the handle taken above stays
  // behind.
  stopped->reset();
  UiTask::start(handle, &view, answer(1), [&](Result<int> r) { late = std::move(r); });
  ASSERT_TRUE(sv::testing::process_events_until([&] { return late.has_value(); }));
  // answer(1) would have succeeded, so an error shows that the operation did not run.
  EXPECT_FALSE(*late);
}

TEST(UiTaskReply, AnswersFromAThreadOfItsOwnOnTheUiThread) {
  QObject view;
  std::vector<std::string> got;
  std::vector<QThread*> threads;
  const auto keep = [&](Result<int> r) {
    got.push_back(r ? std::to_string(*r) : r.error().message());
    threads.push_back(QThread::currentThread());
  };
  std::thread worker;
  const auto hand_over = [&](UiReply<int> reply) {
    // A reply can be moved but not copied, and send() changes it, hence the move capture and the
    // mutable lambda. After send() its handler is empty, so the destructor sends nothing more.
    worker = std::thread([reply = std::move(reply)]() mutable { reply.send(5); });
  };
  UiTask::start_replying<int>(&view, hand_over, keep);
  // A reply that is never sent reports the cancellation.
  UiTask::start_replying<int>(
      &view, [](UiReply<int>) {}, keep);
  ASSERT_TRUE(sv::testing::process_events_until([&] { return got.size() == 2; }));
  worker.join();
  // The worker's answer and the cancellation are queued from two threads, so either may come
  // first.
  EXPECT_THAT(got, ::testing::UnorderedElementsAre("5", "core task did not finish"));
  for (QThread* thread : threads) EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST(CoreEventBridge, ReEmitsEventsOnTheUiThreadInOrder) {
  CoreEventBridge bridge;
  std::vector<std::string> ids;
  std::vector<QThread*> threads;
  // Connected without a context object, the lambda runs in whichever thread emits, so it records
  // the bridge's own choice of thread.
  QObject::connect(&bridge, &CoreEventBridge::coreEvent, [&](const core::root::CoreEvent& e) {
    threads.push_back(QThread::currentThread());
    if (const auto* upserted = std::get_if<core::root::core_event::ClipboardUpserted>(&e)) {
      ids.push_back(upserted->id);
    } else {
      ids.push_back(std::string(core::root::core_event_name(e)));
    }
  });
  std::thread core_thread([&] {
    core::root::CoreEventSink& sink = bridge;
    sink.post(core::root::core_event::ClipboardUpserted{.id = "a"});
    sink.post(core::root::core_event::GroupsUpdated{});
    sink.post(core::root::core_event::ClipboardUpserted{.id = "b"});
  });
  core_thread.join();
  // All three events are posted by now, but the event loop has not run since: post() only queues.
  EXPECT_TRUE(ids.empty());
  ASSERT_TRUE(sv::testing::process_events_until([&] { return ids.size() == 3; }));
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "GroupsUpdated", "b"}));
  for (QThread* thread : threads) EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST(AppUiIntegration, InlineSvgFollowsTheItemStoresRules) {
  install_ui_integration();
  const QString plain = QStringLiteral(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M4 4h16v16H4z"/></svg>)");
  const QString image = QStringLiteral(
      R"(<svg xmlns="http://www.w3.org/2000/svg"><image href="/etc/hostname" width="9" height="9"/></svg>)");
  // The longer raw string delimiter is needed because the text itself contains a closing
  // parenthesis followed by a quote, which would end the plain form.
  const QString outside = QStringLiteral(
      R"svg(<svg xmlns="http://www.w3.org/2000/svg"><rect fill="url(file:///x#y)" width="4" height="4"/></svg>)svg");
  EXPECT_TRUE(ui::svg_icon_from_path(plain).startsWith(QStringLiteral("sv-svg/")));
  // A refused document is not an error for the caller: it gets the folder icon's path instead.
  EXPECT_EQ(ui::svg_icon_from_path(image), QString::fromLatin1(ui::kFolderIconPath));
  EXPECT_EQ(ui::svg_icon_from_path(outside), QString::fromLatin1(ui::kFolderIconPath));
  ui::install_integration(nullptr);
}

TEST(AppUiIntegration, ComponentStringsFollowTheLanguage) {
  install_ui_integration();
  component_strings_refresh(core::InterfaceLanguage::EnUS);
  EXPECT_EQ(ui::component_strings().ok.toStdString(),
            *i18n::i18n_lookup(core::InterfaceLanguage::EnUS, "common:ui.ok"));
  EXPECT_EQ(ui::component_strings().cancel.toStdString(),
            *i18n::i18n_lookup(core::InterfaceLanguage::EnUS, "common:actions.cancel"));
  EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
  component_strings_refresh(core::InterfaceLanguage::ZhCN);
  EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
  EXPECT_EQ(ui::component_strings().select_placeholder.toStdString(),
            *i18n::i18n_lookup(core::InterfaceLanguage::ZhCN, "common:ui.selectPlaceholder"));
  // Guards against a refresh that changes the locale but leaves the English texts in place.
  EXPECT_NE(ui::component_strings().ok.toStdString(),
            *i18n::i18n_lookup(core::InterfaceLanguage::EnUS, "common:ui.ok"));
  ui::install_integration(nullptr);
}

// Qt's file dialogs speak the interface language: Qt's own Chinese texts,
// and its English ones again after a switch back.
TEST(AppUiIntegration, QtsOwnTextsFollowTheLanguage) {
  install_ui_integration();
  // Translates anew on each call, so the same source text shows whichever translator is installed
  // at that moment.
  const auto look_in = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
  component_strings_refresh(core::InterfaceLanguage::ZhCN);
  EXPECT_EQ(look_in(), QStringLiteral("查找范围："));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
  component_strings_refresh(core::InterfaceLanguage::EnUS);
  EXPECT_EQ(look_in(), QStringLiteral("Look in:"));
  ui::install_integration(nullptr);
}

}  // namespace
}  // namespace sv::app::bridge
