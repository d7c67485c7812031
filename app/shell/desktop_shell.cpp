#include "app/shell/desktop_shell.h"

#include <pthread.h>
#include <signal.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <variant>

#include "app/bridge/ui_task.h"
#include "app/clipboard/panel_actions.h"
#include "app/health/crash.h"
#include "app/platform/instance_commands.h"
#include "app/platform/keys.h"
#include "app/platform/material.h"
#include "app/platform/window_state.h"
#include "app/selftest/probe_log.h"
#include "app/selftest/switches.h"
#include "app/shell/quit_hooks.h"
#include "app/shell/ui_watchdog.h"
#include "core/log/file_logger.h"
#include "core/log/log.h"
#include "core/ops/items.h"
#include "core/root/core_root.h"
#include "ui/keymap.h"

namespace sv::app::shell {
namespace {

constexpr std::string_view kTarget = "Skelvoran";
constexpr std::string_view kPlatformTarget = "Skelvoran::platform";
constexpr std::string_view kEventsTarget = "Skelvoran::platform::settings";
constexpr std::string_view kProbeTarget = "Skelvoran::platform::probe";
constexpr std::string_view kPanicPrefix = "--selftest-panic=";
// The exit status after the display was lost.
constexpr int kDisplayLostExitCode = 1;

[[noreturn]] void throw_panic(const char* message) { throw std::runtime_error(message); }

// The calling thread crashes: the exception leaves a function that must not
// throw, which ends in the crash handler with the thread's name and phase.
void crash_thread(const char* message) noexcept { throw_panic(message); }

class DesktopShell {
 public:
  DesktopShell(QApplication& app, ShellParts parts) : app_(app), parts_(std::move(parts)) {}
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;
  // Later launches and the desktop no longer reach this shell.
  ~DesktopShell() {
    parts_.inbox->set_listener({});
    if (parts_.host.clipboard) parts_.host.clipboard->on_display_lost({});
  }

  // The steps in their fixed order. Steps whose subsystem this build does
  // not have yet are named, logged and skipped, so the order stays put as
  // they arrive.
  void platform_start() {
    const auto& args = parts_.arguments;
    platform_selftest_ = selftest::has_selftest_argument(args, "--selftest-platform");
    open_probe_log();
    write_health_event();
    start_ui_watchdog(&app_,
                      [this](const health::RestartRequest& request) { orderly_restart(request); });
    skipped("self-test drop guard");
    connect_core_events();
    panel_keys();
    quit_hooks_.add("core shutdown", [this] { platform::shutdown_core_host(parts_.host); });
    skipped("language and system appearance");
    skipped("update client");
    convert_legacy_window_state();
    skipped("panel window");
    refresh_material();
    skipped("pending give-up dialog");
    keys_->install_hook_sinks(nullptr, platform_selftest_);
    skipped("mouse hook sink");
    skipped("system settings");
    // The list self-tests run without global hotkeys.
    if (!list_selftest_requested(args)) keys_->start_hotkeys();
    keys_->install_trigger_pause();
    skipped("native menu theme");
    skipped("tray icon");
    follow_key_settings();
    skipped("start at log-on");
    skipped("host requests");
    skipped("first-run onboarding");
    probe_core_events();
    serve_single_instance();
    watch_quit_signals();
    watch_display();
    run_selftest_verbs(std::span(args).subspan(1));
    health::set_crash_phase(health::CrashPhase::Idle);
  }

  int exec() {
    // A quit during the platform start (a "--quit" that was waiting) has
    // already run the hooks; the loop would never end.
    if (!quitting_) app_.exec();
    if (display_lost_) return kDisplayLostExitCode;
    return static_cast<int>(health::crash_exit_code());
  }

 private:
  static void skipped(std::string_view step) {
    core::log::debug(kPlatformTarget, "platform start: {} is not part of this build; skipped",
                     step);
  }

  static bool list_selftest_requested(std::span<const std::string> args) {
    for (const std::string_view name :
         {"--selftest-list-bench", "--selftest-list-demo", "--selftest-panel-ui"}) {
      if (selftest::has_selftest_argument(args, name)) return true;
    }
    return false;
  }

  std::optional<core::settings::Shortcuts> shortcuts() const {
    if (!parts_.host.root) return std::nullopt;
    return core::root::settings_snapshot(*parts_.host.root).shortcuts;
  }

  // The panel's actions with their default keys, then the user's keys.
  void panel_keys() {
    ui::Keymap& keymap = ui::Keymap::instance();
    clipboard::register_panel_actions(keymap);
    clipboard::panel_key_bindings({}, keymap);
    skipped("stored appearance");
    if (const auto stored = shortcuts()) clipboard::panel_key_bindings(stored->panel, keymap);
  }

  platform::KeyActions key_actions() {
    return {
        .panel =
            [](std::string_view source) {
              core::log::debug(kPlatformTarget, "panel trigger from {} dropped: no panel window",
                               source);
            },
        .quick_paste =
            [](int slot) {
              core::log::info(kPlatformTarget, "quick paste of slot {} is not part of this build",
                              slot);
            },
        .plain_paste =
            [] { core::log::info(kPlatformTarget, "plain paste is not part of this build"); },
        .preference =
            [] {
              core::log::info(kPlatformTarget, "the preferences window is not part of this build");
            },
    };
  }

  // The keys follow every settings change: the diff of the hotkeys and the
  // pause configuration register only what changed.
  void follow_key_settings() {
    QObject::connect(parts_.core_events.get(), &bridge::CoreEventBridge::coreEvent, &app_,
                     [this](const core::root::CoreEvent& event) {
                       const auto* updated =
                           std::get_if<core::root::core_event::SettingsUpdated>(&event);
                       if (updated == nullptr || !updated->settings) return;
                       const core::settings::Shortcuts& keys = updated->settings->shortcuts;
                       clipboard::panel_key_bindings(keys.panel, ui::Keymap::instance());
                       keys_->apply_shortcuts(keys);
                     });
  }

  void open_probe_log() {
    if (!platform_selftest_) return;
    const char* path = std::getenv(selftest::kProbeLogVariable.data());
    if (path == nullptr) {
      core::log::warn(kProbeTarget, "--selftest-platform is set but {} is not; no probe log",
                      selftest::kProbeLogVariable);
      return;
    }
    if (auto opened = selftest::open_probe_log(path); !opened) {
      core::log::error(kProbeTarget, "{}", opened.error().full());
    }
  }

  static void write_health_event() {
    const health::CrashContext* context = health::crash_context();
    selftest::probe_log_event(
        "health", fmt::format(R"(,"relaunch":{},"degraded":{},"direct_composition_disabled":false)",
                              context ? context->relaunch_count : 0, context && context->degraded));
  }

  // The 1.x window positions, converted once with this desktop's monitors.
  void convert_legacy_window_state() {
    if (!parts_.host.root || !parts_.host.root->window_state || parts_.desktop == nullptr) return;
    platform::convert_legacy_window_state(*parts_.host.root->window_state,
                                          parts_.desktop->monitors());
  }

  void refresh_material() {
    if (!parts_.host.root || parts_.desktop == nullptr) return;
    const health::CrashContext* context = health::crash_context();
    platform::material_refresh(
        {.appearance = core::root::settings_snapshot(*parts_.host.root).appearance,
         .windows_build = parts_.desktop->windows_build(),
         .crash_degraded = context != nullptr && context->degraded},
        material_);
  }

  void connect_core_events() {
    // Every event that reaches the UI thread, in its order, for diagnosis.
    QObject::connect(parts_.core_events.get(), &bridge::CoreEventBridge::coreEvent, &app_,
                     [](const core::root::CoreEvent& event) {
                       core::log::debug(kEventsTarget, "core event {}",
                                        core::root::core_event_name(event));
                     });
  }

  // In the platform self-test every core event that reaches `CoreEvents`
  // goes to the probe log, in the order it arrives.
  void probe_core_events() {
    if (!platform_selftest_) return;
    QObject::connect(parts_.core_events.get(), &bridge::CoreEventBridge::coreEvent, &app_,
                     [](const core::root::CoreEvent& event) {
                       std::string fields =
                           fmt::format(R"(,"name":"{}")", core::root::core_event_name(event));
                       if (const auto* upserted =
                               std::get_if<core::root::core_event::ClipboardUpserted>(&event)) {
                         fields += fmt::format(R"(,"id":"{}")", upserted->id);
                       }
                       selftest::probe_log_event("core_event", fields);
                     });
  }

  void serve_single_instance() {
    quit_hooks_.add("single instance release", [this] { parts_.instance.release(); });
    // Commands may have arrived since the instance was taken; they are
    // served first, in their order.
    parts_.inbox->set_listener([this] {
      QMetaObject::invokeMethod(
          &app_, [this] { serve_forwarded(); }, Qt::QueuedConnection);
    });
    serve_forwarded();
  }

  void serve_forwarded() {
    for (const auto& forwarded : parts_.inbox->take()) {
      if (selftest::any_selftest_argument(forwarded.arguments) && selftest::selftest_gate_open()) {
        run_selftest_verbs(std::span(forwarded.arguments).subspan(1));
        continue;
      }
      std::visit([this](const auto& command) { serve(command); },
                 platform::instance_command_of(forwarded));
    }
  }

  void serve(const platform::instance_command::Quit&) {
    core::log::info(kTarget, "quit requested by a later launch");
    health::write_watchdog_stop();
    quit();
  }
  static void serve(const platform::instance_command::ImportBackup& command) {
    core::log::info(kPlatformTarget, "backup import of {} is not part of this build",
                    command.path.string());
  }
  static void serve(const platform::instance_command::AutoLaunch&) {}
  static void serve(const platform::instance_command::OpenPreferences&) {
    core::log::info(kPlatformTarget, "the preferences window is not part of this build");
  }

  void watch_quit_signals() {
    auto* notifier =
        new QSocketNotifier(parts_.quit_signals.descriptor(), QSocketNotifier::Read, &app_);
    QObject::connect(notifier, &QSocketNotifier::activated, &app_, [this] {
      if (const auto signal_number = parts_.quit_signals.take()) {
        core::log::info(kTarget, "received signal {}; shutting down", *signal_number);
        quit();
      }
    });
  }

  // Without its display the process would live on deaf to the clipboard:
  // it ends in order and with a failure status, so that the next start (or
  // the session's own restart of it) takes over.
  void watch_display() {
    if (!parts_.host.clipboard) return;
    parts_.host.clipboard->on_display_lost([this] {
      QMetaObject::invokeMethod(
          &app_,
          [this] {
            core::log::error(kTarget,
                             "the connection to the display was lost; shutting down so that the "
                             "next start takes over");
            display_lost_ = true;
            quit();
          },
          Qt::QueuedConnection);
    });
  }

  // The arguments (without the program path) as self-test verbs.
  void run_selftest_verbs(std::span<const std::string> arguments) {
    if (!selftest::selftest_gate_open()) return;
    for (const auto& argument : arguments) {
      if (argument == "--selftest-vsync-dead") {
        set_vsync_dead_override();
      } else if (argument == "--selftest-quit") {
        selftest::probe_log_event("quit");
        quit();
      } else if (argument == "--selftest-count") {
        count_items();
      } else if (argument.starts_with(kPanicPrefix)) {
        panic(std::string_view(argument).substr(kPanicPrefix.size()));
      }
    }
  }

  void count_items() {
    count_task_ = bridge::UiTask::start(
        parts_.host.runtime->handle(), &app_, core::ops::root_count_items_task(parts_.host.root),
        [](Result<std::int64_t> total) {
          if (!total) {
            core::log::error(kProbeTarget, "selftest count failed: {}", total.error().full());
            return;
          }
          selftest::probe_log_event("count", fmt::format(R"(,"total":{})", *total));
        });
  }

  static void panic(std::string_view where) {
    core::log::warn(kPlatformTarget, "selftest: crashing on {}", where);
    core::log::logger_flush();
    if (where == "thread") {
      try {
        std::thread([] {
          pthread_setname_np(pthread_self(), "selftest-panic");
          crash_thread("selftest panic on a worker thread");
        }).detach();
      } catch (const std::system_error& error) {
        core::log::error(kPlatformTarget, "selftest panic thread did not start: {}", error.what());
      }
    } else if (where == "native") {
      ::raise(SIGSEGV);
    } else {
      crash_thread("selftest panic on the main thread");
    }
  }

  void orderly_restart(const health::RestartRequest& request) {
    core::log::error(kWatchdogTarget, "orderly restart #{}{}: {}", request.count,
                     request.degraded ? " (degraded)" : "", request.reason);
    selftest::probe_log_event("quit");
    parts_.instance.release();
    if (auto started = health::crash_relaunch(request); !started) {
      core::log::error(kWatchdogTarget, "the restarted instance could not be started: {}",
                       started.error().full());
    }
    quit();
  }

  // Runs the quit hooks and ends the UI loop. Hooks that overrun their limit
  // leave the process in an unknown state: it then ends here.
  void quit() {
    if (quitting_) return;
    quitting_ = true;
    health::set_crash_phase(health::CrashPhase::Shutdown);
    if (!quit_hooks_.run(kQuitHooksLimit)) {
      health::finish_shutdown();
      std::_Exit(static_cast<int>(health::crash_exit_code()));
    }
    app_.quit();
  }

  QApplication& app_;
  ShellParts parts_;
  QuitHooks quit_hooks_;
  std::unique_ptr<platform::DesktopKeys> keys_ = std::make_unique<platform::DesktopKeys>(
      *parts_.desktop, key_actions(), [this] { return shortcuts(); });
  bridge::UiTask count_task_;
  std::optional<os::WindowMaterialState> material_;
  bool platform_selftest_ = false;
  bool quitting_ = false;
  bool display_lost_ = false;
};

}  // namespace

int run_desktop_shell(QApplication& app, ShellParts parts) {
  DesktopShell shell(app, std::move(parts));
  shell.platform_start();
  return shell.exec();
}

}  // namespace sv::app::shell
