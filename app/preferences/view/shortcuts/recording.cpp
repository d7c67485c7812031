/*
 * Turns key presses in the preferences view into stored shortcuts, for global accelerators and for
 * the panel actions' key strokes. Starting a recording notes its target in the view's
 * ShortcutState, suspends the hotkeys and focuses the view. The state's event filter then hands
 * key presses to the recorder, which cancels, waits on, writes the key or parks it as a pending
 * conflict. A take-over builds one patch that clears the old owner and sets the new one. The
 * functions share that state, and the pages learn of a change through its changed signal.
 */
#include "app/preferences/view/shortcuts/recording.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

#include "app/i18n/i18n.h"
#include "app/preferences/view/body.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/shortcuts/texts.h"
#include "app/preferences/view/view_text.h"
#include "app/preferences/window.h"
#include "core/log/log.h"
#include "core/ops/settings.h"
#include "core/root/core_root.h"
#include "core/settings/shortcut_text.h"
#include "core/text/utf8.h"
#include "ui/button.h"
#include "ui/key_event_chord.h"
#include "ui/overlay.h"
#include "ui/scroll_area.h"
#include "ui/theme.h"

namespace sv::app::preferences::view::shortcuts {
namespace {

namespace modifier = core::settings::modifier;
using core::settings::panel_shortcut_action_key;

bool recording(const ShortcutState& state) {
  return state.recording_key() || state.recording_action();
}

// The press of a Qt key event as the recorder reads it.
clipboard::KeyPress recorder_press(const QKeyEvent& event) {
  // What remains below is a modifier pressed alone or a key without a chord. The latter leaves
  // with its modifiers but an empty name, which the panel recorder refuses with a hint.
  if (const auto chord = ui::chord_from_key_event(event)) return clipboard::key_press_of(*chord);
  clipboard::KeyPress press;
  const Qt::KeyboardModifiers held = event.modifiers();
  if (held & Qt::ControlModifier) press.modifiers |= modifier::kControl;
  if (held & Qt::ShiftModifier) press.modifiers |= modifier::kShift;
  if (held & Qt::AltModifier) press.modifiers |= modifier::kAlt;
  if (held & Qt::MetaModifier) press.modifiers |= modifier::kSuper;
  switch (event.key()) {
    case Qt::Key_Shift:
      press.key = "shift";
      break;
    case Qt::Key_Control:
      press.key = "control";
      break;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
      press.key = "alt";
      break;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
      press.key = "platform";
      break;
    default:
      break;
  }
  return press;
}

void record_panel_key(Preferences& view, PanelShortcutAction action,
                      const clipboard::KeyPress& press, const std::string& name) {
  if (name == "escape" && press.modifiers == 0) return preferences_resume_hotkeys(view);
  // Ctrl going down on the way to Ctrl+K arrives as a press of its own and is passed over. This
  // has to come before the next check, or merely holding Alt would raise the hint.
  if (is_modifier_key_name(name)) return;
  if ((press.modifiers & (modifier::kAlt | modifier::kSuper)) != 0 || name.empty()) {
    return show_panel_key_invalid_hint(view);
  }
  std::string text;
  // The order is fixed, secondary, shift, then the name, because the text is later compared with
  // the action's default stroke. Ctrl+Shift+Enter becomes "secondary-shift-enter".
  if ((press.modifiers & modifier::kControl) != 0) text += "secondary-";
  if ((press.modifiers & modifier::kShift) != 0) text += "shift-";
  text += name;
  // The answer depends on action and stroke: for copySelected a bare f5 passes while a bare c is
  // refused. The recording goes on after the hint, so another key can be tried at once.
  if (!core::settings::panel_keystroke_allowed(action, text)) {
    return show_panel_key_invalid_hint(view);
  }
  if (const auto owner =
          core::settings::find_shortcut_owner(view.settings().shortcuts, action, text)) {
    return preferences_set_pending_conflict(view, action, text, conflict_owner_for_name(*owner));
  }
  const auto value = panel_binding_value(action, text);
  preferences_resume_hotkeys(view);
  preferences_apply_patch(view, panel_binding_patch(action, value));
}

// The panel action whose keys in force hold the stroke of `accelerator`.
std::optional<PanelShortcutAction> panel_owner_of(const core::settings::Shortcuts& shortcuts,
                                                  std::string_view accelerator) {
  // Accelerators and panel strokes are spelled differently, so parsed strokes are compared and not
  // texts: "Control+Shift+V" finds an action bound to "secondary-shift-v". A text that does not
  // parse has no owner.
  const auto stroke = core::settings::parse_shortcut_text(accelerator);
  if (!stroke) return std::nullopt;
  for (const PanelShortcutAction action : core::settings::panel_actions()) {
    const auto strokes = core::settings::panel_action_strokes(shortcuts.panel, action);
    if (std::find(strokes.begin(), strokes.end(), *stroke) != strokes.end()) return action;
  }
  return std::nullopt;
}

void record_global_key(Preferences& view, const std::string& key, const clipboard::KeyPress& press,
                       const std::string& name) {
  // Escape cancels here with or without modifiers, while the panel recorder cancels on a bare
  // Escape and checks Ctrl+Escape like another key.
  if (name == "escape") return preferences_stop_recording(view);
  if (press.modifiers == 0 && (name == "backspace" || name == "delete")) {
    return preferences_set_hotkey(view, key, "");
  }
  const auto text = clipboard::accelerator_display_text(press);
  // Alt alone or a bare V makes no accelerator. Returning without ending anything leaves the
  // recording waiting for the next press, and unlike for a panel key no hint is shown.
  if (!text) return;
  const auto& shortcuts = view.settings().shortcuts;
  // Global shortcuts and quick paste are asked before the panel actions, so a key used on both
  // sides is reported with the former as its owner.
  if (const auto owner = shortcut_conflict_owner(key, *text, shortcuts)) {
    const ConflictOwner found =
        *owner == kQuickPasteKey ? ConflictOwner{.kind = ConflictOwnerKind::QuickPaste}
                                 : ConflictOwner{.kind = ConflictOwnerKind::Global, .key = *owner};
    return preferences_set_pending_conflict(view, key, *text, found);
  }
  if (const auto action = panel_owner_of(shortcuts, *text)) {
    return preferences_set_pending_conflict(view, key, *text,
                                            {.kind = ConflictOwnerKind::Panel, .action = *action});
  }
  preferences_set_hotkey(view, key, *text);
}

// The key of a conflict as the dialog names it.
std::string conflict_key_label(const ShortcutConflict& conflict) {
  // The spelling of the text follows what was recorded, not who owns it: a string target comes
  // with an accelerator, an action with a key stroke, and pasteNth with a bare modifier prefix.
  if (std::holds_alternative<std::string>(conflict.target)) {
    return shortcut_display_label(conflict.text);
  }
  if (std::get<PanelShortcutAction>(conflict.target) == PanelShortcutAction::PasteNth) {
    return paste_nth_label(conflict.text);
  }
  return panel_keystroke_label(conflict.text);
}

std::string conflict_owner_name(const ConflictOwner& owner) {
  switch (owner.kind) {
    case ConflictOwnerKind::Global:
      return i18n::i18n_text("preferences:schema.settings." + owner.key + ".title");
    case ConflictOwnerKind::QuickPaste:
      break;
    case ConflictOwnerKind::Panel:
      return i18n::i18n_text("clipboard:shortcuts." +
                             std::string(panel_shortcut_action_key(owner.action)));
  }
  return i18n::i18n_text("preferences:schema.settings.shortcuts.quickPaste.title");
}

}  // namespace

// ---- the state ----

ShortcutState::ShortcutState(Preferences& view) : QObject(&view), view_(view) {
  view.installEventFilter(this);
}

void ShortcutState::set_recording_key(std::optional<std::string> key) {
  recording_key_ = std::move(key);
}

void ShortcutState::set_recording_action(std::optional<PanelShortcutAction> action) {
  recording_action_ = action;
}

void ShortcutState::set_detail_key(std::optional<std::string> key) { detail_key_ = std::move(key); }

void ShortcutState::set_pending_conflict(std::optional<ShortcutConflict> conflict) {
  pending_conflict_ = std::move(conflict);
}

std::optional<ShortcutConflict> ShortcutState::take_pending_conflict() {
  return std::exchange(pending_conflict_, std::nullopt);
}

// The event filter watches the view itself. With the focus left on the button that started the
// recording, that button would get the key presses first.
void ShortcutState::focus_recorder() { view_.setFocus(Qt::OtherFocusReason); }

bool ShortcutState::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &view_) return false;
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // While recording, every chord is a key press for the recorder.
      if (!recording(*this)) return false;
      // Qt sends this event before it triggers a shortcut. Accepting it makes Qt deliver the chord
      // as an ordinary key press, so it reaches the case below instead of setting off a shortcut
      // of the window.
      event->accept();
      return true;
    case QEvent::KeyPress:
      return preferences_record_key_down(view_, static_cast<QKeyEvent&>(*event));
    case QEvent::WindowDeactivate:
      // Another window took the activation: the recording is abandoned
      // unsaved, and the hotkeys come back.
      if (recording_key_) preferences_stop_recording(view_);
      if (recording_action_) preferences_resume_hotkeys(view_);
      return false;
    default:
      return false;
  }
}

// ---- starting and ending ----

void preferences_start_recording(Preferences& view, std::string_view key) {
  ShortcutState& state = view.shortcut_state();
  // The panel recording ends while its action is still set, because preferences_resume_hotkeys
  // gives the hotkeys back only when it finds one. It must also come before the suspend below, or
  // the new recording would run with the hotkeys active.
  if (state.recording_action()) preferences_resume_hotkeys(view);
  state.set_pending_conflict(std::nullopt);
  state.set_recording_key(std::string(key));
  preferences_hooks_suspend_hotkeys();
  state.focus_recorder();
  Q_EMIT state.changed();
}

void preferences_stop_recording(Preferences& view) {
  ShortcutState& state = view.shortcut_state();
  state.set_recording_key(std::nullopt);
  preferences_hooks_resume_hotkeys();
  Q_EMIT state.changed();
}

void preferences_resume_hotkeys(Preferences& view) {
  ShortcutState& state = view.shortcut_state();
  // Read before the action is cleared, as afterwards nothing tells whether a recording ran.
  // Without one the hotkeys stay as they are, so a call here cannot bring them back under a global
  // recording.
  const bool was_recording = state.recording_action().has_value();
  state.set_recording_action(std::nullopt);
  if (was_recording) preferences_hooks_resume_hotkeys();
  Q_EMIT state.changed();
}

void panel_recording_start(Preferences& view, PanelShortcutAction action) {
  ShortcutState& state = view.shortcut_state();
  if (state.recording_key()) preferences_stop_recording(view);
  state.set_recording_action(action);
  state.set_pending_conflict(std::nullopt);
  preferences_hooks_suspend_hotkeys();
  state.focus_recorder();
  Q_EMIT state.changed();
}

void preferences_set_pending_conflict(Preferences& view, ConflictTarget target, std::string text,
                                      ConflictOwner owner) {
  // Has to be read here, because the target is moved into the conflict below.
  const bool global = std::holds_alternative<std::string>(target);
  view.shortcut_state().set_pending_conflict(
      ShortcutConflict{std::move(text), std::move(owner), std::move(target)});
  // The conflict is stored before the recording ends: both functions called here emit the changed
  // signal, and the pages that redraw on it must already find the conflict.
  if (global) {
    preferences_stop_recording(view);
  } else {
    preferences_resume_hotkeys(view);
  }
}

void open_shortcut_detail(Preferences& view, std::string_view key) {
  // The page is selected first because a page change closes the detail page; in the other order
  // the key set below could be lost again.
  view.preferences_select_page(PreferenceTab::Shortcuts);
  ShortcutState& state = view.shortcut_state();
  state.set_detail_key(std::string(key));
  state.set_pending_conflict(std::nullopt);
  Q_EMIT state.changed();
  view.body()->scroll()->set_offset(0);
}

void preferences_close_shortcut_detail(Preferences& view) {
  ShortcutState& state = view.shortcut_state();
  if (state.recording_key()) preferences_stop_recording(view);
  state.set_detail_key(std::nullopt);
  state.set_pending_conflict(std::nullopt);
  Q_EMIT state.changed();
}

void shortcuts_page_left(Preferences& view) {
  ShortcutState& state = view.shortcut_state();
  // With nothing recorded, open or pending there is nothing to clear, and the pages are spared a
  // redraw.
  if (!recording(state) && !state.detail_key() && !state.pending_conflict()) return;
  if (state.recording_key()) preferences_stop_recording(view);
  if (state.recording_action()) preferences_resume_hotkeys(view);
  state.set_detail_key(std::nullopt);
  state.set_pending_conflict(std::nullopt);
  Q_EMIT state.changed();
}

// ---- small rules ----

bool is_modifier_key_name(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kNames{"shift",    "control", "ctrl",     "alt",
                                                          "platform", "cmd",     "function", "fn"};
  const std::string lower = core::text::ascii_lower(name);
  return std::find(kNames.begin(), kNames.end(), lower) != kNames.end();
}

ConflictOwner conflict_owner_for_name(const core::settings::ShortcutOwner& owner) {
  if (const auto* action = std::get_if<PanelShortcutAction>(&owner)) {
    return {.kind = ConflictOwnerKind::Panel, .action = *action};
  }
  const std::string_view name = std::get<std::string_view>(owner);
  for (const std::string_view key : kGlobalShortcutKeys) {
    // The owner comes as a bare name, so "shortcuts.pastePlain" is cut to "pastePlain" for the
    // comparison. The cut throws on a key shorter than the prefix, so new entries of the list must
    // start with it.
    if (key.substr(std::string_view("shortcuts.").size()) == name) {
      return {.kind = ConflictOwnerKind::Global, .key = std::string(key)};
    }
  }
  return {.kind = ConflictOwnerKind::QuickPaste};
}

std::optional<std::string> panel_binding_value(PanelShortcutAction action, std::string_view text) {
  if (action == PanelShortcutAction::PasteNth) {
    return text == "secondary" ? std::nullopt : std::optional<std::string>(text);
  }
  const auto defaults = core::settings::panel_default_strokes(action);
  // Only a sole default may be stored as no entry. An action with several, such as deleteSelected,
  // keeps the text "delete", because dropping its entry would bring the other defaults back too.
  if (defaults.size() == 1 && defaults.front() == text) return std::nullopt;
  return std::string(text);
}

Document panel_binding_patch(PanelShortcutAction action, const std::optional<std::string>& value) {
  Document entry = value ? Document(*value) : Document(nullptr);
  Document panel = Document::object();
  panel[std::string(panel_shortcut_action_key(action))] = std::move(entry);
  return Document{{"shortcuts", {{"panel", std::move(panel)}}}};
}

std::optional<Document> conflict_owner_clear_patch(const ConflictOwner& owner) {
  switch (owner.kind) {
    case ConflictOwnerKind::Global:
      if (!global_shortcut_key(owner.key)) return std::nullopt;
      return settings_patch_from_path(owner.key, Document(""));
    case ConflictOwnerKind::QuickPaste:
      return std::nullopt;
    case ConflictOwnerKind::Panel:
      if (owner.action == PanelShortcutAction::PasteNth ||
          core::settings::panel_action_is_fixed(owner.action)) {
        return std::nullopt;
      }
      // std::string() is an optional that holds a value, so the patch carries "". Passing
      // std::nullopt would write null, and the owner's defaults, possibly the contested key among
      // them, would apply again.
      return panel_binding_patch(owner.action, std::string());
  }
  return std::nullopt;
}

// ---- the recorder ----

bool preferences_record_key_press(Preferences& view, const clipboard::KeyPress& press) {
  const ShortcutState& state = view.shortcut_state();
  const std::string name = core::text::ascii_lower(press.key);
  if (const auto action = state.recording_action()) {
    record_panel_key(view, *action, press, name);
    return true;
  }
  if (const auto& key = state.recording_key()) {
    // The key is copied because handling the press can end the recording, which resets the
    // optional that `key` refers to.
    record_global_key(view, std::string(*key), press, name);
    return true;
  }
  // Outside a recording just a bare Escape is used here; false lets other presses go on to the
  // view.
  if (name != "escape" || press.modifiers != 0) return false;
  if (state.pending_conflict()) {
    shortcut_conflict_cancel(view);
  } else if (state.detail_key()) {
    preferences_close_shortcut_detail(view);
  } else {
    view.window()->close();
  }
  return true;
}

bool preferences_record_key_down(Preferences& view, const QKeyEvent& event) {
  // A held key repeats; the recorder takes its first press only.
  if (event.isAutoRepeat() && recording(view.shortcut_state())) return true;
  return preferences_record_key_press(view, recorder_press(event));
}

// ---- writing ----

void preferences_set_hotkey(Preferences& view, std::string_view key, std::string_view text) {
  if (!global_shortcut_key(key)) return preferences_stop_recording(view);
  Document patch = settings_patch_from_path(key, Document(std::string(text)));
  // With a core the write finishes later and its answer ends the recording; until then the hotkeys
  // stay suspended. Without one the copy is patched before the recording ends, so the changed
  // signal sent at the end finds the new value.
  if (view.core()) return shortcut_patch_task(view, std::move(patch));
  preferences_apply_patch(view, std::move(patch));
  preferences_stop_recording(view);
}

void shortcut_patch_task(Preferences& view, Document patch) {
  const auto& core = view.core();
  ShortcutState& state = view.shortcut_state();
  // The state keeps the task, as the write is still under way when this function returns. The
  // callback runs after that, so it must not capture locals by reference.
  state.patch_task() = bridge::UiTask::start(
      core->runtime, &state, core::ops::root_update_settings_task(core, std::move(patch)),
      [target = &view](Result<core::settings::Settings> stored) {
        if (stored) {
          target->settings_copy().replace_from_core(std::move(*stored));
        } else {
          core::log::error(kViewTarget, "shortcut update failed: {}", stored.error().full());
        }
        // Runs after success and failure alike; otherwise a refused write would leave the hotkeys
        // suspended. It comes last so that the pages redraw from the replaced copy.
        preferences_stop_recording(*target);
      });
}

void shortcut_conflict_take_over(Preferences& view) {
  ShortcutState& state = view.shortcut_state();
  // Taken out before the checks below, so the dialog goes away whatever they decide, and a second
  // call finds nothing to move.
  const auto conflict = state.take_pending_conflict();
  Q_EMIT state.changed();
  if (!conflict) return;
  // An owner that cannot give its key up ends the take-over unwritten; going on would leave two
  // shortcuts with one key.
  auto clear = conflict_owner_clear_patch(conflict->owner);
  if (!clear) return;
  std::optional<Document> give;
  if (const auto* action = std::get_if<PanelShortcutAction>(&conflict->target)) {
    give = panel_binding_patch(*action, panel_binding_value(*action, conflict->text));
  } else if (const auto key = global_shortcut_key(std::get<std::string>(conflict->target))) {
    give = settings_patch_from_path(*key, Document(conflict->text));
  }
  // Without a target to give it to, the owner keeps its key.
  if (!give) return;
  // Both halves travel in one patch. Moving Ctrl+D from favoriteSelected to pinSelected gives
  // {"shortcuts":{"panel":{"favoriteSelected":"","pinSelected":"secondary-d"}}}, so no stored
  // state lies in between with the key held twice or by neither.
  preferences_apply_patch(view, json_deep_merge(std::move(*clear), std::move(*give)));
}

// Storing the conflict already ended the recording, so neither the hotkeys nor the settings need
// touching here.
void shortcut_conflict_cancel(Preferences& view) {
  ShortcutState& state = view.shortcut_state();
  state.set_pending_conflict(std::nullopt);
  Q_EMIT state.changed();
}

void show_panel_key_invalid_hint(Preferences& view) {
  const std::string text = i18n::i18n_text_args(
      "preferences:shortcutsPage.panel.invalid",
      std::vector<i18n::TranslationArg>{{"mod", shortcut_display_label("CmdOrCtrl")}});
  ui::overlays(ui::Toast(ui::ToastKind::Warning, qs(text)), view.window());
}

void panel_key_reset(Preferences& view, PanelShortcutAction action) {
  preferences_apply_patch(view, panel_binding_patch(action, std::nullopt));
}

void quick_paste_modifiers_choose(Preferences& view, std::string_view name) {
  preferences_set_value(view, "shortcuts.quickPaste.modifiers", Document(std::string(name)));
}

// ---- the conflict dialog ----

std::string shortcut_conflict_text(const ShortcutConflict& conflict) {
  const std::string key = conflict.owner.kind == ConflictOwnerKind::Panel
                              ? "preferences:shortcutsPage.conflictPanel"
                              : "preferences:shortcutsPage.conflict";
  const std::vector<i18n::TranslationArg> args{{"key", conflict_key_label(conflict)},
                                               {"name", conflict_owner_name(conflict.owner)}};
  return i18n::i18n_text_args(key, args);
}

// The buttons stay without labels until set_conflict is called. The click handlers hold the view
// by reference, so it has to outlive the dialog, and they act on whatever conflict the view's
// state holds at the click.
ShortcutConflictDialog::ShortcutConflictDialog(Preferences& view, QWidget* parent)
    : QWidget(parent),
      message_(wrapping_label(ui::TextSize::Small, this)),
      cancel_(new ui::Button(QStringLiteral("shortcut-conflict-cancel"), {}, this)),
      take_over_(new ui::Button(QStringLiteral("shortcut-conflict-take-over"), {}, this)) {
  setObjectName(QStringLiteral("shortcut-conflict"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(px(0.75F), px(0.625F), px(0.75F), px(0.625F));
  column->setSpacing(px(0.5F));
  message_->setObjectName(QStringLiteral("shortcut-conflict-message"));
  column->addWidget(message_);
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(px(0.5F));
  for (ui::Button* button : {cancel_, take_over_}) button->set_size(ui::ButtonSize::Small);
  take_over_->set_variant(ui::ButtonVariant::Primary);
  cancel_->set_on_click([&view] { shortcut_conflict_cancel(view); });
  take_over_->set_on_click([&view] { shortcut_conflict_take_over(view); });
  buttons->addWidget(cancel_);
  buttons->addWidget(take_over_);
  buttons->addStretch(1);
  column->addLayout(buttons);
}

void ShortcutConflictDialog::set_conflict(const ShortcutConflict& conflict) {
  set_color(message_, QPalette::WindowText, ui::theme_palette().text);
  message_->setText(qs(shortcut_conflict_text(conflict)));
  cancel_->set_label(tr_key("common:actions.cancel"));
  take_over_->set_label(tr_key("preferences:shortcutsPage.takeOver"));
  // The take-over applies the same rule, so the button shows exactly when a clearing patch exists;
  // for a quick-paste key Cancel stands alone.
  take_over_->setVisible(conflict_owner_clear_patch(conflict.owner).has_value());
  update();
}

void ShortcutConflictDialog::paintEvent(QPaintEvent*) {
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette.warning_border, 1));
  painter.setBrush(palette.warning_bg);
  const qreal radius = ui::corner_radius_large();
  // The inset of half a pixel centres the one-pixel pen on the outermost pixels: the border covers
  // 0 to 1 and not -0.5 to 0.5, where its outer half would be clipped.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// A parent owns the returned dialog; with a null parent the caller has to delete it.
ShortcutConflictDialog* shortcut_conflict_dialog(const ShortcutConflict& conflict,
                                                 Preferences& view, QWidget* parent) {
  auto* dialog = new ShortcutConflictDialog(view, parent);
  dialog->set_conflict(conflict);
  return dialog;
}

}  // namespace sv::app::preferences::view::shortcuts
