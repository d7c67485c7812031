#pragma once

// The onboarding window's opener. At most one onboarding window exists,
// held by the OnboardingWindow global; asking again brings it forward. The
// platform start opens it on a first run (and while onboarding is not
// completed), the preferences opener opens it instead of the preferences
// while it is not completed, and the about page reopens it at any time.

#include <QWidget>
#include <memory>
#include <span>
#include <string>

#include "core/error.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::app::preferences::onboarding {

class Onboarding;

inline constexpr int kOnboardingWidth = 880;
inline constexpr int kOnboardingHeight = 640;
inline constexpr int kOnboardingMinimumWidth = 760;
inline constexpr int kOnboardingMinimumHeight = 560;

// The open onboarding window, if any.
class OnboardingWindow {
 public:
  [[nodiscard]] static QWidget* get();
  [[nodiscard]] static Onboarding* view();
  static void set(QWidget* window);
  static void clear();
};

// Opens the window on the preferences host's context (core, portable mode,
// elevation, self-test), or brings the open one to the front.
[[nodiscard]] Result<QWidget*> open_onboarding_window();
// A closed window: when it is the onboarding window, the global hotkeys
// come back (a recording may have taken them) and the global is cleared.
void onboarding_window_closed(const QWidget* closed);

// Whether onboarding is still to be done: a core runs and its settings do
// not mark it completed.
[[nodiscard]] bool onboarding_pending(const std::shared_ptr<core::root::CoreRoot>& core);
// The first-run rule of the platform start: pending, and neither a
// self-test run nor a start at log-on ("--auto-launch" after the program);
// or "--selftest-onboarding" with the self-test gate open.
[[nodiscard]] bool onboarding_opens_at_start(std::span<const std::string> arguments,
                                             const std::shared_ptr<core::root::CoreRoot>& core);
// The platform start's step: opens the window when the rule says so (else
// logs that it is not shown); a failure is logged at ERROR "could not open
// first-run onboarding: ".
void start_first_run_onboarding(std::span<const std::string> arguments,
                                const std::shared_ptr<core::root::CoreRoot>& core);

}  // namespace sv::app::preferences::onboarding
