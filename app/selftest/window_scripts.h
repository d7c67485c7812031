#pragma once

// The scripted checks of the preferences window and of the onboarding
// window. Each runs as a chain of steps on the UI thread; the core
// operations it awaits run on the core runtime. After its wait each check
// comes from an operation of its own, the script writes one result line
// under Skelvoran::selftest, and quits the application when every value
// held, else ends the process with exit code 1.
//
// The scripts delete items and rewrite settings, so they work only on the
// self-test's own data directory: in a portable copy (its data lies beside
// the executable, whatever the self-test identifier) they refuse, change
// nothing and end with exit code 1. What they export goes into a private
// temporary folder that is removed after the check.

#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sv::core::root {
class CoreRoot;
}

namespace sv::app::selftest {

// How long each script lets its window settle before it checks.
inline constexpr std::chrono::seconds kWindowScriptWait{3};
// How often and how many times the LAN-sync status is read until it
// reports LAN sync running.
inline constexpr std::chrono::milliseconds kLanSyncPoll{50};
inline constexpr int kLanSyncPolls = 20;
// How often and how many times the onboarding script reads the settings
// back after the window's own finish.
inline constexpr std::chrono::milliseconds kOnboardingPoll{50};
inline constexpr int kOnboardingPolls = 100;

struct WindowScriptServices {
  // None when the process has no core; the checks that need it are false.
  std::shared_ptr<core::root::CoreRoot> core;
  // Holds the timers and the tasks.
  QObject* context = nullptr;
  // Runs `step` on the UI thread after `delay`.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> step)> after;
  // The data directory of a portable copy of the running executable, or
  // none (portable_data_dir_from_exe when empty).
  std::function<std::optional<std::filesystem::path>()> portable_data_dir;
  // The orderly quit of the application.
  std::function<void()> quit;
  // Ends the process at once with the code.
  std::function<void(int code)> exit_now;
};

// The values of the preferences result line, in its order.
struct PreferencesChecks {
  bool opened = false;
  bool switched = false;
  bool setting_updated = false;
  bool shortcut_conflict_checked = false;
  bool shortcut_recording_checked = false;
  bool import_confirmation_checked = false;
  bool storage_overview_checked = false;
  bool storage_category_cleanup_checked = false;
  bool storage_source_cleanup_checked = false;
  bool readable_export_checked = false;
  bool lan_sync_checked = false;
  bool search_checked = false;
  bool select_label_checked = false;
  bool number_unit_checked = false;
};

// "preferences selftest: opened=… number_unit_checked=… overview_load_finished=…",
// overview_load_finished repeating storage_overview_checked.
[[nodiscard]] std::string preferences_result_line(const PreferencesChecks& checks);
[[nodiscard]] bool all_checks_held(const PreferencesChecks& checks);

// Logs the result line, then quits when `held`, else ends with exit code 1.
void finish_window_script(const WindowScriptServices& services, const std::string& line, bool held);

// Step "--selftest-preferences": opens the preferences window (exit code 1
// when it cannot open) and, unless `theme_gate`, runs the script after the
// wait. In a portable copy the script refuses before the window opens.
void start_preferences_selftest(WindowScriptServices services, bool theme_gate);

// Step "--selftest-onboarding" with the theme gate off: the platform start
// has opened the onboarding window; after the wait the script finishes it
// through the window's own finish and reads the completion back from the
// settings.
void start_onboarding_selftest(WindowScriptServices services);

}  // namespace sv::app::selftest
