/*
 * Works out the look of a text field's frame as a plain record, paints it, and arranges a one-line
 * edit inside it. Most state changes end in refresh, which computes the record anew and passes it
 * on to the palette, font, height, text margins and child widgets; hovering only repaints. The
 * icon, key hint, leading widgets and suffix are children placed by hand, so the margins set in
 * refresh must reserve the same room that place_children fills.
 */
#include "ui/text_input.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

#include "ui/icon.h"
#include "ui/key_hint.h"
#include "ui/theme.h"

namespace sv::ui {

InputFrameStyle input_frame_style(bool small, bool search, bool focused, bool hovered,
                                  bool enabled) {
  const Palette& p = theme_palette();
  const float height = rems(small ? 1.5F : 2.0F);
  // Filled by position, so the values must follow the field order of InputFrameStyle. Focus wins
  // over hover for the border.
  InputFrameStyle style{height,
                        rems(small ? 0.4375F : 0.6875F),
                        search ? height / 2 : corner_radius(),
                        rems(0.25F),
                        rems(small ? 0.875F : 1.0F),
                        p.bg_container,
                        focused   ? p.primary
                        : hovered ? p.primary_hover
                                  : p.control_border,
                        p.text,
                        p.placeholder,
                        focused ? p.primary : p.quaternary};
  // Replaces the border chosen above, so a search field shows focus through its icon colour and
  // not through its frame.
  if (search) {
    style.background = p.fill_tertiary;
    style.border = Qt::transparent;
  }
  // Applied last, so that the disabled look wins over focus, hover and search.
  if (!enabled) {
    style.background = p.fill_tertiary;
    style.border = search ? QColor(Qt::transparent) : p.border;
    style.text = p.quaternary;
  }
  return style;
}

void paint_input_frame(QPainter& painter, const QRectF& rect, const InputFrameStyle& style) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(style.border.alpha() == 0 ? QPen(Qt::NoPen) : QPen(style.border, 1));
  painter.setBrush(style.background);
  // Capped at half the height: a radius of 16 in a rect 24 high becomes 12.
  const qreal radius = std::min<qreal>(style.radius, rect.height() / 2);
  painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void apply_input_palette(QWidget& field, const InputFrameStyle& style) {
  const Palette& p = theme_palette();
  QPalette palette = field.palette();
  // Qt picks the group by window activation and enabled state; a group left out would fall back to
  // its earlier colours.
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    // The frame is painted beneath the text, and an opaque base would cover it.
    palette.setColor(group, QPalette::Base, Qt::transparent);
    palette.setColor(group, QPalette::Text, style.text);
    palette.setColor(group, QPalette::PlaceholderText, style.placeholder);
    palette.setColor(group, QPalette::Highlight, p.primary);
    palette.setColor(group, QPalette::HighlightedText, p.light_solid);
  }
  field.setPalette(palette);
}

TextInput::TextInput(const QString& id, QWidget* parent) : QLineEdit(parent) {
  setObjectName(id);
  setFrame(false);
  // Makes Qt send the hover events that event() repaints on.
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, this, [this] { refresh(); });
  refresh();
}

TextInput* TextInput::search(const QString& id, QWidget* parent) {
  auto* input = new TextInput(id, parent);
  input->make_search();
  return input;
}

void TextInput::make_search() {
  search_ = true;
  search_icon_ = new Icon(IconSource::named(IconName::Search), this);
  search_icon_->setObjectName(objectName() + QStringLiteral("-search-icon"));
  setClearButtonEnabled(true);
  refresh();
}

void TextInput::set_width_rems(std::optional<float> width) {
  width_rems_ = width;
  // Maximum makes the size hint the upper limit, while minimumSizeHint, with its width of 0, still
  // lets the field shrink.
  setSizePolicy(width ? QSizePolicy::Maximum : QSizePolicy::Expanding, QSizePolicy::Fixed);
  updateGeometry();
}

void TextInput::set_key_hint(std::optional<QString> key) {
  delete key_hint_;
  key_hint_ = nullptr;
  // A plain field has no icon slot, so the key is dropped there.
  if (key && search_) {
    key_hint_ = new KeyHint(*key, this);
    // A child added to a parent that is already visible stays hidden until it is shown.
    key_hint_->show();
  }
  refresh();
}

void TextInput::set_leading(std::vector<QWidget*> widgets) {
  // An entry whose widget was destroyed elsewhere reads as null, and deleting null does nothing.
  for (const QPointer<QWidget>& widget : leading_) delete widget.data();
  leading_.clear();
  for (QWidget* widget : widgets) {
    // The field owns the widgets in either case, so a plain one, having no place for them, deletes
    // them; callers must not use the pointers afterwards.
    if (!search_) {
      delete widget;
      continue;
    }
    widget->setParent(this);
    widget->show();
    leading_.emplace_back(widget);
  }
  refresh();
}

// Deletes the earlier suffix before taking over the new one; null just leaves the field without a
// suffix.
void TextInput::set_suffix(QWidget* widget) {
  delete suffix_.data();
  suffix_ = widget;
  if (widget) {
    widget->setParent(this);
    widget->show();
  }
  refresh();
}

void TextInput::set_small(bool small) {
  small_ = small;
  refresh();
}

void TextInput::set_disabled(bool disabled) {
  // Comes before refresh, which reads isEnabled() for the style.
  setEnabled(!disabled);
  refresh();
}

void TextInput::set_masked(bool masked) {
  setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

InputFrameStyle TextInput::style_record() const {
  return input_frame_style(small_, search_, hasFocus(), underMouse(), isEnabled());
}

// The room between the left padding and the text. At 16 px to the rem, a search field with one
// leading widget 20 px wide needs 16 for the icon, 4 + 20 for the widget and a closing gap of 4,
// so 44.
int TextInput::prefix_width() const {
  if (!search_) return 0;
  const InputFrameStyle style = style_record();
  int width = static_cast<int>(std::lround(style.search_icon));
  for (const QPointer<QWidget>& widget : leading_) {
    if (widget) width += static_cast<int>(std::lround(style.gap)) + widget->sizeHint().width();
  }
  return width + static_cast<int>(std::lround(style.gap));
}

void TextInput::refresh() {
  const InputFrameStyle style = style_record();
  apply_input_palette(*this, style);
  setFont(text_size_font(TextSize::Small));
  // Set before place_children, which centres the children by height().
  setFixedHeight(static_cast<int>(std::lround(style.height)));
  if (search_icon_) {
    // The record holds pixels and the icon takes rem, hence the division.
    search_icon_->set_size_rems(style.search_icon / rem_px());
    search_icon_->set_color(style.search_icon_color);
    // The hidden icon still keeps its slot: prefix_width counts it, and the key hint is centred
    // over it.
    search_icon_->setVisible(key_hint_ == nullptr);
  }
  const int padding = static_cast<int>(std::lround(style.padding_x));
  // Half a padding separates text and suffix: with a padding of 11, a suffix 20 px wide takes 20 +
  // 5.
  const int suffix = suffix_ ? suffix_->sizeHint().width() + padding / 2 : 0;
  setTextMargins(padding + prefix_width(), 0, padding + suffix, 0);
  place_children();
  updateGeometry();
  update();
}

void TextInput::place_children() {
  const InputFrameStyle style = style_record();
  const int padding = static_cast<int>(std::lround(style.padding_x));
  const int icon = static_cast<int>(std::lround(style.search_icon));
  // Returns the widget's right edge, from which the next one is placed.
  const auto centred = [this](QWidget& widget, int x) {
    const QSize size = widget.sizeHint();
    widget.setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
    return x + size.width();
  };
  int x = padding;
  if (search_icon_) {
    search_icon_->setGeometry(x, (height() - icon) / 2, icon, icon);
    if (key_hint_) {
      const QSize hint = key_hint_->sizeHint();
      // A hint wider than the icon sticks out evenly on both sides: 16 px over a 14 px icon starts
      // 1 px further left.
      key_hint_->setGeometry(x + (icon - hint.width()) / 2, (height() - hint.height()) / 2,
                             hint.width(), hint.height());
    }
    x += icon;
  }
  for (const QPointer<QWidget>& widget : leading_) {
    if (widget) x = centred(*widget, x + static_cast<int>(std::lround(style.gap)));
  }
  // Measured from the right edge, so it has to be placed again on each resize.
  if (suffix_) centred(*suffix_, width() - padding - suffix_->sizeHint().width());
}

QSize TextInput::sizeHint() const {
  const int height = static_cast<int>(std::lround(style_record().height));
  const int width = width_rems_ ? static_cast<int>(std::lround(rems(*width_rems_)))
                                : static_cast<int>(std::lround(rems(12.0F)));
  return {width, height};
}

QSize TextInput::minimumSizeHint() const {
  return {0, static_cast<int>(std::lround(style_record().height))};
}

void TextInput::paintEvent(QPaintEvent* event) {
  {
    // The inner scope ends this painter before QLineEdit opens its own, as a widget can have only
    // one active at a time.
    QPainter painter(this);
    paint_input_frame(painter, QRectF(rect()), style_record());
  }
  QLineEdit::paintEvent(event);
}

void TextInput::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  place_children();
}

void TextInput::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // The palette and the icon hold copies of the style's colours, so a repaint alone would not
  // bring them up to date with the focus.
  refresh();
}

void TextInput::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  refresh();
}

bool TextInput::event(QEvent* event) {
  // Hover changes nothing but the border colour, which paintEvent works out anew each time.
  if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
  return QLineEdit::event(event);
}

}  // namespace sv::ui
