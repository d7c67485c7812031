/*
 * Opens the preferences window or brings the open one forward; a plain request goes to the
 * onboarding window instead while onboarding is pending. A request enters through the host
 * handler, which picks one of the two show functions by its kind, and both hide the panel before a
 * window opens. Two statics carry the state: the installed host, whose functions may be empty and
 * are tested before each call, and a weak pointer to the open window. The host has to be installed
 * before the first request, because a new window is built from a copy of its context.
 */
#include "app/preferences/window.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <variant>

#include "app/i18n/i18n.h"
#include "app/preferences/onboarding/onboarding_window.h"
#include "app/preferences/view/data/backup_import.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "ui/overlay.h"
#include "ui/top_level_frame.h"

namespace sv::app::preferences {
namespace {

constexpr std::string_view kPlatformTarget = "Skelvoran::platform";
constexpr std::string_view kPreferencesTarget = "Skelvoran::preferences";
constexpr QSize kMinimumSize{640, 480};

PreferencesHost& host() {
  static PreferencesHost installed;
  return installed;
}

// A QPointer turns null by itself when the widget is destroyed, so a window deleted without
// clear() leaves no dangling pointer behind. It does not own the window.
QPointer<QWidget>& open_window() {
  static QPointer<QWidget> window;
  return window;
}

// The top-level window around the view; closing it clears the global.
class PreferencesFrame final : public ui::TopLevelFrame {
 public:
  explicit PreferencesFrame(view::PreferencesContext context)
      : ui::TopLevelFrame(
            {.object_name = QStringLiteral("preferences-window"),
             .title =
                 [] { return QString::fromStdString(i18n::i18n_text("preferences:windowTitle")); },
             .may_close =
                 [this] {
                   preferences_window_closed(PreferencesWindow::get(), this);
                   // Closing is not refused: the callback does its work and lets the window go.
                   return true;
                 }}),
        view_(new view::Preferences(std::move(context), this)) {
    set_view(view_);
  }
  [[nodiscard]] view::Preferences* view() const { return view_; }

 private:
  view::Preferences* view_;
};

// 980 x 700 times the text scale, centred on the main display and cut to it.
void place(QWidget& window) {
  QSize size = preferences_window_size(host().text_scale ? host().text_scale() : std::nullopt);
  window.setMinimumSize(kMinimumSize);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Cuts each side on its own: a wanted 1470 x 1050 on an available area of 1366 x 728 becomes
    // 1366 x 728.
    size = size.boundedTo(area.size());
    window.resize(size);
    // Uses the size after the cut. For 980 x 700 on an area of 1920 x 1040 at the origin, the
    // centre is (959, 519) and the corner lands at (469, 169).
    window.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    return;
  }
  window.resize(size);
}

}  // namespace

// Replaces the whole host. A window that is already open keeps the context it was built with,
// while the functions are looked up anew at each call.
void install_preferences_host(PreferencesHost installed) { host() = std::move(installed); }

const PreferencesHost& installed_preferences_host() { return host(); }

void preferences_hooks_suspend_hotkeys() {
  if (host().suspend_hotkeys) host().suspend_hotkeys();
}

void preferences_hooks_resume_hotkeys() {
  if (host().resume_hotkeys) host().resume_hotkeys();
}

// An empty result can mean that no function is installed or that the function had nothing to
// report; callers cannot tell the two apart.
std::optional<os::HotkeyFailures> preferences_hooks_hotkey_report() {
  return host().hotkey_report ? host().hotkey_report() : std::nullopt;
}

std::optional<TriggerHookStates> preferences_hooks_trigger_states() {
  return host().trigger_hook_states ? host().trigger_hook_states() : std::nullopt;
}

QWidget* PreferencesWindow::get() { return open_window().data(); }

view::Preferences* PreferencesWindow::view() {
  // set() takes any widget, so the cast yields null for a window that is not a PreferencesFrame,
  // as it does when no window is open.
  const auto* frame = dynamic_cast<PreferencesFrame*>(get());
  return frame != nullptr ? frame->view() : nullptr;
}

void PreferencesWindow::set(QWidget* window) { open_window() = window; }

void PreferencesWindow::clear() { open_window().clear(); }

void show_preferences_window() {
  if (host().hide_panel) host().hide_panel();
  if (onboarding::onboarding_pending(host().context.core)) {
    if (auto opened = onboarding::open_onboarding_window(); !opened) {
      core::log::error(kPlatformTarget, "could not handle host request OpenPreferences: {}",
                       opened.error().full());
    }
    return;
  }
  if (auto opened = open_preferences_window(); !opened) {
    core::log::error(kPlatformTarget, "could not handle host request OpenPreferences: {}",
                     opened.error().full());
  }
}

void show_preferences_window(const platform::host_request_kind::ImportBackup& request) {
  if (host().hide_panel) host().hide_panel();
  core::log::info(kPreferencesTarget, "backup import requested from {}: {}",
                  platform::host_request_source_name(request.source),
                  core::fs::path_utf8(request.path));
  // Unlike the plain request, this one does not ask about onboarding. The window has to exist
  // first because the import dialog opens in it.
  auto opened = open_preferences_window();
  if (!opened) {
    core::log::error(kPlatformTarget, "could not handle host request {}: {}",
                     platform::debug_form(request), opened.error().full());
    return;
  }
  view::data::backup_import_dialog(request.path, *opened, host().context.core);
}

Result<QWidget*> open_preferences_window() {
  if (QWidget* window = PreferencesWindow::get()) {
    if (view::Preferences* shown = PreferencesWindow::view()) shown->preferences_window_shown();
    preferences_window_activate(*window);
    return window;
  }
  auto* frame = new PreferencesFrame(host().context);
  // Registered before it is shown, so code that runs during show() or the view's shown step
  // already finds this window through get().
  PreferencesWindow::set(frame);
  place(*frame);
  frame->show();
  frame->view()->preferences_window_shown();
  preferences_window_activate(*frame);
  // Lasts for the whole run of the program, so closing and reopening the window does not repeat
  // the toast. It is set only once there is a notice to show.
  static bool storage_notice_shown = false;
  if (frame->view()->storage_location_notice() && !storage_notice_shown) {
    storage_notice_shown = true;
    ui::overlays(
        ui::Toast(ui::ToastKind::Warning, QString::fromStdString(i18n::i18n_text(
                                              "preferences:storageLocation.unavailableToast"))),
        frame);
  }
  return frame;
}

void preferences_window_activate(QWidget& window) {
  // Raising and activating do not restore a minimised window, so this comes first.
  if (window.isMinimized()) window.showNormal();
  window.raise();
  window.activateWindow();
  // The system may refuse activateWindow() to a program in the background, hence the host's own
  // way to the front as a last step.
  if (host().take_foreground) host().take_foreground(static_cast<std::uint64_t>(window.winId()));
}

platform::HostHandler preferences_host_handler() {
  return [](const platform::HostRequest& request) {
    if (const auto* import = std::get_if<platform::host_request_kind::ImportBackup>(&request)) {
      show_preferences_window(*import);
      return;
    }
    show_preferences_window();
  };
}

}  // namespace sv::app::preferences
