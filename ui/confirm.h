#pragma once

// The confirmation: a yes-or-no question with a warning icon, the title, an
// optional message and its own Cancel and OK buttons, narrower than a framed
// dialog. OK and Enter answer true, Cancel and Escape false; it answers
// through a OneShot as the dialog frame does (ui/dialog.h).

#include <optional>

#include <QLabel>
#include <QString>

#include "ui/dialog.h"
#include "ui/themed_widget.h"

namespace sv::ui {

struct ConfirmRequest {
  QString title;
  std::optional<QString> message;
  std::optional<QString> ok_text;      // none: ComponentStrings ok
  std::optional<QString> cancel_text;  // none: ComponentStrings cancel
  bool danger = false;                 // the OK button in the Danger tone
};

// The confirmation's warning glyph, 1.375 rem, in the palette's warning
// colour; the program's notices show it too.
class WarningGlyph final : public ThemedWidget {
  Q_OBJECT

 public:
  explicit WarningGlyph(QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The content of a confirmation. Without a reply slot its buttons do
// nothing (the gallery shows one that way).
class ConfirmBody final : public ThemedWidget {
  Q_OBJECT

 public:
  ConfirmBody(ReplySlot reply, QString ok_label, QString cancel_label, ConfirmRequest request,
              QWidget* parent = nullptr);

  // The message as drawn: pre-broken for the current window width.
  [[nodiscard]] QString shown_message() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void answer(bool ok);
  void update_message();

  std::weak_ptr<ReplySlot::element_type> reply_;
  ConfirmRequest request_;
  QLabel* message_ = nullptr;
};

[[nodiscard]] OneShot<bool>::Receiver open_confirm(QWidget* window, ConfirmRequest request);
void confirm_reply(const ReplySlot& slot, bool answer);

// The smaller of 26 rem and the window's width less 32 px, never below 0.
[[nodiscard]] int confirm_width(int window_width);

// `message` broken into the lines it wraps into at the confirmation's text
// width (confirm_width less 5.125 rem) when it holds a mark that must not
// begin a line, so that such a mark takes the character before it along;
// any other message, or one with no width left, unchanged.
[[nodiscard]] QString confirm_message_prewrap(const QString& message, int window_width);

}  // namespace sv::ui
