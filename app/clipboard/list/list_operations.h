#pragma once

// ListOperations: the road by which an item of the ClipboardList goes back
// to the desktop. Pastes (as they are, as plain text, as a path, as an image
// file), fragment pastes and copies, item copies with the copied mark of the
// action strip, drag-out, the quick-paste digits, what a row click does
// under the click-mode setting, and the action strip's dispatch. The list
// never writes the clipboard or types keys itself: every request goes to the
// ClipboardHost, and its outcome comes back here, where a failure is logged
// and shown as a toast.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>

#include "app/bridge/ui_task.h"
#include "app/clipboard/source/host.h"
#include "app/clipboard/list/list.h"
#include "core/error.h"
#include "ui/toast.h"

namespace sv::app::clipboard {

struct ViewerOpenRequest;
struct ContentEditorRequest;

// What the panel hears of the list: its pastes and drags, a change of an
// item (the other pane reads its rows again), a split-words request (the
// preview shows the item's words), and the footer's asks for the shortcuts
// sheet and the preferences window.
struct PanelIntent {
  enum class Kind : std::uint8_t {
    Paste,
    PasteSnippet,
    DragOut,
    Changed,
    SplitWords,
    ShowShortcuts,
    OpenPreferences
  };
  Kind kind = Kind::Paste;
  std::string id;
  bool plain = false;  // Paste
  std::string text;    // PasteSnippet
  friend bool operator==(const PanelIntent&, const PanelIntent&) = default;
};
// "Paste { plain: false, item_id: \"a\" }", "OpenPreferences".
[[nodiscard]] std::string debug_form(const PanelIntent& intent);

// Labels of the operations in failure messages.
inline constexpr std::string_view kLabelPaste = "commands:labels.paste";
inline constexpr std::string_view kLabelCopy = "commands:labels.copy";
inline constexpr std::string_view kLabelDrag = "commands:labels.drag";

// The copied mark stays this long after a copy from the action strip.
inline constexpr std::chrono::milliseconds kCopiedMarkTime{1000};
inline constexpr std::chrono::seconds kPasteBlockedToastTime{10};

struct ListOperationsHooks {
  // The toast stack of the list's window.
  std::function<void(ui::Toast)> toast;
  // Restarts the application: the action of the paste-blocked toast.
  std::function<void()> restart;
  // Opens a link address with the desktop's opener.
  std::function<Result<void>(std::string_view)> open_link;
  // The panel hears of pastes and drags.
  std::function<void(const PanelIntent&)> intent;
  // Closes the hover preview; with an id only when it shows that item.
  std::function<void(std::optional<std::string_view>)> close_preview;
  // The strip's actions beyond paste and copy (split words, open, note,
  // star, pin, delete): the item state and open operations run them.
  std::function<void(const ListItemPtr&, ItemAction)> item_action;
  // Shows a file in the desktop's file manager.
  std::function<Result<void>(std::string_view)> reveal;
  // Hides the panel as an outside click does (before the image viewer).
  std::function<void()> hide_panel;
  // Opens the image viewer window, or hands the open one new entries.
  std::function<Result<void>(ViewerOpenRequest)> open_image_viewer;
  std::function<Result<void>(ContentEditorRequest)> open_content_editor;
  // The save dialog for a file name; nothing when it was cancelled.
  std::function<std::optional<std::filesystem::path>(const std::string&)> save_file_dialog;
  // A shift-click in multi-select mode: checks the range from the anchor.
  std::function<void(const std::string&)> select_range;
  // The panel window takes the keyboard for a text field, and gives it back.
  std::function<void()> begin_editing;
  std::function<bool()> editing_active;
  std::function<void()> end_editing;
};

// The Escape key of the panel leaves one layer per press: the drag, the
// hover preview, multi-select, the second pane, the group, the kind filter,
// and last the window.
struct DismissState {
  bool popup_open = false;  // a context menu or the filter popup
  bool drag = false;        // pressed or running
  bool preview_open = false;
  bool multi_select = false;
  bool second_pane_active = false;
  bool group_selected = false;
  bool all_kinds = false;  // the kind filter shows every kind
};
enum class DismissStep : std::uint8_t {
  Nothing,
  StopDrag,
  ClosePreview,
  LeaveMultiSelect,
  SwitchPane,
  ClearGroup,
  ShowAllKinds,
  HidePanel,
};
[[nodiscard]] DismissStep list_dismiss_step(const DismissState& state);

// The failure line of an operation: its label, " failed: " and the error, at
// WARN under the list operations' target.
void list_ops_log_failure(std::string_view label_key, const Error& error);
// The toast of a failed operation: "commands:error" with the translated
// label and the error's text; a paste the system blocked shows
// "commands:messages.pasteBlocked" with the restart action instead.
[[nodiscard]] ui::Toast list_ops_failure_toast(std::string_view label_key, const Error& error,
                                               std::function<void()> restart = nullptr);
// Logs the failure line and hands the failure toast to `show`, for the
// windows that show an item operation's outcome (the list's, the image
// viewer's).
void list_ops_report_failure(std::string_view label_key, const Error& error,
                             const std::function<void(ui::Toast)>& show,
                             std::function<void()> restart = nullptr);

class ListOperations final : public QObject {
  Q_OBJECT

 public:
  // Follows the list's activations, drag-outs and card presses.
  ListOperations(ClipboardList* list, HostHandle host, ListOperationsHooks hooks);

  // One item, or all checked rows when two or more are checked.
  void paste_item(const std::string& id, bool plain);
  // The focused item, or the row of a quick-paste digit.
  void paste_current(const ListActivation& request);
  // Parks the request while a fresh load is in flight.
  void quick_paste(const ListActivation& request);
  void paste_image_file(const std::string& id);
  // A word or snippet chosen in a row: pasted or copied by the click mode.
  void activate_fragment(const std::string& id, std::string text);
  void paste_fragment(const std::string& id, std::string text);
  void copy_fragment(const std::string& id, std::string text);
  // `action` is the strip's Copy or CopyPlain that started it (the row then
  // shows the copied mark), else none.
  void copy_item(const std::string& id, bool plain, std::optional<ItemAction> action);
  void drag_out(const std::string& id);
  void open_link_text(const std::string& id, std::string_view text, LinkKind kind);
  // A mouse-up over a row: `pressed_id` is the row of the press.
  void row_click(const std::optional<std::string>& pressed_id, const std::string& released_id,
                 int click_count);
  // A middle-button press on a row: the middle-click setting decides.
  void middle_click(const std::string& id);
  // A press on an action-strip button of the row.
  void row_action(const std::string& id, ItemAction action);

  // Logs the failure at WARN and shows its toast.
  void report_failure(std::string_view label_key, const Error& error);
  // The toast alone, for a failure logged already.
  void show_failure(std::string_view label_key, const Error& error);
  void show_toast(std::string_view key);
  void show(ui::Toast toast);
  void emit_intent(PanelIntent intent);
  // Runs the host task; a failure is reported under the label.
  void spawn(std::string_view label_key, HostTask task, std::function<void()> on_success = nullptr);

  [[nodiscard]] const std::optional<CopyFeedback>& copied() const { return copied_; }

 private:
  [[nodiscard]] std::optional<SelectionContext> selection_payload() const;
  void close_preview(std::optional<std::string_view> id = std::nullopt);

  QPointer<ClipboardList> list_;
  HostHandle host_;
  ListOperationsHooks hooks_;
  std::optional<CopyFeedback> copied_;
  std::vector<bridge::UiTask> tasks_;
};

}  // namespace sv::app::clipboard
