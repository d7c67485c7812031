/*
 * A combo box that paints its own field and reports choices by value. Row i of the list is
 * options_[i], so both must change together; every lookup between index and value rests on that.
 * style_record derives the frame from the current focus, popup, hover and enabled state, and the
 * hints, the painting and refresh all use it. refresh carries a change of theme, strings, size or
 * state over to the widget.
 */
#include "ui/select.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QPainter>
#include <cmath>

#include "ui/component_strings.h"
#include "ui/icon.h"
#include "ui/theme.h"

namespace sv::ui {

std::optional<int> select_option_position(const std::vector<SelectOption>& options,
                                          const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i].value == *value) return static_cast<int>(i);
  }
  return std::nullopt;
}

Select::Select(const QString& id, std::vector<SelectOption> options, const QString& selected,
               QWidget* parent)
    : QComboBox(parent) {
  setObjectName(id);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  set_options(std::move(options));
  set_value(selected);
  // QComboBox emits activated for the user's choices only, even when the same row is picked again,
  // while setCurrentIndex from the setters does not emit it.
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && index < static_cast<int>(options_.size())) {
      Q_EMIT value_activated(options_[static_cast<std::size_t>(index)].value);
    }
  });
  connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, this, [this] { refresh(); });
  connect(&ComponentStringsNotifier::instance(), &ComponentStringsNotifier::changed, this,
          [this] { refresh(); });
  refresh();
}

std::optional<QString> Select::selected_value() const {
  const int index = currentIndex();
  if (index < 0 || index >= static_cast<int>(options_.size())) return std::nullopt;
  return options_[static_cast<std::size_t>(index)].value;
}

void Select::set_options(std::vector<SelectOption> options) {
  // Must come first: selected_value reads the old index and the old options_, both replaced below.
  // With "days" selected, a new list of minutes, weeks, days gives 2.
  const std::optional<int> keep = select_option_position(options, selected_value());
  options_ = std::move(options);
  clear();
  for (const SelectOption& option : options_) addItem(option.label);
  // QComboBox can make the first row added to an empty list current by itself, so the index is set
  // even when it is -1.
  setCurrentIndex(keep.value_or(-1));
}

void Select::set_value(const QString& value) {
  setCurrentIndex(select_option_position(options_, value).value_or(-1));
}

void Select::set_width_rems(std::optional<float> width) {
  width_rems_ = width;
  // Maximum lets a layout shrink the field but not stretch it past its hint: 12 rem stay 192
  // pixels in a wider parent and give way in a parent of 120.
  setSizePolicy(width ? QSizePolicy::Maximum : QSizePolicy::Preferred, QSizePolicy::Fixed);
  updateGeometry();
}

void Select::set_placeholder(std::optional<QString> placeholder) {
  placeholder_ = std::move(placeholder);
  refresh();
}

void Select::set_accessible_label(std::optional<QString> label) {
  setAccessibleName(label.value_or(QString()));
}

void Select::set_small(bool small) {
  small_ = small;
  refresh();
}

void Select::set_disabled(bool disabled) {
  setEnabled(!disabled);
  refresh();
}

// An open popup counts as focus, so the field keeps its focused look while the list is up.
InputFrameStyle Select::style_record() const {
  return input_frame_style(small_, false, hasFocus() || view()->isVisible(), underMouse(),
                           isEnabled());
}

void Select::refresh() {
  const QString placeholder = placeholder_.value_or(component_strings().select_placeholder);
  if (!placeholder.isEmpty()) setPlaceholderText(placeholder);
  const InputFrameStyle style = style_record();
  apply_input_palette(*this, style);
  // Set before updateGeometry, because sizeHint measures the labels in this font.
  setFont(text_size_font(TextSize::Small));
  setFixedHeight(static_cast<int>(std::lround(style.height)));
  updateGeometry();
  update();
}

QSize Select::sizeHint() const {
  const int height = static_cast<int>(std::lround(style_record().height));
  if (width_rems_) return {static_cast<int>(std::lround(rems(*width_rems_))), height};
  const InputFrameStyle style = style_record();
  int text = fontMetrics().horizontalAdvance(placeholderText());
  for (const SelectOption& option : options_) {
    text = std::max(text, fontMetrics().horizontalAdvance(option.label));
  }
  // Room for the widest text, a padding on the left, between text and arrow and on the right, and
  // 1 rem for the arrow. With a padding of 8 and 16 pixel rems, a text of 60 gives 60 + 24 + 16 =
  // 100.
  return {text + static_cast<int>(std::ceil(3 * style.padding_x + rems(1.0F))), height};
}

// Far below the width of a long label, so a layout can squeeze the field; paintEvent then cuts the
// text.
QSize Select::minimumSizeHint() const {
  return {static_cast<int>(rems(3.0F)), static_cast<int>(std::lround(style_record().height))};
}

void Select::hidePopup() {
  QComboBox::hidePopup();
  // The popup held the pointer, so the Leave of a pointer that went on
  // elsewhere never came: the field would keep its hover outline, and every
  // select used so far would look focused.
  if (!rect().contains(mapFromGlobal(QCursor::pos()))) setAttribute(Qt::WA_UnderMouse, false);
  // Changing the attribute does not repaint by itself.
  update();
}

QRect Select::text_rect() const {
  const int padding = static_cast<int>(std::lround(style_record().padding_x));
  // Half a padding is given back to the text. At width 100, padding 8 and arrow 16 the label gets
  // 100 - 8 - 28 = 64 pixels, ending 4 before the arrow at 76.
  return rect().adjusted(padding, 0, -(2 * padding + arrow_size()) + padding / 2, 0);
}

int Select::arrow_size() const {
  return static_cast<int>(std::lround(rems(small_ ? 0.875F : 1.0F)));
}

void Select::paintEvent(QPaintEvent*) {
  const InputFrameStyle style = style_record();
  QPainter painter(this);
  paint_input_frame(painter, QRectF(rect()), style);
  const int arrow = arrow_size();
  const int padding = static_cast<int>(std::lround(style.padding_x));
  const QColor arrow_color = isEnabled() ? theme_palette().tertiary : theme_palette().quaternary;
  painter.drawPixmap(
      width() - padding - arrow, (height() - arrow) / 2,
      icon_pixmap(icon_asset_path(IconName::ChevronDown), arrow, arrow_color, devicePixelRatioF()));
  // Without a selection the placeholder is drawn in its own colour, through the same cut to the
  // label's width.
  const bool none = currentIndex() < 0;
  const QString text = none ? placeholderText() : currentText();
  painter.setFont(font());
  painter.setPen(none ? style.placeholder : style.text);
  const QRect label = text_rect();
  painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   fontMetrics().elidedText(text, Qt::ElideRight, label.width()));
}

}  // namespace sv::ui
