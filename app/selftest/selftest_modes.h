#pragma once

// The window self-tests and time limits that the UI start runs once the
// platform start has created the panel window: the OCR demo acceptance, the
// smoke check, the preferences and onboarding scripts (window_scripts.h),
// the panel invariants, the end-to-end update test that this build cannot
// run, and the limits that end a probe run and a list self-test that run
// too long. Each step is a task on the UI thread: success quits the
// application in order, failure ends the process at once with exit code 1.
// Messages go to the target Skelvoran::selftest.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/panel_commands.h"
#include "core/error.h"
#include "core/ocr/operations.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::app::selftest {

inline constexpr std::string_view kSelftestTarget = "Skelvoran::selftest";

// How long the smoke check and the panel invariants watch the shown panel.
inline constexpr std::chrono::seconds kPanelCheckWait{3};
// How long the OCR demo acceptance waits for recognition to finish, and how
// often it looks.
inline constexpr std::chrono::seconds kOcrDemoDeadline{120};
inline constexpr std::chrono::milliseconds kOcrDemoPoll{100};
// A probe run quits after this long.
inline constexpr std::chrono::seconds kPlatformSelftestLimit{900};
// A list self-test that is still running after this long ends with 4.
inline constexpr std::chrono::seconds kListSelftestLimit{300};
inline constexpr int kListSelftestTimeoutExitCode = 4;

// The panel window as the checks see it.
struct SelftestPanel {
  panel::PanelEvents* events = nullptr;
  // Sends the panel command show with the trigger source "selftest".
  std::function<void()> show;
  // The frames the window has drawn (panel_frame_counter when empty).
  std::function<std::uint64_t()> frames;
  std::function<bool()> visible;
  // The window in front (the desktop's foreground).
  std::function<std::uint64_t()> foreground;
  std::function<std::uint64_t()> phantom_activations;
  // Its styling as the panel is in place.
  std::function<bool()> styled;
};

struct SelftestModeServices {
  // The process's command line, the program path first.
  std::vector<std::string> arguments;
  // Holds the timers and the panel subscription.
  QObject* context = nullptr;
  // Runs `step` on the UI thread after `delay` (a timer of `context` when
  // empty).
  std::function<void(std::chrono::milliseconds delay, std::function<void()> step)> after;
  // The time the OCR demo's deadline is read on (the steady clock when
  // empty).
  std::function<std::chrono::steady_clock::time_point()> now;
  // The running core, for the window scripts; none without a core.
  std::shared_ptr<core::root::CoreRoot> core;
  // Reads the text-recognition status on the core and hands it to `done`
  // on the UI thread; empty when the process has no core.
  std::function<void(std::function<void(Result<core::ocr::OcrStatus>)> done)> ocr_status;
  // None when the panel window could not be created.
  std::optional<SelftestPanel> panel;
  // The orderly quit of the application.
  std::function<void()> quit;
  // Ends the process at once with the code.
  std::function<void(int code)> exit_now;
};

// Starts every step whose switch is on the command line (behind the
// self-test gate) and returns; several steps may run in one process.
void run_selftest_modes(SelftestModeServices services);

}  // namespace sv::app::selftest
