/*
 * Lets the user reorder and tick the quick actions or the group bar entries in a dialog and saves
 * the result as a settings patch. The open functions build a list from the settings and pass it to
 * a modal dialog; OK copies its state into a shared slot, and the write task turns that slot into
 * a patch once the dialog has answered. Inside the list, order and ticks are kept as plain bytes,
 * and each row stands for a fixed position that is told which value to show. Every reorder
 * therefore ends in a new render rather than in moved widgets.
 */
#include "app/preferences/view/controls/checklist.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <string>
#include <utility>

#include "app/clipboard/view/context_menu.h"
#include "app/clipboard/view/group_bar.h"
#include "app/preferences/view/controls/badges.h"
#include "app/preferences/view/data/export_parts.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_text.h"
#include "core/json/record.h"
#include "ui/component_strings.h"
#include "ui/dialog.h"
#include "ui/icon.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

// These counts must follow the enumerations, because bytes below them are cast to enum values.
// With 13, the bytes 0 to 12 are offered; an enumerator beyond the count would be dropped from the
// stored list and never shown.
constexpr std::uint8_t kItemActionCount = 13;
constexpr std::uint8_t kGroupBarEntryCount = 4;
constexpr float kChecklistMaxRems = 28.0F;

// The stored values at their first place, then the values of the
// enumeration of `count` values that are missing, in declaration order.
template <class T>
std::vector<T> stored_then_missing(const std::vector<T>& stored, std::uint8_t count) {
  // With four values, a stored list of 2, 0, 2 gives 2, 0, 1, 3: the repeated 2 is skipped, then 1
  // and 3 are appended. Every value thus appears exactly once, even for an empty or damaged list.
  std::vector<T> shown;
  const auto listed = [&shown](T value) {
    return std::find(shown.begin(), shown.end(), value) != shown.end();
  };
  for (const T value : stored) {
    if (static_cast<std::uint8_t>(value) < count && !listed(value)) shown.push_back(value);
  }
  for (std::uint8_t byte = 0; byte < count; ++byte) {
    if (!listed(static_cast<T>(byte))) shown.push_back(static_cast<T>(byte));
  }
  return shown;
}

// Returns nothing for a null dialog, which is how a body that is already destroyed reaches the
// write task. The ticked values are collected in the order of the rows and not in the order of
// ticking: rows 3, 1, 2 with 1 and 3 ticked read as 3, 1.
template <class T>
std::optional<ChecklistReading<T>> read_checklist(const ChecklistDialog<T>* dialog) {
  if (dialog == nullptr) return std::nullopt;
  ChecklistReading<T> reading{dialog->items(), {}};
  for (const T value : reading.items) {
    if (checklist_contains(*dialog, value)) reading.checked.push_back(value);
  }
  return reading;
}

template <class T>
Document names_of(const std::vector<T>& values) {
  // Starting from an array makes an empty selection an empty list in the patch rather than a null.
  Document names = Document::array();
  for (const T value : values) names.push_back(std::string(core::json::enum_name(value)));
  return names;
}

// The rows carry the panel's icons and the setting's own names of the
// options ("Show in File Manager"), which the panel's labels may word
// otherwise.
template <class T>
QString option_label(std::string_view setting, T value) {
  return tr_key("preferences:schema.settings." + std::string(setting) + ".options." +
                std::string(core::json::enum_name(value)));
}

// The list works with bytes for both enumerations, so its labellers take a byte and cast it back.
// That holds because only values below the count are offered.
ChecklistLabel item_action_row_label(std::uint8_t value) {
  const auto action = static_cast<ItemAction>(value);
  return {option_label("actions.visible", action), clipboard::item_action_label(action).icon};
}

ChecklistLabel group_bar_row_label(std::uint8_t value) {
  return {option_label("appearance.groupBar", static_cast<GroupBarEntry>(value)),
          clipboard::group_range_label(value).icon};
}

// The dialog of a checklist on the view's window; OK reads it into the
// slot, as the body goes away with the dialog.
template <class T>
ui::OneShot<bool>::Receiver open_checklist(Preferences& view, ChecklistDialog<T>* checklist,
                                           std::string_view title_key,
                                           const ChecklistSlot<T>& slot) {
  // The dialog owns the checklist, so the handler keeps a guarded pointer that turns null if the
  // widget is destroyed, instead of a dangling one.
  const QPointer<ChecklistDialog<T>> guarded(checklist);
  ui::DialogRequest request;
  request.title = tr_key(title_key);
  request.ok_label = tr_key("common:actions.save");
  request.cancel_label = tr_key("common:actions.cancel");
  request.body = checklist_dialog_body(checklist);
  // The slot is captured as a shared pointer, so the reading stays available to the write task
  // after the dialog and this request are gone.
  request.on_ok = [guarded, slot] {
    *slot = read_checklist<T>(guarded.data());
    return true;
  };
  return ui::open_dialog(view.window(), std::move(request));
}

template <class T>
void checklist_write_task(ui::OneShot<bool>::Receiver answer, ChecklistSlot<T> read,
                          Preferences& view, Document (*patch)(const ChecklistReading<T>&)) {
  answer.then(&view, [&view, read = std::move(read), patch](std::optional<bool> saved) {
    // Nothing is written when the dialog was cancelled, when it closed without an answer, or when
    // no reading was stored. The double dereference goes through the shared pointer and then the
    // optional, so it depends on this check.
    if (saved != true || !*read) return;
    preferences_apply_patch(view, patch(**read));
  });
}

}  // namespace

// Exists only to be grabbed as the picture under the pointer during a drag; it repeats the grip
// and the label in the box used for drag previews.
ChecklistPreview::ChecklistPreview(const QString& label, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("checklist-preview"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  ListItemBox* box = drag_preview_box(this);
  const ui::Palette& palette = ui::theme_palette();
  box->items()->addWidget(badge_element(badge::kDragGrip, 1.0F, palette.secondary, box));
  QLabel* text = wrapping_label(ui::TextSize::Small, box);
  text->setWordWrap(false);
  text->setText(label);
  set_color(text, QPalette::WindowText, palette.text);
  box->items()->addWidget(text);
  column->addWidget(box);
}

// The row is tied to its position for life and gets its value later through show_value, so it must
// be rendered once before it can be used.
ChecklistRow::ChecklistRow(std::size_t position, ChecklistBody& owner)
    : QWidget(&owner),
      position_(position),
      owner_(owner),
      checkbox_(
          new ui::Checkbox(QStringLiteral("checklist-check-") + QString::number(position), this)),
      icon_(new ui::Icon(ui::IconSource::named(ui::IconName::Info), this)),
      label_(wrapping_label(ui::TextSize::Small, this)),
      drag_(*this, QString::fromLatin1(kChecklistRowMimeType)) {
  setObjectName(QStringLiteral("checklist-") + QString::number(position));
  // With this attribute Qt repaints the widget when the mouse enters or leaves; paintEvent relies
  // on it to show and clear the hover background.
  setAttribute(Qt::WA_Hover);
  auto* line = new QHBoxLayout(this);
  // Low enough that the thirteen quick actions fit the column unscrolled.
  line->setContentsMargins(px(0.5F), px(0.3125F), px(0.5F), px(0.3125F));
  line->setSpacing(px(0.5F));
  ui::Icon* grip = badge_element(badge::kDragGrip, 1.0F, ui::theme_palette().quaternary, this);
  grip->setCursor(Qt::OpenHandCursor);
  // The checkbox shows no text of its own because the icon stands between it and the label;
  // show_value gives it the name for screen readers.
  checkbox_->set_label(std::nullopt);
  // value_ is read at the time of the click, so after a reorder the change goes to the value now
  // shown here and not to the one the row started with.
  checkbox_->set_on_click([this](bool checked) {
    if (owner_.handlers().set) owner_.handlers().set(owner_, value_, checked);
  });
  icon_->set_size_rems(1.0F);
  label_->setWordWrap(false);
  label_->setMinimumWidth(0);
  // Ignoring the text's width lets the layout shrink the label, so a long translation cannot push
  // the dialog wider.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  line->addWidget(grip);
  line->addWidget(checkbox_);
  line->addWidget(icon_);
  line->addWidget(label_, 1);
}

// Takes the colours from the current palette on each call, which is why rendering again is enough
// after a theme change.
void ChecklistRow::show_value(std::uint8_t value, const ChecklistLabel& label, bool checked) {
  value_ = value;
  const ui::Palette& palette = ui::theme_palette();
  icon_->set_source(ui::IconSource::named(label.icon));
  icon_->set_color(palette.secondary);
  label_->setText(label.text);
  set_color(label_, QPalette::WindowText, palette.text);
  checkbox_->set_accessible_label(label.text);
  checkbox_->set_checked(checked);
  setAccessibleName(label.text);
  update();
}

QString ChecklistRow::label() const { return label_->text(); }

void ChecklistRow::paintEvent(QPaintEvent*) {
  // An idle row paints nothing. A row that is both hovered and a drop target takes the drop
  // colour, so the target stays visible under the pointer.
  if (!underMouse() && !drag_.drop_target()) return;
  const ui::Palette& palette = ui::theme_palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(drag_.drop_target() ? palette.primary_bg : palette.fill_tertiary);
  const qreal radius = ui::rems(0.25F);
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void ChecklistRow::mousePressEvent(QMouseEvent* event) {
  drag_.press(*event);
  // Clears the mark of an earlier drag; otherwise the next plain click on this row would be taken
  // for the end of a drag and ignored.
  dragged_ = false;
  QWidget::mousePressEvent(event);
}

void ChecklistRow::mouseMoveEvent(QMouseEvent* event) {
  // The payload is the value as decimal text, for example 12, and not the position, so the drop
  // can find the item wherever it stands. The preview is made only when asked for and takes the
  // width of the row.
  dragged_ = drag_.move(
      *event, [this] { return QByteArray::number(value_); },
      [this] {
        ChecklistPreview preview(label_->text());
        preview.resize(width(), preview.sizeHint().height());
        return preview.grab();
      },
      drag_.press_point());
  if (!dragged_) QWidget::mouseMoveEvent(event);
}

// A click on the row outside its checkbox flips the value.
void ChecklistRow::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the row abandons the click, and the release after a drag must not flip the
  // value that was just moved.
  if (event->button() == Qt::LeftButton && !dragged_ &&
      rect().contains(event->position().toPoint())) {
    if (owner_.handlers().toggle) owner_.handlers().toggle(owner_, value_);
  }
  QWidget::mouseReleaseEvent(event);
}

void ChecklistRow::dragEnterEvent(QDragEnterEvent* event) { drag_.enter(*event); }

void ChecklistRow::dragLeaveEvent(QDragLeaveEvent*) { drag_.leave(); }

void ChecklistRow::dropEvent(QDropEvent* event) {
  const std::optional<QByteArray> payload = drag_.drop(*event);
  if (!payload) return;
  // The payload is text, so it is parsed with care: letters fail the conversion, and 300 parses
  // but does not fit a byte. Both are ignored. A valid value moves to the position of the row it
  // was dropped on.
  bool ok = false;
  const uint value = payload->toUInt(&ok);
  if (ok && value <= 0xFF) owner_.checklist_move(static_cast<std::uint8_t>(value), position_);
}

ChecklistBody::ChecklistBody(std::vector<std::uint8_t> items, std::vector<std::uint8_t> checked,
                             ChecklistLabeller labeller, ChecklistHandlers handlers,
                             QWidget* parent)
    : QWidget(parent),
      items_(std::move(items)),
      checked_(std::move(checked)),
      labeller_(std::move(labeller)),
      handlers_(std::move(handlers)) {
  setObjectName(QStringLiteral("checklist-rows"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // One row per item is created here and the number never changes afterwards; moves only change
  // which value a row shows.
  for (std::size_t position = 0; position < items_.size(); ++position) {
    auto* row = new ChecklistRow(position, *this);
    column->addWidget(row);
    rows_.push_back(row);
  }
  // Labels and colours are fixed when a row is rendered, so a change of language or theme needs a
  // new render. Passing this as context ends both connections when the list is destroyed.
  connect(&ui::ComponentStringsNotifier::instance(), &ui::ComponentStringsNotifier::changed, this,
          [this] { checklist_render(); });
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this,
          [this] { checklist_render(); });
  checklist_render();
}

// The value ends up exactly at the given position in both directions. In 5, 6, 7, 8, moving 5 to
// position 2 gives 6, 7, 5, 8, and moving 8 to position 1 gives 5, 8, 6, 7. Unknown values,
// positions past the end and moves onto itself change nothing.
void ChecklistBody::checklist_move(std::uint8_t value, std::size_t position) {
  const auto found = std::find(items_.begin(), items_.end(), value);
  if (found == items_.end() || position >= items_.size() ||
      static_cast<std::size_t>(found - items_.begin()) == position) {
    return;
  }
  items_.erase(found);
  // The position was below the old size, so after the erase it is at most the new size, which is
  // still a valid place to insert.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), value);
  checklist_render();
}

void ChecklistBody::checklist_render() {
  for (std::size_t position = 0; position < rows_.size(); ++position) {
    // Indexing by row is valid because a move keeps the number of items. Ticks are looked up by
    // value, so they travel with an item when it moves.
    const std::uint8_t value = items_[position];
    const bool checked = std::find(checked_.begin(), checked_.end(), value) != checked_.end();
    rows_[position]->show_value(value, labeller_(value), checked);
  }
}

void checklist_item_actions_set(ChecklistDialog<ItemAction>& dialog, ItemAction value,
                                bool checked) {
  checklist_set_checked(dialog, value, checked);
}

// Used for clicks on the row, where no new state is supplied: the current one is read and its
// opposite stored. The set functions serve the checkbox, which reports its state itself.
void checklist_item_actions_toggle(ChecklistDialog<ItemAction>& dialog, ItemAction value) {
  checklist_set_checked(dialog, value, !checklist_contains(dialog, value));
}

void checklist_group_bar_set(ChecklistDialog<GroupBarEntry>& dialog, GroupBarEntry value,
                             bool checked) {
  checklist_set_checked(dialog, value, checked);
}

void checklist_group_bar_toggle(ChecklistDialog<GroupBarEntry>& dialog, GroupBarEntry value) {
  checklist_set_checked(dialog, value, !checklist_contains(dialog, value));
}

std::optional<ChecklistReading<ItemAction>> read_item_actions_checklist(
    const ChecklistDialog<ItemAction>* dialog) {
  return read_checklist(dialog);
}

std::optional<ChecklistReading<GroupBarEntry>> read_group_bar_checklist(
    const ChecklistDialog<GroupBarEntry>* dialog) {
  return read_checklist(dialog);
}

// Actions missing from the stored order, such as ones added to the enumeration later, appear at
// the end.
std::vector<ItemAction> offered_item_actions(const core::settings::Settings& settings) {
  return stored_then_missing(settings.clipboard.content.item_action_order, kItemActionCount);
}

// This one setting holds both the order and the choice. A stored 2, 0 is offered as 2, 0, 1, 3,
// with the first two ticked.
std::vector<GroupBarEntry> offered_group_bar_entries(const core::settings::Settings& settings) {
  return stored_then_missing(settings.clipboard.window.group_bar, kGroupBarEntryCount);
}

Document item_actions_patch(const ChecklistReading<ItemAction>& reading) {
  // Order and visibility are separate settings under the same parent, so the two patches are
  // merged deeply; a shallow merge would let one replace the other. Hidden actions keep their
  // place because the order lists all of them.
  return json_deep_merge(
      settings_patch_from_path("clipboard.content.itemActionOrder", names_of(reading.items)),
      settings_patch_from_path("clipboard.content.itemActions", names_of(reading.checked)));
}

Document group_bar_patch(const ChecklistReading<GroupBarEntry>& reading) {
  // Only ticked entries are written, in row order. With rows 3, 1, 0, 2 and 3 and 0 ticked, 3, 0
  // is saved, and the next opening lists 3, 0, 1, 2.
  return settings_patch_from_path("clipboard.window.groupBar", names_of(reading.checked));
}

// Adding the checklist to the card's layout hands it to the returned widget tree, so the caller
// must not delete it.
std::unique_ptr<QWidget> checklist_dialog_body(ChecklistBody* checklist) {
  auto column =
      std::make_unique<data::CappedColumn>(QStringLiteral("checklist"), 0.0F, kChecklistMaxRems);
  InfoCard* card = info_card();
  card->column()->setSpacing(0);
  card->column()->addWidget(checklist);
  column->rows()->addWidget(card);
  column->fit();
  return column;
}

void item_actions_write_task(ui::OneShot<bool>::Receiver answer, ChecklistSlot<ItemAction> read,
                             Preferences& view) {
  checklist_write_task(std::move(answer), std::move(read), view, item_actions_patch);
}

void group_bar_write_task(ui::OneShot<bool>::Receiver answer, ChecklistSlot<GroupBarEntry> read,
                          Preferences& view) {
  checklist_write_task(std::move(answer), std::move(read), view, group_bar_patch);
}

void open_item_actions_checklist(Preferences& view) {
  // Created without a parent; ownership passes to the dialog body inside open_checklist.
  auto* dialog = new ChecklistDialog<ItemAction>(
      offered_item_actions(view.settings()), view.settings().clipboard.content.item_actions,
      item_action_row_label, checklist_item_actions_set, checklist_item_actions_toggle);
  // The same slot goes to the OK handler, which fills it, and to the write task, which reads it.
  // It starts empty, so a cancelled dialog leaves nothing to save.
  auto slot = std::make_shared<std::optional<ChecklistReading<ItemAction>>>();
  item_actions_write_task(
      open_checklist(view, dialog, "preferences:schema.settings.actions.visible.title", slot), slot,
      view);
}

void open_group_bar_checklist(Preferences& view) {
  // The group bar setting is passed twice, once completed with the missing entries as the rows and
  // once as stored for the ticks.
  auto* dialog = new ChecklistDialog<GroupBarEntry>(
      offered_group_bar_entries(view.settings()), view.settings().clipboard.window.group_bar,
      group_bar_row_label, checklist_group_bar_set, checklist_group_bar_toggle);
  auto slot = std::make_shared<std::optional<ChecklistReading<GroupBarEntry>>>();
  group_bar_write_task(
      open_checklist(view, dialog, "preferences:schema.settings.appearance.groupBar.title", slot),
      slot, view);
}

}  // namespace sv::app::preferences::view
