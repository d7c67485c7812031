/*
 * Builds the widgets of the question and carries its one answer to the receiver. open_confirm
 * splits a OneShot, puts the sender into a shared reply slot and gives that slot to the body for
 * its buttons and to the modal layer's callbacks for the keys. The callbacks hold the slot
 * strongly and the body only weakly, so the body does not keep the sender alive. The message's
 * line breaks depend on the window's width and are redone when the body is resized.
 */
#include "ui/confirm.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/component_strings.h"
#include "ui/fonts.h"
#include "ui/inline_icon.h"
#include "ui/modal_layer.h"
#include "ui/text_measure.h"
#include "ui/theme.h"

namespace sv::ui {
namespace {

bool has_line_start_forbidden(const QString& text) {
  // Goes by code points, so a character made of two surrogates is tested as one.
  for (const char32_t c : text.toUcs4()) {
    if (is_line_start_forbidden(c)) return true;
  }
  return false;
}

}  // namespace

WarningGlyph::WarningGlyph(QWidget* parent) : ThemedWidget(parent) {
  setObjectName(QStringLiteral("sv-confirm-icon"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize WarningGlyph::sizeHint() const {
  // At 16 px to the rem this is 22 px.
  const int side = static_cast<int>(std::lround(rems(1.375F)));
  return {side, side};
}

void WarningGlyph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint_inline_svg(painter, QRectF(rect()), kWarningGlyphSvg, theme_palette().warning);
}

int confirm_width(int window_width) {
  return std::max(0, std::min(static_cast<int>(std::lround(rems(26.0F))), window_width - 32));
}

QString confirm_message_prewrap(const QString& message, int window_width) {
  if (!has_line_start_forbidden(message)) return message;
  // The glyph's 1.375 rem and the 0.75 rem gap beside it are part of the 5.125, so a change to
  // either has to be carried over here. A window of 1200 px gives 416 - 82 = 334 px.
  const float width = static_cast<float>(confirm_width(window_width)) - rems(5.125F);
  if (width <= 0) return message;
  // The measured ranges are byte offsets into this UTF-8 buffer, which has to outlive the view on
  // it.
  const QByteArray utf8 = message.toUtf8();
  const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  QStringList lines;
  // 0.875 rem must be the size the label draws at, or the breaks fall in the wrong places.
  for (const TextRange& line : measure_text_wrapped(text, width, rems(0.875F))) {
    lines.push_back(QString::fromUtf8(text.substr(line.start, line.end - line.start)));
  }
  return lines.join(QLatin1Char('\n'));
}

void confirm_reply(const ReplySlot& slot, bool answer) { dialog_reply(slot, answer); }

ConfirmBody::ConfirmBody(ReplySlot reply, QString ok_label, QString cancel_label,
                         ConfirmRequest request, QWidget* parent)
    : ThemedWidget(parent), reply_(reply), request_(std::move(request)) {
  setObjectName(QStringLiteral("sv-confirm"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(static_cast<int>(rems(0.75F)));

  auto* main_row = new QHBoxLayout();
  main_row->setSpacing(static_cast<int>(rems(0.75F)));
  // Keeps the glyph beside the title when the message runs over several lines.
  main_row->addWidget(new WarningGlyph(this), 0, Qt::AlignTop);
  auto* text_column = new QVBoxLayout();
  text_column->setSpacing(static_cast<int>(rems(0.5F)));
  text_column->addWidget(
      dialog_title_label(request_.title, QStringLiteral("sv-confirm-title"), this));
  if (request_.message) {
    message_ = dialog_message_label({}, QStringLiteral("sv-confirm-message"), this);
    text_column->addWidget(message_);
    // Needs message_ to be set. A body built without a parent is its own window at this point, so
    // these breaks are provisional until resizeEvent redoes them.
    update_message();
  }
  main_row->addLayout(text_column, 1);
  root->addLayout(main_row);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(static_cast<int>(rems(0.5F)));
  buttons->addStretch(1);
  auto* cancel = make_answer_button(cancel_label, QStringLiteral("sv-confirm-cancel"),
                                    AnswerTone::Default, this);
  auto* ok = make_answer_button(ok_label, QStringLiteral("sv-confirm-ok"),
                                request_.danger ? AnswerTone::Danger : AnswerTone::Primary, this);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  root->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { answer(true); });
  connect(cancel, &QPushButton::clicked, this, [this] { answer(false); });
}

QString ConfirmBody::shown_message() const {
  return message_ != nullptr ? message_->text() : QString();
}

void ConfirmBody::update_message() {
  if (message_ == nullptr || !request_.message) return;
  // Starts from the unbroken text in the request, not from the label's, so the breaks of an
  // earlier width do not pile up.
  message_->setText(confirm_message_prewrap(*request_.message, window()->width()));
}

void ConfirmBody::resizeEvent(QResizeEvent* event) {
  update_message();
  ThemedWidget::resizeEvent(event);
}

void ConfirmBody::answer(bool ok) {
  // Null when the body was built without a slot or the slot is gone; the button then neither
  // answers nor closes.
  const ReplySlot slot = reply_.lock();
  if (!slot) return;
  // The answer goes out before the dialog closes: a slot that is dropped unanswered leaves the
  // receiver without a value.
  confirm_reply(slot, ok);
  close_top_dialog(this);
}

OneShot<bool>::Receiver open_confirm(QWidget* window, ConfirmRequest request) {
  auto [sender, receiver] = OneShot<bool>::make();
  const ReplySlot slot = make_reply_slot(std::move(sender));
  const ComponentStrings& strings = component_strings();
  // Both labels are taken out here because the request is moved into the body below.
  const QString ok_label = request.ok_text.value_or(strings.ok);
  const QString cancel_label = request.cancel_text.value_or(strings.cancel);
  auto* body = new ConfirmBody(slot, ok_label, cancel_label, std::move(request));
  new ModalLayer(window, body, confirm_width,
                 {.confirm =
                      [slot] {
                        // Unlike ConfirmBody::answer this does not close the dialog itself; that
                        // is left to the layer.
                        confirm_reply(slot, true);
                        return true;
                      },
                  .cancel =
                      [slot] {
                        confirm_reply(slot, false);
                        return true;
                      }});
  return receiver;
}

}  // namespace sv::ui
