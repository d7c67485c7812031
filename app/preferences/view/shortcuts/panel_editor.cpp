/*
 * Builds the key editor's widgets once in the constructor and refills them in refresh(), which
 * reads everything from the view's settings copy and shortcut state. User input goes the other
 * way: chips start a recording, while reset buttons and the select ask the view for a settings
 * patch or a pending conflict, and the change signal that follows leads back to refresh().
 * panel_key_groups() gives the order for both passes, so a group's box is found by its index.
 * Resetting all keys and setting the paste prefix are free functions that work on the view alone
 * and need no editor.
 */
#include "app/preferences/view/shortcuts/panel_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <array>

#include "app/clipboard/keys/shortcut_sheet.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/shortcuts/blocks.h"
#include "app/preferences/view/shortcuts/recording.h"
#include "app/preferences/view/shortcuts/texts.h"
#include "app/preferences/view/view_text.h"
#include "core/settings/panel_keys.h"
#include "ui/button.h"
#include "ui/component_strings.h"
#include "ui/select.h"
#include "ui/theme.h"

namespace sv::app::preferences::view::shortcuts {
namespace {

using A = PanelShortcutAction;
using core::settings::panel_shortcut_action_key;

// The order is that of the select's options. The first value is also what refresh() selects when
// the map has no pasteNth entry.
constexpr std::string_view kPasteNthPrefixes[] = {"secondary", "secondary-shift"};

// The same key names the action in the settings map and ends the object names, as in
// "panel-key-copySelected", so changing it breaks lookups by id.
QString action_name(A action) { return qs(panel_shortcut_action_key(action)); }

}  // namespace

// Built on the first call and kept until the program ends, so references to it stay valid. The
// constructor puts the first two groups in the left column and the others in the right: 4 + 8 rows
// against 6 + 6, twelve on each side. Adding or moving actions shifts that balance.
const std::vector<PanelKeyGroup>& panel_key_groups() {
  static const std::vector<PanelKeyGroup> groups{
      {"paste", {A::PasteSelected, A::PasteSelectedPlain, A::PasteNth, A::CopySelected}},
      {"organize",
       {A::FavoriteSelected, A::PinSelected, A::NoteSelected, A::EditContent, A::SplitSelected,
        A::OpenSelected, A::DeleteSelected, A::SelectAll}},
      {"navigate",
       {A::Navigate, A::SwitchCategory, A::SwitchCustomGroup, A::FocusSearch, A::ToggleRange,
        A::CreateGroup}},
      {"window",
       {A::PreviewSelected, A::ViewImage, A::PinWindow, A::ShowShortcuts, A::OpenPreference,
        A::ClosePreviewFilterWindow}},
  };
  return groups;
}

// One action's row: its label, then its key element and the reset button.
struct PanelBindingsEditor::Row {
  // Exactly one of chip and prefix is set, depending on whether the action is PasteNth, so code
  // using either has to check for null. The widgets are children of the row's box; a Row only
  // points at them and can be copied.
  A action;
  QLabel* label = nullptr;
  ui::ShortcutChip* chip = nullptr;  // every action but pasteNth
  ui::Select* prefix = nullptr;      // pasteNth
  ui::Button* reset = nullptr;
};

PanelBindingsEditor::PanelBindingsEditor(Preferences& view, QWidget* parent)
    : QWidget(parent),
      view_(view),
      conflict_(new ShortcutConflictDialog(view, this)),
      hint_(wrapping_label(ui::TextSize::Small, this)),
      card_click_(new ui::Button(QStringLiteral("shortcut-card-click-link"), {}, this)) {
  setObjectName(QStringLiteral("panel-keys"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(0.75F));
  auto* columns = new QHBoxLayout();
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(px(1.0F));
  std::array<QVBoxLayout*, 2> sides{new QVBoxLayout(), new QVBoxLayout()};
  for (QVBoxLayout* side : sides) {
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(px(0.75F));
    columns->addLayout(side, 1);
  }
  const auto& groups = panel_key_groups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<QWidget*> group_rows;
    for (const A action : groups[g].actions) {
      Row row{.action = action};
      // The flag is true for the first row of a group only.
      SettingSectionBox* box = setting_section_box(group_rows.empty());
      box->setObjectName(QStringLiteral("panel-key-row-") + action_name(action));
      auto* line = new QHBoxLayout(box);
      line->setContentsMargins(px(0.75F), px(0.375F), px(0.5F), px(0.375F));
      line->setSpacing(px(0.375F));
      row.label = wrapping_label(ui::TextSize::Small, box);
      line->addWidget(row.label, 1);
      const QString id = QStringLiteral("panel-key-") + action_name(action);
      if (action == A::PasteNth) {
        row.prefix = new ui::Select(id, {}, {}, box);
        row.prefix->set_small(true);
        row.prefix->set_width_rems(8.5F);
        // The temporary std::string lives until the call returns, which covers the string_view
        // parameter it is passed to.
        connect(row.prefix, &ui::Select::value_activated, this,
                [this](const QString& value) { set_paste_nth_prefix(view_, value.toStdString()); });
        line->addWidget(row.prefix, 0, Qt::AlignVCenter);
      } else {
        row.chip = new ui::ShortcutChip(id, {}, ui::ShortcutChipState::Default, box);
        // The handler captures the action and not the row: row is a local, and its copy in rows_
        // moves when the vector grows.
        connect(row.chip, &QAbstractButton::clicked, this,
                [this, action] { panel_recording_start(view_, action); });
        line->addWidget(row.chip, 0, Qt::AlignVCenter);
      }
      row.reset = icon_button(QStringLiteral("panel-key-reset-") + action_name(action),
                              ui::IconName::RotateCcw, {}, box);
      row.reset->set_on_click([this, action] { panel_key_reset(view_, action); });
      line->addWidget(row.reset, 0, Qt::AlignVCenter);
      group_rows.push_back(box);
      rows_.push_back(row);
    }
    TitledGroupBox* box = titled_group_box(QString(), nullptr, group_rows, this);
    box->setObjectName(QStringLiteral("panel-keys-") + qs(groups[g].name));
    groups_.push_back(box);
    sides.at(g < 2 ? 0 : 1)->addWidget(box);
  }
  // The stretch takes up a column's spare height, so its group boxes stay packed at the top.
  for (QVBoxLayout* side : sides) side->addStretch(1);
  column->addLayout(columns);
  conflict_->setObjectName(QStringLiteral("panel-keys-conflict"));
  column->addWidget(conflict_);
  hint_->setObjectName(QStringLiteral("panel-keys-hint"));
  column->addWidget(hint_);
  card_click_->set_variant(ui::ButtonVariant::Link);
  card_click_->set_size(ui::ButtonSize::XSmall);
  card_click_->set_on_click(
      [this] { view_.preferences_select_page(PreferenceTab::Paste, "paste.autoPaste"); });
  column->addWidget(card_click_, 0, Qt::AlignLeft);

  // Whichever source changes, everything is refilled. With this as the context object the
  // connections end with the editor, which matters for the two notifiers, as they are shared
  // instances outside it.
  const auto follow = [this] { refresh(); };
  connect(&view.shortcut_state(), &ShortcutState::changed, this, follow);
  connect(&view.settings_copy(), &SettingsCopy::changed, this, follow);
  connect(&ui::ComponentStringsNotifier::instance(), &ui::ComponentStringsNotifier::changed, this,
          follow);
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this, follow);
  // Labels, titles and options are still empty at this point. The call has to come after the loop,
  // because refresh() indexes groups_ by group number.
  refresh();
}

// Defined here because destroying the vector of Row needs the complete type, which the header only
// declares.
PanelBindingsEditor::~PanelBindingsEditor() = default;

void PanelBindingsEditor::refresh() {
  const ui::Palette& palette = ui::theme_palette();
  const auto& panel = view_.settings().shortcuts.panel;
  const ShortcutState& state = view_.shortcut_state();
  const auto& groups = panel_key_groups();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    groups_[g]->set_title(qs(shortcuts_page_text("panel.groups." + std::string(groups[g].name))));
  }
  const QString reset = qs(shortcuts_page_text("panel.reset"));
  for (Row& row : rows_) {
    const QString label = qs(clipboard::panel_action_label(row.action));
    row.label->setText(label);
    set_color(row.label, QPalette::WindowText, palette.text);
    const auto entry = panel.find(std::string(panel_shortcut_action_key(row.action)));
    // An entry counts by being present, whatever its value: an empty string means the action has
    // no key, which shows as not set but still offers a reset.
    const bool has_entry = entry != panel.end();
    const bool fixed = core::settings::panel_action_is_fixed(row.action);
    const auto strokes = core::settings::panel_action_strokes(panel, row.action);
    // The select comes first because its row has no chip. Fixed is tested before recording, so a
    // fixed key keeps its look whatever the recording state says.
    if (row.prefix != nullptr) {
      std::vector<ui::SelectOption> options;
      for (const std::string_view prefix : kPasteNthPrefixes) {
        options.push_back({qs(prefix), qs(paste_nth_label(prefix))});
      }
      row.prefix->set_options(std::move(options));
      row.prefix->set_value(has_entry ? qs(entry->second) : QStringLiteral("secondary"));
      row.prefix->set_accessible_label(label);
    } else if (fixed) {
      QStringList keys;
      for (const std::string& stroke : strokes) keys.push_back(qs(panel_keystroke_label(stroke)));
      row.chip->set_text(keys.join(QStringLiteral(" / ")));
      row.chip->set_state(ui::ShortcutChipState::Fixed);
      row.chip->set_clickable(false);
      row.chip->setToolTip(qs(shortcuts_page_text("panel.fixed")));
    } else if (state.recording_action() == row.action) {
      row.chip->set_text(qs(shortcuts_page_text("panel.recording")));
      row.chip->set_state(ui::ShortcutChipState::Recording);
      row.chip->set_clickable(false);
    } else {
      // Only the first stroke is shown when an action has several: deleteSelected shows Del for
      // its three default keys.
      row.chip->set_text(strokes.empty() ? tr_key("preferences:controls.shortcutNotSet")
                                         : qs(panel_keystroke_label(strokes.front())));
      row.chip->set_state(strokes.empty() ? ui::ShortcutChipState::Unset
                          : has_entry     ? ui::ShortcutChipState::Changed
                                          : ui::ShortcutChipState::Default);
      row.chip->set_clickable(true);
      row.chip->setToolTip(tr_key("preferences:controls.recordShortcut"));
    }
    // This has to follow the branches above, since the name is built from the text they have just
    // set.
    if (row.chip != nullptr) {
      // The action's name goes with its key for a reader.
      row.chip->setAccessibleName(label + QStringLiteral(": ") + row.chip->text());
    }
    row.reset->set_accessible_label(reset);
    row.reset->setToolTip(reset);
    row.reset->setVisible(has_entry && !fixed);
  }
  const auto& conflict = state.pending_conflict();
  // A pending conflict can have a target other than a panel action; such a conflict leaves this
  // dialog hidden.
  const bool panel_conflict =
      conflict && std::holds_alternative<PanelShortcutAction>(conflict->target);
  if (panel_conflict) conflict_->set_conflict(*conflict);
  conflict_->setVisible(panel_conflict);
  hint_->setText(qs(shortcuts_page_text("panel.hint")));
  set_color(hint_, QPalette::WindowText, palette.tertiary);
  card_click_->set_label(qs(shortcuts_page_text_args(
      "panel.cardClick", {{"tab", i18n::i18n_text("preferences:schema.tabs.paste.title")}})));
}

PanelBindingsEditor* panel_bindings_editor(Preferences& view, QWidget* parent) {
  return new PanelBindingsEditor(view, parent);
}

void panel_bindings_reset_all(Preferences& view) {
  // Looping over the stored map, not over the known actions, also clears entries whose name
  // matches no action. Starting from an object keeps the patch well formed when the map is empty.
  Document entries = Document::object();
  for (const auto& [name, stroke] : view.settings().shortcuts.panel) entries[name] = nullptr;
  ShortcutState& state = view.shortcut_state();
  state.set_pending_conflict(std::nullopt);
  // Connected editors refresh at once and hide the dialog before the settings patch is applied.
  Q_EMIT state.changed();
  preferences_apply_patch(view, Document{{"shortcuts", {{"panel", std::move(entries)}}}});
}

void set_paste_nth_prefix(Preferences& view, std::string_view prefix) {
  if (prefix.empty() || !core::settings::panel_keystroke_allowed(A::PasteNth, prefix)) return;
  // The conflict keeps its own copy of the prefix. Returning here leaves the map as it was, so the
  // next refresh puts the select back to the stored value.
  if (const auto owner =
          core::settings::find_shortcut_owner(view.settings().shortcuts, A::PasteNth, prefix)) {
    return preferences_set_pending_conflict(view, A::PasteNth, std::string(prefix),
                                            conflict_owner_for_name(*owner));
  }
  // Choosing the default prefix leaves no entry: going from "secondary-shift" back to "secondary"
  // empties the map again.
  preferences_apply_patch(
      view, panel_binding_patch(A::PasteNth, panel_binding_value(A::PasteNth, prefix)));
}

}  // namespace sv::app::preferences::view::shortcuts
