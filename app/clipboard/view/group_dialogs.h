#pragma once

// The group dialogs, layers of the window that opens them (the panel or the
// preferences window) over a data source:
// - the group manager lists every group in its order. Reordering by drag and
//   the visibility checkboxes stay in the dialog until Save sends the whole
//   layout; Cancel drops them. Adding, editing and deleting a group run
//   their own dialog and reach the store at once, and the list follows.
// - the group editor holds the name (at most 32 characters) and the icon of
//   one group: one of twelve built-in icons or an SVG file imported through
//   the open-file dialog. Save creates or updates the group and hands the
//   stored group, or the failure, to the opener's result step.
// Every change that reached the store ends in a success toast and the
// opener's change callback; a failure is logged with its full error and
// shown as the "commands:error" toast.

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge/ui_task.h"
#include "app/clipboard/source/source.h"

class QLabel;
class QVBoxLayout;

namespace sv::core::root {
class CoreRoot;
}
namespace sv::ui {
class ScrollArea;
class TextInput;
class Button;
}  // namespace sv::ui

namespace sv::app::clipboard {

class GroupManagerRow;
class GroupIconCell;
class GroupCustomIconButton;

inline constexpr std::string_view kGroupDialogsTarget = "Skelvoran::clipboard::view::group_dialogs";

inline constexpr std::string_view kLabelSaveGroup = "commands:labels.saveClipboardGroup";
inline constexpr std::string_view kLabelSaveGroupsLayout =
    "commands:labels.saveClipboardGroupsLayout";
inline constexpr std::string_view kLabelDeleteGroup = "commands:labels.deleteClipboardGroup";
inline constexpr std::string_view kLabelImportGroupSvg = "commands:labels.importClipboardGroupSvg";

// The built-in icons in the editor's order; the first is the default.
inline constexpr std::array<std::string_view, 12> kGroupIcons = {
    "i-lets-icons:folder",   "i-lets-icons:star", "i-lets-icons:book",
    "i-lets-icons:bookmark", "i-lets-icons:box",  "i-lets-icons:database",
    "i-lets-icons:code",     "i-lets-icons:link", "i-lets-icons:notebook",
    "i-lets-icons:calendar", "i-lets-icons:bell", "i-lets-icons:setting-line",
};
inline constexpr std::string_view kDefaultGroupIconName = kGroupIcons[0];
inline constexpr std::string_view kSelftestGroupIcon = "i-lets-icons:book";

// Whether an icon text is an SVG document: "<svg" after any leading white
// space.
[[nodiscard]] bool group_icon_is_custom(std::string_view icon);

// Logs "<label> failed: <full error>" at WARN under the group dialogs'
// target, the label in English as the log is ("Importing the SVG icon
// failed: ..."), never its key, and shows the "commands:error" toast with the translated label and
// the error's plain message in `window`.
void group_dialogs_report_failure(std::string_view label_key, const Error& error,
                                  const QWidget* window);
// The success toast of `key` in `window`.
void group_dialogs_show_success(std::string_view key, const QWidget* window);

// Called after every change of the manager that reached the store.
using GroupsChanged = std::function<void()>;

// What Save sends: every id in row order, and those switched on.
struct GroupLayout {
  std::vector<SharedText> order;
  std::vector<SharedText> visible;
  friend bool operator==(const GroupLayout&, const GroupLayout&) = default;
};

// The manager's body ("group-manager"): one row per group, in a column that
// scrolls past 22.5 rem.
class GroupManager final : public QWidget {
  Q_OBJECT

 public:
  // The rows are the groups in the order given (the store's); those not
  // hidden are switched on.
  GroupManager(std::vector<Group> groups, SourceHandle source, GroupsChanged on_changed,
               QWidget* parent = nullptr);
  ~GroupManager() override;

  [[nodiscard]] const std::vector<Group>& rows() const { return rows_; }
  [[nodiscard]] const std::set<std::string>& visible() const { return visible_; }
  [[nodiscard]] const SourceHandle& source() const { return source_; }
  [[nodiscard]] const GroupsChanged& on_changed() const { return on_changed_; }
  // The row widget of a group; null when it has none.
  [[nodiscard]] GroupManagerRow* row_widget(std::string_view id) const;

  // Takes the row at `from` out and puts it back at `to` of the shortened
  // list; the same index, or one past the end, changes nothing.
  void group_manager_move_row(std::size_t from, std::size_t to);
  void group_manager_set_visible(const std::string& id, bool on);
  [[nodiscard]] GroupLayout group_manager_layout() const;
  // A saved group: a row with its id is replaced in place, its switch as it
  // was; a new one is appended, switched on unless hidden.
  void group_manager_apply_saved(const Group& group);
  // Every row of the id goes, and the id leaves the switched-on set.
  void group_manager_remove_group(const std::string& id);

  // The row menu's entries: the editor over this manager, and the delete
  // confirmation.
  void group_manager_edit(const std::string& id);
  void group_manager_confirm_delete(const std::string& id);
  // The footer's add button.
  void group_manager_add();

 Q_SIGNALS:
  // After every change of the rows or the switches.
  void changed();

 private:
  void render();
  void fit_height();
  [[nodiscard]] const Group* find(const std::string& id) const;

  std::vector<Group> rows_;
  std::set<std::string> visible_;
  SourceHandle source_;
  GroupsChanged on_changed_;
  ui::ScrollArea* scroll_ = nullptr;
  std::vector<GroupManagerRow*> row_widgets_;
};

[[nodiscard]] GroupManager* group_manager_new(std::vector<Group> groups, SourceHandle source,
                                              GroupsChanged on_changed);

// Shows the manager on `window`, above what it shows, with Cancel, Save and
// the add button ("manage-group-add") at the footer's left. Save sends the
// layout through the manager's source.
void open_group_manager_dialog(std::vector<Group> groups, SourceHandle source,
                               GroupsChanged on_changed, QWidget* window);

// The result steps of the manager, run in its window: a failure report with
// the step's label, or the success toast and `on_changed`.
void group_layout_saved(const QWidget* window, const Result<void>& saved,
                        const GroupsChanged& on_changed);
void group_deleted(const QWidget* window, const QPointer<GroupManager>& manager,
                   const std::string& id, const Result<void>& deleted,
                   const GroupsChanged& on_changed);
void group_manager_group_saved(const QWidget* window, const QPointer<GroupManager>& manager,
                               const Result<Group>& saved, const GroupsChanged& on_changed);

// The editor's form. Typing past 32 characters cuts the name back; a blank
// name shows "clipboard:groups.nameRequired" until a letter is typed.
class GroupEditor final : public QWidget {
  Q_OBJECT

 public:
  GroupEditor(std::optional<Group> group, SourceHandle source, QWidget* parent = nullptr);

  [[nodiscard]] ui::TextInput* name_input() const { return name_input_; }
  [[nodiscard]] const QString& icon() const { return icon_; }
  [[nodiscard]] bool is_hidden() const { return is_hidden_; }
  [[nodiscard]] bool name_error() const { return name_error_; }
  [[nodiscard]] const SourceHandle& source() const { return source_; }

  // The name field's change handler: the 32-character cut, and the error
  // hidden again once the name holds more than white space.
  void group_editor_on_name_changed();
  // The trimmed name with the icon and the hidden flag; none (and the name
  // error shown) for a blank name.
  [[nodiscard]] std::optional<GroupInput> group_editor_input();
  // The dialog's Save gate.
  [[nodiscard]] bool group_editor_validate();
  void group_editor_set_icon(const QString& icon);
  // Asks for an SVG file and makes its text the icon; a refused file is
  // reported as "Importing the SVG icon failed" (its label,
  // "commands:labels.importClipboardGroupSvg").
  void group_editor_import_svg();
  // The self-test's step: the name through the name field's rules, then
  // the book icon.
  void group_editor_selftest_set_name(const QString& name);

 Q_SIGNALS:
  void changed();

 private:
  void render();

  ui::TextInput* name_input_ = nullptr;
  QLabel* name_error_label_ = nullptr;
  std::vector<GroupIconCell*> cells_;
  GroupCustomIconButton* custom_ = nullptr;
  ui::Button* remove_ = nullptr;
  QString icon_;
  SourceHandle source_;
  bool is_hidden_ = false;
  bool name_error_ = false;
};

[[nodiscard]] GroupEditor* group_editor_new(std::optional<Group> group, SourceHandle source);

// The opener's result step: the stored group, or the failure; run in the
// editor's window.
using GroupSavedStep = std::function<void(QWidget* window, Result<Group> saved)>;

// Shows the editor on `window` (above the manager when it comes from
// there), titled for adding or editing, with the editing request around it
// so that typing reaches the name field. Save runs save_group and hands the
// answer to `saved`.
void open_group_editor_dialog(std::optional<Group> group, SourceHandle source, GroupSavedStep saved,
                              QWidget* window);

// Creates the group, or updates the edited one; `done` gets the group as
// stored while `context` lives.
bridge::UiTask save_group(const SourceHandle& source, GroupInput input,
                          const std::optional<Group>& edited, QObject* context,
                          std::function<void(Result<Group>)> done);

// The label line of a form field: the translated key in the label colour,
// after a "*" in the error colour when required.
[[nodiscard]] QWidget* form_field_label(std::string_view label_key, bool required,
                                        QWidget* parent = nullptr);

// The new-group button of the auto-group rule editor: the editor in add
// mode over the core, on the rule editor's window. The new group goes to
// `take_group` while `rule_editor` lives (rule_editor_group_saved).
void open_new_group_editor(QWidget* rule_editor, std::shared_ptr<core::root::CoreRoot> core,
                           std::function<void(const Group&)> take_group);
void rule_editor_group_saved(const QWidget* window, const QPointer<QWidget>& rule_editor,
                             const Result<Group>& saved,
                             const std::function<void(const Group&)>& take_group);

}  // namespace sv::app::clipboard
