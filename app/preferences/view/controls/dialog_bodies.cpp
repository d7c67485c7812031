/*
 * Builds the label and input used as dialog bodies, and opens a dialog that asks for one text. The
 * text travels through a shared optional: the OK handler fills it, and the returned struct gives
 * the caller the same object, which outlives the input.
 */
#include "app/preferences/view/controls/dialog_bodies.h"

#include <QLabel>
#include <QMetaObject>
#include <QPointer>

#include "ui/text_input.h"
#include "ui/theme.h"

namespace sv::app::preferences::view {

std::unique_ptr<QWidget> message_detail_body(const QString& detail) {
  auto label = std::make_unique<QLabel>(detail);
  label->setObjectName(QStringLiteral("message-detail"));
  label->setTextFormat(Qt::PlainText);
  label->setFont(ui::text_size_font(ui::TextSize::Small));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

ui::TextInput* dialog_input(const QString& id, const QString& placeholder, QWidget* parent) {
  auto* input = new ui::TextInput(id, parent);
  input->set_placeholder(placeholder);
  input->setAccessibleName(placeholder);
  return input;
}

void focus_when_shown(QWidget* input) {
  // The queued call runs on a later pass of the event loop, when the input may already be
  // destroyed; the guard then reads null.
  const QPointer<QWidget> guarded(input);
  QMetaObject::invokeMethod(
      input,
      [guarded] {
        if (guarded) guarded->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

TextInputDialog open_text_input_dialog(QWidget* window, ui::DialogRequest request,
                                       ui::TextInput* input) {
  auto text = std::make_shared<std::optional<std::string>>();
  const QPointer<ui::TextInput> field(input);
  // The optional stays empty until OK runs, then holds a string, which is empty for a blank or
  // destroyed field. The handler must be set before the request is moved.
  request.on_ok = [text, field] {
    *text = field ? field->text().toStdString() : std::string();
    return true;
  };
  auto answer = ui::open_dialog(window, std::move(request));
  focus_when_shown(input);
  return {std::move(answer), std::move(text)};
}

}  // namespace sv::app::preferences::view
