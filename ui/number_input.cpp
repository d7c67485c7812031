/*
 * Connects a text field's editing signals to a bounded integer. Each user edit reports the current
 * value, while Enter or loss of focus goes through `commit`, which first rewrites an out-of-range
 * text and then reports the value. Refused characters and adjusted values both end in a toast from
 * `say`. The unit label is restyled whenever the theme or the enabled state changes.
 */
#include "ui/number_input.h"

#include <QEvent>
#include <QFocusEvent>

#include "ui/component_strings.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace sv::ui {

NumberInput::NumberInput(const QString& id, std::uint64_t min, std::uint64_t max, QWidget* parent)
    : TextInput(id, parent) {
  state_ = integer_input_new(*this, min, min, max);
  // Qt emits textEdited for user edits but not for setText, so programmatic writes do not echo
  // back as edits.
  connect(this, &QLineEdit::textEdited, this, [this] { Q_EMIT value_edited(value()); });
  connect(this, &QLineEdit::returnPressed, this, &NumberInput::commit);
  // A letter typed or pasted is refused, and the field says so.
  connect(this, &QLineEdit::inputRejected, this,
          [this] { say(component_strings().number_digits_only); });
  connect(&ThemeNotifier::instance(), &ThemeNotifier::applied, this, [this] { refresh_unit(); });
}

void NumberInput::set_unit(std::optional<QString> unit) {
  unit_ = unit ? new QLabel(*unit) : nullptr;
  if (unit_) {
    unit_->setObjectName(objectName() + QStringLiteral("-unit"));
    unit_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  refresh_unit();
  set_suffix(unit_);
}

void NumberInput::set_value(std::uint64_t value) { integer_input_set_value(*this, value); }

QColor NumberInput::unit_color() const {
  return isEnabled() ? theme_palette().secondary : theme_palette().disabled;
}

void NumberInput::changeEvent(QEvent* event) {
  TextInput::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) refresh_unit();
}

void NumberInput::focusOutEvent(QFocusEvent* event) {
  TextInput::focusOutEvent(event);
  // A popup of the field's own (its context menu) takes the focus without
  // the user leaving the field.
  if (event->reason() != Qt::PopupFocusReason) commit();
}

// Enter followed by leaving the field runs this twice, so receivers of `committed` must accept the
// same value again.
void NumberInput::commit() {
  const std::uint64_t value = this->value();
  // A typed value outside the bounds is set to the nearest one: the field
  // shows it and says so.
  const std::uint64_t typed =
      parse_clamped_integer(text(), 0, std::numeric_limits<std::uint64_t>::max());
  // With bounds 10 to 50, typing 70 gives typed 70 and value 50, so the text is rewritten. An
  // empty text is left alone, yet `committed` is still emitted.
  if (!text().isEmpty() && typed != value) {
    integer_input_set_value(*this, value);
    say(QString(component_strings().number_adjusted)
            .replace(QStringLiteral("{{value}}"), QString::number(value))
            .replace(QStringLiteral("{{min}}"), QString::number(state_.min))
            .replace(QStringLiteral("{{max}}"), QString::number(state_.max)));
  }
  Q_EMIT committed(value);
}

void NumberInput::say(const QString& text) {
  Toast toast(ToastKind::Warning, text);
  toast.key = QStringLiteral("number-input-") + objectName();
  overlays(std::move(toast), window());
}

void NumberInput::refresh_unit() {
  if (!unit_) return;
  unit_->setFont(text_size_font(TextSize::Small));
  QPalette palette = unit_->palette();
  // All three groups get the same colour, so `unit_color` alone decides it, not the label's own
  // state or window activation.
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::WindowText, unit_color());
  }
  unit_->setPalette(palette);
}

}  // namespace sv::ui
