#pragma once

// The dialog frame: a modal dialog with a title, a body and a footer of
// Cancel and OK buttons on a window, answering once through a OneShot:
// true for OK, false for Cancel or Escape, closed when the dialog went away
// unanswered (closed by another view, or its window destroyed). Enter does
// not accept a framed dialog; only the OK button does, after the optional
// OK gate agreed.

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include <QLabel>
#include <QString>
#include <QWidget>

#include "ui/one_shot.h"

namespace sv::ui {

// Where a dialog's answer goes: the sender until the first answer. Shared by
// the dialog's handlers; the last one dropped closes an unused sender.
using ReplySlot = std::shared_ptr<std::optional<OneShot<bool>::Sender>>;
[[nodiscard]] ReplySlot make_reply_slot(OneShot<bool>::Sender sender);
// Sends `answer` if the slot still holds the sender; does nothing otherwise.
void dialog_reply(const ReplySlot& slot, bool answer);

struct DialogRequest {
  // Run on the OK button before anything else; false keeps the dialog open
  // and sends nothing.
  std::function<bool()> on_ok;
  // Shown at the left end of the footer; taken over by the dialog.
  std::unique_ptr<QWidget> footer_extra;
  // A message text, or a widget that the dialog takes over.
  std::variant<QString, std::unique_ptr<QWidget>> body;
  std::optional<QString> ok_label;      // none: ComponentStrings ok
  std::optional<QString> cancel_label;  // none: ComponentStrings cancel
  QString title;
  bool show_cancel = true;
  bool danger = false;  // the OK button in the Danger tone
};

// Opens the dialog on `window`, above any dialog already open there.
[[nodiscard]] OneShot<bool>::Receiver open_dialog(QWidget* window, DialogRequest request);

// The smaller of 32.5 rem and the window's width less 32 px, never below 0.
[[nodiscard]] int dialog_width(int window_width);

// The texts of a dialog, which the confirmation and the program's notice
// window share: the title, 1 rem semi-bold, wrapped, at least 1.5 rem high;
// the message in the small text size, wrapped. Shown as plain text.
[[nodiscard]] QLabel* dialog_title_label(const QString& title, const QString& object_name,
                                         QWidget* parent);
[[nodiscard]] QLabel* dialog_message_label(const QString& message, const QString& object_name,
                                           QWidget* parent);

}  // namespace sv::ui
