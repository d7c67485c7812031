#pragma once

// The checklist dialogs of the preferences window: a list of the values of
// a small enumeration, one row each with a checkbox, that the user ticks
// and puts in order by dragging rows. Two settings use it: the quick
// actions of the item rows ("actions.visible") and the buttons of the
// group bar ("appearance.groupBar"). The dialog changes only itself; on
// Save its write task turns it into one settings patch.

#include <QString>
#include <QWidget>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/clipboard/view/group_dialog_cells.h"
#include "app/preferences/settings_values.h"
#include "app/preferences/value_list.h"
#include "core/settings/content.h"
#include "core/settings/window.h"
#include "ui/icon_name.h"
#include "ui/one_shot.h"

class QLabel;

namespace sv::ui {
class Checkbox;
class Icon;
}  // namespace sv::ui

namespace sv::app::preferences::view {

class Preferences;

using core::settings::GroupBarEntry;
using core::settings::ItemAction;

// The drag of a checklist row carries its value's byte under this type.
inline constexpr char kChecklistRowMimeType[] = "application/x-skelvoran-checklist-row";

// What a row shows for a value: its translated label and its icon.
struct ChecklistLabel {
  QString text;
  ui::IconName icon;
};
using ChecklistLabeller = std::function<ChecklistLabel(std::uint8_t value)>;

class ChecklistBody;

// What the rows call on their checklist, by the value's byte: a checkbox
// change with its new state, and a click elsewhere on the row.
struct ChecklistHandlers {
  std::function<void(ChecklistBody& body, std::uint8_t value, bool checked)> set;
  std::function<void(ChecklistBody& body, std::uint8_t value)> toggle;
};

// The picture under the pointer while a row is dragged: the drag-preview
// box holding the drag grip and the value's label.
class ChecklistPreview final : public QWidget {
  Q_OBJECT

 public:
  explicit ChecklistPreview(const QString& label, QWidget* parent = nullptr);
};

// One row, element id "checklist-" + its position: the drag grip, the
// checkbox ("checklist-check-" + position), the value's icon and label.
class ChecklistRow final : public QWidget {
  Q_OBJECT

 public:
  // A row of `owner`, which it calls back.
  ChecklistRow(std::size_t position, ChecklistBody& owner);

  void show_value(std::uint8_t value, const ChecklistLabel& label, bool checked);
  [[nodiscard]] std::uint8_t value() const { return value_; }
  [[nodiscard]] ui::Checkbox* checkbox() const { return checkbox_; }
  [[nodiscard]] QString label() const;
  [[nodiscard]] bool drop_target() const { return drag_.drop_target(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  std::size_t position_;
  ChecklistBody& owner_;
  std::uint8_t value_ = 0;
  ui::Checkbox* checkbox_;
  ui::Icon* icon_;
  QLabel* label_;
  clipboard::RowReorderDrag drag_;
  bool dragged_ = false;
};

// The part of a checklist that knows no value type: the offered values and
// the checked ones as bytes, and one row per offered value. A dragged row
// dropped on another moves its value to that row's place.
class ChecklistBody : public QWidget {
  Q_OBJECT

 public:
  ChecklistBody(std::vector<std::uint8_t> items, std::vector<std::uint8_t> checked,
                ChecklistLabeller labeller, ChecklistHandlers handlers, QWidget* parent = nullptr);

  [[nodiscard]] const std::vector<std::uint8_t>& item_bytes() const { return items_; }
  [[nodiscard]] const std::vector<std::uint8_t>& checked_bytes() const { return checked_; }
  [[nodiscard]] std::vector<std::uint8_t>& checked_bytes() { return checked_; }
  [[nodiscard]] const std::vector<ChecklistRow*>& rows() const { return rows_; }
  [[nodiscard]] const ChecklistHandlers& handlers() const { return handlers_; }

  // Moves the first `value` of the offered list to `position` and redraws;
  // a value not offered, already there, or a position past the end changes
  // nothing.
  void checklist_move(std::uint8_t value, std::size_t position);
  // The rows follow the state (and the language and the theme).
  void checklist_render();

 private:
  std::vector<std::uint8_t> items_;
  std::vector<std::uint8_t> checked_;
  ChecklistLabeller labeller_;
  ChecklistHandlers handlers_;
  std::vector<ChecklistRow*> rows_;
};

// The checklist over `T`, an enumeration of single bytes: `items` is the
// order shown, `checked` the chosen values in the order chosen. Its rows
// call `set` and `toggle`.
template <class T>
class ChecklistDialog final : public ChecklistBody {
 public:
  using Set = void (*)(ChecklistDialog& dialog, T value, bool checked);
  using Toggle = void (*)(ChecklistDialog& dialog, T value);

  ChecklistDialog(const std::vector<T>& items, const std::vector<T>& checked,
                  ChecklistLabeller labeller, Set set, Toggle toggle, QWidget* parent = nullptr)
      : ChecklistBody(bytes_of(items), bytes_of(checked), std::move(labeller),
                      typed_handlers(set, toggle), parent) {}

  [[nodiscard]] std::vector<T> items() const { return values_of(item_bytes()); }
  [[nodiscard]] std::vector<T> checked() const { return values_of(checked_bytes()); }

 private:
  static ChecklistHandlers typed_handlers(Set set, Toggle toggle) {
    return {
        .set = [set](ChecklistBody& body, std::uint8_t value,
                     bool checked) { set(static_cast<ChecklistDialog&>(body), T(value), checked); },
        .toggle =
            [toggle](ChecklistBody& body, std::uint8_t value) {
              toggle(static_cast<ChecklistDialog&>(body), T(value));
            }};
  }
  static std::vector<std::uint8_t> bytes_of(const std::vector<T>& values) {
    std::vector<std::uint8_t> bytes;
    for (const T value : values) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
  }
  static std::vector<T> values_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<T> values;
    for (const std::uint8_t byte : bytes) values.push_back(static_cast<T>(byte));
    return values;
  }
};

// The redraw the value list's toggle calls.
struct ChecklistRedraw {
  ChecklistBody& body;
  void update() { body.checklist_render(); }
};

// Ticks `value` (appended once) or unticks it (every copy goes); redraws.
template <class T>
void checklist_set_checked(ChecklistDialog<T>& dialog, T value, bool checked) {
  ChecklistRedraw redraw{dialog};
  byte_set_toggle(dialog.checked_bytes(), static_cast<std::uint8_t>(value), checked, redraw);
}

template <class T>
[[nodiscard]] bool checklist_contains(const ChecklistDialog<T>& dialog, T value) {
  const auto& checked = dialog.checked_bytes();
  return std::find(checked.begin(), checked.end(), static_cast<std::uint8_t>(value)) !=
         checked.end();
}

void checklist_item_actions_set(ChecklistDialog<ItemAction>& dialog, ItemAction value,
                                bool checked);
void checklist_item_actions_toggle(ChecklistDialog<ItemAction>& dialog, ItemAction value);
void checklist_group_bar_set(ChecklistDialog<GroupBarEntry>& dialog, GroupBarEntry value,
                             bool checked);
void checklist_group_bar_toggle(ChecklistDialog<GroupBarEntry>& dialog, GroupBarEntry value);

// What a confirmed checklist gives its task: every offered value in the
// order shown, and the checked ones in that same order.
template <class T>
struct ChecklistReading {
  std::vector<T> items;
  std::vector<T> checked;
};
// None when the dialog is gone.
[[nodiscard]] std::optional<ChecklistReading<ItemAction>> read_item_actions_checklist(
    const ChecklistDialog<ItemAction>* dialog);
[[nodiscard]] std::optional<ChecklistReading<GroupBarEntry>> read_group_bar_checklist(
    const ChecklistDialog<GroupBarEntry>* dialog);

// The values a page offers: the stored list's values at their first place,
// then the ones it lacks in declaration order.
[[nodiscard]] std::vector<ItemAction> offered_item_actions(
    const core::settings::Settings& settings);
[[nodiscard]] std::vector<GroupBarEntry> offered_group_bar_entries(
    const core::settings::Settings& settings);

// One patch with "clipboard.content.itemActionOrder" (the whole order) and
// "clipboard.content.itemActions" (the checked ones).
[[nodiscard]] Document item_actions_patch(const ChecklistReading<ItemAction>& reading);
// "clipboard.window.groupBar": the checked entries.
[[nodiscard]] Document group_bar_patch(const ChecklistReading<GroupBarEntry>& reading);

// The dialog's body: the column "checklist", at most 28 rem high and
// scrolling past that, holding a card with the rows.
[[nodiscard]] std::unique_ptr<QWidget> checklist_dialog_body(ChecklistBody* checklist);

// What OK read from the dialog, for the task that waits for the answer.
template <class T>
using ChecklistSlot = std::shared_ptr<std::optional<ChecklistReading<T>>>;

// Wait for the answer; on Save apply what OK read as one settings patch
// through the view. Cancel, or a view that is gone, writes nothing.
void item_actions_write_task(ui::OneShot<bool>::Receiver answer, ChecklistSlot<ItemAction> read,
                             Preferences& view);
void group_bar_write_task(ui::OneShot<bool>::Receiver answer, ChecklistSlot<GroupBarEntry> read,
                          Preferences& view);

// The buttons of "actions.visible" and "appearance.groupBar": open the
// checklist on the view's window, filled from its settings copy. They work
// without a core.
void open_item_actions_checklist(Preferences& view);
void open_group_bar_checklist(Preferences& view);

}  // namespace sv::app::preferences::view
