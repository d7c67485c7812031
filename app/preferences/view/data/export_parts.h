#pragma once

// Pieces shared by the two kinds of the export dialog: a caption over its
// control, the small texts, and the card of group checkboxes.

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/models.h"
#include "ui/theme.h"
#include "ui/toggle.h"

class QVBoxLayout;

namespace sv::ui {
class ScrollArea;
}

namespace sv::app::preferences::view {
class InfoCard;
}

namespace sv::app::preferences::view::data {

// Runs `apply` now and after every change of the language or the theme,
// while `receiver` lives.
void follow_language_and_theme(QObject* receiver, std::function<void()> apply);

// A label of `size` that wraps, always as plain text.
[[nodiscard]] QLabel* wrapped_text(ui::TextSize size, QWidget* parent);

// A column of `children` with `gap` rem between them.
[[nodiscard]] QWidget* widget_column(std::initializer_list<QWidget*> children, float gap);
// A row that holds `control` at its natural width, at its left end.
[[nodiscard]] QWidget* natural_width_row(QWidget* control);

// Scrolls the nearest scroll area around `widget` until it shows, once the
// layout has placed it.
void scroll_into_view(QWidget* widget);

// A caption in the small muted text with its control 0.5 rem under it. The
// caller sets the caption's text.
class LabelledField final : public QWidget {
  Q_OBJECT

 public:
  LabelledField(QWidget* control, QWidget* parent = nullptr);
  [[nodiscard]] QLabel* caption() const { return caption_; }
  // Colours follow the theme.
  void apply_look();

 private:
  QLabel* caption_;
};

// A column of rows that scrolls once it is taller than `max_rems`; up to
// that its height follows its rows (call fit() after changing them).
class CappedColumn final : public QWidget {
  Q_OBJECT

 public:
  CappedColumn(const QString& id, float gap, float max_rems, QWidget* parent = nullptr);
  [[nodiscard]] QVBoxLayout* rows() const;
  void fit();

 private:
  ui::ScrollArea* area_;
  float max_rems_;
};

// A dialog body that scrolls once it would make its dialog taller than the
// window: its height is the content's, at most what the window leaves under
// the dialog's title and above its buttons.
class ScrollingDialogBody final : public QWidget {
  Q_OBJECT

 public:
  // Takes over `content`.
  explicit ScrollingDialogBody(QWidget* content, QWidget* parent = nullptr);

  [[nodiscard]] QWidget* content() const { return content_; }
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  [[nodiscard]] int room() const;

  ui::ScrollArea* area_;
  QWidget* content_;
  QPointer<QWidget> window_;
};

// What a group checkbox hands on: the group's id and the new state.
using GroupToggle = std::function<void(const std::string& id, bool checked)>;

// One group's checkbox: element id `prefix` + the group id, labelled with
// the group's name, checked when the id is among `selected`, disabled
// unless `enabled`; a click hands the id and the new state on.
[[nodiscard]] ui::Checkbox* export_group_checkbox(const core::db::ClipboardGroupRow& group,
                                                  std::span<const std::string> selected,
                                                  std::string_view prefix, bool enabled,
                                                  GroupToggle on_toggle, QWidget* parent = nullptr);

// The card under a "selected groups" choice: a checkbox per group, then the
// checkbox of the ungrouped records. The group boxes are made anew only
// when the list of groups changes.
class GroupChecklist final : public QWidget {
  Q_OBJECT

 public:
  GroupChecklist(std::string prefix, const QString& ungrouped_id, GroupToggle on_toggle,
                 ui::ToggleHandler on_ungrouped, QWidget* parent = nullptr);

  void set_groups(const std::vector<core::db::ClipboardGroupRow>& groups);
  // The checked states and whether the group boxes take clicks.
  void show_state(std::span<const std::string> selected, bool include_ungrouped,
                  bool groups_enabled);
  void retranslate(const QString& ungrouped_label);
  [[nodiscard]] ui::Checkbox* ungrouped() const { return ungrouped_; }
  [[nodiscard]] const std::vector<ui::Checkbox*>& group_boxes() const { return boxes_; }

 private:
  std::string prefix_;
  GroupToggle on_toggle_;
  InfoCard* card_;
  CappedColumn* group_column_;
  std::vector<core::db::ClipboardGroupRow> groups_;
  std::vector<ui::Checkbox*> boxes_;
  ui::Checkbox* ungrouped_;
};

}  // namespace sv::app::preferences::view::data
