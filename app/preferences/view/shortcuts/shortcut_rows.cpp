/*
 * Picks the widget of a shortcut row by the control's kind and keeps it in step with the settings.
 * The summary and the recording field work alike: their widgets are made once, and a `show`
 * closure reads settings and shortcut state anew and writes the result into them. That closure is
 * registered with the row and with change signals, so everything that can alter a text, colour or
 * click has to reach one of them. Clicks leave the widgets alone: they call into the view, whose
 * ShortcutState then signals the change.
 */
#include "app/preferences/view/shortcuts/shortcut_rows.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include "app/preferences/view/controls/badges.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/shortcuts/blocks.h"
#include "app/preferences/view/shortcuts/panel_editor.h"
#include "app/preferences/view/shortcuts/recording.h"
#include "app/preferences/view/shortcuts/texts.h"
#include "app/preferences/view/view_text.h"
#include "app/preferences/window.h"
#include "core/json/record.h"
#include "ui/button.h"
#include "ui/theme.h"

namespace sv::app::preferences::view::shortcuts {
namespace {

using ui::ShortcutChipState;

// The clickable surface over a whole summary row, with its hover fill.
class ShortcutEntry final : public QAbstractButton {
 public:
  ShortcutEntry(SettingRow& row, const QString& id) : QAbstractButton(&row), row_(row) {
    setObjectName(id);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint when the mouse enters or leaves; paintEvent relies on it to add and remove
    // the hover fill.
    setAttribute(Qt::WA_Hover);
    // No layout places the entry, so it follows the row by watching the row's events.
    row.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Above every part of the row, over all of it.
    if (watched == &row_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded ||
         event->type() == QEvent::Show)) {
      // ChildAdded matters as much as Resize: a part added to the row later is stacked on top and
      // would take the clicks meant for the entry.
      setGeometry(row_.rect());
      raise();
    }
    // The row still has to handle these events itself, so none is swallowed.
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    // At rest nothing is painted, and the title and chips beneath stay as they are. Keyboard focus
    // gets the same fill as hovering.
    if (!underMouse() && !hasFocus() && !isDown()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? ui::theme_palette().fill_secondary
                              : ui::theme_palette().fill_tertiary);
    // Leaves the top pixel line free: in a row 40 high the fill covers y 1 to 39.
    painter.drawRect(rect().adjusted(0, 1, 0, 0));
  }

 private:
  SettingRow& row_;
};

// What one chip of a summary row shows.
struct ChipSpec {
  QString text;
  ShortcutChipState state;
};

// The chips of a summary row, from the settings copy: one per trigger in
// use, at most four.
std::vector<ChipSpec> summary_chips(const Preferences& view, std::string_view key) {
  const auto& shortcuts = view.settings().shortcuts;
  // Only the presence of a message counts here; it turns the key caps red.
  const bool status =
      shortcut_status_message(status_key_of(key), shortcuts, view.shortcut_state().recording_key(),
                              preferences_hooks_hotkey_report())
          .has_value();
  // Only the chips of key caps take the danger colours.
  const ShortcutChipState keys = status ? ShortcutChipState::Danger : ShortcutChipState::Default;
  std::vector<ChipSpec> chips;
  // Quick paste has a switch and modifiers instead of trigger kinds, so it returns before the
  // loop, with one chip either way.
  if (key == kQuickPasteKey) {
    if (shortcuts.quick_paste.enabled) {
      // One chip stands for the whole set by naming its first key: the modifiers controlAlt give
      // "Ctrl+Alt+1".
      const std::string text = std::string(core::settings::quick_paste_modifiers_label(
                                   shortcuts.quick_paste.modifiers)) +
                               "+1";
      chips.push_back({qs(shortcut_display_label(text)), keys});
    } else {
      chips.push_back({qs(shortcuts_page_text("chips.quickPasteOff")), ShortcutChipState::Unset});
    }
    return chips;
  }
  for (const TriggerKind kind : trigger_kinds_for_key(key)) {
    // Unused kinds leave no gap. With an empty combination, a double tap on control and Win+V on,
    // the result is "Double Ctrl", "Win+V", in the order of trigger_kinds_for_key.
    if (!trigger_kind_active(view, key, kind)) continue;
    switch (kind) {
      case TriggerKind::Combo:
        chips.push_back({qs(shortcut_display_label(preferences_shortcut_value(view, key))), keys});
        break;
      // The double tap and the mouse trigger are single settings, not kept per key. A second key
      // offering these kinds would show the same values as its own.
      case TriggerKind::DoubleTap:
        chips.push_back(
            {qs(shortcuts_page_text_args(
                 "chips.doubleTap", {{"key", double_tap_option_text(shortcuts.double_tap.key)}})),
             ShortcutChipState::Default});
        break;
      case TriggerKind::Mouse: {
        // The enum's name is the last part of the text key, so a new mouse trigger needs a text
        // under this path.
        const std::string button =
            i18n::i18n_text("preferences:schema.settings.shortcuts.mouseTrigger.options." +
                            std::string(core::json::enum_name(shortcuts.mouse_trigger)));
        chips.push_back({qs(shortcuts_page_text_args("chips.mouse", {{"button", button}})),
                         ShortcutChipState::Default});
        break;
      }
      case TriggerKind::WinV:
        chips.push_back({QStringLiteral("Win+V"), ShortcutChipState::Default});
        break;
    }
  }
  // Keeps the result from being empty, so a row without triggers still says so.
  if (chips.empty()) {
    chips.push_back({tr_key("preferences:controls.shortcutNotSet"), ShortcutChipState::Unset});
  }
  return chips;
}

// The closures made here hold `view` and `control` by reference, so both must outlive the row. The
// key is copied into them.
QWidget* summary_widget(const Control& control, Preferences& view, SettingRow& row) {
  const std::string key(control.key.value_or(control.id));
  auto* summary = new QWidget(&row);
  summary->setObjectName(QStringLiteral("shortcut-chips-") + qs(key));
  auto* line = new QHBoxLayout(summary);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(px(0.375F));
  // Made once; a refresh sets them and hides the ones not needed.
  std::vector<ui::ShortcutChip*> chips;
  // The pool is sized by the shortcut for opening the clipboard, which must stay the one with the
  // most trigger kinds: `show` has no chip for specs beyond the pool.
  for (std::size_t i = 0; i < trigger_kinds_for_key(kOpenClipboardKey).size(); ++i) {
    ui::ShortcutChip* chip = shortcut_chip({}, ShortcutChipState::Default, summary);
    line->addWidget(chip, 0, Qt::AlignVCenter);
    chips.push_back(chip);
  }
  ui::Icon* chevron =
      badge_element(badge::kChevronRight, 1.0F, ui::theme_palette().tertiary, summary);
  line->addWidget(chevron, 0, Qt::AlignVCenter);

  auto* entry = new ShortcutEntry(row, QStringLiteral("shortcut-entry-") + qs(key));
  QObject::connect(entry, &QAbstractButton::clicked, entry,
                   [&view, key] { open_shortcut_detail(view, key); });
  const auto show = [&view, &control, key, chips, chevron, entry] {
    const std::vector<ChipSpec> specs = summary_chips(view, key);
    for (std::size_t i = 0; i < chips.size(); ++i) {
      // With one spec and four chips, the first is filled and the other three are hidden, keeping
      // their old text until needed again.
      chips[i]->setVisible(i < specs.size());
      if (i >= specs.size()) continue;
      chips[i]->set_text(specs[i].text);
      chips[i]->set_state(specs[i].state);
    }
    // Colour and accessible name are set on each run because the theme and the language can change
    // while the row lives.
    chevron->set_color(ui::theme_palette().tertiary);
    entry->setAccessibleName(qs(control_title(control)));
  };
  row.on_refresh([show](const Document&) { show(); });
  row.on_retranslate(show);
  // Starting or ending a recording can change the status without any change of settings. As the
  // receiver, `summary` ends the connection when it is deleted.
  QObject::connect(&view.shortcut_state(), &ShortcutState::changed, summary, show);
  shortcut_status_row(row, view);
  return summary;
}

QWidget* recorder_widget(const Control& control, Preferences& view, SettingRow& row) {
  const std::string key(control.key.value_or(control.id));
  auto* button = new ui::Button({}, {}, &row);
  button->set_size(ui::ButtonSize::Small);
  const auto show = [&view, key, button] {
    // Several recording fields can exist at once; only the one whose key is being recorded shows
    // that state.
    const bool recording = view.shortcut_state().recording_key() == key;
    const PreferencesShortcutFieldContext context(view);
    const ShortcutRecorderField field =
        shortcut_recorder_field(key, preferences_shortcut_value(view, key), recording, context,
                                [&view, key] { preferences_start_recording(view, key); });
    button->setObjectName(field.element_id);
    button->set_label(field.label);
    button->set_accessible_label(field.label);
    button->setToolTip(field.hint);
    // The click handler is replaced along with the texts, since the field decides for its current
    // state what a click does.
    button->set_on_click(field.on_click);
  };
  row.on_retranslate(show);
  // The field may stand in a window of its own, whose rows nobody refreshes.
  QObject::connect(&view.shortcut_state(), &ShortcutState::changed, button, show);
  // The button is the receiver of both signals, so neither can call `show` once it is gone.
  QObject::connect(&view.settings_copy(), &SettingsCopy::changed, button, show);
  return button;
}

}  // namespace

QWidget* shortcut_control_widget(const Control& control, Preferences& view, SettingRow& row) {
  switch (control.kind) {
    case ControlKind::Shortcut:
      return summary_widget(control, view, row);
    case ControlKind::ShortcutRecorder:
      return recorder_widget(control, view, row);
    case ControlKind::PanelShortcuts:
      // The section's title names the editor.
      row.labels()->hide();
      return panel_bindings_editor(view, &row);
    default:
      return nullptr;
  }
}

std::optional<QString> PreferencesShortcutFieldContext::shortcut_in_use_message(
    std::string_view field, std::string_view shortcut, bool recording) const {
  // The namespace is spelled out because the member of the same name hides the free function
  // inside this class.
  const auto message = shortcuts::shortcut_in_use_message(
      field, shortcut, view_.settings().shortcuts, recording, preferences_hooks_hotkey_report());
  return message ? std::optional<QString>(qs(*message)) : std::nullopt;
}

QString PreferencesShortcutFieldContext::shortcut_display_text(std::string_view shortcut) const {
  return qs(shortcut_display_label(shortcut));
}

}  // namespace sv::app::preferences::view::shortcuts
