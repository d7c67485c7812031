/*
 * Checks both sending handles against loops that answer, loops that drop what they receive and
 * channels whose receiver is already gone. The loops run as tasks of the fixture's runtime while
 * the test thread posts and blocks on the answers. The hand-off tests judge by the names a loop
 * noted down or, with no loop left, by the exit code and error output of a child process.
 */
#include "updater/handles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>

#include "core/runtime/runtime.h"
#include "testing/block_on.h"
#include "testing/captured_log.h"
#include "testing/eventually.h"
#include "updater/updater_test_support.h"

namespace sv::updater {
namespace {

using std::chrono::milliseconds;

class UpdaterUiHandle : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = core::runtime::start_core_runtime();
    ASSERT_TRUE(started) << started.error().full();
    runtime_ = std::move(*started);
  }

  // The idle answer, asked from a task of the runtime.
  IdleTime idle_time(const UpdaterUi& ui) {
    // The plain pointer stays valid because the caller blocks until this coroutine has given its
    // result.
    auto ask = [](const UpdaterUi* handle) -> asio::awaitable<Result<IdleTime>> {
      co_return co_await handle->ui_idle_time();
    };
    return *sv::testing::block_on(runtime_->handle(), ask(&ui));
  }

  std::unique_ptr<core::runtime::Runtime> runtime_;
};

TEST_F(UpdaterUiHandle, EveryPostReachesTheLoopInOrder) {
  test_support::TestUi loop(runtime_->handle());
  const UpdaterUi ui = loop.take_handle();
  // The two statuses differ in the install kind alone, so a swapped order or a mix-up of statuses
  // and prompts shows in the comparisons below.
  const UpdateStatus first{"2.0.9", std::nullopt, InstallKind::nsis(), true};
  const UpdateStatus second{"2.0.9", std::nullopt, InstallKind::portable(), true};

  ui.ui_status_changed(first);
  ui.send_download_progress(DownloadProgress{100, 0.5, 50});
  ui.ui_prompt_update(second);
  ui.ui_status_changed(second);
  ui.ui_extension_changed("ocr");
  // Besides checking the answer, the question works as a barrier: messages are taken in order, so
  // once it is answered the five posted before it have been taken too.
  EXPECT_EQ(idle_time(ui), std::nullopt);
  loop.set_idle(milliseconds(601'000));
  EXPECT_EQ(idle_time(ui), milliseconds(601'000));

  EXPECT_EQ(loop.statuses(), (std::vector<UpdateStatus>{first, second}));
  EXPECT_EQ(loop.prompts(), std::vector<UpdateStatus>{second});
  EXPECT_EQ(loop.progress(), std::vector<DownloadProgress>{(DownloadProgress{100, 0.5, 50})});
  EXPECT_EQ(loop.extension_changes(), std::vector<std::string>{"ocr"});
}

TEST_F(UpdaterUiHandle, AnIdleQuestionDroppedUnansweredGivesNone) {
  auto [ui, receiver] = make_updater_ui();
  // The receiver is taken by value, so it lives in the coroutine's frame. The message is destroyed
  // at the end of this body with its reply unused, and that is what ends the asker's wait.
  auto drop_question = [](UpdateUiReceiver loop) -> asio::awaitable<Result<void>> {
    auto message = co_await loop.receive();
    EXPECT_TRUE(message && std::holds_alternative<update_ui_message::QueryIdle>(*message));
    co_return Result<void>{};
  };
  auto dropping = runtime_->handle().spawn(drop_question(std::move(receiver)));
  EXPECT_EQ(idle_time(ui), std::nullopt);
  // Waits for the task, so that its own EXPECT has run before the test ends.
  EXPECT_TRUE(dropping.wait());
}

TEST_F(UpdaterUiHandle, WithTheLoopGoneEveryPostReturnsAtOnce) {
  // The notices are DEBUG lines, so the capture has to start at that level and before the first
  // post.
  sv::testing::CapturedLog log(core::log::Level::Debug);
  auto [ui, receiver] = make_updater_ui();
  { UpdateUiReceiver gone = std::move(receiver); }

  const UpdateStatus status{"2.0.9", std::nullopt, InstallKind::nsis(), true};
  ui.ui_status_changed(status);
  ui.ui_prompt_update(status);
  ui.ui_extension_changed("wetype");
  ui.send_download_progress(DownloadProgress{});
  EXPECT_EQ(idle_time(ui), std::nullopt);

  // Four posts and one question leave three lines: the progress post and the idle question fail
  // without a word.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "DEBUG Skelvoran::platform::updater the updater window is no longer available",
                "DEBUG Skelvoran::platform::updater the updater window is no longer available",
                "DEBUG Skelvoran::platform::updater the extension UI host is no longer available",
            }));
}

// The application's hand-off loop as a task of the runtime: it notes each
// command by name and answers the steps unless told to drop them.
asio::awaitable<Result<void>> handoff_loop(HandoffReceiver receiver,
                                           std::shared_ptr<std::vector<std::string>> seen,
                                           bool answer) {
  // Ends when the receive gives nothing, which happens once the sending handle is gone and the
  // queue is empty.
  while (auto command = co_await receiver.receive()) {
    // The name is noted before the reply is sent, so it is in the list by the time the sender goes
    // on. An unsent reply dies with `command` at the end of the round, which releases the sender
    // as well. `done` is null for the exit, which carries no reply.
    auto note = [&](std::string name, HandoffReply* done) {
      seen->push_back(std::move(name));
      if (done != nullptr && answer) done->send({});
    };
    std::visit(
        [&](auto& step) {
          using Step = std::decay_t<decltype(step)>;
          // A further command with a `done` member would land in the last branch and be noted as
          // "release instance", so it needs a branch of its own.
          if constexpr (std::is_same_v<Step, handoff_command::Exit>) {
            note("exit " + std::to_string(step.code), nullptr);
          } else if constexpr (std::is_same_v<Step, handoff_command::StopInput>) {
            note("stop input", &step.done);
          } else if constexpr (std::is_same_v<Step, handoff_command::RemoveTray>) {
            note("remove tray", &step.done);
          } else {
            note("release instance", &step.done);
          }
        },
        *command);
  }
  co_return Result<void>{};
}

// The installation's order of the steps, each awaited.
asio::awaitable<Result<void>> hand_off(const HandoffHost* host, std::int32_t code) {
  co_await host->handoff_stop_input();
  co_await host->handoff_remove_tray();
  co_await host->handoff_release_instance();
  // Not awaited: the exit has no reply, so with a living loop this returns as soon as the command
  // is queued.
  host->updater_handoff_to_main_thread(code);
  co_return Result<void>{};
}

// The same runtime fixture under a suite name of its own.
class HandoffHostHandle : public UpdaterUiHandle {};

TEST_F(HandoffHostHandle, StepsReachTheLoopInOrderWhetherAnsweredOrDropped) {
  for (const bool answer : {true, false}) {
    auto [host, receiver] = make_handoff_host();
    // Shared with the loop task without a lock: the test reads it only after that task has ended.
    auto seen = std::make_shared<std::vector<std::string>>();
    auto loop = runtime_->handle().spawn(handoff_loop(std::move(receiver), seen, answer));
    EXPECT_TRUE(sv::testing::block_on(runtime_->handle(), hand_off(&host, 7)));
    { HandoffHost gone = std::move(host); }
    // The block above destroys the last sender. Were `host` still holding it, the loop would go on
    // waiting for commands and this wait would not end.
    EXPECT_TRUE(loop.wait());
    EXPECT_EQ(*seen,
              (std::vector<std::string>{"stop input", "remove tray", "release instance", "exit 7"}))
        << "answered " << answer;
  }
}

// Writes every line to standard error, as a death test's child reports it.
class StderrLog final : public core::log::Logger {
 public:
  bool logger_enabled(core::log::Level, std::string_view) const override { return true; }
  void logger_log(core::log::Level level, std::string_view target,
                  std::string_view message) override {
    const std::string line =
        fmt::format("{} {} {}\n", core::log::level_name(level), target, message);
    std::fputs(line.c_str(), stderr);
  }
  void logger_flush() override { std::fflush(stderr); }
};

TEST_F(HandoffHostHandle, WithTheLoopGoneTheStepsCompleteAndTheExitEndsTheProcessItself) {
  // The runtime already has threads, and a plain fork would carry over only the calling one. This
  // style runs the test binary anew for the child, which then starts its own runtime and host on
  // the way to the statement below.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto [host, receiver] = make_handoff_host([] { std::fputs("recorded the end\n", stderr); });
  { HandoffReceiver gone = std::move(receiver); }
  // The statement runs in the child, so the logger is set there and the parent's stays as it was.
  // The three steps must complete without a loop for the exit to be reached at all. The pattern
  // puts the hook's line after the error line, which checks their order too.
  EXPECT_EXIT(
      {
        StderrLog log;
        core::log::set_logger(&log);
        (void)sv::testing::block_on(runtime_->handle(), hand_off(&host, 7));
      },
      ::testing::ExitedWithCode(7),
      "ERROR Skelvoran::platform::updater update handoff could not reach the main thread; "
      "exiting directly\nrecorded the end\n");
}

}  // namespace
}  // namespace sv::updater
