// The keyboard glue on the UI thread against a fake desktop: the hotkeys
// go while the triggers are paused or a shortcut is recorded, and come back
// from the current settings afterwards; a hotkey press reaches its action;
// the trigger settings start and stop the trigger hook.

#include "app/triggers/keys.h"

#include <QCoreApplication>
#include <condition_variable>
#include <deque>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sv::app::triggers {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records registrations in `calls` and hands out presses through a blocking queue. The test thread
// and the thread that waits in `next` both use it, so `calls`, `events` and `closed` are touched
// only under `mutex`.
class FakeService final : public os::HotkeyService {
 public:
  Result<void> register_hotkey(const os::KeyChord& hotkey, std::uint32_t) override {
    const std::lock_guard lock(mutex);
    // Registrations and removals share one list, told apart by "+" and "-", so a test checks their
    // order too, as in "+alt+KeyC" and later "-alt+KeyC".
    calls.push_back("+" + os::hotkey_display(hotkey));
    return {};
  }
  Result<void> unregister_hotkey(const os::KeyChord& hotkey, std::uint32_t) override {
    const std::lock_guard lock(mutex);
    calls.push_back("-" + os::hotkey_display(hotkey));
    return {};
  }
  std::optional<os::HotkeyEvent> next() override {
    std::unique_lock lock(mutex);
    // The predicate is checked before the first sleep, so a press or a `close` that came before
    // this call is not lost.
    ready.wait(lock, [this] { return closed || !events.empty(); });
    // Closing wins over queued presses: events still waiting are dropped, and the empty result
    // tells the caller to stop.
    if (closed) return std::nullopt;
    const auto event = events.front();
    events.pop_front();
    return event;
  }
  void close() override {
    const std::lock_guard lock(mutex);
    closed = true;
    ready.notify_all();
  }
  void press(const os::KeyChord& hotkey) {
    const std::lock_guard lock(mutex);
    // The event carries the id computed from the chord and does not look at `calls`, so even a
    // chord that was never registered can be pressed.
    events.push_back({os::hotkey_id(hotkey), true});
    ready.notify_all();
  }
  std::vector<std::string> take_calls() {
    const std::lock_guard lock(mutex);
    // Leaves the list empty, so a check sees just the calls made since the previous check.
    return std::exchange(calls, {});
  }

  std::mutex mutex;
  std::condition_variable ready;
  std::deque<os::HotkeyEvent> events;
  std::vector<std::string> calls;
  bool closed = false;
};

// Records what the trigger settings ask of the trigger hook, and the Win+V
// flag as the hook would find it then.
class FakeKeyboard final : public os::KeyboardLayer {
 public:
  explicit FakeKeyboard(std::vector<std::string>& calls) : calls_(calls) {}
  Result<void> hook_start(std::uint64_t, std::uint64_t) override { return {}; }
  void hook_stop() override {}
  Result<void> send_key_sequence(std::span<const os::KeyStep>) override { return {}; }
  bool any_key_down(std::span<const os::KeyStep>) override { return false; }
  Result<void> want_trigger_hook(bool wanted) override {
    // The flag is read at the moment of the call, so the entry shows whether it was stored before
    // the hook was asked for: turning Win+V on gives "run win_v true" only in that order.
    calls_.push_back(fmt::format("{} win_v {}", wanted ? "run" : "stop",
                                 os::trigger_flags().win_v_enabled.load()));
    running_ = wanted;
    return {};
  }
  bool trigger_hook_running() const override { return running_; }

 private:
  // Belongs to the `FakeDesktop`, which must outlive this object; the test therefore declares the
  // desktop before the `DesktopKeys`.
  std::vector<std::string>& calls_;
  bool running_ = false;
};

class FakeDesktop final : public platform::Desktop {
 public:
  std::optional<int> run_helper_mode(std::span<const std::string>) override { return {}; }
  void set_helper_executable(std::filesystem::path) override {}
  std::shared_ptr<core::root::HostServices> host_services() override { return nullptr; }
  core::sync::MachineGuidReader machine_guid_reader() override { return {}; }
  std::optional<std::string> user_locale_name() override { return {}; }
  Result<std::unique_ptr<platform::DesktopClipboard>> start_clipboard() override {
    return fail("none");
  }
  Result<std::unique_ptr<os::HotkeyService>> start_hotkeys() override {
    auto service = std::make_unique<FakeService>();
    // Kept before ownership moves to the caller, so the test can press keys and read calls; it is
    // usable only while the caller keeps the service alive.
    this->service = service.get();
    return std::unique_ptr<os::HotkeyService>(std::move(service));
  }
  Result<std::unique_ptr<os::KeyboardLayer>> start_keyboard() override {
    // Without `with_keyboard` the start fails, as on a desktop that has no keyboard layer.
    if (!with_keyboard) return fail("none");
    return std::unique_ptr<os::KeyboardLayer>(std::make_unique<FakeKeyboard>(trigger_calls));
  }
  Result<std::unique_ptr<os::TriggerPauseWatcher>> start_trigger_pause_watcher(
      os::TriggerPause&) override {
    // Counts the starts only. The returned watcher observes nothing, so the tests change the pause
    // state themselves through `os::trigger_pause()`.
    ++watchers;
    struct Watcher final : os::TriggerPauseWatcher {
      void recheck() override {}
    };
    return std::unique_ptr<os::TriggerPauseWatcher>(std::make_unique<Watcher>());
  }
  os::MouseHookStarter mouse_hook_starter() override { return {}; }
  Result<std::unique_ptr<os::PasteDesktop>> start_paste_desktop() override { return fail("none"); }
  std::vector<os::MonitorInfo> monitors() override { return {}; }
  std::uint32_t windows_build() override { return 0; }
  void apply_window_material(std::uint64_t, const os::WindowMaterialState&) override {}
  void take_foreground(std::uint64_t) override {}
  Result<void> open_link(std::string_view) override { return fail("none"); }
  std::unique_ptr<os::AutostartService> autostart() override { return nullptr; }
  std::unique_ptr<os::ElevationService> elevation() override { return nullptr; }

  FakeService* service = nullptr;
  int watchers = 0;
  bool with_keyboard = false;
  std::vector<std::string> trigger_calls;
};

// Runs the event loop for at least 100 ms (20 rounds of 5 ms). A single pass would not do: a press
// first has to wake the thread blocked in `next`, and the work it posts can arrive after that
// pass.
void settle() {
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Walks one `DesktopKeys` through presses, a pause, a recording and the removal of the pause
// options. The steps build on each other: the registered chords, the edited `shortcuts` and the
// process-wide pause state carry over from one to the next.
TEST(DesktopKeysTest, PauseSuspendAndPresses) {
  int argc = 1;
  char name[] = "keys_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  FakeDesktop desktop;
  core::settings::Shortcuts shortcuts;
  std::vector<std::string> actions;
  // The settings callback copies `shortcuts` when it is called, so the edits below are seen at the
  // next registration without telling `keys`.
  DesktopKeys keys(
      desktop,
      {.panel = [&](std::string_view source) { actions.push_back("panel " + std::string(source)); },
       .quick_paste = [&](int slot) { actions.push_back("slot " + std::to_string(slot)); },
       .plain_paste = [&] { actions.push_back("plain"); },
       .preference = [&] { actions.push_back("preference"); }},
      [&] { return std::optional(shortcuts); });
  keys.start_hotkeys();
  keys.install_trigger_pause();
  // The pointer is null until `start_hotkeys` has asked the desktop for the service, and the lines
  // below dereference it.
  ASSERT_NE(desktop.service, nullptr);
  EXPECT_THAT(desktop.service->take_calls(), ElementsAre("+alt+KeyC", "+alt+KeyX"));
  EXPECT_EQ(desktop.watchers, 1);  // pauseInFullscreen is on by default

  desktop.service->press({os::Key::C, core::settings::modifier::kAlt});
  desktop.service->press({os::Key::X, core::settings::modifier::kAlt});
  settle();
  // Alt+C leads to the panel with the source "hotkey" and Alt+X to the preferences, in the order
  // of the presses.
  EXPECT_THAT(actions, ElementsAre("panel hotkey", "preference"));

  // A pause takes the hotkeys away; its end brings back what the settings
  // hold now.
  os::trigger_pause().set_paused(true, "full screen");
  settle();
  EXPECT_THAT(desktop.service->take_calls(), ElementsAre("-alt+KeyC", "-alt+KeyX"));
  // Changed while paused, so the old Alt+X has already been removed and only Alt+C returns.
  shortcuts.open_preference.clear();
  os::trigger_pause().set_paused(false, "");
  settle();
  EXPECT_THAT(desktop.service->take_calls(), ElementsAre("+alt+KeyC"));

  // Recording a shortcut: the end of a pause registers nothing meanwhile.
  keys.hotkeys_suspend();
  // Checked without `settle`, so the removal has to happen inside `hotkeys_suspend` itself and not
  // in a later task.
  EXPECT_THAT(desktop.service->take_calls(), ElementsAre("-alt+KeyC"));
  EXPECT_TRUE(os::trigger_flags().double_tap_suspended);
  // Both changes are made before the loop runs. Neither may leave a trace: the hotkeys are already
  // gone, so there is no "-", and recording holds back the "+".
  os::trigger_pause().set_paused(true, "full screen");
  os::trigger_pause().set_paused(false, "");
  settle();
  EXPECT_THAT(desktop.service->take_calls(), IsEmpty());
  keys.hotkeys_resume();
  EXPECT_FALSE(os::trigger_flags().double_tap_suspended);
  // Registration on resume is also immediate. The preference shortcut is still cleared, so Alt+C
  // comes back alone.
  EXPECT_THAT(desktop.service->take_calls(), ElementsAre("+alt+KeyC"));

  // Both pause options off: the thread goes and the triggers resume.
  shortcuts.pause_in_fullscreen = false;
  os::trigger_pause().set_paused(true, "full screen");
  settle();
  keys.start_trigger_pause(shortcuts);
  // Read before `settle`, so the pause must be lifted within `start_trigger_pause`; with the
  // options off, no watcher would be left to end it.
  EXPECT_FALSE(os::trigger_pause().paused());
  settle();
  // The fake accepts every chord, so the last registration reports no failures.
  EXPECT_EQ(keys.hotkeys_state_snapshot(), os::HotkeyFailures{});
}

// Each change of the trigger settings tells the keyboard layer whether the
// trigger hook is wanted, after the flags the hook reads are set.
TEST(DesktopKeysTest, TriggerSettingsRunTheTriggerHookOnlyWhileOneIsOn) {
  FakeDesktop desktop;
  desktop.with_keyboard = true;
  core::settings::Shortcuts shortcuts;
  // The actions stay empty because nothing is pressed here. No event loop runs either, so the
  // checks rely on calls made directly inside `apply_keyboard_triggers`.
  DesktopKeys keys(desktop, {}, [&] { return std::optional(shortcuts); });
  keys.start_keyboard();
  ASSERT_NE(keys.keyboard(), nullptr);

  // Both triggers are off by default, and the layer is still told so: this gives the first entry,
  // "stop win_v false", although the hook never ran.
  keys.apply_keyboard_triggers(shortcuts);
  EXPECT_FALSE(keys.keyboard()->trigger_hook_running());
  shortcuts.double_tap.key = core::settings::DoubleTapKey::Control;
  keys.apply_keyboard_triggers(shortcuts);
  EXPECT_TRUE(keys.keyboard()->trigger_hook_running());
  shortcuts.win_v = true;
  keys.apply_keyboard_triggers(shortcuts);
  // Win+V is still on, so switching the double tap off must not stop the hook; the fourth entry
  // repeats "run win_v true".
  shortcuts.double_tap.key = core::settings::DoubleTapKey::Disabled;
  keys.apply_keyboard_triggers(shortcuts);
  shortcuts.win_v = false;
  keys.apply_keyboard_triggers(shortcuts);
  EXPECT_FALSE(keys.keyboard()->trigger_hook_running());
  // Five applies give five entries: a request goes out even when the wanted state is unchanged.
  EXPECT_THAT(desktop.trigger_calls,
              ElementsAre("stop win_v false", "run win_v false", "run win_v true", "run win_v true",
                          "stop win_v false"));
}

}  // namespace
}  // namespace sv::app::triggers
