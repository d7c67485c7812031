#pragma once

// The verbs of a running platform self-test. A later launch hands its
// "--selftest-" switches over to the running instance, which carries them
// out behind the self-test gate: show, hide and edit the panel, answer
// probes in the probe log (elements, the input method, counts, clipboard
// reads), seed, copy and patch through the core, and rehearse a hand-off,
// a display sleep or a crash. Answers and refusals go to the probe log or
// the log under Skelvoran::platform::probe.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/ui_task.h"

namespace sv::core::root {
class CoreRoot;
}
namespace sv::core::runtime {
class Runtime;
}
namespace sv::app::bridge {
class CoreEventBridge;
}

namespace sv::app::selftest {

class ProbeView;

// What the verbs act on in the running program.
struct SelftestVerbHost {
  // Owns the timers and the core operations' answers (the application).
  QObject* context = nullptr;
  // The core and its runtime; both none when no core runs.
  std::shared_ptr<core::root::CoreRoot> root;
  core::runtime::Runtime* runtime = nullptr;
  // The orderly quit of the application.
  std::function<void()> quit;
  // The probe view of a probe run; none otherwise.
  std::function<ProbeView*()> probe_view;
  // Whether the panel window is the window in front.
  std::function<bool()> panel_in_front;
  // The panel window's native handle.
  std::function<std::uint64_t()> panel_window;
  // Whether the UI watchdog's periodic check runs.
  std::function<bool()> watchdog_running;
  // Makes the UI watchdog take every frame for a dead vertical sync.
  std::function<void()> vsync_dead;
  // The program's own steps of an installer hand-off, ending with the code.
  std::function<void(std::int32_t code)> rehearse_handoff;
  // Shows the update window with a sample release.
  std::function<void()> updater_ui;
  // Opens the update window and checks for updates, as "Check for Updates"
  // in the preferences does.
  std::function<void()> update_check;
  // What the updater hears of the user's idle time from now on.
  std::function<void(std::chrono::seconds idle)> set_idle;
  // Crashes on "thread", "native" or the main thread.
  std::function<void(std::string_view where)> panic;
};

class SelftestVerbs {
 public:
  explicit SelftestVerbs(SelftestVerbHost host) : host_(std::move(host)) {}

  // Carries out the switches among `arguments` (the program path left out),
  // in their order; nothing while the self-test gate is shut.
  void run(std::span<const std::string> arguments);

  // Writes every core event that reaches the UI thread to the probe log in
  // its order, and for each stored or refreshed item its "clipboard" line.
  void probe_core_events(bridge::CoreEventBridge& events);

 private:
  bool core_running() const { return host_.root && host_.runtime != nullptr; }
  template <class T, class Done>
  void start_probe_task(asio::awaitable<Result<T>> operation, Done done);

  void request_async_frame(std::string_view delay_text);
  void store_drag_payload(std::string_view json);
  void count_items();
  void read_clipboard_now();
  void report_watchdog() const;
  void simulate_display_sleep();
  void apply_settings_patch(std::string_view text);
  void rehearse_handoff(std::string_view code_text) const;
  void copy_item(const std::string& id);
  void seed(std::string_view count_text);
  void set_idle(std::string_view seconds_text) const;

  SelftestVerbHost host_;
  std::vector<bridge::UiTask> tasks_;
};

}  // namespace sv::app::selftest
