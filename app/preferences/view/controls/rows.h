#pragma once

// The setting rows of the preferences window: every control of the schema
// is one row, its title and description on one side and the widget that
// edits its settings key on the other, or, for list-like controls, the
// widget under the label across the full width. A row is built once with its
// page and then refreshed from the view's settings copy and its texts
// retranslated; the stateful inputs (selects, number inputs, sliders) are
// the view's, a row only places them. Also the small builders that every
// page shares: the row container, the label block, cards, group boxes, list
// items and the action button.

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/preferences/schema.h"
#include "app/preferences/settings_values.h"
#include "app/preferences/view/controls/choices.h"
#include "core/settings/capture.h"
#include "core/settings/clipboard_options.h"
#include "ui/button.h"
#include "ui/icon.h"
#include "ui/icon_name.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::ui {
class NumberInput;
}

namespace sv::app::preferences::view {

class Preferences;

// A plain-text label in `size` that wraps its lines.
[[nodiscard]] QLabel* wrapping_label(ui::TextSize size, QWidget* parent = nullptr);

// The row container: a box whose first-row flag decides a one-pixel divider
// along its top edge, so that a divider stands between every two rows of a
// group and none above the first.
class SettingSectionBox : public QWidget {
  Q_OBJECT

 public:
  explicit SettingSectionBox(bool first, QWidget* parent = nullptr);
  void set_first(bool first);
  [[nodiscard]] bool first() const { return first_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool first_;
};

[[nodiscard]] SettingSectionBox* setting_section_box(bool first, QWidget* parent = nullptr);

// The title in the normal text size and, when there is one, the description
// in the small muted text; it takes the free width of its row.
class SettingLabelBlock final : public QWidget {
  Q_OBJECT

 public:
  explicit SettingLabelBlock(QWidget* parent = nullptr);
  void set_texts(const QString& title, const std::optional<QString>& description);
  [[nodiscard]] QLabel* title() const { return title_; }
  [[nodiscard]] QLabel* description() const { return description_; }

 private:
  QLabel* title_;
  QLabel* description_;
};

[[nodiscard]] SettingLabelBlock* setting_label_block(const QString& title,
                                                     const std::optional<QString>& description,
                                                     QWidget* parent = nullptr);

// A row built by hand: the label block and, when given, the control after
// it.
[[nodiscard]] SettingSectionBox* setting_row(bool first, const QString& title,
                                             const std::optional<QString>& description,
                                             QWidget* control, QWidget* parent = nullptr);

// A padded, rounded card in the tinted card colours, children in a column.
class InfoCard final : public QWidget {
  Q_OBJECT

 public:
  explicit InfoCard(QWidget* parent = nullptr);
  [[nodiscard]] QVBoxLayout* column() const { return column_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* column_;
};

[[nodiscard]] InfoCard* info_card(QWidget* parent = nullptr);

// A rounded, bordered box of rows under an optional small muted title line
// with an optional element beside the title.
class TitledGroupBox final : public QWidget {
  Q_OBJECT

 public:
  explicit TitledGroupBox(QWidget* parent = nullptr);
  void set_title(const std::optional<QString>& title);
  // Beside the title; the box takes it over.
  void set_trailing(QWidget* trailing);
  [[nodiscard]] QLabel* title() const { return title_; }
  [[nodiscard]] QWidget* frame() const { return frame_; }
  [[nodiscard]] QVBoxLayout* rows() const { return rows_; }

 private:
  QWidget* title_line_;
  QLabel* title_;
  QWidget* frame_;
  QVBoxLayout* rows_;
};

[[nodiscard]] TitledGroupBox* titled_group_box(const std::optional<QString>& title,
                                               QWidget* trailing,
                                               const std::vector<QWidget*>& children,
                                               QWidget* parent = nullptr);

// A row holding one block of small text in `color` (status and hint lines).
[[nodiscard]] SettingSectionBox* setting_text_row(bool first, const QString& text,
                                                  const QColor& color, QWidget* parent = nullptr);

// A caption in the small muted text followed by a control, centred in a row.
[[nodiscard]] QWidget* inline_label_row(const QString& label, QWidget* trailing,
                                        QWidget* parent = nullptr);

// The rounded, bordered, padded box of one list item (items centred in a
// row); the drag preview is the same box on the window's background.
class ListItemBox : public QWidget {
  Q_OBJECT

 public:
  explicit ListItemBox(bool drag_preview = false, QWidget* parent = nullptr);
  [[nodiscard]] QHBoxLayout* items() const { return items_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool drag_preview_;
  QHBoxLayout* items_;
};

[[nodiscard]] ListItemBox* list_item_box(QWidget* parent = nullptr);
[[nodiscard]] ListItemBox* drag_preview_box(QWidget* parent = nullptr);

// The button of an action row: "action-" + the control id, labelled with
// "preferences:schema.settings.<id>.controlLabel" or "Open"; a click hands
// the control id to preferences_run_action.
[[nodiscard]] ui::Button* action_button(std::string_view control_id, bool danger, Preferences& view,
                                        QWidget* parent = nullptr);

// What a choice row calls with the chosen value. The copy sound's tone is
// previewed first; a numeric choice is written as a number.
[[nodiscard]] ChoiceCallback choice_selected_callback(std::string_view key, bool numeric,
                                                      Preferences& view);

// Plays `tone` as the copy sound at the volume the slider of
// "copy.sound.volume" shows (else the stored one), at most 100; nothing
// without a core.
void preview_copy_sound(Preferences& view, core::settings::CopySoundTone tone);

// The small buttons of the pages: the library's button in the ghost look,
// icon only, the label as its accessible name and tooltip.
[[nodiscard]] ui::Button* icon_button(const QString& id, ui::IconName icon, const QString& label,
                                      QWidget* parent = nullptr);
[[nodiscard]] ui::Button* close_icon_button(const QString& id, const QString& label,
                                            QWidget* parent = nullptr);

// The number input showing `unit` after its value.
ui::NumberInput* with_unit_suffix(ui::NumberInput* input, const QString& unit);

// "preferences:schema.captureKinds." + kind, translated.
[[nodiscard]] QString capture_kind_label(std::string_view kind);

// One capture kind's checkbox: "capture-kind-" + kind, checked when the
// capture object holds the JSON true under the kind; a change writes all
// five flags.
[[nodiscard]] ui::Checkbox* capture_kind_checkbox(std::string_view kind, const Document& capture,
                                                  Preferences& view, QWidget* parent = nullptr);
[[nodiscard]] bool capture_kind_checked(const Document& capture, std::string_view kind);

// The drag of a capture-order row carries its kind's name under this type.
inline constexpr char kCaptureKindMimeType[] = "application/x-skelvoran-capture-kind";

// One row of the capture order: "capture-order-" + index, a drag handle,
// the kind's icon and label. It can be dragged, and a dropped kind goes to
// its place.
class CaptureOrderRow final : public QWidget {
  Q_OBJECT

 public:
  CaptureOrderRow(std::size_t index, Preferences& view, QWidget* parent = nullptr);
  void set_kind(core::settings::CaptureKind kind);
  [[nodiscard]] core::settings::CaptureKind kind() const { return kind_; }
  [[nodiscard]] bool drop_target() const { return drop_target_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  std::size_t index_;
  Preferences& view_;
  core::settings::CaptureKind kind_ = core::settings::CaptureKind::Text;
  QLabel* label_;
  ui::Icon* icon_;
  QPoint press_;
  bool pressed_ = false;
  bool drop_target_ = false;
};

// The capture order as shown: the stored order's kinds at their first
// place, then the kinds it lacks.
[[nodiscard]] std::vector<core::settings::CaptureKind> shown_capture_order(
    const core::settings::Settings& settings);
// Moves `kind` to `position` of the shown order (counted after taking it
// out) and writes the whole order; a kind dropped on its own place, or a
// position past the end, writes nothing.
void capture_order_drop(Preferences& view, core::settings::CaptureKind kind, std::size_t position);

// A control's row. Its widgets follow the settings copy through refresh()
// and the language through retranslate().
class SettingRow final : public SettingSectionBox {
  Q_OBJECT

 public:
  SettingRow(const Control& control, bool first, QWidget* parent = nullptr);

  [[nodiscard]] const Control& control() const { return control_; }
  [[nodiscard]] SettingLabelBlock* labels() const { return labels_; }
  // Places `widget` beside the label block, or under it for the wide kinds.
  void set_widget(QWidget* widget);
  [[nodiscard]] QWidget* widget() const { return widget_; }

  // What the row does on a change of the settings copy (with its JSON
  // image) and of the language.
  void on_refresh(std::function<void(const Document& image)> refresh);
  void on_retranslate(std::function<void()> retranslate);
  void refresh(const Document& image);
  void retranslate();

 private:
  const Control& control_;
  SettingLabelBlock* labels_;
  QWidget* widget_ = nullptr;
  std::vector<std::function<void(const Document&)>> refreshers_;
  std::vector<std::function<void()>> translators_;
};

// The kinds drawn as a column: the label block on top, the widget under it.
[[nodiscard]] bool control_is_wide(ControlKind kind);

// The row of `control` with its widget by kind, refreshed once.
[[nodiscard]] SettingRow* setting_control_row(const Control& control, Preferences& view, bool first,
                                              QWidget* parent = nullptr);

// "{{count}} app(s)": the distinct applications of the id list at `key`,
// each id normalised first.
[[nodiscard]] std::size_t app_list_count(const Document& image, std::string_view key);

}  // namespace sv::app::preferences::view
