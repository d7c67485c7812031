#pragma once

// Recording shortcuts in the preferences window. Two families of keys are
// recorded: the global shortcuts, which the hotkey service registers
// system-wide (an accelerator text such as "Control+Shift+V"), and the keys
// of the clipboard window's actions (a key stroke such as
// "secondary-shift-v" in the settings' "panel" map). While either is
// recorded the global hotkeys are taken away, so that every chord, also the
// one being bound again, reaches the window; every way out of a recording
// gives them back. A recorded key that another shortcut uses becomes a
// pending conflict, shown inline with Cancel and, where the owner can give
// the key up, "Use it here", which moves the key in one settings change.
//
// The state lives in the view's ShortcutState; everything here runs on the
// UI thread.

#include <QKeyEvent>
#include <QObject>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/bridge/ui_task.h"
#include "app/clipboard/model/key_display.h"
#include "app/preferences/settings_values.h"
#include "core/settings/panel_keys.h"
#include "core/settings/shortcuts.h"

class QLabel;

namespace sv::ui {
class Button;
}

namespace sv::app::preferences::view {
class Preferences;
}

namespace sv::app::preferences::view::shortcuts {

using core::settings::PanelShortcutAction;

// Who already uses a recorded key.
enum class ConflictOwnerKind : std::uint8_t { Global = 0, QuickPaste = 1, Panel = 2 };
struct ConflictOwner {
  ConflictOwnerKind kind = ConflictOwnerKind::Global;
  PanelShortcutAction action = PanelShortcutAction::PasteSelected;  // kind Panel
  std::string key;  // kind Global: the owner's settings key
  friend bool operator==(const ConflictOwner&, const ConflictOwner&) = default;
};

// What was being recorded: a global shortcut's settings key or a panel
// action.
using ConflictTarget = std::variant<std::string, PanelShortcutAction>;

struct ShortcutConflict {
  // The recorded accelerator, key stroke or paste-one-of-ten prefix.
  std::string text;
  ConflictOwner owner;
  ConflictTarget target;
  friend bool operator==(const ShortcutConflict&, const ShortcutConflict&) = default;
};

// The shortcut state of the preferences view: what is recorded, which
// detail page is open and the pending conflict; at most one of the two
// recordings runs. It also takes the view's key presses for the recorder
// and ends a recording when the window loses the activation, so that a
// recording abandoned in another window never leaves the hotkeys away.
class ShortcutState final : public QObject {
  Q_OBJECT

 public:
  explicit ShortcutState(Preferences& view);

  [[nodiscard]] const std::optional<std::string>& recording_key() const { return recording_key_; }
  [[nodiscard]] std::optional<PanelShortcutAction> recording_action() const {
    return recording_action_;
  }
  [[nodiscard]] const std::optional<std::string>& detail_key() const { return detail_key_; }
  [[nodiscard]] const std::optional<ShortcutConflict>& pending_conflict() const {
    return pending_conflict_;
  }

  void set_recording_key(std::optional<std::string> key);
  void set_recording_action(std::optional<PanelShortcutAction> action);
  void set_detail_key(std::optional<std::string> key);
  void set_pending_conflict(std::optional<ShortcutConflict> conflict);
  // Takes the pending conflict out.
  [[nodiscard]] std::optional<ShortcutConflict> take_pending_conflict();

  // Where the recorder's key presses arrive: the view itself.
  void focus_recorder();
  // The write of a recorded global shortcut through the core.
  [[nodiscard]] bridge::UiTask& patch_task() { return patch_task_; }

 Q_SIGNALS:
  // Any field changed: the shortcut pages redraw.
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Preferences& view_;
  std::optional<std::string> recording_key_;
  std::optional<PanelShortcutAction> recording_action_;
  std::optional<std::string> detail_key_;
  std::optional<ShortcutConflict> pending_conflict_;
  bridge::UiTask patch_task_;
};

// Starts recording the global shortcut of `key`: a panel recording ends
// first, a pending conflict is dropped, the hotkeys are taken away and the
// recorder gets the focus.
void preferences_start_recording(Preferences& view, std::string_view key);
// Ends the recording of a global shortcut and gives the hotkeys back, also
// when nothing was recorded.
void preferences_stop_recording(Preferences& view);
// Ends the recording of a panel key; the hotkeys come back when one ran.
void preferences_resume_hotkeys(Preferences& view);
// Starts recording the key of a panel action, as the global recording does.
void panel_recording_start(Preferences& view, PanelShortcutAction action);
// Stores a conflict and ends the recording it came from.
void preferences_set_pending_conflict(Preferences& view, ConflictTarget target, std::string text,
                                      ConflictOwner owner);
// Opens the detail page of a shortcuts row: the shortcuts page at its top
// with the page of `key`, no conflict pending.
void open_shortcut_detail(Preferences& view, std::string_view key);
// The detail page's back button: ends a global recording, closes the page
// and drops a pending conflict.
void preferences_close_shortcut_detail(Preferences& view);
// The preferences page changes: both recordings end, the detail page
// closes and a pending conflict is dropped.
void shortcuts_page_left(Preferences& view);

// "shift", "control", "ctrl", "alt", "platform", "cmd", "function" and
// "fn", in any case.
[[nodiscard]] bool is_modifier_key_name(std::string_view name);
// The owner of a key stroke that the panel keys' conflict check found.
[[nodiscard]] ConflictOwner conflict_owner_for_name(const core::settings::ShortcutOwner& owner);

// What a panel action's entry stores for a recorded key: none (its default
// comes back) when it is the action's only default key, or the default
// prefix of pasteNth; else the text.
[[nodiscard]] std::optional<std::string> panel_binding_value(PanelShortcutAction action,
                                                             std::string_view text);
// {"shortcuts": {"panel": {name: value, or null for none}}}.
[[nodiscard]] Document panel_binding_patch(PanelShortcutAction action,
                                           const std::optional<std::string>& value);
// The patch that takes the key from its owner: a global shortcut is left
// not set, a panel action left without keys (the empty text; null would
// give its defaults back). None for quick paste, pasteNth and the fixed
// actions, which cannot give their keys up.
[[nodiscard]] std::optional<Document> conflict_owner_clear_patch(const ConflictOwner& owner);

// The recorder's handling of one key press: the recording that runs takes
// it; with none, Escape drops a pending conflict, else leaves the detail
// page, else closes the window. Whether the press was used.
bool preferences_record_key_press(Preferences& view, const clipboard::KeyPress& press);
// The same for a Qt key event; a lone modifier is named "shift",
// "control", "alt" or "platform", a key no chord names has no name.
bool preferences_record_key_down(Preferences& view, const QKeyEvent& event);

// Writes a recorded global shortcut and ends the recording once it is
// stored (through the core), or at once into the settings copy without one.
// Keys other than the three global shortcuts only end the recording.
void preferences_set_hotkey(Preferences& view, std::string_view key, std::string_view text);
// Stores the patch of a recorded shortcut through the core; when it
// answers, the recording ends and the hotkeys come back, and the copy takes
// the stored settings, or the failure is logged ("shortcut update
// failed: ").
void shortcut_patch_task(Preferences& view, Document patch);

// The conflict dialog's buttons.
void shortcut_conflict_take_over(Preferences& view);
void shortcut_conflict_cancel(Preferences& view);

// The toast "Window shortcuts need Ctrl plus a key, optionally with Shift".
void show_panel_key_invalid_hint(Preferences& view);
// A panel key's reset button: the action takes its defaults again.
void panel_key_reset(Preferences& view, PanelShortcutAction action);
// A quick-paste modifier chip: writes its name.
void quick_paste_modifiers_choose(Preferences& view, std::string_view name);

// The conflict dialog, drawn inline under what it belongs to: the message
// naming the key and its owner, Cancel ("shortcut-conflict-cancel") and,
// when the owner can give the key up, "Use it here"
// ("shortcut-conflict-take-over").
class ShortcutConflictDialog final : public QWidget {
  Q_OBJECT

 public:
  ShortcutConflictDialog(Preferences& view, QWidget* parent = nullptr);
  void set_conflict(const ShortcutConflict& conflict);
  [[nodiscard]] QLabel* message() const { return message_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* message_;
  ui::Button* cancel_;
  ui::Button* take_over_;
};

[[nodiscard]] ShortcutConflictDialog* shortcut_conflict_dialog(const ShortcutConflict& conflict,
                                                               Preferences& view,
                                                               QWidget* parent = nullptr);
// The text the dialog shows for a conflict.
[[nodiscard]] std::string shortcut_conflict_text(const ShortcutConflict& conflict);

}  // namespace sv::app::preferences::view::shortcuts
