/*
 * Builds the rows of the preferences pages and keeps them in step with the settings.
 * setting_control_row makes a SettingRow, control_widget picks a builder by the control's kind,
 * and the builder registers callbacks on the row. SettingRow::refresh then carries the settings,
 * as a JSON image, into the widgets, while retranslate renews texts and colors. User input runs
 * the other way, from widget callbacks through the preferences_ functions into the view. Many
 * callbacks hold references to the control and the view, so both must outlive the row. The
 * remaining functions are boxes, labels and buttons to compose rows from.
 */
#include "app/preferences/view/controls/rows.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <set>

#include "app/i18n/i18n.h"
#include "app/preferences/view/actions.h"
#include "app/preferences/view/controls/badges.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/capture/retention.h"
#include "app/preferences/view/capture/rule_lists.h"
#include "app/preferences/view/general/run_as_admin.h"
#include "app/preferences/view/shortcuts/shortcut_rows.h"
#include "app/preferences/view/data/storage.h"
#include "app/preferences/view/view_text.h"
#include "core/clipboard/app_id.h"
#include "core/json/record.h"
#include "core/root/core_root.h"
#include "ui/component_strings.h"
#include "ui/icon.h"
#include "ui/number_input.h"
#include "ui/select.h"
#include "ui/slider.h"
#include "ui/theme.h"

namespace sv::app::preferences::view {
namespace {

using core::settings::CaptureKind;

// Row paddings: 1 rem at the sides, 0.75 rem above and below; a sub-row
// starts 1.25 rem further in.
constexpr float kRowSide = 1.0F;
constexpr float kSubRowIndent = 1.25F;
constexpr float kRowVertical = 0.75F;

// Empty both when the control has no key and when the image yields no text for it; the choice
// widgets then show nothing as selected.
std::optional<QString> value_text(const Document& image, const Control& control) {
  if (!control.key) return std::nullopt;
  const auto text = settings_value_text(image, *control.key);
  return text ? std::optional<QString>(qs(*text)) : std::nullopt;
}

// A missing path or a value of another type reads as false, so a switch over an incomplete image
// shows off instead of throwing.
bool boolean_at(const Document& image, std::string_view key) {
  const Document* value = json_value_at_path(image, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::vector<ChoiceOption> choice_options(const Control& control) {
  std::vector<ChoiceOption> options;
  for (const std::string_view value : control.options) {
    options.push_back({qs(value), qs(control_option_label(control, value))});
  }
  return options;
}

// Follows the order of control.options, as choice_options does, so a label's index matches the
// option built at the same index.
std::vector<QString> option_labels(const Control& control) {
  std::vector<QString> labels;
  for (const std::string_view value : control.options) {
    labels.push_back(qs(control_option_label(control, value)));
  }
  return labels;
}

constexpr std::string_view kind_name(CaptureKind kind) { return core::json::enum_name(kind); }

// There is no default case, so a compiler that checks enum switches can point at a kind added
// later. Files leaves through the break to the final return.
std::uint8_t capture_kind_badge(CaptureKind kind) {
  switch (kind) {
    case CaptureKind::Text:
      return badge::kClipboardText;
    case CaptureKind::Html:
      return badge::kCodeFile;
    case CaptureKind::Rtf:
      return badge::kTextFile;
    case CaptureKind::Image:
      return badge::kImageFile;
    case CaptureKind::Files:
      break;
  }
  return badge::kFiles;
}

// ---- the widgets of the generic kinds ----

QWidget* switch_widget(const Control& control, Preferences& view, SettingRow& row) {
  // The switch is a child of the row, so the pointer to it in the row's callbacks stays valid for
  // as long as the row can run them.
  auto* toggle = new ui::Switch(qs(control.id), &row);
  const std::optional<std::string> key =
      control.key ? std::optional<std::string>(*control.key) : std::nullopt;
  const bool autostart = control.id == "control.autoStart";
  // The registration has to be forgotten before the value is stored. Say it was read as registered
  // while the setting was off: the switch shows on, and a click asks for off. The setting still
  // equals the one read, so a refresh that found the old registration would turn the switch on
  // again.
  toggle->set_on_click([&view, key, toggle, autostart](bool on) {
    if (!key) return;
    // The user's choice replaces what the desktop had registered.
    if (autostart) view.forget_autostart_registration();
    toggle->set_checked(on);
    preferences_set_value(view, *key, Document(on));
  });
  row.on_retranslate(
      [toggle, &control] { toggle->set_accessible_label(qs(control_title(control))); });
  row.on_refresh([toggle, &control, &view, autostart](const Document& image) {
    bool on = control.key && boolean_at(image, *control.key);
    // Start at log-on shows what the desktop has registered, as long as
    // the setting is what it was when the registration was read.
    if (autostart) {
      // The registration counts only while its setting equals the one in the image. With setting
      // false and registered true, an image holding false shows on; an image holding true no
      // longer matches, and the setting itself is shown.
      if (const auto registered = view.autostart_registration();
          registered && registered->setting == on) {
        on = registered->registered;
      }
    }
    toggle->set_checked(on);
    // Whether the control applies is asked of the view's settings, not of the image passed in.
    toggle->set_disabled(control_is_hidden(control, view.settings()));
  });
  return toggle;
}

QWidget* choice_widget(const Control& control, Preferences& view, SettingRow& row) {
  // Built with no selection and enabled; the first refresh, run by setting_control_row, fills in
  // both. The numeric flag travels with the callback and decides how a chosen option's text is
  // stored.
  ChoiceGroup* group =
      choice_group(control.id, choice_options(control), std::nullopt, false,
                   choice_selected_callback(control.key.value_or(""), control.numeric, view), &row);
  row.on_refresh([group, &control, &view](const Document& image) {
    group->set_selected(value_text(image, control));
    group->set_disabled(control_is_hidden(control, view.settings()));
  });
  row.on_retranslate([group, &control] { group->set_labels(option_labels(control)); });
  return group;
}

QWidget* visual_choice_widget(const Control& control, Preferences& view, SettingRow& row) {
  auto* tiles = new QWidget(&row);
  tiles->setObjectName(qs(control.id) + QStringLiteral("-tiles"));
  auto* line = new QHBoxLayout(tiles);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(px(0.75F));
  std::vector<VisualOptionCard*> cards;
  // One callback serves all the cards: each passes its own value, and the key is already bound
  // inside.
  const ChoiceCallback select = choice_selected_callback(control.key.value_or(""), false, view);
  for (const ChoiceOption& option : choice_options(control)) {
    VisualOptionCard* card =
        visual_option_card(control.id, control.visual, option, std::nullopt, select, tiles);
    // An equal stretch gives the cards equal shares of the row's width.
    line->addWidget(card, 1);
    cards.push_back(card);
  }
  row.on_refresh([cards, &control](const Document& image) {
    const auto current = value_text(image, control);
    // Without a current value the test fails for each card, so an earlier selection is cleared as
    // well.
    for (VisualOptionCard* card : cards) card->set_selected(current && *current == card->value());
  });
  row.on_retranslate([cards, &control] {
    const auto labels = option_labels(control);
    // Cards and labels pair up by index; the second bound keeps the loop inside the labels should
    // there be fewer of them.
    for (std::size_t i = 0; i < cards.size() && i < labels.size(); ++i) {
      cards[i]->set_label(labels[i]);
    }
  });
  return tiles;
}

QWidget* slider_widget(const Control& control, Preferences& view, SettingRow& row) {
  // The slider belongs to the view's inputs and is looked up by control id. If there is none, the
  // null result leaves the row with its title and description only.
  const auto found = view.slider_inputs().find(std::string(control.id));
  if (found == view.slider_inputs().end()) return nullptr;
  ui::IntegerSlider* slider = found->second;
  auto* box = new QWidget(&row);
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(px(0.75F));
  // Reparenting hides a widget in Qt, hence the show() below. It also makes the slider a child of
  // this row, so deleting the row deletes the slider unless it is moved out first.
  slider->setParent(box);
  slider->set_width_rems(10.0F);
  slider->show();
  auto* percent = new QLabel(box);
  percent->setObjectName(qs(control.id) + QStringLiteral("-value"));
  percent->setFont(ui::text_size_font(ui::TextSize::Small));
  percent->setMinimumWidth(px(2.5F));
  percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  const auto show_value = [percent, slider] {
    percent->setText(QString::number(slider->value()) + QLatin1Char('%'));
  };
  // The label is the context object, so the connection ends with it and the callback can't reach a
  // deleted label.
  QObject::connect(slider, &QSlider::valueChanged, percent, show_value);
  // Only the percentage is renewed here, from the slider's own position; the image is not applied
  // to the slider.
  row.on_refresh([show_value](const Document&) { show_value(); });
  // There is no text to translate. The callback takes the color from the current palette again
  // whenever the row is retranslated.
  row.on_retranslate(
      [percent] { set_color(percent, QPalette::WindowText, ui::theme_palette().secondary); });
  line->addWidget(slider);
  line->addWidget(percent);
  return box;
}

QWidget* capture_kinds_widget(const Control& control, Preferences& view, SettingRow& row) {
  InfoCard* card = info_card(&row);
  auto* grid = new QGridLayout();
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(px(1.25F));
  grid->setVerticalSpacing(px(0.5F));
  card->column()->addLayout(grid);
  std::vector<ui::Checkbox*> boxes;
  int cell = 0;
  for (const std::string_view kind : capture_kind_names) {
    // The empty object makes each box start unchecked; the first refresh sets the real states.
    ui::Checkbox* box = capture_kind_checkbox(kind, Document::object(), view, card);
    // Fills three columns row by row: cell 4 lands in row 1, column 1.
    grid->addWidget(box, cell / 3, cell % 3, Qt::AlignLeft);
    boxes.push_back(box);
    ++cell;
  }
  // Column 3 holds no box. Its stretch takes the spare width and keeps the three real columns
  // packed to the left.
  grid->setColumnStretch(3, 1);
  row.on_refresh([boxes, &control](const Document& image) {
    // This kind of control must have a key, as it is dereferenced without a test. A path missing
    // from the image falls back to the empty object, which unchecks the boxes.
    const Document* capture = json_value_at_path(image, *control.key);
    const Document empty = Document::object();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      boxes[i]->set_checked(
          capture_kind_checked(capture ? *capture : empty, capture_kind_names[i]));
    }
  });
  row.on_retranslate([boxes] {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      boxes[i]->set_label(capture_kind_label(capture_kind_names[i]));
    }
  });
  return card;
}

// The rows stand for fixed positions and never move. A reorder changes the settings, and the
// refresh then hands each row the kind that now belongs at its index.
QWidget* capture_order_widget(Preferences& view, SettingRow& row) {
  InfoCard* card = info_card(&row);
  card->column()->setSpacing(0);
  std::vector<CaptureOrderRow*> rows;
  for (std::size_t i = 0; i < core::settings::kDefaultCaptureOrder.size(); ++i) {
    auto* item = new CaptureOrderRow(i, view, card);
    card->column()->addWidget(item);
    rows.push_back(item);
  }
  row.on_refresh([rows, &view](const Document&) {
    const auto order = shown_capture_order(view.settings());
    for (std::size_t i = 0; i < rows.size() && i < order.size(); ++i) rows[i]->set_kind(order[i]);
  });
  row.on_retranslate([rows] {
    // Setting the kind a row already has rebuilds its label in the current language, along with
    // its color and accessible name.
    for (CaptureOrderRow* item : rows) item->set_kind(item->kind());
  });
  return card;
}

QWidget* app_list_widget(const Control& control, Preferences& view, SettingRow& row) {
  auto* button = new ui::Button(qs(control.id), {}, &row);
  button->set_on_click([&view, &control] { preferences_run_action(view, control.id); });
  // Shared by refresh and retranslate, because the label depends on both the count and the
  // language. The accessible label must come last, as it is put together from the new button
  // label.
  const auto show = [button, &control](const Document& image) {
    const auto count = static_cast<std::int64_t>(app_list_count(image, control.key.value_or("")));
    button->set_label(
        qs(i18n::i18n_text_count("preferences:schema.settings.source.excludedApps.count", count)));
    button->set_accessible_label(qs(control_title(control)) + QStringLiteral(": ") +
                                 button->label());
  };
  row.on_refresh(show);
  // A retranslation brings no image, so one is made from the view's current settings.
  row.on_retranslate([show, &view] { show(settings_to_json(view.settings())); });
  return button;
}

// The view's own input for the control, moved into the row.
QWidget* placed_input(QWidget* input, SettingRow& row) {
  // A null input is passed on as null, which the row takes as having no widget.
  if (input == nullptr) return nullptr;
  // The row becomes the parent and deletes the input along with itself unless the input is moved
  // out before. setParent also hides the widget, so show() has to follow.
  input->setParent(&row);
  input->show();
  return input;
}

// Picks the builder for a control's kind. Null is a valid result: SettingRow::set_widget then
// leaves the title and description alone in the row.
QWidget* control_widget(const Control& control, Preferences& view, SettingRow& row) {
  const std::string id(control.id);
  switch (control.kind) {
    case ControlKind::Switch:
      return switch_widget(control, view, row);
    case ControlKind::Select:
      // The language select has its own accessor in the view; any other Select falls through to
      // the lookup by id that GroupSelect uses.
      if (control.id == "appearance.language") return placed_input(view.language_select(), row);
      [[fallthrough]];
    case ControlKind::GroupSelect: {
      const auto found = view.select_inputs().find(id);
      return found == view.select_inputs().end() ? nullptr : placed_input(found->second, row);
    }
    case ControlKind::Choice:
      return choice_widget(control, view, row);
    case ControlKind::Number: {
      const auto found = view.number_inputs().find(id);
      return found == view.number_inputs().end() ? nullptr : placed_input(found->second, row);
    }
    case ControlKind::Slider:
      return slider_widget(control, view, row);
    case ControlKind::VisualChoice:
      return visual_choice_widget(control, view, row);
    case ControlKind::CaptureKinds:
      return capture_kinds_widget(control, view, row);
    case ControlKind::CaptureOrder:
      return capture_order_widget(view, row);
    case ControlKind::AppList:
      return app_list_widget(control, view, row);
    case ControlKind::Action:
      if (control.id == "localData.dataDirectory")
        return storage_location_widget(control, view, row);
      return action_button(control.id, control.style == ActionStyle::Danger, view, &row);
    case ControlKind::ItemActions:
    case ControlKind::GroupBar:
    case ControlKind::CleanupStatus:
    case ControlKind::LanDevices:
    case ControlKind::ExtensionsManager:
      // These kinds get a plain button that runs the action named by the control id; their style
      // is not consulted, unlike that of Action.
      return action_button(control.id, false, view, &row);
    case ControlKind::Permission:
      if (control.permission == kPermissionRunAsAdministrator) {
        return run_as_admin_widget(control, view, row);
      }
      return action_button(control.id, false, view, &row);
    case ControlKind::CustomRules:
      return custom_rules_widget(view, row);
    case ControlKind::AutoGroupRules:
      return auto_group_rules_widget(view, row);
    case ControlKind::Retention:
      return retention_widget(view, row);
    case ControlKind::RetentionRules:
      return retention_rules_widget(view, row);
    case ControlKind::ShortcutRecorder:
    case ControlKind::Shortcut:
    case ControlKind::PanelShortcuts:
      return shortcuts::shortcut_control_widget(control, view, row);
    // The pages that own these rows build their widgets; until then the
    // row shows its title and description.
    case ControlKind::OverviewDashboard:
    case ControlKind::OcrStatus:
      break;
  }
  return nullptr;
}

}  // namespace

// ---- shared builders ----

QLabel* wrapping_label(ui::TextSize size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(ui::text_size_font(size));
  label->setWordWrap(true);
  // Plain text keeps Qt from guessing the format, so a title or rule containing angle brackets is
  // shown literally.
  label->setTextFormat(Qt::PlainText);
  return label;
}

SettingSectionBox::SettingSectionBox(bool first, QWidget* parent)
    : QWidget(parent), first_(first) {}

// Needed when rows are shown, hidden or reordered, since the flag alone decides whether a
// separator is drawn. An unchanged flag costs no repaint.
void SettingSectionBox::set_first(bool first) {
  if (first == first_) return;
  first_ = first;
  update();
}

// Each box but the first draws its own top edge, so three stacked boxes show two separators. The
// line is painted into the top padding and takes no space in the layout.
void SettingSectionBox::paintEvent(QPaintEvent*) {
  if (first_) return;
  QPainter painter(this);
  painter.fillRect(QRect(0, 0, width(), 1), ui::theme_palette().border_secondary);
}

SettingSectionBox* setting_section_box(bool first, QWidget* parent) {
  return new SettingSectionBox(first, parent);
}

SettingLabelBlock::SettingLabelBlock(QWidget* parent)
    : QWidget(parent),
      title_(wrapping_label(ui::TextSize::Medium, this)),
      description_(wrapping_label(ui::TextSize::Small, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(0.125F));
  column->addWidget(title_);
  column->addWidget(description_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Colors are set together with the texts, so a call after a theme change also brings the label up
// to date.
void SettingLabelBlock::set_texts(const QString& title, const std::optional<QString>& description) {
  const ui::Palette& palette = ui::theme_palette();
  title_->setText(title);
  set_color(title_, QPalette::WindowText, palette.text);
  set_color(description_, QPalette::WindowText, palette.tertiary);
  // An empty description counts as none. Its label is hidden rather than left blank, because a
  // hidden widget gives up its place and spacing in the layout.
  const bool described = description && !description->isEmpty();
  description_->setText(described ? *description : QString());
  description_->setVisible(described);
}

SettingLabelBlock* setting_label_block(const QString& title,
                                       const std::optional<QString>& description, QWidget* parent) {
  auto* block = new SettingLabelBlock(parent);
  block->set_texts(title, description);
  return block;
}

SettingSectionBox* setting_row(bool first, const QString& title,
                               const std::optional<QString>& description, QWidget* control,
                               QWidget* parent) {
  SettingSectionBox* row = setting_section_box(first, parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(px(kRowSide), px(kRowVertical), px(kRowSide), px(kRowVertical));
  line->setSpacing(px(1.5F));
  // The stretch gives the text all the spare width and leaves the control at its own size on the
  // right.
  line->addWidget(setting_label_block(title, description, row), 1);
  if (control != nullptr) {
    control->setParent(row);
    line->addWidget(control, 0, Qt::AlignVCenter | Qt::AlignRight);
  }
  return row;
}

// Constructing the layout with this as its parent installs it on the card, so callers only add to
// column().
InfoCard::InfoCard(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(px(0.75F), px(0.625F), px(0.75F), px(0.625F));
  column_->setSpacing(px(0.5F));
}

void InfoCard::paintEvent(QPaintEvent*) {
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette.border_secondary, 1));
  painter.setBrush(palette.fill_quaternary);
  const qreal radius = ui::corner_radius_large();
  // A one-pixel pen is centered on its path, so the half-pixel inset puts it on whole pixels. At a
  // width of 100 the path runs from 0.5 to 99.5, and the border covers exactly the first and last
  // pixel columns instead of being blurred or clipped.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

InfoCard* info_card(QWidget* parent) { return new InfoCard(parent); }

namespace {

// The rounded, bordered frame of a group box.
class GroupFrame final : public QWidget {
 public:
  explicit GroupFrame(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const ui::Palette& palette = ui::theme_palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(palette.bg_container);
    const qreal radius = ui::corner_radius_large();
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  }
};

}  // namespace

// title_ is built on title_line_ and rows_ on frame_. Members are initialized in declaration
// order, so the class has to declare title_line_ and frame_ before the two that use them.
TitledGroupBox::TitledGroupBox(QWidget* parent)
    : QWidget(parent),
      title_line_(new QWidget(this)),
      title_(wrapping_label(ui::TextSize::Small, title_line_)),
      frame_(new GroupFrame(this)),
      rows_(new QVBoxLayout(frame_)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(0.5F));
  auto* line = new QHBoxLayout(title_line_);
  line->setContentsMargins(px(0.25F), 0, 0, 0);
  line->setSpacing(px(0.5F));
  QFont font = title_->font();
  font.setWeight(QFont::DemiBold);
  title_->setFont(font);
  line->addWidget(title_, 1);
  column->addWidget(title_line_);
  column->addWidget(frame_);
  rows_->setContentsMargins(0, px(0.25F), 0, px(0.25F));
  rows_->setSpacing(0);
  // Hidden until set_title gets a title, so an untitled box has no gap above its frame.
  title_line_->hide();
}

void TitledGroupBox::set_title(const std::optional<QString>& title) {
  if (title) {
    title_->setText(*title);
    set_color(title_, QPalette::WindowText, ui::theme_palette().secondary);
  }
  // Hiding the line also hides a trailing widget placed in it, so a trailing widget shows only in
  // a box with a title. The old title text is kept but not seen.
  title_line_->setVisible(title.has_value());
}

// The widget must not be null; titled_group_box tests for that before calling. The cast holds
// because the constructor gives the title line a QHBoxLayout.
void TitledGroupBox::set_trailing(QWidget* trailing) {
  trailing->setParent(title_line_);
  static_cast<QHBoxLayout*>(title_line_->layout())->addWidget(trailing, 0, Qt::AlignVCenter);
}

TitledGroupBox* titled_group_box(const std::optional<QString>& title, QWidget* trailing,
                                 const std::vector<QWidget*>& children, QWidget* parent) {
  auto* box = new TitledGroupBox(parent);
  box->set_title(title);
  if (trailing != nullptr) box->set_trailing(trailing);
  // Adding a child to the layout makes the frame its parent, so the box takes over ownership. The
  // order of the vector is the order from top to bottom.
  for (QWidget* child : children) box->rows()->addWidget(child);
  return box;
}

SettingSectionBox* setting_text_row(bool first, const QString& text, const QColor& color,
                                    QWidget* parent) {
  SettingSectionBox* row = setting_section_box(first, parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(px(kRowSide), px(kRowVertical), px(kRowSide), px(kRowVertical));
  QLabel* label = wrapping_label(ui::TextSize::Small, row);
  label->setText(text);
  // The color is applied once, as passed in; nothing here renews it when the theme changes.
  set_color(label, QPalette::WindowText, color);
  line->addWidget(label, 1);
  return row;
}

QWidget* inline_label_row(const QString& label, QWidget* trailing, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(px(0.5F));
  QLabel* caption = wrapping_label(ui::TextSize::Small, row);
  // wrapping_label turns wrapping on. It is switched off again so the caption stays on one line
  // beside the trailing widget.
  caption->setWordWrap(false);
  caption->setText(label);
  set_color(caption, QPalette::WindowText, ui::theme_palette().tertiary);
  line->addWidget(caption, 0, Qt::AlignVCenter);
  if (trailing != nullptr) {
    trailing->setParent(row);
    line->addWidget(trailing, 0, Qt::AlignVCenter);
  }
  // The stretch at the end takes the spare width and keeps the caption and its widget together at
  // the left.
  line->addStretch(1);
  return row;
}

ListItemBox::ListItemBox(bool drag_preview, QWidget* parent)
    : QWidget(parent), drag_preview_(drag_preview), items_(new QHBoxLayout(this)) {
  items_->setContentsMargins(px(0.75F), px(0.375F), px(0.75F), px(0.375F));
  items_->setSpacing(px(0.5F));
}

void ListItemBox::paintEvent(QPaintEvent*) {
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette.border, 1));
  // The drag flag changes only the fill; frame, radius and margins are the same for a list item
  // and its drag picture.
  painter.setBrush(drag_preview_ ? palette.bg_elevated : palette.bg_container);
  const qreal radius = ui::rems(0.25F);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

ListItemBox* list_item_box(QWidget* parent) { return new ListItemBox(false, parent); }
ListItemBox* drag_preview_box(QWidget* parent) { return new ListItemBox(true, parent); }

ui::Button* action_button(std::string_view control_id, bool danger, Preferences& view,
                          QWidget* parent) {
  auto* button = new ui::Button(QStringLiteral("action-") + qs(control_id), {}, parent);
  if (danger) button->set_variant(ui::ButtonVariant::DangerOutline);
  // The callbacks below run after this function has returned, when the characters behind the
  // string_view may be gone, so they hold their own copy of the id.
  const std::string id(control_id);
  const auto relabel = [button, id] {
    // A control can name its button with a controlLabel text; one without it gets the common
    // "open" label.
    const auto label = translate_or_none("preferences:schema.settings." + id + ".controlLabel");
    button->set_label(qs(label.value_or(i18n::i18n_text("common:actions.open"))));
  };
  relabel();
  // The label follows the language of the open window.
  QObject::connect(&ui::ComponentStringsNotifier::instance(),
                   &ui::ComponentStringsNotifier::changed, button, relabel);
  button->set_on_click([&view, id] { preferences_run_action(view, id); });
  return button;
}

// The key is copied into the returned callback, so the caller's string_view need not last. The
// view is held by reference and must outlive the widget that keeps the callback.
ChoiceCallback choice_selected_callback(std::string_view key, bool numeric, Preferences& view) {
  return [&view, key = std::string(key), numeric](const QString& chosen) {
    const std::string value = chosen.toStdString();
    // A new copy sound is played as soon as it is picked, before the choice is stored. Text that
    // names no known tone plays nothing but still goes on to be stored.
    if (key == "clipboard.feedback.copySoundTone") {
      if (const auto tone = core::json::enum_from_name<core::settings::CopySoundTone>(value)) {
        preview_copy_sound(view, *tone);
      }
    }
    // A numeric option arrives as text, such as "30", and goes through settings_patch_from_text
    // with the numeric flag set; stored directly, it would become a JSON string.
    if (numeric) {
      preferences_apply_patch(view, settings_patch_from_text(key, value, true));
      return;
    }
    preferences_set_value(view, key, Document(value));
  };
}

void preview_copy_sound(Preferences& view, core::settings::CopySoundTone tone) {
  const auto& core = view.core();
  // Without a core or its host services the preview is silently skipped, and the choice itself is
  // unaffected.
  if (!core) return;
  std::uint32_t volume = view.settings().clipboard.feedback.copy_sound_volume;
  // The slider's present position takes precedence over the stored volume, so the preview sounds
  // as the slider shows it. The stored value serves when the view has no such slider.
  if (const auto slider = view.slider_inputs().find("copy.sound.volume");
      slider != view.slider_inputs().end()) {
    volume = static_cast<std::uint32_t>(slider->second->value());
  }
  if (const auto services = core::root::core_host_services(*core)) {
    // The cap has to come before the narrowing to eight bits: 300 becomes 100, whereas a bare cast
    // would wrap it to 44.
    services->play_copy_sound(tone,
                              static_cast<std::uint8_t>(std::min<std::uint32_t>(volume, 100)));
  }
}

ui::Button* icon_button(const QString& id, ui::IconName icon, const QString& label,
                        QWidget* parent) {
  auto* button = new ui::Button(id, label, parent);
  button->set_variant(ui::ButtonVariant::Ghost);
  button->set_size(ui::ButtonSize::Small);
  button->set_icon(icon);
  // With only the icon visible, the label has to reach the user as the tooltip and the accessible
  // name set below.
  button->set_icon_only(true);
  button->set_accessible_label(label);
  button->setToolTip(label);
  return button;
}

ui::Button* close_icon_button(const QString& id, const QString& label, QWidget* parent) {
  return icon_button(id, ui::IconName::Close, label, parent);
}

ui::NumberInput* with_unit_suffix(ui::NumberInput* input, const QString& unit) {
  input->set_unit(unit);
  return input;
}

QString capture_kind_label(std::string_view kind) {
  return tr_key(std::string("preferences:schema.captureKinds.") + std::string(kind));
}

bool capture_kind_checked(const Document& capture, std::string_view kind) {
  // Tested first because find is meaningful only on an object; an absent or non-boolean member
  // also counts as unchecked.
  if (!capture.is_object()) return false;
  const auto member = capture.find(std::string(kind));
  return member != capture.end() && member->is_boolean() && member->get<bool>();
}

ui::Checkbox* capture_kind_checkbox(std::string_view kind, const Document& capture,
                                    Preferences& view, QWidget* parent) {
  auto* box = new ui::Checkbox(QStringLiteral("capture-kind-") + qs(kind), parent);
  box->set_label(capture_kind_label(kind));
  box->set_checked(capture_kind_checked(capture, kind));
  // The kind is copied for the callback, since the string_view may not last until the click. The
  // box is updated first, then the single kind is written through the view.
  box->set_on_click([&view, kind = std::string(kind), box](bool checked) {
    box->set_checked(checked);
    preferences_set_capture_kind(view, kind, checked);
  });
  return box;
}

// ---- the capture order ----

CaptureOrderRow::CaptureOrderRow(std::size_t index, Preferences& view, QWidget* parent)
    : QWidget(parent), index_(index), view_(view) {
  setObjectName(QStringLiteral("capture-order-") + QString::number(index));
  // With hover tracking Qt repaints the row when the pointer enters or leaves; paintEvent needs
  // this, as it reads underMouse().
  setAttribute(Qt::WA_Hover);
  setAcceptDrops(true);
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(px(0.75F), px(0.375F), px(0.75F), px(0.375F));
  line->setSpacing(px(0.5F));
  ui::Icon* grip = badge_element(badge::kDragGrip, 1.0F, ui::theme_palette().quaternary, this);
  grip->setCursor(Qt::OpenHandCursor);
  icon_ = badge_element(capture_kind_badge(kind_), 1.0F, ui::theme_palette().secondary, this);
  label_ = wrapping_label(ui::TextSize::Small, this);
  label_->setWordWrap(false);
  line->addWidget(grip);
  line->addWidget(icon_);
  line->addWidget(label_, 1);
}

// Renews all that depends on the kind, the language or the theme except the icon's color. The
// accessible name is taken from the label, so it follows the text.
void CaptureOrderRow::set_kind(CaptureKind kind) {
  kind_ = kind;
  icon_->set_source(ui::IconSource::named(badge_icon(capture_kind_badge(kind))));
  label_->setText(capture_kind_label(kind_name(kind)));
  set_color(label_, QPalette::WindowText, ui::theme_palette().text);
  setAccessibleName(label_->text());
}

void CaptureOrderRow::paintEvent(QPaintEvent*) {
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (index_ > 0) painter.fillRect(QRect(0, 0, width(), 1), palette.border_secondary);
  if (underMouse() || drop_target_) {
    painter.setPen(Qt::NoPen);
    // The drop highlight takes precedence over the hover fill when both apply.
    painter.setBrush(drop_target_ ? palette.primary_bg : palette.fill_tertiary);
    const qreal radius = ui::rems(0.25F);
    // The fill starts one pixel down so that it doesn't cover the separator drawn above.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0, 1, 0, 0), radius, radius);
  }
}

void CaptureOrderRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    press_ = event->position().toPoint();
  }
  QWidget::mousePressEvent(event);
}

void CaptureOrderRow::mouseMoveEvent(QMouseEvent* event) {
  // A drag starts only after a left press on this row, with the button still held and the pointer
  // far enough away. The distance adds both axes: from (10, 10) to (14, 13) is 7, which is
  // compared with Qt's start distance. Shorter moves are left to the base class.
  if (!pressed_ || !(event->buttons() & Qt::LeftButton) ||
      (event->position().toPoint() - press_).manhattanLength() <
          QApplication::startDragDistance()) {
    return QWidget::mouseMoveEvent(event);
  }
  // Cleared before exec, which runs its own event loop, so that later moves can't start a second
  // drag from the same press.
  pressed_ = false;
  auto* data = new QMimeData;
  // The row travels as the name of its kind under a private format; dropEvent turns the name back
  // into a kind.
  data->setData(QString::fromLatin1(kCaptureKindMimeType), QByteArray(kind_name(kind_).data()));
  // The picture under the pointer: the row's content in a drag preview box.
  ListItemBox* preview = drag_preview_box();
  preview->items()->addWidget(
      badge_element(capture_kind_badge(kind_), 1.0F, ui::theme_palette().secondary, preview));
  QLabel* text = wrapping_label(ui::TextSize::Small, preview);
  text->setText(label_->text());
  preview->items()->addWidget(text);
  // The preview gets the row's size, which lets the press position serve unchanged as the hot spot
  // and keeps the grabbed point under the pointer.
  preview->resize(width(), height());
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  // grab() renders the box into a pixmap without showing it on screen. The box has no parent, so
  // it is deleted by hand once the picture is taken.
  drag->setPixmap(preview->grab());
  drag->setHotSpot(press_);
  delete preview;
  // The result is not needed: the row that receives the drop changes the settings itself.
  drag->exec(Qt::MoveAction);
}

void CaptureOrderRow::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasFormat(QString::fromLatin1(kCaptureKindMimeType))) return;
  // Qt delivers a drop only to a widget that accepted the drag, so other formats are turned away
  // by the return above.
  event->acceptProposedAction();
  drop_target_ = true;
  update();
}

void CaptureOrderRow::dragLeaveEvent(QDragLeaveEvent*) {
  drop_target_ = false;
  update();
}

void CaptureOrderRow::dropEvent(QDropEvent* event) {
  // Qt sends no leave event after a drop, so the highlight is cleared here, and before the name is
  // checked so that an unknown one can't leave it lit.
  drop_target_ = false;
  update();
  const QByteArray name = event->mimeData()->data(QString::fromLatin1(kCaptureKindMimeType));
  const auto kind =
      core::json::enum_from_name<CaptureKind>(std::string_view(name.constData(), name.size()));
  // A name that matches no kind changes nothing and leaves the drop unaccepted.
  if (!kind) return;
  event->acceptProposedAction();
  capture_order_drop(view_, *kind, index_);
}

// Both the rows and capture_order_drop read the order through this function, so a row's index
// means the same position in each.
std::vector<CaptureKind> shown_capture_order(const core::settings::Settings& settings) {
  return core::settings::merge_unique_kind_bytes(settings.clipboard.capture.order);
}

void capture_order_drop(Preferences& view, CaptureKind kind, std::size_t position) {
  std::vector<CaptureKind> order = shown_capture_order(view.settings());
  const auto found = std::find(order.begin(), order.end(), kind);
  // Nothing is written if the kind is absent, the position lies past the end, or the kind is
  // dropped on its own place.
  if (found == order.end() || position >= order.size() ||
      static_cast<std::size_t>(found - order.begin()) == position) {
    return;
  }
  order.erase(found);
  // The position counts in the list after the erase, so the kind ends up exactly at that index.
  // Moving A in A B C D to position 2 gives B C D, then B C A D. The last position is still valid,
  // as it equals the shortened size and appends.
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(position), kind);
  Document names = Document::array();
  for (const CaptureKind each : order) names.push_back(std::string(kind_name(each)));
  preferences_set_value(view, "clipboard.capture.order", std::move(names));
}

// ---- the row of a control ----

SettingRow::SettingRow(const Control& control, bool first, QWidget* parent)
    : SettingSectionBox(first, parent), control_(control), labels_(new SettingLabelBlock(this)) {
  setObjectName(QStringLiteral("preferences-row-") + qs(control.id));
  // A control with a parent is a sub-row: its left margin is 1 + 1.25 = 2.25 rem, against 1 rem
  // for the others.
  const int left = px(control.parent ? kRowSide + kSubRowIndent : kRowSide);
  QBoxLayout* layout = nullptr;
  if (control_is_wide(control.kind)) {
    layout = new QVBoxLayout(this);
    layout->setSpacing(px(0.625F));
  } else {
    layout = new QHBoxLayout(this);
    layout->setSpacing(px(1.5F));
  }
  layout->setContentsMargins(left, px(kRowVertical), px(kRowSide), px(kRowVertical));
  // The labels are item 0 of the layout; set_widget relies on that when it resets their stretch.
  layout->addWidget(labels_, 1);
}

// Meant to be called once per row: a second call would add another widget to the layout without
// removing the first.
void SettingRow::set_widget(QWidget* widget) {
  widget_ = widget;
  if (widget == nullptr) return;
  // The constructor installs either a vertical or a horizontal box layout, and both derive from
  // QBoxLayout.
  auto* layout = static_cast<QBoxLayout*>(this->layout());
  if (control_is_wide(control_.kind)) {
    // In the vertical layout the stretch would let the labels take spare height and push the
    // widget down, so it is dropped.
    layout->setStretch(0, 0);
    layout->addWidget(widget);
  } else {
    layout->addWidget(widget, 0, Qt::AlignVCenter | Qt::AlignRight);
  }
}

// Registering does not run the callback; it first runs at the next refresh. Callbacks run in the
// order they were added.
void SettingRow::on_refresh(std::function<void(const Document&)> refresh) {
  refreshers_.push_back(std::move(refresh));
}

void SettingRow::on_retranslate(std::function<void()> retranslate) {
  translators_.push_back(std::move(retranslate));
}

void SettingRow::refresh(const Document& image) {
  for (const auto& refresh : refreshers_) refresh(image);
}

void SettingRow::retranslate() {
  // The lambda is called on the spot and only converts the optional description to a QString,
  // keeping "none" apart from a text.
  labels_->set_texts(qs(control_title(control_)), [this]() -> std::optional<QString> {
    const auto text = control_description(control_);
    return text ? std::optional<QString>(qs(*text)) : std::nullopt;
  }());
  for (const auto& retranslate : translators_) retranslate();
}

// The constructor picks the layout by this and set_widget places the widget by it, so the answer
// for a kind must not change in between. A kind not listed here sits to the right of its labels.
bool control_is_wide(ControlKind kind) {
  switch (kind) {
    case ControlKind::VisualChoice:
    case ControlKind::CaptureKinds:
    case ControlKind::CaptureOrder:
    case ControlKind::RetentionRules:
    case ControlKind::CustomRules:
    case ControlKind::AutoGroupRules:
    case ControlKind::LanDevices:
    case ControlKind::ExtensionsManager:
    case ControlKind::PanelShortcuts:
      return true;
    default:
      return false;
  }
}

SettingRow* setting_control_row(const Control& control, Preferences& view, bool first,
                                QWidget* parent) {
  auto* row = new SettingRow(control, first, parent);
  // The widget comes first because its builder registers the callbacks. Run earlier, retranslate
  // and refresh would find none, and the widget would start without its labels and values.
  row->set_widget(control_widget(control, view, *row));
  row->retranslate();
  row->refresh(settings_to_json(view.settings()));
  return row;
}

std::size_t app_list_count(const Document& image, std::string_view key) {
  const Document* list = json_value_at_path(image, key);
  // A missing list or a value that isn't an array counts as zero.
  if (list == nullptr || !list->is_array()) return 0;
  std::set<std::string> apps;
  for (const Document& id : *list) {
    // The set counts each app once after its id is normalized, so two spellings with the same
    // normalized id add one. Entries that aren't strings are skipped: "a", "a", 5 counts as 1.
    if (id.is_string()) apps.insert(core::clipboard::normalize_app_id(id.get<std::string>()));
  }
  return apps.size();
}

}  // namespace sv::app::preferences::view
