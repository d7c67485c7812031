#pragma once

// The two interactive steps of the onboarding window. The shortcut step
// shows the rows of onboarding_shortcut_rows with the preferences window's
// controls (switches, drop-downs, a segmented choice and shortcut
// recorders); a row whose parent is switched off is hidden. The ignored-apps
// step lists the known source applications with a checkbox each; ticked
// ones are left out of capture. Both follow the view's settings copy and
// write through it.

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/preferences/onboarding/onboarding_pages.h"
#include "app/preferences/schema.h"
#include "app/preferences/shortcut_field.h"
#include "core/ops/apps.h"

class QVBoxLayout;

namespace sv::ui {
class Button;
class Checkbox;
}  // namespace sv::ui

namespace sv::app::preferences::view {
class SettingSectionBox;
class SettingLabelBlock;
}  // namespace sv::app::preferences::view

namespace sv::app::preferences::onboarding {

class Onboarding;

// What the recorder field asks of onboarding: the shortcut's status from
// the onboarding's settings copy, and its key caps.
class OnboardingShortcutFieldContext final : public ShortcutFieldContext {
 public:
  explicit OnboardingShortcutFieldContext(const Onboarding& view) : view_(view) {}
  [[nodiscard]] std::optional<QString> shortcut_in_use_message(std::string_view field,
                                                               std::string_view shortcut,
                                                               bool recording) const override;
  [[nodiscard]] QString shortcut_display_text(std::string_view shortcut) const override;

 private:
  const Onboarding& view_;
};

class ShortcutStep final : public QWidget, public FollowsLook {
  Q_OBJECT

 public:
  ShortcutStep(Onboarding& view, QWidget* parent = nullptr);

  // Rows shown, the first without a divider, and the values, from the
  // settings copy and the recording.
  void refresh();
  void refresh_look() override;
  // The row of a control id; null for a row the step does not build.
  [[nodiscard]] view::SettingSectionBox* row(std::string_view control_id) const;

 private:
  struct Row {
    const Control* control;
    view::SettingSectionBox* box;
    view::SettingLabelBlock* labels;
    QLabel* status;
    std::function<void()> refresh;
  };
  void add_row(const Control& control);

  Onboarding& view_;
  QVBoxLayout* rows_layout_;
  std::vector<Row> rows_;
};

// One application of the ignored-apps step: the checkbox
// "onboarding-ignore-" + id, and the clickable icon and name
// "onboarding-ignore-label-" + index; under the name, when it has one, the
// id. Both switch the application's ignored state.
class IgnoreAppRow final : public QWidget {
  Q_OBJECT

 public:
  IgnoreAppRow(const core::ops::SourceAppEntry& app, std::size_t index, Onboarding& view,
               QWidget* parent = nullptr);
  void set_ignored(bool ignored);
  [[nodiscard]] const std::string& app_id() const { return id_; }
  [[nodiscard]] ui::Checkbox* checkbox() const { return checkbox_; }
  [[nodiscard]] QAbstractButton* label_area() const { return label_area_; }
  [[nodiscard]] bool ignored() const { return ignored_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string id_;
  bool first_;
  bool ignored_ = false;
  ui::Checkbox* checkbox_;
  QAbstractButton* label_area_;
};

class IgnoreAppsStep final : public QWidget, public FollowsLook {
  Q_OBJECT

 public:
  IgnoreAppsStep(Onboarding& view, QWidget* parent = nullptr);

  // The list follows the view's applications.
  void rebuild();
  // The ticks follow the settings copy.
  void refresh();
  void refresh_look() override;
  [[nodiscard]] const std::vector<IgnoreAppRow*>& rows() const { return rows_; }

 private:
  Onboarding& view_;
  QWidget* list_;
  QVBoxLayout* list_layout_;
  ui::Button* manage_;
  std::vector<IgnoreAppRow*> rows_;
};

// A click on a row: flips it. A change of its checkbox: the new state.
void onboarding_app_row_clicked(Onboarding& view, std::string_view id, bool ticked);
void onboarding_app_checkbox_changed(Onboarding& view, std::string_view id, bool ticked);

}  // namespace sv::app::preferences::onboarding
