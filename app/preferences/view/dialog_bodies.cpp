/*
 * Builds the small, word-wrapped label that shows a message's detail and lets the user select it.
 */
#include "app/preferences/view/dialog_bodies.h"

#include <QLabel>

#include "ui/theme.h"

namespace sv::app::preferences::view {

std::unique_ptr<QWidget> message_detail_body(const QString& detail) {
  auto label = std::make_unique<QLabel>(detail);
  label->setObjectName(QStringLiteral("message-detail"));
  // Plain text keeps markup characters in the detail from being rendered.
  label->setTextFormat(Qt::PlainText);
  label->setFont(ui::text_size_font(ui::TextSize::Small));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace sv::app::preferences::view
