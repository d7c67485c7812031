#pragma once

// Onboarding: the view of the first-run window. It walks a new user through
// a short list of steps (welcome, on Windows the administrator start, the
// global shortcuts, the applications whose copies are not recorded, done)
// and ends by marking onboarding as completed in the settings. Every choice
// is written at once as a settings patch through the window's own settings
// copy; the position in the step list is saved on every move, so a window
// closed early reopens where it was left.
//
// The header shows the progress, the counter and the language; the body
// scrolls the current step; the footer holds Previous, Skip and Next.

#include <QKeyEvent>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/ui_task.h"
#include "app/clipboard/model/key_display.h"
#include "app/preferences/schema.h"
#include "app/preferences/settings_values.h"
#include "core/error.h"
#include "core/ops/apps.h"
#include "core/settings/settings.h"

class QLabel;

namespace sv::app::clipboard {
class SvImageCache;
}

namespace sv::app::platform {
struct AdminRestartHost;
}

namespace sv::ui {
class Button;
class ScrollArea;
class Select;
}  // namespace sv::ui

namespace sv::app::preferences::onboarding {

inline constexpr std::string_view kOnboardingTarget = "Skelvoran::preferences::onboarding";

enum class OnboardingStep : std::uint8_t { Welcome, Permissions, Shortcuts, IgnoreApps, Done };

// "welcome", "permissions", "shortcuts", "ignoreApps", "done": the last part
// of the label key "onboarding:steps." + name.
[[nodiscard]] std::string_view onboarding_step_name(OnboardingStep step);
// Five steps with the permissions step, else four.
[[nodiscard]] std::vector<OnboardingStep> onboarding_steps(bool show_permissions);
// The step at a position of the list; welcome for a position outside it.
[[nodiscard]] OnboardingStep onboarding_step_at(std::size_t position, bool show_permissions);
// The first position: in a self-test run SV_ONBOARDING_STEP (`variable`)
// read as an unsigned decimal (0 when missing or not a number), otherwise
// the saved `last_step`; in both cases at most the last position.
[[nodiscard]] std::size_t onboarding_start_step(bool selftest, const char* variable,
                                                std::uint32_t last_step, bool show_permissions);

struct OnboardingContext {
  std::shared_ptr<core::root::CoreRoot> core;
  // The administrator step is part of the list: a core runs, the data
  // directory is not portable and the desktop can start us elevated.
  bool show_permissions = false;
  // A "--selftest-" argument was given with the self-test gate open.
  bool selftest = false;
  // The relaunch as administrator of the permissions step.
  std::shared_ptr<const platform::AdminRestartHost> admin_restart;
  // Opens the preferences window ("Manage in Preferences").
  std::function<Result<void>()> open_preferences;
};

class OnboardingFrame;
class ShortcutStep;
class IgnoreAppsStep;

class Onboarding final : public QWidget {
  Q_OBJECT

 public:
  explicit Onboarding(OnboardingContext context, QWidget* parent = nullptr);
  ~Onboarding() override;

  [[nodiscard]] const OnboardingContext& context() const { return context_; }
  [[nodiscard]] SettingsCopy& settings_copy() const { return *settings_; }
  [[nodiscard]] const core::settings::Settings& settings() const { return settings_->settings(); }
  [[nodiscard]] std::size_t step() const { return step_; }
  [[nodiscard]] const std::vector<OnboardingStep>& steps() const { return steps_; }
  [[nodiscard]] OnboardingStep current_step() const { return steps_.at(step_); }
  [[nodiscard]] bool finishing() const { return finishing_; }
  [[nodiscard]] const std::optional<std::string>& recording_key() const { return recording_key_; }
  [[nodiscard]] const std::vector<core::ops::SourceAppEntry>& source_apps() const {
    return source_apps_;
  }
  [[nodiscard]] const std::shared_ptr<clipboard::SvImageCache>& image_cache() const {
    return image_cache_;
  }
  [[nodiscard]] ui::Select* language_select() const { return language_select_; }
  // One drop-down per drop-down row of the shortcut step, by control id.
  [[nodiscard]] const std::map<std::string, ui::Select*, std::less<>>& control_selects() const {
    return control_selects_;
  }
  [[nodiscard]] const std::vector<Control>& shortcut_rows() const { return shortcut_rows_; }
  [[nodiscard]] ui::ScrollArea* scroll() const { return scroll_; }

  // Back and next: ends a recording, moves by `delta` within the list and
  // saves the position.
  void onboarding_save_step(int delta);
  // Skip and the last next: saves completion with the position and closes
  // the window once it is stored. Without a core it only logs why not.
  void onboarding_finish();
  // The completion could not be saved: the buttons work again.
  void onboarding_finish_failed();
  // Every write of the window.
  void apply_settings_patch_task(Document patch);

  // Shortcut recording of a recorder row (its settings key). While it runs
  // the global hotkeys are taken away and the window's keys go to the
  // recorder; every way out gives them back.
  void onboarding_start_recording(std::string_view key);
  void onboarding_stop_recording();
  // A key press while recording; whether it was taken.
  bool onboarding_key_down(const clipboard::KeyPress& press);
  void onboarding_save_shortcut(std::string_view key, std::string_view accelerator);

  // The ignored-apps step: the listed applications, and ticking one.
  void set_source_apps(std::vector<core::ops::SourceAppEntry> apps);
  void toggle_excluded_app(std::string_view id, bool add);
  void onboarding_open_preferences();

 Q_SIGNALS:
  // The step, the recording or the finishing flag changed.
  void state_changed();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void show_step();
  void refresh_texts();
  void refresh_controls();
  void refresh_footer();
  void load_onboarding_source_apps();
  void onboarding_language_changed(const QString& value);

  OnboardingContext context_;
  SettingsCopy* settings_;
  std::vector<OnboardingStep> steps_;
  std::vector<Control> shortcut_rows_;
  std::size_t step_ = 0;
  std::optional<std::string> recording_key_;
  bool finishing_ = false;
  std::vector<core::ops::SourceAppEntry> source_apps_;
  std::shared_ptr<clipboard::SvImageCache> image_cache_;

  ui::Select* language_select_ = nullptr;
  std::map<std::string, ui::Select*, std::less<>> control_selects_;
  OnboardingFrame* frame_ = nullptr;
  ui::ScrollArea* scroll_ = nullptr;
  std::vector<QWidget*> pages_;  // one per step of the list
  ShortcutStep* shortcut_step_ = nullptr;
  IgnoreAppsStep* ignore_step_ = nullptr;

  bridge::UiTask finish_task_;
  bridge::UiTask apps_task_;
};

// Where a shortcut recording ends unsaved: the key is Escape, in any case.
[[nodiscard]] bool is_escape_key(std::string_view name);

}  // namespace sv::app::preferences::onboarding
