/*
 * Draws the parts of the group dialogs: the cells of the icon grid, the button for a custom icon,
 * and the rows of the group manager, which the user reorders by dragging. The widgets keep only
 * display state and report choices through callbacks, leaving it to their owner to change the
 * groups. A drag runs through RowReorderDrag: a press is remembered, a long enough move starts the
 * drag with the source row's index as payload, and the row it is dropped on hands both indexes to
 * its handler. Colours and rem sizes are read again at each paint or size query, so a theme change
 * needs only a new layout and repaint.
 */
#include "app/clipboard/view/group_dialog_cells.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <cmath>

#include "app/clipboard/model/qt_text.h"
#include "app/i18n/i18n.h"
#include "ui/asset_source.h"
#include "ui/button.h"
#include "ui/icon.h"
#include "ui/popup_menu.h"
#include "ui/theme.h"
#include "ui/tooltip.h"

namespace sv::app::clipboard {
namespace {

// Rounds to the nearest pixel where a plain cast would cut off the fraction: 35.5 gives 36, not
// 35.
int px(float value) { return static_cast<int>(std::lround(value)); }

// "Folder" for "i-lets-icons:folder", in the current language.
QString icon_label(const QString& icon_name) {
  // Field -1 is the part after the last colon; a name without a colon is used whole.
  const QString name = icon_name.section(QLatin1Char(':'), -1);
  return tr_key("clipboard:groups.iconNames." + name.toStdString());
}

}  // namespace

// The icon name is moved into the member first, so the body has to read icon_name_ and no longer
// the parameter.
GroupIconCell::GroupIconCell(QString icon_name, bool selected,
                             std::function<void(const QString&)> choose, QWidget* parent)
    : QAbstractButton(parent), icon_name_(std::move(icon_name)), selected_(selected) {
  setObjectName(QStringLiteral("group-icon-") + icon_name_);
  setAccessibleName(icon_label(icon_name_));
  ui::with_tooltip(this, icon_label(icon_name_));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The size hint is given in rems, so the layout has to ask for it again as well as repaint.
  // Passing this as context ends the connection when the cell is destroyed, although the notifier
  // lives on.
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this, [this] {
    updateGeometry();
    update();
  });
  // A click only reports the icon's name. The cell does not mark itself as selected; that waits
  // for set_selected, so the owner can keep a single cell marked.
  connect(this, &QAbstractButton::clicked, this, [this, choose = std::move(choose)] {
    // Calling an empty std::function would throw, so a cell without a callback simply ignores
    // clicks.
    if (choose) choose(icon_name_);
  });
}

void GroupIconCell::set_selected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  update();
}

// Selection wins over hovering, so the chosen cell does not change colour under the pointer.
QColor GroupIconCell::fill() const {
  const ui::Palette& p = ui::theme_palette();
  if (selected_) return p.primary;
  return hovered_ ? p.fill_secondary : p.fill_tertiary;
}

QColor GroupIconCell::ink() const {
  const ui::Palette& p = ui::theme_palette();
  return selected_ ? p.light_solid : p.secondary;
}

QSize GroupIconCell::sizeHint() const {
  const int side = px(ui::rems(2.25F));
  return {side, side};
}

void GroupIconCell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const float radius = ui::rems(0.3125F);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill());
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
  const int size = px(ui::rems(1.0F));
  // The pixmap is made for the screen's pixel ratio, so the icon stays sharp on scaled displays,
  // and takes its colour from the selection state at this paint.
  const QPixmap icon =
      ui::icon_pixmap(ui::svg_icon_from_path(icon_name_), size, ink(), devicePixelRatioF());
  painter.drawPixmap(QPoint((width() - size) / 2, (height() - size) / 2), icon);
}

void GroupIconCell::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void GroupIconCell::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// The cell starts selected only if its name equals the current one exactly, prefix included. The
// parent owns the result; without a parent the caller does.
GroupIconCell* group_icon_cell(const QString& icon_name, const QString& current,
                               std::function<void(const QString&)> choose, QWidget* parent) {
  return new GroupIconCell(icon_name, icon_name == current, std::move(choose), parent);
}

GroupCustomIconButton::GroupCustomIconButton(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("group-icon-custom"));
  setCursor(Qt::PointingHandCursor);
  // With an ignored width and a minimum of zero, a long label cannot widen the dialog: the button
  // takes the width the layout gives it, and shown_label shortens the text to fit.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setMinimumWidth(0);
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this, [this] {
    updateGeometry();
    update();
  });
}

void GroupCustomIconButton::set_icon_text(const QString& icon) {
  // The icon is resolved to a path once here, so painting does not repeat it.
  icon_path_ = ui::svg_icon_from_path(icon);
  update();
}

void GroupCustomIconButton::set_label(const QString& label) {
  label_ = label;
  // Assistive tools get the full label even when the painted one is shortened.
  setAccessibleName(label);
  update();
}

QSize GroupCustomIconButton::sizeHint() const {
  const int padding = px(ui::rems(0.9375F));
  const int text = QFontMetrics(ui::text_size_font(ui::TextSize::Small)).horizontalAdvance(label_);
  // The 1.5 rem is the icon (1) and the gap (0.5) that paintEvent draws. With 16 px to the rem, a
  // 60 px label gives 2 * 15 + 24 + 60 = 114 px.
  return {2 * padding + px(ui::rems(1.5F)) + text, px(ui::rems(2.0F))};
}

QSize GroupCustomIconButton::minimumSizeHint() const { return {0, px(ui::rems(2.0F))}; }

// Takes the same padding, icon and gap off the width as sizeHint adds, so the label is uncut at
// the hinted width. With 16 px to the rem, a button 154 px wide leaves 100 px for text. A button
// narrower than its padding would give a negative room, which is raised to 0. Change these
// measures here, in sizeHint and in paintEvent together.
QString GroupCustomIconButton::shown_label() const {
  const int room = width() - 2 * px(ui::rems(0.9375F)) - px(ui::rems(1.5F));
  return QFontMetrics(ui::text_size_font(ui::TextSize::Small))
      .elidedText(label_, Qt::ElideRight, std::max(room, 0));
}

void GroupCustomIconButton::paintEvent(QPaintEvent*) {
  // The look of a default button of the medium size.
  const ui::ButtonStyle style =
      ui::button_style(ui::ButtonVariant::Default, ui::ButtonSize::Medium, true, false);
  // Pressed wins over hovered. The reference points into style, which therefore has to stay alive
  // until painting is done.
  const ui::ButtonColors& colors =
      isDown() ? style.pressed : (hovered_ ? style.hover : style.normal);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colors.border, style.border_width));
  painter.setBrush(colors.background);
  // Moves the outline in by half a pixel, so that a border one pixel wide covers whole pixels and
  // is not cut off at the widget's edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), style.radius,
                          style.radius);

  // Icon and label, centred together.
  const QFont font = ui::text_size_font(ui::TextSize::Small);
  const QString label = shown_label();
  const int icon = px(ui::rems(1.0F));
  const int gap = px(ui::rems(0.5F));
  // Measures the shortened label and not the full one, or the pair would sit off centre. For
  // example, a width of 200 with icon 16, gap 8 and text 76 puts the icon at 50 and the text at
  // 74.
  const int text = QFontMetrics(font).horizontalAdvance(label);
  const int left = (width() - icon - gap - text) / 2;
  painter.drawPixmap(QPoint(left, (height() - icon) / 2),
                     ui::icon_pixmap(icon_path_, icon, colors.text, devicePixelRatioF()));
  painter.setFont(font);
  painter.setPen(colors.text);
  painter.drawText(QRect(left + icon + gap, 0, text, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   label);
}

void GroupCustomIconButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void GroupCustomIconButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

ui::Button* small_button(const QString& id, const QString& label, QWidget* parent) {
  auto* button = new ui::Button(id, label, parent);
  button->set_size(ui::ButtonSize::Small);
  return button;
}

// Draws the chip that follows the pointer during a drag. Its width comes from the full name, so
// nothing is shortened however narrow the row is.
QPixmap group_drag_preview(const Group& group, qreal device_pixel_ratio) {
  const ui::Palette& p = ui::theme_palette();
  const QFont font = ui::text_size_font(ui::TextSize::Small);
  const QString name = qs(group.name.view());
  const int padding = px(ui::rems(0.75F));
  const int icon = px(ui::rems(1.0F));
  const int gap = px(ui::rems(0.5F));
  const int text = QFontMetrics(font).horizontalAdvance(name);
  const QSize size(2 * padding + icon + gap + text, px(ui::rems(2.0F)));
  // The pixmap is allocated in device pixels and then told its ratio, so the drawing below can use
  // logical ones: a chip of 100 by 32 at ratio 2 is stored as 200 by 64.
  QPixmap chip(size * device_pixel_ratio);
  chip.setDevicePixelRatio(device_pixel_ratio);
  // A new pixmap has undefined content, which would show outside the rounded corners.
  chip.fill(Qt::transparent);
  QPainter painter(&chip);
  painter.setRenderHint(QPainter::Antialiasing);
  const float radius = ui::rems(0.3125F);
  painter.setPen(QPen(p.border, 1));
  painter.setBrush(p.bg_elevated);
  painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5),
                          radius, radius);
  painter.drawPixmap(QPoint(padding, (size.height() - icon) / 2),
                     ui::icon_pixmap(ui::svg_icon_from_path(qs(group.icon.view())), icon,
                                     p.secondary, device_pixel_ratio));
  painter.setFont(font);
  painter.setPen(p.text);
  painter.drawText(QRect(padding + icon + gap, 0, text, size.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, name);
  return chip;
}

RowReorderDrag::RowReorderDrag(QWidget& row, QString mime_type)
    : row_(row), mime_type_(std::move(mime_type)) {
  // Without this Qt sends the row no drag events, and it could be dragged but never be a target.
  row_.setAcceptDrops(true);
}

// A press of another button clears the flag, so only a left press can begin a drag.
void RowReorderDrag::press(const QMouseEvent& event) {
  pressed_ = event.button() == Qt::LeftButton;
  press_ = event.position().toPoint();
}

// Returns true if a drag was run, in which case the caller must not pass the move on. The payload
// and the picture are functions so that they are made only when a drag really starts, not at each
// mouse move.
bool RowReorderDrag::move(const QMouseEvent& event, const std::function<QByteArray()>& payload,
                          const std::function<QPixmap()>& picture, QPoint hot_spot) {
  // Releases are not tracked, so the flag may outlast one; the check of the held buttons covers
  // that. The distance keeps a slightly shaky click from becoming a drag: with a threshold of 10,
  // a move by 6 and 3 is too short and one by 6 and 4 is enough.
  if (!pressed_ || !(event.buttons() & Qt::LeftButton) ||
      (event.position().toPoint() - press_).manhattanLength() < QApplication::startDragDistance()) {
    return false;
  }
  // Cleared before the drag runs, because the drag takes over the mouse and the row may never see
  // the release. Another drag needs a new press.
  pressed_ = false;
  auto* data = new QMimeData;
  data->setData(mime_type_, payload());
  auto* drag = new QDrag(&row_);
  // The drag takes ownership of the data, so it is not deleted here.
  drag->setMimeData(data);
  drag->setPixmap(picture());
  drag->setHotSpot(hot_spot);
  // Blocks until the drag ends. When the target is in this program, its drop handler runs inside
  // this call.
  drag->exec(Qt::MoveAction);
  return true;
}

void RowReorderDrag::enter(QDragEnterEvent& event) {
  // A drag of another format is left unaccepted, so the row is neither highlighted nor offered the
  // drop.
  if (!event.mimeData()->hasFormat(mime_type_)) return;
  event.acceptProposedAction();
  drop_target_ = true;
  row_.update();
}

void RowReorderDrag::leave() {
  drop_target_ = false;
  row_.update();
}

// The highlight goes first, whatever was dropped, because a drop is not followed by a leave event.
// An empty optional means the data was not a row of this kind.
std::optional<QByteArray> RowReorderDrag::drop(QDropEvent& event) {
  drop_target_ = false;
  row_.update();
  if (!event.mimeData()->hasFormat(mime_type_)) return std::nullopt;
  event.acceptProposedAction();
  return event.mimeData()->data(mime_type_);
}

// The index is the row's place in the list when it was built. It serves both as the payload when
// this row is dragged and as the target when another is dropped on it, so rows have to be rebuilt
// when the order changes.
GroupManagerRow::GroupManagerRow(Group group, int index, bool visible, GroupRowHandlers handlers,
                                 QWidget* parent)
    : QWidget(parent),
      group_(std::move(group)),
      index_(index),
      handlers_(std::move(handlers)),
      drag_(*this, QString::fromLatin1(kGroupRowMimeType)) {
  const QString id = qs(group_.id.view());
  setObjectName(QStringLiteral("manage-group-") + id);
  setAccessibleName(qs(group_.name.view()));
  setAttribute(Qt::WA_Hover);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(px(ui::rems(0.25F)), 0, px(ui::rems(0.25F)), 0);
  row->setSpacing(px(ui::rems(0.5F)));

  auto* grip = new ui::Icon(ui::IconSource::named(ui::IconName::GripVertical), this);
  grip->set_size_rems(0.875F);
  grip->setCursor(Qt::OpenHandCursor);
  auto* icon =
      new ui::Icon(ui::IconSource::from_path(ui::svg_icon_from_path(qs(group_.icon.view()))), this);
  icon->set_size_rems(1.0F);
  auto* name = new QLabel(this);
  name->setObjectName(QStringLiteral("manage-group-name-") + id);
  name->setMinimumWidth(0);
  // The name gives up its own width and, with the stretch of 1 below, takes what the other parts
  // leave. A long name is shortened instead of pushing the checkbox and the menu button out.
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  name_ = name;

  visible_ = new ui::Checkbox(QStringLiteral("manage-group-visible-") + id, this);
  // The checkbox shows no text, as the name stands beside it, so the group's name is given as its
  // accessible label instead.
  visible_->set_label(std::nullopt);
  visible_->set_accessible_label(qs(group_.name.view()));
  visible_->set_checked(visible);
  visible_->set_on_click([this](bool checked) {
    if (handlers_.visibility) handlers_.visibility(group_.id.str(), checked);
  });

  auto* more = new QWidget(this);
  more->setObjectName(QStringLiteral("manage-group-more-") + id);
  auto* more_row = new QHBoxLayout(more);
  more_row->setContentsMargins(0, 0, 0, 0);
  auto* more_button = new ui::Button(QStringLiteral("manage-group-more-button-") + id, {}, more);
  more_button->set_icon(ui::IconName::Ellipsis);
  more_button->set_icon_only(true);
  more_button->set_variant(ui::ButtonVariant::Ghost);
  more_button->set_size(ui::ButtonSize::Small);
  more_button->set_accessible_label(tr_key("clipboard:groups.manage"));
  ui::with_tooltip(more_button, tr_key("clipboard:groups.manage"));
  more_row->addWidget(more_button);
  // The entries call the handlers with the group's id and not its index, unlike a drop, which is
  // about positions.
  ui::attach_dropdown_menu(*more_button, [this] {
    std::vector<ui::MenuEntry> entries;
    entries.push_back(ui::MenuEntry::item(tr_key("clipboard:groups.edit"), [this] {
                        if (handlers_.edit) handlers_.edit(group_.id.str());
                      }).icon(ui::IconName::Pencil));
    entries.push_back(ui::MenuEntry::item(tr_key("clipboard:groups.delete"),
                                          [this] {
                                            if (handlers_.remove) handlers_.remove(group_.id.str());
                                          })
                          .icon(ui::IconName::Trash2)
                          .danger());
    return entries;
  });

  row->addWidget(grip);
  row->addWidget(icon);
  row->addWidget(name, 1);
  row->addWidget(visible_);
  row->addWidget(more);

  // Captures the child widgets by pointer. They live as long as the row, and the connection below
  // ends with the row, so the pointers stay valid whenever this runs.
  const auto apply_theme = [grip, icon, name] {
    const ui::Palette& p = ui::theme_palette();
    grip->set_color(p.quaternary);
    icon->set_color(p.secondary);
    name->setFont(ui::text_size_font(ui::TextSize::Small));
    QPalette palette = name->palette();
    palette.setColor(QPalette::WindowText, p.text);
    name->setPalette(palette);
  };
  apply_theme();
  // The order matters: the font is set first, since update_name measures the text with the label's
  // font.
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this, [this, apply_theme] {
    apply_theme();
    update_name();
    updateGeometry();
    update();
  });
  update_name();
}

QSize GroupManagerRow::sizeHint() const { return {px(ui::rems(20.0F)), px(ui::rems(2.25F))}; }

// Returns the text as displayed, with the ellipsis if it was shortened; the full name stays in the
// group.
QString GroupManagerRow::shown_name() const { return static_cast<QLabel*>(name_)->text(); }

// Sets the checkbox that stands for the group's visibility. It does not show or hide the row,
// which is QWidget::setVisible.
void GroupManagerRow::set_visible(bool visible) { visible_->set_checked(visible); }

void GroupManagerRow::update_name() {
  auto* label = static_cast<QLabel*>(name_);
  const QString full = qs(group_.name.view());
  // Starts from the full name each time and not from the label's text, so a row that grows wider
  // gets its lost letters back.
  label->setText(label->fontMetrics().elidedText(full, Qt::ElideRight, label->width()));
  label->setToolTip(QString());
}

void GroupManagerRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The height follows the current rem size. Setting a height that is already fixed changes
  // nothing, so the resize this may cause does not repeat itself.
  setFixedHeight(px(ui::rems(2.25F)));
  update_name();
}

void GroupManagerRow::paintEvent(QPaintEvent*) {
  const ui::Palette& p = ui::theme_palette();
  std::optional<QColor> fill;
  // A row under a drag shows the drop colour even if it is also hovered. With neither, nothing is
  // painted and the parent's background shows through.
  if (drag_.drop_target()) {
    fill = p.primary_bg;
  } else if (hovered_) {
    fill = p.fill_quaternary;
  }
  if (!fill) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const float radius = ui::rems(0.3125F);
  painter.setPen(Qt::NoPen);
  painter.setBrush(*fill);
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void GroupManagerRow::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void GroupManagerRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

void GroupManagerRow::mousePressEvent(QMouseEvent* event) {
  drag_.press(*event);
  QWidget::mousePressEvent(event);
}

void GroupManagerRow::mouseMoveEvent(QMouseEvent* event) {
  // The hot spot matches the measures in group_drag_preview: 0.75 rem is its left padding and 1
  // rem half its height, so the pointer holds the chip at the left edge of the icon, halfway down.
  const bool dragged = drag_.move(
      *event, [this] { return QByteArray::number(index_); },
      [this] { return group_drag_preview(group_, devicePixelRatioF()); },
      QPoint(px(ui::rems(0.75F)), px(ui::rems(1.0F))));
  if (!dragged) QWidget::mouseMoveEvent(event);
}

void GroupManagerRow::dragEnterEvent(QDragEnterEvent* event) { drag_.enter(*event); }

void GroupManagerRow::dragLeaveEvent(QDragLeaveEvent*) { drag_.leave(); }

// Dropping row 0 on row 2 calls the handler with 0 and 2. A payload that is not a number is
// ignored, but a row dropped on itself is reported with two equal indexes, and the range is not
// checked here, so the handler has to deal with both.
void GroupManagerRow::dropEvent(QDropEvent* event) {
  const std::optional<QByteArray> payload = drag_.drop(*event);
  if (!payload) return;
  bool ok = false;
  const int from = payload->toInt(&ok);
  if (ok && handlers_.drop) handlers_.drop(from, index_);
}

// The checkbox starts checked only if the group's id is in visible_ids, so the dialog's own set
// decides and not the group's hidden flag.
GroupManagerRow* group_manager_row(const Group& group, int index,
                                   const std::set<std::string>& visible_ids,
                                   GroupRowHandlers handlers, QWidget* parent) {
  return new GroupManagerRow(group, index, visible_ids.contains(group.id.str()),
                             std::move(handlers), parent);
}

}  // namespace sv::app::clipboard
