/*
 * Holds what the shortcut pages share: which triggers a key offers, which are in use, how each is
 * added or removed, and the chips, drop-downs and status line that show them. State is read from
 * the view's settings copy and, for recordings and conflicts, from its ShortcutState. Changes go
 * out through preferences_set_value or by starting a recording. The widgets capture the
 * Preferences reference, so the view must outlive them.
 */
#include "app/preferences/view/shortcuts/blocks.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/shortcuts/recording.h"
#include "app/preferences/view/shortcuts/texts.h"
#include "app/preferences/view/view_text.h"
#include "app/preferences/window.h"
#include "core/json/record.h"
#include "core/text/utf8.h"
#include "ui/select.h"

namespace sv::app::preferences::view::shortcuts {
namespace {

using core::settings::DoubleTapKey;
using core::settings::MouseTrigger;

}  // namespace

// The names are also parts of object names and of translation keys such as kinds.doubleTap.title,
// so changing one breaks those lookups.
std::string_view trigger_kind_name(TriggerKind kind) {
  switch (kind) {
    case TriggerKind::Combo:
      return "combo";
    case TriggerKind::DoubleTap:
      return "doubleTap";
    case TriggerKind::Mouse:
      return "mouse";
    case TriggerKind::WinV:
      break;
  }
  return "winV";
}

std::vector<TriggerKind> trigger_kinds_for_key(std::string_view key) {
  if (key == kOpenClipboardKey) {
    return {TriggerKind::Combo, TriggerKind::DoubleTap, TriggerKind::Mouse, TriggerKind::WinV};
  }
  return {TriggerKind::Combo};
}

std::string shortcuts_page_text(std::string_view key) {
  return i18n::i18n_text("preferences:shortcutsPage." + std::string(key));
}

std::string shortcuts_page_text_args(std::string_view key,
                                     const std::vector<i18n::TranslationArg>& args) {
  return i18n::i18n_text_args("preferences:shortcutsPage." + std::string(key), args);
}

// These options have an extra "windows." step in their translation key, unlike those of the side
// and the mouse button.
std::string double_tap_option_text(DoubleTapKey key) {
  return i18n::i18n_text("preferences:schema.settings.shortcuts.doubleTap.options.windows." +
                         std::string(core::json::enum_name(key)));
}

std::string preferences_shortcut_value(const Preferences& view, std::string_view key) {
  return std::string(global_shortcut_value(view.settings().shortcuts, key));
}

// `key` matters to the combination alone. The other kinds have one setting each and give the same
// answer for any key, so callers first ask trigger_kinds_for_key what the key offers.
bool trigger_kind_active(const Preferences& view, std::string_view key, TriggerKind kind) {
  const auto& shortcuts = view.settings().shortcuts;
  switch (kind) {
    case TriggerKind::Combo: {
      // Trimmed first, so a value of blanks counts as unset.
      if (!core::text::trim_unicode_whitespace(preferences_shortcut_value(view, key)).empty()) {
        return true;
      }
      // A blank key's card also stays while it is recorded, and while the
      // conflict of its recording waits in the card.
      const ShortcutState& state = view.shortcut_state();
      const auto& conflict = state.pending_conflict();
      // The conflict's target is a variant, and a target of another type than a settings key does
      // not keep this card.
      const auto* target = conflict ? std::get_if<std::string>(&conflict->target) : nullptr;
      return (state.recording_key() && *state.recording_key() == key) ||
             (target != nullptr && *target == key);
    }
    case TriggerKind::DoubleTap:
      return shortcuts.double_tap.key != DoubleTapKey::Disabled;
    case TriggerKind::Mouse:
      return shortcuts.mouse_trigger != MouseTrigger::Disabled;
    case TriggerKind::WinV:
      break;
  }
  return shortcuts.win_v;
}

// With a combination set on the open-clipboard key and the rest off, this gives DoubleTap, Mouse
// and WinV. A blank key that is being recorded counts as in use, so its combination is left out.
std::vector<TriggerKind> unset_trigger_kinds(const Preferences& view, std::string_view key) {
  std::vector<TriggerKind> unset;
  for (const TriggerKind kind : trigger_kinds_for_key(key)) {
    if (!trigger_kind_active(view, key, kind)) unset.push_back(kind);
  }
  return unset;
}

void shortcut_add_trigger(Preferences& view, std::string_view key, TriggerKind kind) {
  switch (kind) {
    case TriggerKind::Combo:
      return preferences_start_recording(view, key);
    case TriggerKind::DoubleTap:
      // Writes the key alone; the side setting keeps its value.
      return preferences_set_value(view, "shortcuts.doubleTap.key", Document("control"));
    case TriggerKind::Mouse:
      return preferences_set_value(view, "shortcuts.mouseTrigger", Document("middle"));
    case TriggerKind::WinV:
      return preferences_set_value(view, "shortcuts.winV", Document(true));
  }
}

void shortcut_trigger_remove(Preferences& view, std::string_view key, TriggerKind kind) {
  switch (kind) {
    case TriggerKind::Combo:
      // A key that is no global shortcut gives no value here, and nothing is written.
      if (const auto global = global_shortcut_key(key)) {
        preferences_set_value(view, *global, Document(""));
      }
      return;
    case TriggerKind::DoubleTap:
      return preferences_set_value(view, "shortcuts.doubleTap.key", Document("disabled"));
    case TriggerKind::Mouse:
      return preferences_set_value(view, "shortcuts.mouseTrigger", Document("disabled"));
    case TriggerKind::WinV:
      return preferences_set_value(view, "shortcuts.winV", Document(false));
  }
}

ui::ShortcutChip* shortcut_text_chip(const QString& text, ui::ShortcutChipState state,
                                     QWidget* parent) {
  if (state == ui::ShortcutChipState::Danger) state = ui::ShortcutChipState::Default;
  return new ui::ShortcutChip({}, text, state, parent);
}

ui::ShortcutChip* shortcut_chip(const QString& key_caps, ui::ShortcutChipState state,
                                QWidget* parent) {
  return new ui::ShortcutChip({}, key_caps, state, parent);
}

ui::ShortcutChip* shortcut_plain_chip(const QString& text, QWidget* parent) {
  return shortcut_text_chip(text, ui::ShortcutChipState::Default, parent);
}

ui::Select* setting_dropdown(Preferences& view, const QString& id, std::string key,
                             const std::string& current, const std::vector<DropdownOption>& options,
                             QWidget* parent) {
  auto* select = new ui::Select(id, {}, {}, parent);
  select->set_small(true);
  select->set_width_rems(10.0F);
  // Filled before the connection below is made, so the first value cannot be written back as if it
  // had been chosen.
  setting_dropdown_update(*select, current, options);
  // The select is the context object too, so the connection ends with it. The lambda owns its copy
  // of the key.
  QObject::connect(select, &ui::Select::value_activated, select,
                   [&view, key = std::move(key)](const QString& value) {
                     preferences_set_value(view, key, Document(value.toStdString()));
                   });
  return select;
}

void setting_dropdown_update(ui::Select& select, const std::string& current,
                             const std::vector<DropdownOption>& options) {
  std::vector<ui::SelectOption> shown;
  for (const DropdownOption& option : options) shown.push_back({qs(option.value), option.label});
  select.set_options(std::move(shown));
  // A value no option has shows an empty face.
  select.set_placeholder(QString());
  // Set after the options, against which the value is matched. A double-tap key of "disabled", for
  // instance, is not among control, shift and alt.
  select.set_value(qs(current));
}

std::string_view status_key_of(std::string_view key) {
  return key == kQuickPasteKey ? kQuickPasteModifiersKey : key;
}

void shortcut_status_row(SettingRow& row, Preferences& view) {
  QLabel* status = wrapping_label(ui::TextSize::Small, row.labels());
  status->setObjectName(QStringLiteral("shortcut-status-") + qs(row.control().id));
  status->hide();
  row.labels()->layout()->addWidget(status);
  // A row without a settings key uses its id. The result is copied at once, because the returned
  // view may point into the temporary text that value_or makes.
  const std::string key(status_key_of(row.control().key.value_or(row.control().id)));
  const auto show = [status, &view, key] {
    const auto message = shortcut_status_message(key, view.settings().shortcuts,
                                                 view.shortcut_state().recording_key(),
                                                 preferences_hooks_hotkey_report());
    // The colour is read on each call, so a refresh after a theme change picks up the new one.
    set_color(status, QPalette::WindowText, ui::theme_palette().error);
    status->setText(message ? qs(*message) : QString());
    status->setVisible(message.has_value());
  };
  // The row's own document is ignored, since the message depends on the shortcut settings as a
  // whole and on the recording.
  row.on_refresh([show](const Document&) { show(); });
  row.on_retranslate(show);
  // Recording changes no setting, so it needs its own signal. The label as context ends the
  // connection when it is destroyed.
  QObject::connect(&view.shortcut_state(), &ShortcutState::changed, status, show);
}

}  // namespace sv::app::preferences::view::shortcuts
