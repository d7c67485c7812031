// The sync page of two real cores on loopback, each with its own window:
// pairing by the code one page shows typed into the other's dialog, the
// paired lists on both sides, a wrong code, unpairing, connecting by a typed
// address, and a device name typed letter by letter.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "app/bridge/ui_integration.h"
#include "app/preferences/view/data/data_test_support.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/sync/sync.h"
#include "app/preferences/view/view_test_support.h"
#include "core/json/node.h"
#include "core/ops/settings.h"
#include "core/root/memory_host_services.h"
#include "core/root/shutdown.h"
#include "core/root/startup.h"
#include "core/sync/device_actions.h"
#include "core/sync/peers.h"
#include "core/sync/service.h"
#include "ui/button.h"
#include "ui/text_input.h"

namespace sv::app::preferences::view::sync {
namespace {

using data::test_support::click;
using data::test_support::in_dialog;
using data::test_support::toast_texts;
using namespace std::chrono_literals;

// Timers short enough that no step waits for real minutes.
core::sync::LanSyncTimings quick_sync_timings() {
  core::sync::LanSyncTimings timings;
  timings.ping_interval = 100ms;
  timings.idle_limit = 2s;
  timings.write_limit = 1s;
  timings.dial_period = 100ms;
  timings.backoff_second = 10ms;
  return timings;
}

// One side: a core with LAN sync on loopback, the window of its preferences
// on the sync page, and the events it sent, posted to the view as the
// program's bridge does.
struct SyncSide {
  std::shared_ptr<core::root::CoreRoot> core;
  std::shared_ptr<bridge::CoreEventBridge> events;
  std::unique_ptr<QWidget> window;
  Preferences* view = nullptr;
};

class SyncPagesOnTwoCores : public core::root::test_support::RunningCore {
 protected:
  void SetUp() override {
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    // The first core's events reach its view through until(); the second
    // core posts to its bridge itself.
    a_.events = std::make_shared<bridge::CoreEventBridge>();
    start();
    a_.core = root();
    ASSERT_NO_FATAL_FAILURE(turn_on(a_.core, "Desk A"));
    b_.events = std::make_shared<bridge::CoreEventBridge>();
    auto started = run(core::root::root_start(
        runtime(), core::root::test_support::test_paths(b_dir_.path()), {}, b_.events));
    ASSERT_TRUE(started) << started.error().full();
    b_.core = std::move(*started);
    core::root::install_host_services(*b_.core, std::make_shared<core::root::MemoryHostServices>());
    ASSERT_NO_FATAL_FAILURE(turn_on(b_.core, "Desk B"));
    open(a_);
    open(b_);
  }
  void TearDown() override {
    a_.window.reset();
    b_.window.reset();
    if (b_.core) (void)run(core::root::root_shutdown(std::exchange(b_.core, nullptr)));
  }

  void turn_on(const std::shared_ptr<core::root::CoreRoot>& on, std::string_view name) {
    on->lan_sync.set_timings(quick_sync_timings());
    auto patch = core::json::parse_document(
        R"({"appearance": {"language": "en-US"}, "sync": {"lan": {"enabled": true, "deviceName": ")" +
        std::string(name) + R"("}}})");
    ASSERT_TRUE(patch);
    ASSERT_TRUE(run(core::ops::root_update_settings_task(on, std::move(*patch))));
    auto status = run(core::sync::start_lan_sync(on, core::sync::launch_lan_sync_control(true)));
    ASSERT_TRUE(status && status->running);
  }

  void open(SyncSide& side) {
    PreferencesContext context;
    context.core = side.core;
    context.core_events = side.events.get();
    auto opened = test_support::open_view(std::move(context));
    side.window = std::move(opened.window);
    side.view = opened.view;
    side.view->preferences_select_page(PreferenceTab::Sync);
  }

  // Runs the event loop, handing the first core's events to its view, until
  // `done` holds (at most ten seconds).
  bool until(const std::function<bool()>& done) {
    return sv::testing::process_events_until(
        [&] {
          const auto events = events_->events();
          events_->clear();
          for (const auto& event : events) {
            if (std::holds_alternative<core::root::core_event::SettingsUpdated>(event)) {
              ++a_settings_updates_;
            }
            a_.events->post(event);
          }
          return done();
        },
        10'000);
  }

  template <class T = QWidget>
  static T* on_page(const SyncSide& side, const QString& id) {
    return side.window->findChild<T*>(id);
  }
  static std::string description(const SyncSide& side, const QString& row_id) {
    auto* row = on_page(side, row_id);
    if (row == nullptr) return "(no row)";
    return row->findChild<SettingLabelBlock*>()->description()->text().toStdString();
  }
  static std::string device_id(const SyncSide& side) {
    return side.core->lan_sync.current_state()->identity.device_id;
  }
  static std::uint16_t port(const SyncSide& side) {
    return side.core->lan_sync.current_state()->listen_port;
  }
  // The last toast of the side's window once it shows more than `before`.
  std::string next_toast(const SyncSide& side, std::size_t before) {
    until([&] { return toast_texts(*side.window).size() > before; });
    const auto texts = toast_texts(*side.window);
    return texts.size() > before ? texts.back() : std::string("(no toast)");
  }

  // Clicks the element once it is laid out on the side's page, or in its
  // open dialog.
  void press(const SyncSide& side, const QString& id) {
    QWidget* target = nullptr;
    until([&] {
      target = on_page(side, id);
      return target != nullptr && target->isVisible() && !target->size().isEmpty();
    });
    click(target);
  }
  void press_in_dialog(const SyncSide& side, const QString& id) {
    QWidget* target = nullptr;
    until([&] {
      target = in_dialog(*side.window, id);
      return target != nullptr && target->isVisible() && !target->size().isEmpty();
    });
    click(target);
  }

  // The code B's page shows once its refresh button was pressed.
  QString b_code() {
    press(b_, QStringLiteral("lan-code-refresh"));
    EXPECT_TRUE(until([&] {
      auto* code = on_page<QLabel>(b_, QStringLiteral("lan-code"));
      return code != nullptr && code->text().size() == 6 && code->text().at(0).isDigit();
    }));
    return on_page<QLabel>(b_, QStringLiteral("lan-code"))->text();
  }

  // Types into A's manual pairing dialog and presses Pair; the toast.
  std::string pair_from_a(const QString& address, const QString& code) {
    press(a_, QStringLiteral("lan-manual-pair"));
    auto* address_input = in_dialog<ui::TextInput>(*a_.window, QStringLiteral("lan-pair-address"));
    auto* code_input = in_dialog<ui::TextInput>(*a_.window, QStringLiteral("lan-pair-code"));
    if (address_input == nullptr || code_input == nullptr) return "(no dialog)";
    address_input->setText(address);
    code_input->setText(code);
    const std::size_t before = toast_texts(*a_.window).size();
    press_in_dialog(a_, QStringLiteral("sv-dialog-ok"));
    return next_toast(a_, before);
  }
  QString b_address() const { return QStringLiteral("127.0.0.1:%1").arg(port(b_)); }

  bool sessions_both_ways() const {
    const auto has = [](const SyncSide& side, const std::string& peer) {
      const auto state = side.core->lan_sync.current_state();
      std::lock_guard lock(state->sessions_mutex);
      return state->sessions.contains(peer);
    };
    return has(a_, device_id(b_)) && has(b_, device_id(a_));
  }

  // The settings changes of the first core, each of which restarts its
  // LAN sync when it touches "sync".
  std::size_t a_settings_updates_ = 0;
  sv::testing::TempDir b_dir_;
  SyncSide a_;
  SyncSide b_;
};

TEST_F(SyncPagesOnTwoCores, BsCodeInAsDialogPairsThemAndBothPagesListTheOtherOnline) {
  const std::size_t b_toasts = toast_texts(*b_.window).size();
  EXPECT_EQ(pair_from_a(b_address(), b_code()), "Paired with Desk B");
  // The other side learns who paired with it.
  EXPECT_EQ(next_toast(b_, b_toasts), "Desk A paired with this device");

  const QString a_row = QStringLiteral("lan-paired-") + QString::fromStdString(device_id(b_));
  const QString b_row = QStringLiteral("lan-paired-") + QString::fromStdString(device_id(a_));
  EXPECT_TRUE(until([&] {
    return description(a_, a_row) == b_address().toStdString() + " · Online" &&
           description(b_, b_row).ends_with(" · Online");
  })) << description(a_, a_row)
      << " / " << description(b_, b_row);
  EXPECT_EQ(description(b_, b_row).find("127.0.0.1:"), 0U) << description(b_, b_row);

  // Unpairing from A: confirmed, told, and gone from both lists.
  press(a_, QStringLiteral("lan-remove-") + QString::fromStdString(device_id(b_)));
  const std::size_t before = toast_texts(*a_.window).size();
  press_in_dialog(a_, QStringLiteral("sv-dialog-ok"));
  EXPECT_EQ(next_toast(a_, before), "Device unpaired");
  EXPECT_TRUE(until([&] {
    return on_page(a_, a_row) == nullptr && on_page(b_, b_row) == nullptr &&
           on_page(a_, QStringLiteral("lan-paired-empty")) != nullptr;
  }));
}

TEST_F(SyncPagesOnTwoCores, AWrongCodeShowsTheCoresTextAndPairsNothing) {
  const QString right = b_code();
  const QString wrong =
      right == QStringLiteral("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
  EXPECT_EQ(pair_from_a(b_address(), wrong), "The pairing code is incorrect");
  EXPECT_TRUE(core::sync::clone_trusted_peers(*a_.core->lan_sync.peers).empty());
  // B's page counts the attempt.
  EXPECT_TRUE(until([&] {
    return description(b_, QStringLiteral("lan-pairing-code")).ends_with("4 attempts left");
  })) << description(b_, QStringLiteral("lan-pairing-code"));
}

TEST_F(SyncPagesOnTwoCores, ConnectByATypedAddressUsesItTrimmed) {
  ASSERT_EQ(pair_from_a(b_address(), b_code()), "Paired with Desk B");
  press(a_, QStringLiteral("lan-connect"));
  auto* input = in_dialog<ui::TextInput>(*a_.window, QStringLiteral("lan-connect-address"));
  ASSERT_NE(input, nullptr);
  input->setText(QStringLiteral(" ") + b_address() + QStringLiteral(" "));
  const std::size_t before = toast_texts(*a_.window).size();
  press_in_dialog(a_, QStringLiteral("sv-dialog-ok"));
  EXPECT_EQ(next_toast(a_, before), "Connected to Desk B");
}

TEST_F(SyncPagesOnTwoCores, AnOfflineDeviceShowsItsLastKnownAddress) {
  ASSERT_EQ(pair_from_a(b_address(), b_code()), "Paired with Desk B");
  const QString a_row = QStringLiteral("lan-paired-") + QString::fromStdString(device_id(b_));
  ASSERT_TRUE(until([&] { return description(a_, a_row).ends_with(" · Online"); }));
  const std::string last_known = b_address().toStdString();
  b_.window.reset();
  (void)run(core::root::root_shutdown(std::exchange(b_.core, nullptr)));
  EXPECT_TRUE(until([&] { return description(a_, a_row) == last_known + " · Offline"; }))
      << description(a_, a_row);
}

TEST_F(SyncPagesOnTwoCores, ANameTypedLetterByLetterIsWrittenOnceWhenFocusLeaves) {
  ASSERT_EQ(pair_from_a(b_address(), b_code()), "Paired with Desk B");
  ASSERT_TRUE(until([&] { return sessions_both_ways(); }));
  const auto session_id = [&] {
    const auto state = a_.core->lan_sync.current_state();
    std::lock_guard lock(state->sessions_mutex);
    return state->sessions.at(device_id(b_)).session_id;
  };
  const std::uint64_t session = session_id();
  a_.window->activateWindow();
  ASSERT_TRUE(until([&] { return a_.view->isActiveWindow(); }));
  ui::TextInput* name = a_.view->device_name_input();
  name->setFocus(Qt::TabFocusReason);
  name->selectAll();
  ASSERT_TRUE(until([&] { return true; }));
  const std::size_t settings_writes = a_settings_updates_;

  QTest::keyClicks(name, QStringLiteral("KitchenTable"));
  // Nothing is written while the name is typed: a write would be under way
  // now.
  EXPECT_FALSE(a_.view->settings_copy().writing());
  EXPECT_EQ(a_.view->settings().sync.lan.device_name, "Desk A");

  a_.view->search_input()->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(until([&] {
    return !a_.view->settings_copy().writing() &&
           core::root::settings_snapshot(*a_.core).sync.lan.device_name == "KitchenTable" &&
           a_settings_updates_ > settings_writes;
  }));
  // A second focus loss with the same name writes nothing more.
  name->setFocus(Qt::TabFocusReason);
  a_.view->search_input()->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(a_.view->settings_copy().writing());
  EXPECT_EQ(a_settings_updates_, settings_writes + 1);
  EXPECT_TRUE(sessions_both_ways());
  EXPECT_EQ(session_id(), session);
  EXPECT_TRUE(until([&] {
    auto* row = on_page(a_, QStringLiteral("lan-this-device-row"));
    return row != nullptr &&
           row->findChild<SettingLabelBlock*>()->title()->text() == QStringLiteral("KitchenTable");
  }));
}

// A code refresh asked for while LAN sync is off tells why it did nothing.
class SyncPageOnACoreWithSyncOff : public test_support::PreferencesOnCore {};

TEST_F(SyncPageOnACoreWithSyncOff, ARefusedCodeRefreshShowsTheCoresMessage) {
  const std::size_t before = toast_texts(*window_).size();
  pairing_code_refresh_task(*view_);
  ASSERT_TRUE(
      sv::testing::process_events_until([&] { return toast_texts(*window_).size() > before; }));
  // In the core's language, zh-CN by default: "Turn on LAN sync first".
  EXPECT_EQ(toast_texts(*window_).back(), "请先开启局域网同步");
}

using SyncPageOnARefusingStore = test_support::PreferencesOnARefusingStore;

// A refused name entered with Enter: the error toast, and the field shows
// the stored name again while it keeps the focus.
TEST_F(SyncPageOnARefusingStore, ARefusedNameGivesWayToTheStoredOne) {
  view_->preferences_select_page(PreferenceTab::Sync);
  window_->activateWindow();
  ui::TextInput* name = view_->device_name_input();
  const QString stored = name->text();
  ASSERT_EQ(stored, QStringLiteral("Desk"));
  name->setFocus(Qt::TabFocusReason);
  name->selectAll();
  QTest::keyClicks(name, QStringLiteral("Kitchen"));
  const std::size_t before = toast_texts(*window_).size();
  QTest::keyClick(name, Qt::Key_Return);
  ASSERT_TRUE(
      sv::testing::process_events_until([&] { return toast_texts(*window_).size() > before; }));
  EXPECT_NE(toast_texts(*window_).back().find("global shortcuts must be unique"), std::string::npos)
      << toast_texts(*window_).back();
  EXPECT_TRUE(name->hasFocus());
  EXPECT_TRUE(sv::testing::process_events_until([&] { return name->text() == stored; }))
      << name->text().toStdString();
}

}  // namespace
}  // namespace sv::app::preferences::view::sync
