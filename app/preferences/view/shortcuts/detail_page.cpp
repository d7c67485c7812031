/*
 * Shows the settings of one shortcut on a page of its own and keeps a page for each key opened so
 * far. ShortcutDetailPages listens to the shortcut state, the settings copy, the language and the
 * theme; on a change it builds the current key's page if needed, refreshes it and hides the
 * others. A page builds its widgets once, in a quick-paste or a trigger form, and keeps pointers
 * to them in Parts. Its refresh() then sets texts, colours, values and visibility. Controls write
 * to the settings or the recording state, and the change signal brings the page up to date.
 */
#include "app/preferences/view/shortcuts/detail_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <array>
#include <optional>
#include <vector>

#include "app/preferences/schema.h"
#include "app/preferences/view/controls/badges.h"
#include "app/preferences/view/controls/choices.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/shortcuts/blocks.h"
#include "app/preferences/view/shortcuts/recording.h"
#include "app/preferences/view/shortcuts/texts.h"
#include "app/preferences/view/view_text.h"
#include "app/preferences/window.h"
#include "core/json/record.h"
#include "ui/button.h"
#include "ui/component_strings.h"
#include "ui/popup_menu.h"
#include "ui/select.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view::shortcuts {
namespace {

using core::settings::QuickPasteModifiers;

// The id becomes the element id of the chip made for the option.
struct ModifierOption {
  QuickPasteModifiers modifiers;
  std::string_view id;
};
// The order here is the order of the chips on the page. refresh_quick_paste pairs chip i with
// entry i, so both must be built from this table. The array's size is written out and has to grow
// with the entries.
constexpr std::array<ModifierOption, 5> kModifierOptions{{
    {QuickPasteModifiers::ControlShift, "quick-paste-mod-control-shift"},
    {QuickPasteModifiers::ControlAlt, "quick-paste-mod-control-alt"},
    {QuickPasteModifiers::AltShift, "quick-paste-mod-alt-shift"},
    {QuickPasteModifiers::Alt, "quick-paste-mod-alt"},
    {QuickPasteModifiers::Control, "quick-paste-mod-control"},
}};

// The slots' keys in order.
constexpr std::string_view kSlotKeys = "1234567890";

// The numbers are passed to badge_icon, so they must stay in step with its table.
std::uint8_t kind_badge(TriggerKind kind) {
  switch (kind) {
    case TriggerKind::Combo:
      return 1;  // keyboard
    case TriggerKind::DoubleTap:
      return 19;  // two circular arrows
    case TriggerKind::Mouse:
      return 53;  // mouse
    case TriggerKind::WinV:
      break;
  }
  return 38;  // window with a tab strip
}

// For DoubleTap and "title" this looks up preferences:shortcutsPage.kinds.doubleTap.title.
std::string kind_text(TriggerKind kind, std::string_view what) {
  return shortcuts_page_text("kinds." + std::string(trigger_kind_name(kind)) + "." +
                             std::string(what));
}

// A chip and a button beside it, on the left of a line.
QWidget* chip_line(ui::ShortcutChip* chip, ui::Button* button, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(px(0.5F));
  // Callers create the chip and the button without a parent; here the line takes ownership of
  // both.
  chip->setParent(line);
  button->setParent(line);
  button->set_size(ui::ButtonSize::Small);
  layout->addWidget(chip);
  layout->addWidget(button);
  layout->addStretch(1);
  return line;
}

// A rounded square in the accent colours around a kind's icon.
class AccentBadge final : public QWidget {
 public:
  AccentBadge(std::uint8_t icon, QWidget* parent) : QWidget(parent), icon_(icon) {
    setFixedSize(px(2.0F), px(2.0F));
  }

 protected:
  // The colours are read at paint time, so a theme change needs a repaint but no new badge.
  void paintEvent(QPaintEvent*) override {
    const ui::Palette& palette = ui::theme_palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.primary_bg);
    const qreal radius = ui::corner_radius_large();
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    const int size = px(1.0F);
    // The pixmap is made for the screen's pixel ratio, so the icon stays sharp on a scaled
    // display.
    const QPixmap icon = ui::icon_pixmap(ui::icon_asset_path(badge_icon(icon_)), size,
                                         palette.primary_text, devicePixelRatioF());
    // Centres the icon: a size of 1.0 in a badge of 2.0 leaves 0.5 on each side. Dividing by 2.0
    // keeps half pixels when the difference is odd.
    painter.drawPixmap(QPointF((width() - size) / 2.0, (height() - size) / 2.0), icon);
  }

 private:
  std::uint8_t icon_;
};

// Disabled is not offered, because the card's remove button writes that value. While the double
// tap is disabled the drop-down finds no match, but its card is hidden then.
std::vector<DropdownOption> double_tap_key_options() {
  using core::settings::DoubleTapKey;
  std::vector<DropdownOption> options;
  for (const DoubleTapKey key : {DoubleTapKey::Control, DoubleTapKey::Shift, DoubleTapKey::Alt}) {
    options.push_back({std::string(core::json::enum_name(key)), qs(double_tap_option_text(key))});
  }
  return options;
}

// Each value is both what gets written and the last part of the label's key: "left" for
// doubleTapSide reads preferences:schema.settings.shortcuts.doubleTapSide.options.left.
std::vector<DropdownOption> labelled_options(std::string_view setting,
                                             std::initializer_list<std::string_view> values) {
  std::vector<DropdownOption> options;
  for (const std::string_view value : values) {
    options.push_back(
        {std::string(value), tr_key("preferences:schema.settings.shortcuts." +
                                    std::string(setting) + ".options." + std::string(value))});
  }
  return options;
}

std::vector<DropdownOption> double_tap_side_options() {
  return labelled_options("doubleTapSide", {"any", "left", "right"});
}

std::vector<DropdownOption> mouse_button_options() {
  return labelled_options("mouseTrigger", {"middle", "back", "forward"});
}

// False for no conflict as well as for one with another target, so a true result means that the
// optional holds a value and may be dereferenced.
bool conflict_targets(const std::optional<ShortcutConflict>& conflict, std::string_view key) {
  const auto* target = conflict ? std::get_if<std::string>(&conflict->target) : nullptr;
  return target != nullptr && *target == key;
}

}  // namespace

QWidget* quick_paste_slot(const QString& key, int ordinal, QWidget* parent) {
  auto* column = new QWidget(parent);
  column->setObjectName(QStringLiteral("quick-paste-slot-") + key);
  // With its width hint ignored and no minimum, the column takes the share the strip gives it. The
  // ten slots therefore stay equally wide whatever their captions say.
  column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  column->setMinimumWidth(0);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(px(0.25F));
  ui::ShortcutChip* cap = shortcut_plain_chip(key, column);
  // The cap ignores its own width hint for the same reason, and fills the column.
  cap->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  cap->setFixedHeight(px(1.875F));
  layout->addWidget(cap);
  QLabel* caption = wrapping_label(ui::TextSize::XSmall, column);
  // Wrapping is switched off again so that a narrow column does not break the caption into lines
  // of uneven height.
  caption->setWordWrap(false);
  caption->setAlignment(Qt::AlignHCenter);
  caption->setText(
      qs(shortcuts_page_text_args("quickPaste.nth", {{"n", std::to_string(ordinal)}})));
  set_color(caption, QPalette::WindowText, ui::theme_palette().tertiary);
  layout->addWidget(caption);
  return column;
}

// `option` must have an entry in kModifierOptions, which supplies the chip's id. The chip starts
// selected when the settings hold its option; later changes reach it through refresh_quick_paste.
ChoiceCard* quick_paste_modifier_chip(QuickPasteModifiers option, Preferences& view,
                                      QWidget* parent) {
  const auto* found = std::find_if(kModifierOptions.begin(), kModifierOptions.end(),
                                   [option](const auto& each) { return each.modifiers == option; });
  const QString label =
      qs(shortcut_display_label(core::settings::quick_paste_modifiers_label(option)));
  ChoiceCard* chip = choice_card(qs(found->id), label,
                                 view.settings().shortcuts.quick_paste.modifiers == option, parent);
  chip->setAccessibleName(label);
  // A click hands over the option's settings name and does not mark the chip here; the selection
  // follows the settings.
  QObject::connect(chip, &QAbstractButton::clicked, chip, [&view, option] {
    quick_paste_modifiers_choose(view, core::json::enum_name(option));
  });
  return chip;
}

// ---- the parts of a page ----

struct TriggerCardParts {
  // Each kind fills only the fields it needs and leaves the rest null: Win+V has just the header,
  // the mouse button adds the first caption and select, and the double tap uses both pairs. Code
  // outside the switch on the kind may therefore touch only the box, title, description and remove
  // button.
  TriggerKind kind;
  SettingSectionBox* box = nullptr;
  QLabel* title = nullptr;
  QLabel* description = nullptr;
  ui::Button* remove = nullptr;
  // The key combination.
  QWidget* idle = nullptr;
  ui::ShortcutChip* chip = nullptr;
  ui::Button* record_again = nullptr;
  QLabel* status = nullptr;
  // Takes the place of the idle line while this key is recorded; the two are never shown together.
  QWidget* recording = nullptr;
  ui::ShortcutChip* prompt = nullptr;
  ui::Button* cancel = nullptr;
  QLabel* help = nullptr;
  ShortcutConflictDialog* conflict = nullptr;
  // The double tap's key and side, the mouse button.
  QLabel* first_caption = nullptr;
  ui::Select* first_select = nullptr;
  QLabel* second_caption = nullptr;
  ui::Select* second_select = nullptr;
};

// The pointers do not own anything: the widgets belong to their Qt parents. The page's key decides
// whether the quick-paste or the trigger fields are filled, and the other group stays null or
// empty.
struct ShortcutDetailPage::Parts {
  ui::Button* back = nullptr;
  QLabel* title = nullptr;
  QLabel* description = nullptr;
  // Quick paste.
  ui::Switch* enabled = nullptr;
  SettingLabelBlock* enabled_labels = nullptr;
  SettingSectionBox* modifiers_row = nullptr;
  SettingLabelBlock* modifiers_labels = nullptr;
  // In the order of kModifierOptions; refreshing relies on equal indexes.
  std::vector<ChoiceCard*> modifier_chips;
  SettingSectionBox* status_row = nullptr;
  QLabel* status = nullptr;
  SettingSectionBox* slots_row = nullptr;
  QLabel* hold = nullptr;
  std::vector<QLabel*> slot_captions;
  // The triggers.
  TitledGroupBox* triggers = nullptr;
  std::vector<TriggerCardParts> cards;
  SettingSectionBox* not_set = nullptr;
  QLabel* not_set_text = nullptr;
  QWidget* add = nullptr;
  ui::Button* add_button = nullptr;
};

// The builders leave most texts empty, and the refresh() at the end fills them. They append to the
// column layout made here, so it has to exist before they run.
ShortcutDetailPage::ShortcutDetailPage(Preferences& view, std::string key, QWidget* parent)
    : QWidget(parent), view_(view), key_(std::move(key)), parts_(std::make_unique<Parts>()) {
  setObjectName(QStringLiteral("shortcut-detail-") + qs(key_));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(1.25F));

  auto* header = new QHBoxLayout();
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(px(0.5F));
  parts_->back = icon_button(QStringLiteral("shortcut-detail-back"), badge_icon(56), {}, this);
  // Closing changes the view's state and does not delete the page, which is kept for the next
  // visit to the same key.
  parts_->back->set_on_click([this] { preferences_close_shortcut_detail(view_); });
  header->addWidget(parts_->back, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(px(0.125F));
  parts_->title = wrapping_label(ui::TextSize::Large, this);
  parts_->title->setObjectName(QStringLiteral("shortcut-detail-title"));
  QFont title_font = parts_->title->font();
  title_font.setWeight(QFont::DemiBold);
  parts_->title->setFont(title_font);
  parts_->description = wrapping_label(ui::TextSize::Small, this);
  parts_->description->setObjectName(QStringLiteral("shortcut-detail-description"));
  texts->addWidget(parts_->title);
  texts->addWidget(parts_->description);
  header->addLayout(texts, 1);
  column->addLayout(header);

  // Decided once for the life of the page. refresh() makes the same test and must agree with it,
  // since the other form's widgets do not exist.
  if (key_ == kQuickPasteKey) {
    build_quick_paste();
  } else {
    build_triggers();
  }
  // Added after the builders have appended their boxes, so the free space gathers at the bottom.
  column->addStretch(1);
  refresh();
}

// Defined here because Parts is complete only in this file, and destroying the unique_ptr needs
// the complete type.
ShortcutDetailPage::~ShortcutDetailPage() = default;

void ShortcutDetailPage::build_quick_paste() {
  Parts& p = *parts_;
  p.enabled = new ui::Switch(QStringLiteral("shortcut-quick-paste-enabled"));
  p.enabled->set_on_click([this](bool on) {
    preferences_set_value(view_, "shortcuts.quickPaste.enabled", Document(on));
  });
  SettingSectionBox* enable_row = setting_row(true, {}, std::nullopt, p.enabled);
  // setting_row returns just the box, so the label block is searched for inside it and kept for
  // refreshing the texts.
  p.enabled_labels = enable_row->findChild<SettingLabelBlock*>();

  auto* chips = new QWidget();
  chips->setObjectName(QStringLiteral("quick-paste-modifiers"));
  auto* chip_row = new QHBoxLayout(chips);
  chip_row->setContentsMargins(0, 0, 0, 0);
  chip_row->setSpacing(px(0.375F));
  for (const ModifierOption& option : kModifierOptions) {
    ChoiceCard* chip = quick_paste_modifier_chip(option.modifiers, view_, chips);
    chip_row->addWidget(chip);
    p.modifier_chips.push_back(chip);
  }
  // Made without a control, because the chips are put into the row's layout by hand below.
  p.modifiers_row = setting_row(false, {}, std::nullopt, nullptr);
  p.modifiers_labels = p.modifiers_row->findChild<SettingLabelBlock*>();
  // The chips go under the title: five of them need the row's width.
  auto* modifiers_line = static_cast<QBoxLayout*>(p.modifiers_row->layout());
  // Turns the row's own layout into a column. This relies on setting_row giving its box a
  // QBoxLayout.
  modifiers_line->setDirection(QBoxLayout::TopToBottom);
  modifiers_line->setSpacing(px(0.625F));
  chips->setParent(p.modifiers_row);
  modifiers_line->addWidget(chips, 0, Qt::AlignLeft);

  // The status has a row of its own, so hiding it when there is no message leaves no gap between
  // the modifiers and the slots.
  p.status_row = setting_section_box(true);
  auto* status_line = new QHBoxLayout(p.status_row);
  status_line->setContentsMargins(px(1.0F), 0, px(1.0F), px(0.5F));
  p.status = wrapping_label(ui::TextSize::Small, p.status_row);
  p.status->setObjectName(QStringLiteral("shortcut-status-shortcuts.quickPasteModifiers"));
  status_line->addWidget(p.status);

  p.slots_row = setting_section_box(false);
  auto* slots_column = new QVBoxLayout(p.slots_row);
  slots_column->setContentsMargins(px(1.0F), px(0.75F), px(1.0F), px(0.75F));
  slots_column->setSpacing(px(0.5F));
  p.hold = wrapping_label(ui::TextSize::Small, p.slots_row);
  p.hold->setObjectName(QStringLiteral("quick-paste-hold"));
  slots_column->addWidget(p.hold);
  auto* strip = new QHBoxLayout();
  strip->setContentsMargins(0, 0, 0, 0);
  strip->setSpacing(px(0.375F));
  for (std::size_t i = 0; i < kSlotKeys.size(); ++i) {
    // The ordinal counts from 1 while the keys end in 0: i = 0 gives key "1" and ordinal 1, i = 9
    // gives key "0" and ordinal 10.
    QWidget* slot =
        quick_paste_slot(QString(QLatin1Char(kSlotKeys[i])), static_cast<int>(i + 1), p.slots_row);
    strip->addWidget(slot, 1);
    // Takes the first label found in the slot, which must stay the caption; a label added before
    // it would get the caption's text on refresh.
    p.slot_captions.push_back(slot->findChild<QLabel*>());
  }
  slots_column->addLayout(strip);

  // The rows appear in this order, and the ones after the switch are hidden while quick paste is
  // off.
  TitledGroupBox* box = titled_group_box(
      std::nullopt, nullptr, {enable_row, p.modifiers_row, p.status_row, p.slots_row}, this);
  box->setObjectName(QStringLiteral("shortcut-quick-paste"));
  // The cast holds because the constructor gives the page a QVBoxLayout.
  static_cast<QVBoxLayout*>(layout())->addWidget(box);
}

void ShortcutDetailPage::build_triggers() {
  Parts& p = *parts_;
  std::vector<QWidget*> rows;
  // Each kind the key offers gets a card, in use or not. Adding or removing a trigger later only
  // shows or hides a card, so nothing is rebuilt.
  for (const TriggerKind kind : trigger_kinds_for_key(key_)) {
    TriggerCardParts card{.kind = kind};
    const QString name = qs(trigger_kind_name(kind));
    // Marks the first card made; refresh_triggers sets the mark again for the first card in use.
    card.box = setting_section_box(rows.empty());
    card.box->setObjectName(QStringLiteral("shortcut-card-") + name);
    auto* column = new QVBoxLayout(card.box);
    column->setContentsMargins(px(1.0F), px(0.75F), px(1.0F), px(0.75F));
    column->setSpacing(px(0.625F));
    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(px(0.75F));
    header->addWidget(new AccentBadge(kind_badge(kind), card.box), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(px(0.125F));
    card.title = wrapping_label(ui::TextSize::Medium, card.box);
    card.description = wrapping_label(ui::TextSize::Small, card.box);
    texts->addWidget(card.title);
    texts->addWidget(card.description);
    header->addLayout(texts, 1);
    card.remove = new ui::Button(QStringLiteral("shortcut-remove-") + name, {}, card.box);
    card.remove->set_variant(ui::ButtonVariant::Ghost);
    card.remove->set_size(ui::ButtonSize::Small);
    // `kind` is captured by value because the loop variable is gone when the button is clicked.
    card.remove->set_on_click([this, kind] { shortcut_trigger_remove(view_, key_, kind); });
    header->addWidget(card.remove, 0, Qt::AlignTop);
    column->addLayout(header);

    // The body is indented under the title, past the badge.
    auto* body = new QVBoxLayout();
    // 2.75 is the badge's width of 2.0 plus the header's spacing of 0.75, so a change to either
    // has to be made here too.
    body->setContentsMargins(px(2.75F), 0, 0, 0);
    body->setSpacing(px(0.5F));
    column->addLayout(body);
    switch (kind) {
      case TriggerKind::Combo: {
        card.chip = shortcut_chip({}, ui::ShortcutChipState::Default);
        card.chip->setObjectName(QStringLiteral("shortcut-combo-chip"));
        card.record_again = new ui::Button(QStringLiteral("shortcut-record-again"), {});
        card.record_again->set_on_click([this] { preferences_start_recording(view_, key_); });
        // The chip has no parent until this call hands it to the line. The line is kept as one
        // widget so that chip and button are hidden together.
        card.idle = chip_line(card.chip, card.record_again, card.box);
        body->addWidget(card.idle);
        card.status = wrapping_label(ui::TextSize::Small, card.box);
        card.status->setObjectName(QStringLiteral("shortcut-combo-status"));
        body->addWidget(card.status);

        card.prompt = shortcut_text_chip({}, ui::ShortcutChipState::Recording);
        card.prompt->setObjectName(QStringLiteral("shortcut-recording-chip"));
        card.cancel = new ui::Button(QStringLiteral("shortcut-record-cancel"), {});
        // Stopping needs no key, because the view's shortcut state knows which one is being
        // recorded.
        card.cancel->set_on_click([this] { preferences_stop_recording(view_); });
        card.recording = chip_line(card.prompt, card.cancel, card.box);
        body->addWidget(card.recording);
        card.help = wrapping_label(ui::TextSize::Small, card.box);
        card.help->setObjectName(QStringLiteral("shortcut-recording-help"));
        body->addWidget(card.help);

        // Sits in the card's own layout and not in a window, and is shown while a pending conflict
        // is aimed at this key.
        card.conflict = new ShortcutConflictDialog(view_, card.box);
        body->addWidget(card.conflict);
        break;
      }
      case TriggerKind::DoubleTap:
      case TriggerKind::Mouse: {
        auto* line = new QHBoxLayout();
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(px(0.5F));
        const bool tap = kind == TriggerKind::DoubleTap;
        card.first_caption = wrapping_label(ui::TextSize::Small, card.box);
        card.first_caption->setWordWrap(false);
        // The drop-downs start with no options and no value; refresh_triggers supplies both, with
        // labels in the current language.
        card.first_select = tap ? setting_dropdown(view_, QStringLiteral("shortcut-double-tap-key"),
                                                   "shortcuts.doubleTap.key", {}, {}, card.box)
                                : setting_dropdown(view_, QStringLiteral("shortcut-mouse-button"),
                                                   "shortcuts.mouseTrigger", {}, {}, card.box);
        line->addWidget(card.first_caption);
        line->addWidget(card.first_select);
        // The mouse button has no second choice, so its second caption and select stay null.
        if (tap) {
          card.second_caption = wrapping_label(ui::TextSize::Small, card.box);
          card.second_caption->setWordWrap(false);
          card.second_select = setting_dropdown(view_, QStringLiteral("shortcut-double-tap-side"),
                                                "shortcuts.doubleTap.side", {}, {}, card.box);
          line->addSpacing(px(0.75F));
          line->addWidget(card.second_caption);
          line->addWidget(card.second_select);
        }
        line->addStretch(1);
        body->addLayout(line);
        break;
      }
      // Win+V is either on or off, so its card is a header without a body.
      case TriggerKind::WinV:
        break;
    }
    rows.push_back(card.box);
    // Stores a copy of the pointers, so fields set after this line would not reach the page's
    // parts.
    p.cards.push_back(card);
  }

  // Stands in the same group as the cards, as its last row, and is shown when no card is.
  p.not_set = setting_section_box(true);
  p.not_set->setObjectName(QStringLiteral("shortcut-not-set"));
  auto* not_set_line = new QHBoxLayout(p.not_set);
  not_set_line->setContentsMargins(px(1.0F), px(0.75F), px(1.0F), px(0.75F));
  not_set_line->setSpacing(px(0.5F));
  not_set_line->addWidget(badge_element(9, 1.0F, ui::theme_palette().tertiary, p.not_set));
  p.not_set_text = wrapping_label(ui::TextSize::Small, p.not_set);
  not_set_line->addWidget(p.not_set_text, 1);
  rows.push_back(p.not_set);

  p.triggers = titled_group_box(QString(), nullptr, rows, this);
  p.triggers->setObjectName(QStringLiteral("shortcut-triggers"));
  static_cast<QVBoxLayout*>(layout())->addWidget(p.triggers);

  p.add = new QWidget(this);
  p.add->setObjectName(QStringLiteral("shortcut-add-trigger"));
  auto* add_line = new QHBoxLayout(p.add);
  add_line->setContentsMargins(0, 0, 0, 0);
  p.add_button = new ui::Button(QStringLiteral("shortcut-add-trigger-button"), {}, p.add);
  p.add_button->set_size(ui::ButtonSize::Small);
  p.add_button->set_icon(ui::IconName::Plus);
  const auto kinds = trigger_kinds_for_key(key_);
  // With one kind there is nothing to choose, so the button starts recording directly and no menu
  // is attached.
  if (kinds.size() == 1) {
    p.add_button->set_on_click([this] { shortcut_add_trigger(view_, key_, TriggerKind::Combo); });
  } else {
    // The entries come from a function, not from a fixed list, so their marks follow the settings
    // at the time it runs. `kinds` is copied into it because the local ends with this method.
    ui::attach_dropdown_menu(*p.add_button, [this, kinds] {
      std::vector<ui::MenuEntry> entries;
      for (const TriggerKind kind : kinds) {
        // A kind in use stays in the menu, checked and disabled. Adding it again would write its
        // starting value over the one chosen: a double tap on Shift would go back to Ctrl.
        entries.push_back(
            ui::MenuEntry::item(qs(kind_text(kind, "title")),
                                [this, kind] { shortcut_add_trigger(view_, key_, kind); })
                .id(QStringLiteral("shortcut-add-") + qs(trigger_kind_name(kind)))
                .checked(trigger_kind_active(view_, key_, kind))
                .disabled(trigger_kind_active(view_, key_, kind)));
      }
      return entries;
    });
  }
  add_line->addWidget(p.add_button);
  add_line->addStretch(1);
  static_cast<QVBoxLayout*>(layout())->addWidget(p.add);
}

// Sets texts and colours as well as values on each call, so the same method serves a change of
// setting, language or theme. It can be repeated without side effects on the settings.
void ShortcutDetailPage::refresh() {
  Parts& p = *parts_;
  const ui::Palette& palette = ui::theme_palette();
  // For "shortcuts.openClipboard" the title comes from
  // preferences:schema.settings.shortcuts.openClipboard.title.
  const std::string base = "preferences:schema.settings." + key_;
  p.back->set_accessible_label(qs(shortcuts_page_text("back")));
  // Reads back the name set on the line above, so the order matters.
  p.back->setToolTip(p.back->accessibleName());
  p.title->setText(qs(i18n::i18n_text(base + ".title")));
  set_color(p.title, QPalette::WindowText, palette.text);
  // The description is optional in the translations; a missing one counts as empty.
  std::string description = translate_or_none(base + ".description").value_or("");
  // Only a key with several kinds gets the extra sentence about them.
  if (trigger_kinds_for_key(key_).size() > 1) {
    // Chinese sentences follow each other without a blank.
    if (!description.empty() && i18n::current_language() == core::InterfaceLanguage::EnUS) {
      description += ' ';
    }
    description += shortcuts_page_text("anyTrigger");
  }
  p.description->setText(qs(description));
  // Hidden when empty, so the header does not keep a blank line.
  p.description->setVisible(!description.empty());
  set_color(p.description, QPalette::WindowText, palette.tertiary);
  if (key_ == kQuickPasteKey) {
    refresh_quick_paste();
  } else {
    refresh_triggers();
  }
}

void ShortcutDetailPage::refresh_quick_paste() {
  Parts& p = *parts_;
  const ui::Palette& palette = ui::theme_palette();
  const auto& quick_paste = view_.settings().shortcuts.quick_paste;
  const QString enable = qs(shortcuts_page_text("quickPaste.enable"));
  p.enabled_labels->set_texts(enable, std::nullopt);
  p.enabled->set_accessible_label(enable);
  p.enabled->set_checked(quick_paste.enabled);
  // Stays empty when there is no translation, so the label block is told to show no description
  // instead of a raw key.
  const auto modifiers_description =
      translate_or_none("preferences:schema.settings.shortcuts.quickPasteModifiers.description");
  p.modifiers_labels->set_texts(
      tr_key("preferences:schema.settings.shortcuts.quickPasteModifiers.title"),
      modifiers_description ? std::optional<QString>(qs(*modifiers_description)) : std::nullopt);
  for (std::size_t i = 0; i < p.modifier_chips.size(); ++i) {
    // The selection follows the stored modifiers, so a change made elsewhere moves it as well.
    p.modifier_chips[i]->set_selected(kModifierOptions.at(i).modifiers == quick_paste.modifiers);
  }
  // Asks for the modifiers' key and not for the page's own, in line with status_key_of.
  const auto status = shortcut_status_message(kQuickPasteModifiersKey, view_.settings().shortcuts,
                                              view_.shortcut_state().recording_key(),
                                              preferences_hooks_hotkey_report());
  p.status->setText(status ? qs(*status) : QString());
  set_color(p.status, QPalette::WindowText, palette.error);
  // The sentence about holding keys names the modifiers now set, so it changes with the chips.
  const std::string mods =
      shortcut_display_label(core::settings::quick_paste_modifiers_label(quick_paste.modifiers));
  p.hold->setText(qs(shortcuts_page_text_args("quickPaste.hold", {{"mods", mods}})));
  set_color(p.hold, QPalette::WindowText, palette.secondary);
  for (std::size_t i = 0; i < p.slot_captions.size(); ++i) {
    p.slot_captions[i]->setText(
        qs(shortcuts_page_text_args("quickPaste.nth", {{"n", std::to_string(i + 1)}})));
    set_color(p.slot_captions[i], QPalette::WindowText, palette.tertiary);
  }
  p.modifiers_row->setVisible(quick_paste.enabled);
  // Needs both conditions: a message that remains while quick paste is off must not show under a
  // switch that is off.
  p.status_row->setVisible(quick_paste.enabled && status.has_value());
  p.slots_row->setVisible(quick_paste.enabled);
}

void ShortcutDetailPage::refresh_triggers() {
  Parts& p = *parts_;
  const ui::Palette& palette = ui::theme_palette();
  const auto& shortcuts = view_.settings().shortcuts;
  const ShortcutState& state = view_.shortcut_state();
  p.triggers->set_title(qs(shortcuts_page_text("triggers")));
  // True until a card in use has been passed. With just the double tap and Win+V on, the hidden
  // combination card leaves it true, the double tap is marked first, and Win+V is not. If no card
  // is in use it is still true after the loop, which brings up the "not set" row.
  bool first = true;
  for (TriggerCardParts& card : p.cards) {
    const bool active = trigger_kind_active(view_, key_, card.kind);
    card.box->setVisible(active);
    card.box->set_first(first);
    if (active) first = false;
    card.title->setText(qs(kind_text(card.kind, "title")));
    set_color(card.title, QPalette::WindowText, palette.text);
    card.description->setText(qs(kind_text(card.kind, "description")));
    set_color(card.description, QPalette::WindowText, palette.tertiary);
    card.remove->set_label(qs(shortcuts_page_text("remove")));
    // The visible label is the same on each card, so the accessible one adds the kind's title. The
    // title has to be set before this.
    card.remove->set_accessible_label(qs(shortcuts_page_text("remove")) + QStringLiteral(": ") +
                                      card.title->text());
    switch (card.kind) {
      case TriggerKind::Combo: {
        // True for this page's key alone; recording another key leaves the idle line in place.
        const bool recording = state.recording_key() && *state.recording_key() == key_;
        const std::string value = preferences_shortcut_value(view_, key_);
        const auto status = shortcut_in_use_message(key_, value, shortcuts, false,
                                                    preferences_hooks_hotkey_report());
        card.idle->setVisible(!recording);
        card.chip->set_text(qs(shortcut_display_label(value)));
        // The same message decides the chip's colour and the line under it, so the two cannot
        // disagree.
        card.chip->set_state(status ? ui::ShortcutChipState::Danger
                                    : ui::ShortcutChipState::Default);
        card.record_again->set_label(qs(shortcuts_page_text("rerecord")));
        card.status->setText(status ? qs(*status) : QString());
        // Hidden during recording even if the old value has a problem, since that value is about
        // to be replaced.
        card.status->setVisible(!recording && status.has_value());
        set_color(card.status, QPalette::WindowText, palette.error);
        card.recording->setVisible(recording);
        card.help->setVisible(recording);
        card.prompt->set_text(qs(shortcuts_page_text("recording")));
        card.cancel->set_label(tr_key("common:actions.cancel"));
        card.help->setText(qs(shortcuts_page_text("recordingHelp")));
        set_color(card.help, QPalette::WindowText, palette.tertiary);
        const bool conflict = conflict_targets(state.pending_conflict(), key_);
        // Filled only when the conflict is aimed at this key, which also guarantees that the
        // optional has a value. The panel gets its content before it is shown.
        if (conflict) card.conflict->set_conflict(*state.pending_conflict());
        card.conflict->setVisible(conflict);
        break;
      }
      case TriggerKind::DoubleTap:
        card.first_caption->setText(qs(shortcuts_page_text("doubleTapKey")));
        card.second_caption->setText(qs(shortcuts_page_text("doubleTapSide")));
        for (QLabel* caption : {card.first_caption, card.second_caption}) {
          set_color(caption, QPalette::WindowText, palette.secondary);
        }
        // The options are rebuilt on each refresh because their labels are translated texts.
        setting_dropdown_update(*card.first_select,
                                std::string(core::json::enum_name(shortcuts.double_tap.key)),
                                double_tap_key_options());
        setting_dropdown_update(*card.second_select,
                                std::string(core::json::enum_name(shortcuts.double_tap.side)),
                                double_tap_side_options());
        // The caption beside the select doubles as its accessible name, so it must already hold
        // the current language's text.
        card.first_select->set_accessible_label(card.first_caption->text());
        card.second_select->set_accessible_label(card.second_caption->text());
        break;
      case TriggerKind::Mouse:
        card.first_caption->setText(qs(shortcuts_page_text("mouseButton")));
        set_color(card.first_caption, QPalette::WindowText, palette.secondary);
        setting_dropdown_update(*card.first_select,
                                std::string(core::json::enum_name(shortcuts.mouse_trigger)),
                                mouse_button_options());
        card.first_select->set_accessible_label(card.first_caption->text());
        break;
      case TriggerKind::WinV:
        break;
    }
  }
  // `first` is still true here when no card is in use.
  p.not_set->setVisible(first);
  p.not_set_text->setText(tr_key("preferences:controls.shortcutNotSet"));
  set_color(p.not_set_text, QPalette::WindowText, palette.tertiary);
  // Gone when nothing is left to add. For a key with one kind that is already so while its first
  // combination is being recorded.
  p.add->setVisible(!unset_trigger_kinds(view_, key_).empty());
  p.add_button->set_label(qs(shortcuts_page_text("addTrigger")));
}

bool shortcut_detail_shown(const Preferences& view) {
  // Both are tested because the detail key alone does not tell which tab is open.
  return view.page() == PreferenceTab::Shortcuts && view.shortcut_state().detail_key();
}

// Starts hidden. refresh() shows and hides the pages inside but never this container, so its own
// visibility is set from outside.
ShortcutDetailPages::ShortcutDetailPages(Preferences& view, QWidget* parent)
    : QWidget(parent), view_(view) {
  setObjectName(QStringLiteral("shortcut-detail"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  hide();
  // One handler serves the four sources below. They are separate because recording or opening a
  // detail changes no setting, and a new language or theme changes neither. `this` as context ends
  // the connections with the container.
  const auto follow = [this] { refresh(); };
  connect(&view.shortcut_state(), &ShortcutState::changed, this, follow);
  connect(&view.settings_copy(), &SettingsCopy::changed, this, follow);
  connect(&ui::ComponentStringsNotifier::instance(), &ui::ComponentStringsNotifier::changed, this,
          follow);
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this, follow);
}

// Null when no detail is open, and also when the key is set but refresh() has not yet built its
// page.
ShortcutDetailPage* ShortcutDetailPages::current() const {
  const auto& key = view_.shortcut_state().detail_key();
  if (!key) return nullptr;
  const auto found = pages_.find(*key);
  return found == pages_.end() ? nullptr : found->second;
}

void ShortcutDetailPages::refresh() {
  const auto& key = view_.shortcut_state().detail_key();
  // Built on first use and then kept, so returning to a key finds the same widgets. The container
  // owns the page as its Qt parent; the map only refers to it.
  if (key && !pages_.contains(*key)) {
    auto* page = new ShortcutDetailPage(view_, *key, this);
    layout()->addWidget(page);
    pages_.emplace(*key, page);
  }
  for (const auto& [page_key, page] : pages_) {
    const bool shown = key && *key == page_key;
    // Hidden pages are not refreshed and may hold old texts or values. They catch up here before
    // being shown, so the refresh has to stay ahead of setVisible.
    if (shown) page->refresh();
    page->setVisible(shown);
  }
}

}  // namespace sv::app::preferences::view::shortcuts
