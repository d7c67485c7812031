/*
 * Opens, tracks and closes the one onboarding window. A function-local slot remembers it: the
 * opener looks there first, and otherwise builds a frame on the installed preferences host's
 * context, stores it, places it and shows it. Closing the frame runs back through the close
 * handler, which gives the hotkeys back and empties the slot, so the next request builds a new
 * window. The start-up functions at the end decide from the arguments and the settings whether the
 * opener runs at all.
 */
#include "app/preferences/onboarding/onboarding_window.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <algorithm>

#include "app/i18n/i18n.h"
#include "app/preferences/onboarding/onboarding_view.h"
#include "app/preferences/window.h"
#include "app/probe/switches.h"
#include "core/log/log.h"
#include "core/root/core_root.h"
#include "ui/top_level_frame.h"

namespace sv::app::preferences::onboarding {
namespace {

constexpr std::string_view kOnboardingPlatformTarget = "Skelvoran::platform";

// The QPointer does not own the window and turns null by itself when the widget is destroyed, so a
// reader of the slot does not get a dangling pointer.
QPointer<QWidget>& onboarding_window_slot() {
  static QPointer<QWidget> window;
  return window;
}

// The top-level window around the view; closing it runs the close handler.
class OnboardingWindowFrame final : public ui::TopLevelFrame {
 public:
  explicit OnboardingWindowFrame(OnboardingContext context)
      : ui::TopLevelFrame(
            {.object_name = QStringLiteral("onboarding-window"),
             .title =
                 [] { return QString::fromStdString(i18n::i18n_text("onboarding:welcome.title")); },
             .may_close =
                 [this] {
                   onboarding_window_closed(this);
                   return true;
                 }}),
        view_(new Onboarding(std::move(context), this)) {
    set_view(view_);
  }
  [[nodiscard]] Onboarding* view() const { return view_; }

 private:
  Onboarding* view_;
};

OnboardingContext onboarding_context_of(const view::PreferencesContext& preferences) {
  const auto& core = preferences.core;
  // show_permissions tests `core` first because the next operand dereferences it; with a portable
  // directory set, or a host without admin_restart, there is no permissions step.
  return {.core = core,
          .show_permissions =
              core && !core->paths.portable_dir.has_value() && preferences.admin_restart != nullptr,
          .selftest = preferences.selftest,
          .admin_restart = preferences.admin_restart,
          .open_preferences = {}};
}

// 880 x 640, centred on the main display.
void place_onboarding_window(QWidget& window) {
  window.setMinimumSize(kOnboardingMinimumWidth, kOnboardingMinimumHeight);
  const QSize size(kOnboardingWidth, kOnboardingHeight);
  window.resize(size);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // QRect::center() rounds down: an available area of 1920 x 1040 at the origin has its centre
    // at (959, 519), so the 880 x 640 window goes to (519, 199).
    window.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
  }
}

}  // namespace

QWidget* OnboardingWindow::get() { return onboarding_window_slot().data(); }

Onboarding* OnboardingWindow::view() {
  const auto* frame = dynamic_cast<OnboardingWindowFrame*>(get());
  return frame != nullptr ? frame->view() : nullptr;
}

void OnboardingWindow::set(QWidget* window) { onboarding_window_slot() = window; }

void OnboardingWindow::clear() { onboarding_window_slot().clear(); }

Result<QWidget*> open_onboarding_window() {
  if (QWidget* window = OnboardingWindow::get()) {
    preferences_window_activate(*window);
    return window;
  }
  auto* frame =
      new OnboardingWindowFrame(onboarding_context_of(installed_preferences_host().context));
  OnboardingWindow::set(frame);
  place_onboarding_window(*frame);
  frame->show();
  preferences_window_activate(*frame);
  return frame;
}

void onboarding_window_closed(const QWidget* closed) {
  // The null test matters while the slot is empty: null would equal null and the hotkeys would be
  // resumed for no window.
  if (closed == nullptr || closed != OnboardingWindow::get()) return;
  preferences_hooks_resume_hotkeys();
  OnboardingWindow::clear();
}

bool onboarding_pending(const std::shared_ptr<core::root::CoreRoot>& core) {
  return core && !core::root::settings_snapshot(*core).onboarding.completed;
}

bool onboarding_opens_at_start(std::span<const std::string> arguments,
                               const std::shared_ptr<core::root::CoreRoot>& core) {
  // Tested before everything else, so it opens the window even when onboarding is completed or no
  // core is given.
  if (probe::has_selftest_argument(arguments, "--selftest-onboarding")) return true;
  // The program name is skipped, and an empty span is left whole because subspan(1) on it would be
  // out of range.
  const auto given = arguments.subspan(arguments.empty() ? 0 : 1);
  const bool at_logon = std::find(given.begin(), given.end(), "--auto-launch") != given.end();
  return !at_logon && !probe::any_selftest_argument(arguments) && onboarding_pending(core);
}

void start_first_run_onboarding(std::span<const std::string> arguments,
                                const std::shared_ptr<core::root::CoreRoot>& core) {
  if (!onboarding_opens_at_start(arguments, core)) {
    core::log::info(kOnboardingPlatformTarget, "first-run onboarding is not shown at this start");
    return;
  }
  if (auto opened = open_onboarding_window(); !opened) {
    core::log::error(kOnboardingPlatformTarget, "could not open first-run onboarding: {}",
                     opened.error().full());
  }
}

}  // namespace sv::app::preferences::onboarding
