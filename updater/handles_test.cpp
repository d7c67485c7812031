#include "updater/handles.h"

#include <gtest/gtest.h>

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
  const UpdateStatus first{"2.0.9", std::nullopt, InstallKind::nsis(), true};
  const UpdateStatus second{"2.0.9", std::nullopt, InstallKind::portable(), true};

  ui.ui_status_changed(first);
  ui.send_download_progress(DownloadProgress{100, 0.5, 50});
  ui.ui_prompt_update(second);
  ui.ui_status_changed(second);
  ui.ui_extension_changed("ocr");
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
  auto drop_question = [](UpdateUiReceiver loop) -> asio::awaitable<Result<void>> {
    auto message = co_await loop.receive();
    EXPECT_TRUE(message && std::holds_alternative<update_ui_message::QueryIdle>(*message));
    co_return Result<void>{};
  };
  auto dropping = runtime_->handle().spawn(drop_question(std::move(receiver)));
  EXPECT_EQ(idle_time(ui), std::nullopt);
  EXPECT_TRUE(dropping.wait());
}

TEST_F(UpdaterUiHandle, WithTheLoopGoneEveryPostReturnsAtOnce) {
  sv::testing::CapturedLog log(core::log::Level::Debug);
  auto [ui, receiver] = make_updater_ui();
  { UpdateUiReceiver gone = std::move(receiver); }

  const UpdateStatus status{"2.0.9", std::nullopt, InstallKind::nsis(), true};
  ui.ui_status_changed(status);
  ui.ui_prompt_update(status);
  ui.ui_extension_changed("wetype");
  ui.send_download_progress(DownloadProgress{});
  EXPECT_EQ(idle_time(ui), std::nullopt);

  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "DEBUG skelvoran_updater the updater window is no longer available",
                             "DEBUG skelvoran_updater the updater window is no longer available",
                             "DEBUG skelvoran_updater the extension UI host is no longer available",
                         }));
}

}  // namespace
}  // namespace sv::updater
