/*
 * Builds a framed dialog inside a ModalLayer and turns its outcome into one boolean on a OneShot
 * channel. The sender sits in a shared slot that the buttons and the layer's cancel handler answer
 * through; whichever comes first empties it, and later answers are ignored. The layer's handler is
 * the slot's lasting owner, so the channel closes by itself if the layer goes away with no answer.
 */
#include "ui/dialog.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/component_strings.h"
#include "ui/fonts.h"
#include "ui/modal_layer.h"
#include "ui/theme.h"

namespace sv::ui {
QLabel* dialog_title_label(const QString& title, const QString& object_name, QWidget* parent) {
  auto* label = new QLabel(title, parent);
  label->setObjectName(object_name);
  label->setTextFormat(Qt::PlainText);
  QFont font = ui_font(rems(1.0F));
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  label->setWordWrap(true);
  label->setMinimumHeight(static_cast<int>(rems(1.5F)));
  return label;
}

QLabel* dialog_message_label(const QString& message, const QString& object_name, QWidget* parent) {
  auto* label = new QLabel(message, parent);
  label->setObjectName(object_name);
  label->setTextFormat(Qt::PlainText);
  label->setFont(text_size_font(TextSize::Small));
  label->setWordWrap(true);
  return label;
}

ReplySlot make_reply_slot(OneShot<bool>::Sender sender) {
  return std::make_shared<std::optional<OneShot<bool>::Sender>>(std::move(sender));
}

void dialog_reply(const ReplySlot& slot, bool answer) {
  if (!slot || !*slot) return;
  // The slot is emptied before sending, so a dialog_reply() made while the answer is being
  // delivered finds nothing to send.
  auto sender = std::move(**slot);
  slot->reset();
  sender.send(answer);
}

int dialog_width(int window_width) {
  // At 16 px per rem the cap is 520: a 1200 px window gives 520, a 300 px one 268, and a 20 px one
  // -12, raised to 0.
  return std::max(0, std::min(static_cast<int>(std::lround(rems(32.5F))), window_width - 32));
}

OneShot<bool>::Receiver open_dialog(QWidget* window, DialogRequest request) {
  auto [sender, receiver] = OneShot<bool>::make();
  const ReplySlot slot = make_reply_slot(std::move(sender));

  auto* content = new QWidget();
  content->setObjectName(QStringLiteral("sv-dialog-content"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(static_cast<int>(rems(0.75F)));
  column->addWidget(dialog_title_label(request.title, QStringLiteral("sv-dialog-title"), content));
  if (auto* text = std::get_if<QString>(&request.body)) {
    column->addWidget(dialog_message_label(*text, QStringLiteral("sv-dialog-message"), content));
  } else if (auto& body = std::get<std::unique_ptr<QWidget>>(request.body)) {
    // The layout's parent widget takes ownership here; a null body pointer skips this and leaves
    // the dialog without a body.
    column->addWidget(body.release());
  }

  auto* footer = new QHBoxLayout();
  footer->setSpacing(static_cast<int>(rems(0.5F)));
  // Takes the spare width even without an extra widget, which keeps the buttons at the right end.
  auto* filler = new QHBoxLayout();
  filler->setContentsMargins(0, 0, 0, 0);
  if (request.footer_extra) filler->addWidget(request.footer_extra.release());
  filler->addStretch(1);
  footer->addLayout(filler, 1);
  QPushButton* cancel = nullptr;
  if (request.show_cancel) {
    cancel =
        make_answer_button({}, QStringLiteral("sv-dialog-cancel"), AnswerTone::Default, content);
    footer->addWidget(cancel);
  }
  QPushButton* ok =
      make_answer_button({}, QStringLiteral("sv-dialog-ok"),
                         request.danger ? AnswerTone::Danger : AnswerTone::Primary, content);
  footer->addWidget(ok);
  column->addLayout(footer);

  // The library's own texts follow the language while the dialog is open.
  const auto set_texts = [ok, cancel, ok_label = request.ok_label,
                          cancel_label = request.cancel_label] {
    const ComponentStrings& strings = component_strings();
    ok->setText(ok_label.value_or(strings.ok));
    ok->setAccessibleName(ok->text());
    if (cancel != nullptr) {
      cancel->setText(cancel_label.value_or(strings.cancel));
      cancel->setAccessibleName(cancel->text());
    }
  };
  set_texts();
  QObject::connect(&ComponentStringsNotifier::instance(), &ComponentStringsNotifier::changed, ok,
                   set_texts);

  // Returning false from confirm keeps Enter from accepting; the cancel handler returns true after
  // answering false, which lets Escape close the layer.
  auto* layer = new ModalLayer(window, content, dialog_width,
                               {.confirm = [] { return false; },
                                .cancel =
                                    [slot] {
                                      dialog_reply(slot, false);
                                      return true;
                                    }});
  // The layer's cancel callback holds the slot; the buttons only borrow it,
  // so closing the layer closes an unanswered channel at once.
  const std::weak_ptr<ReplySlot::element_type> borrowed = slot;
  QObject::connect(ok, &QPushButton::clicked, layer, [layer, borrowed, on_ok = request.on_ok] {
    if (on_ok && !on_ok()) return;
    // Answer before closing: close() drops the layer's hold on the slot, after which the borrowed
    // pointer would lock to null and the answer would be lost.
    dialog_reply(borrowed.lock(), true);
    layer->close();
  });
  if (cancel != nullptr) {
    QObject::connect(cancel, &QPushButton::clicked, layer, [layer, borrowed] {
      dialog_reply(borrowed.lock(), false);
      layer->close();
    });
  }
  return receiver;
}

}  // namespace sv::ui
