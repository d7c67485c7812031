/*
 * Builds the widgets that the export forms are put together from, and works out how tall they may
 * grow. CappedColumn measures its rows only inside fit(), so code that adds or deletes rows has to
 * call it afterwards. ScrollingDialogBody instead watches its content and the window it is shown
 * in through one event filter, and asks the layout around it to measure again when either changes.
 * GroupChecklist keeps its group rows and their checkboxes in two lists of the same order:
 * set_groups() fills both, and show_state() pairs them by index.
 */
#include "app/preferences/view/data/export_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_text.h"
#include "ui/component_strings.h"
#include "ui/scroll_area.h"

namespace sv::app::preferences::view::data {
namespace {

// About six group boxes show; more scroll.
constexpr float kMaxGroupRows = 8.5F;
// What a dialog takes besides its body: its title, buttons and paddings.
constexpr float kDialogChrome = 8.5F;

}  // namespace

// `apply` runs right here, before the connections exist, so the widgets it touches must already be
// built. `receiver` is the context of both connections, which Qt removes when it is destroyed; a
// callback may therefore hold a plain pointer to it.
void follow_language_and_theme(QObject* receiver, std::function<void()> apply) {
  apply();
  QObject::connect(&ui::ComponentStringsNotifier::instance(),
                   &ui::ComponentStringsNotifier::changed, receiver, apply);
  QObject::connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, receiver, apply);
}

QLabel* wrapped_text(ui::TextSize size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(ui::text_size_font(size));
  label->setWordWrap(true);
  // QLabel otherwise guesses the format, and a text such as "<b>x</b>" would be rendered as markup
  // instead of shown as typed.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The column starts without a parent, so the caller must put it into a layout or under a parent.
// Adding the children makes them the column's own, and they are destroyed with it.
QWidget* widget_column(std::initializer_list<QWidget*> children, float gap) {
  auto* column = new QWidget();
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(px(gap));
  for (QWidget* child : children) layout->addWidget(child);
  return column;
}

QWidget* natural_width_row(QWidget* control) {
  auto* row = new QWidget();
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(control);
  // The stretch takes up the spare width, which would otherwise go to the control.
  line->addStretch(1);
  return row;
}

// The work is queued, so changes the caller makes in the same turn of the event loop are in place
// first. `widget` is also the context, so the call is dropped if the widget is destroyed before
// then.
void scroll_into_view(QWidget* widget) {
  QMetaObject::invokeMethod(
      widget,
      [widget] {
        for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
          if (auto* area = qobject_cast<QScrollArea*>(up)) {
            // A pending layout still reports old positions; activating it first gives
            // ensureWidgetVisible the current ones.
            if (area->widget() != nullptr && area->widget()->layout() != nullptr) {
              area->widget()->layout()->activate();
            }
            area->ensureWidgetVisible(widget, 0, 0);
            return;
          }
        }
      },
      Qt::QueuedConnection);
}

LabelledField::LabelledField(QWidget* control, QWidget* parent)
    : QWidget(parent), caption_(wrapped_text(ui::TextSize::Small, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(0.5F));
  column->addWidget(caption_);
  control->setParent(this);
  column->addWidget(control);
  apply_look();
}

// Reads the palette at the moment of the call and subscribes to nothing, so the owner calls it
// again after a theme change, as ReadableExportDialog::apply_look() does.
void LabelledField::apply_look() {
  set_color(caption_, QPalette::WindowText, ui::theme_palette().secondary);
}

CappedColumn::CappedColumn(const QString& id, float gap, float max_rems, QWidget* parent)
    : QWidget(parent), area_(new ui::ScrollArea(id, this)), max_rems_(max_rems) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(area_);
  area_->content_layout()->setSpacing(px(gap));
  area_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  fit();
}

QVBoxLayout* CappedColumn::rows() const { return area_->content_layout(); }

// An empty column hides itself, so the layout around it leaves no gap. Otherwise the rows' height
// counts up to the cap: if px(max_rems_) is 136, rows that want 100 get 100, and rows that want
// 200 get 136 and scroll.
void CappedColumn::fit() {
  const bool empty = rows()->count() == 0;
  setVisible(!empty);
  const int wanted = empty ? 0 : rows()->sizeHint().height();
  area_->setFixedHeight(std::min(wanted, px(max_rems_)));
}

ScrollingDialogBody::ScrollingDialogBody(QWidget* content, QWidget* parent)
    : QWidget(parent),
      area_(new ui::ScrollArea(QStringLiteral("dialog-body-scroll"), this)),
      content_(content) {
  // No layout of its own: a layout would answer the height for a width in
  // place of heightForWidth below.
  area_->content_layout()->addWidget(content_);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // A change of the content's size changes the dialog's.
  area_->content()->installEventFilter(this);
}

// Before the first show there is no window to measure, so the height is not capped. For a window
// 800 high, 800 - 80 - 40 leaves 680, less the dialog's own parts; px(6) is the floor for very low
// windows.
int ScrollingDialogBody::room() const {
  if (!window_) return QWIDGETSIZE_MAX;
  // The dialog stands a tenth of the window down; a twentieth stays free
  // under it.
  const int height = window_->height();
  return std::max(px(6.0F), height - height / 10 - height / 20 - px(kDialogChrome));
}

// Wrapped text grows taller as it gets narrower, so the content is asked for this exact width when
// it can answer; its plain size hint serves otherwise.
int ScrollingDialogBody::heightForWidth(int width) const {
  const int wanted = content_->hasHeightForWidth() ? content_->heightForWidth(width)
                                                   : content_->sizeHint().height();
  return std::min(wanted, room());
}

QSize ScrollingDialogBody::sizeHint() const {
  const QSize wanted = content_->sizeHint();
  return {wanted.width(), std::min(wanted.height(), room())};
}

// The zero height lets the dialog's layout squeeze the body below its content, which then scrolls.
QSize ScrollingDialogBody::minimumSizeHint() const {
  return {content_->minimumSizeHint().width(), 0};
}

// Without a layout nothing else sizes the scroll area, so it is fitted to the body by hand.
void ScrollingDialogBody::resizeEvent(QResizeEvent* event) {
  area_->setGeometry(rect());
  QWidget::resizeEvent(event);
}

bool ScrollingDialogBody::eventFilter(QObject* watched, QEvent* event) {
  // The content posts a layout request when its own layout is invalidated; a resized window
  // changes room(). Both alter the size hints, and updateGeometry() makes the parent layout read
  // them again.
  if ((watched == area_->content() && event->type() == QEvent::LayoutRequest) ||
      (watched == window_ && event->type() == QEvent::Resize)) {
    updateGeometry();
  }
  return QWidget::eventFilter(watched, event);
}

void ScrollingDialogBody::showEvent(QShowEvent* event) {
  // The top-level window is looked up on show because the body may have been moved to another one
  // since it was built. The filter moves along, so resizes of the former window no longer count.
  if (window_ != window()) {
    if (window_) window_->removeEventFilter(this);
    window_ = window();
    window_->installEventFilter(this);
    updateGeometry();
  }
  QWidget::showEvent(event);
}

ui::Checkbox* export_group_checkbox(const core::db::ClipboardGroupRow& group,
                                    std::span<const std::string> selected, std::string_view prefix,
                                    bool enabled, GroupToggle on_toggle, QWidget* parent) {
  auto* box = new ui::Checkbox(qs(std::string(prefix) + group.id), parent);
  box->set_label(qs(group.name));
  box->set_checked(std::find(selected.begin(), selected.end(), group.id) != selected.end());
  box->set_disabled(!enabled);
  // The callback keeps its own copy of the id, since `group` may be replaced while the box lives.
  box->set_on_click(
      [id = group.id, on_toggle = std::move(on_toggle)](bool checked) { on_toggle(id, checked); });
  return box;
}

// Members are initialized in the order the class declares them, and group_column_ relies on it: it
// takes its id from prefix_, as the parameter has been moved from by then, and its parent from
// card_.
GroupChecklist::GroupChecklist(std::string prefix, const QString& ungrouped_id,
                               GroupToggle on_toggle, ui::ToggleHandler on_ungrouped,
                               QWidget* parent)
    : QWidget(parent),
      prefix_(std::move(prefix)),
      on_toggle_(std::move(on_toggle)),
      card_(info_card(this)),
      group_column_(new CappedColumn(qs(prefix_ + "list"), 0.25F, kMaxGroupRows, card_)),
      ungrouped_(new ui::Checkbox(ungrouped_id, card_)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(card_);
  card_->column()->setSpacing(px(0.25F));
  card_->column()->addWidget(group_column_);
  card_->column()->addWidget(ungrouped_);
  ungrouped_->set_on_click(std::move(on_ungrouped));
}

void GroupChecklist::set_groups(const std::vector<core::db::ClipboardGroupRow>& groups) {
  if (groups == groups_) return;
  groups_ = groups;
  // Deleting a box also takes it out of the column's layout, so the new boxes start from an empty
  // column.
  for (ui::Checkbox* box : boxes_) delete box;
  boxes_.clear();
  for (const auto& group : groups_) {
    // New boxes start unticked and enabled; the caller follows up with show_state() to bring the
    // real state back.
    ui::Checkbox* box = export_group_checkbox(group, {}, prefix_, true, on_toggle_);
    group_column_->rows()->addWidget(box);
    boxes_.push_back(box);
  }
  group_column_->fit();
}

// Box i belongs to groups_[i]: with groups a, b, c and only b selected, the second box alone is
// ticked. The ungrouped box stays out of `groups_enabled`.
void GroupChecklist::show_state(std::span<const std::string> selected, bool include_ungrouped,
                                bool groups_enabled) {
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const std::string& id = groups_[i].id;
    boxes_[i]->set_checked(std::find(selected.begin(), selected.end(), id) != selected.end());
    boxes_[i]->set_disabled(!groups_enabled);
  }
  ungrouped_->set_checked(include_ungrouped);
}

// The other boxes show the groups' own names, which are data and need no translation.
void GroupChecklist::retranslate(const QString& ungrouped_label) {
  ungrouped_->set_label(ungrouped_label);
}

}  // namespace sv::app::preferences::view::data
