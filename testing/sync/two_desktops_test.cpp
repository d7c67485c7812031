// LAN sync between two desktops: two cores of this process on loopback,
// each with its own data directory, its own private X server and the real
// X11 clipboard backend and watcher on it; xclip copies on one desktop and
// reads the other.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/fs/path_text.h"
#include "core/json/node.h"
#include "core/ops/settings.h"
#include "core/root/capture.h"
#include "core/root/root_test_support.h"
#include "core/root/shutdown.h"
#include "core/root/startup.h"
#include "core/sync/device_actions.h"
#include "core/sync/service.h"
#include "core/sync/status.h"
#include "os/x11/test_capture.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"
#include "testing/xvfb.h"

namespace sv::core::sync {
namespace {

using namespace std::chrono_literals;
namespace x11 = os::x11;

using sv::testing::eventually;

// One desktop: a display with the clipboard service and capture's watcher
// of a core on it.
struct Desktop {
  sv::testing::XvfbDisplay xvfb;
  x11::testing::X11Capture capture;

  Result<void> attach(const std::shared_ptr<root::CoreRoot>& core) {
    if (xvfb.name().empty()) return fail(xvfb.error());
    SV_TRY(capture, x11::testing::attach_x11_capture(core, xvfb.name()));
    return {};
  }
};

Result<void> enable_sync(runtime::RuntimeHandle runtime,
                         const std::shared_ptr<root::CoreRoot>& core) {
  LanSyncTimings timings;
  timings.dial_period = 100ms;
  timings.backoff_second = 10ms;
  core->lan_sync.set_timings(timings);
  auto patch = json::parse_document(R"({"sync": {"lan": {"enabled": true}}})");
  SV_TRY(sv::testing::block_on(runtime, ops::root_update_settings_task(core, std::move(*patch))));
  SV_TRY(auto status,
         sv::testing::block_on(runtime, start_lan_sync(core, launch_lan_sync_control(true))));
  if (!status.running) return fail(status.last_error.value_or("not running"));
  return {};
}

// Core A is the fixture's core on desktop A; core B runs beside it on
// desktop B with a data directory of its own.
class TwoDesktops : public root::test_support::RunningCore {
 protected:
  void SetUp() override {
    start();
    ASSERT_TRUE(a_.attach(root()));
    ASSERT_TRUE(enable_sync(runtime(), root()));
    auto started = run(root::root_start(runtime(), root::test_support::test_paths(b_dir_.path()),
                                        {}, std::make_shared<root::EventRecorder>()));
    ASSERT_TRUE(started) << started.error().full();
    b_ = std::move(*started);
    ASSERT_TRUE(b_desktop_.attach(b_));
    ASSERT_TRUE(enable_sync(runtime(), b_));
  }

  void TearDown() override {
    xclip_.reset();
    b_desktop_.capture.watcher.reset();
    if (b_) (void)run(root::root_shutdown(std::exchange(b_, nullptr)));
  }

  // xclip takes desktop A's clipboard with the text and keeps it.
  void copy_on_a(const std::string& text) {
    auto copied = xclip_->copy(a_.xvfb.name(), b_dir_.path() / "input", text);
    ASSERT_TRUE(copied) << copied.error().full();
  }

  std::string read_b_clipboard() const {
    return x11::testing::run_xclip(b_desktop_.xvfb.name(), {"-o", "-t", "UTF8_STRING"});
  }

  std::string query_b(const std::string& sql) {
    SQLite::Database db(fs::path_utf8(*paths::db_file_path(b_->paths)), SQLite::OPEN_READONLY);
    db.exec("PRAGMA busy_timeout = 5000");
    SQLite::Statement statement(db, sql);
    if (!statement.executeStep() || statement.getColumn(0).isNull()) return {};
    return statement.getColumn(0).getString();
  }

  Desktop a_;
  Desktop b_desktop_;
  sv::testing::TempDir b_dir_;
  std::shared_ptr<root::CoreRoot> b_;
  std::optional<x11::testing::XclipOwners> xclip_{std::in_place};
};

TEST_F(TwoDesktops, ACopyOnDesktopAIsPastedOnDesktopBAndNotSentBack) {
  // The user on desktop A offers a pairing.
  const auto a_status = run(refresh_pairing_code(root())).value();
  const auto address = "127.0.0.1:" + std::to_string(*a_status.listen_port);
  auto paired =
      run(pair_with_device(b_, PairTarget{PairTarget::Address{address}}, *a_status.pairing_code));
  ASSERT_TRUE(paired) << paired.error().full();
  const auto a_id = core().lan_sync.current_state()->identity.device_id;
  const auto b_id = b_->lan_sync.current_state()->identity.device_id;
  // Live pushing starts once each side's first catch-up has ended.
  ASSERT_TRUE(eventually([&] {
    for (const auto& [core, peer] : {std::pair{root(), b_id}, std::pair{b_, a_id}}) {
      const auto state = core->lan_sync.current_state();
      std::lock_guard lock(state->sessions_mutex);
      const auto entry = state->sessions.find(peer);
      if (entry == state->sessions.end() || !entry->second.push_epoch) return false;
    }
    return true;
  }));

  const std::string text = "copied on desktop A";
  copy_on_a(text);
  const std::string where = " FROM clipboard_items WHERE content = '" + text + "'";
  ASSERT_TRUE(eventually([&] { return query_text("SELECT COUNT(*)" + where) == "1"; }));
  ASSERT_TRUE(eventually([&] { return read_b_clipboard() == text; })) << read_b_clipboard();
  EXPECT_EQ(query_b("SELECT origin_device_id" + where), a_id);
  EXPECT_EQ(query_b("SELECT sync_seq IS NULL" + where), "1");

  // B's watcher sees its own write and does not capture it; nothing comes
  // back to A, whose copy stays single and unbumped.
  const auto uses = query_text("SELECT use_count" + where);
  const auto b_uses = query_b("SELECT use_count" + where);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(query_b("SELECT COUNT(*)" + where), "1");
  EXPECT_EQ(query_b("SELECT use_count" + where), b_uses);
  EXPECT_EQ(query_text("SELECT COUNT(*) FROM clipboard_items"), "1");
  EXPECT_EQ(query_text("SELECT use_count" + where), uses);
  EXPECT_EQ(query_text("SELECT origin_device_id IS NULL" + where), "1");
  // B remembers the item as received: a capture of it within 60 seconds
  // would not be pushed back.
  const auto hash = query_b("SELECT content_hash" + where);
  const auto b_state = b_->lan_sync.current_state();
  std::lock_guard lock(b_state->received.mutex);
  EXPECT_FALSE(check_recently_received(b_state->received.last, hash));
}

}  // namespace
}  // namespace sv::core::sync
