#pragma once

// Bodies of the preferences window's dialogs, shown through the dialog frame
// of the widget library (ui/dialog.h), which draws the title line and the
// buttons.

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "ui/dialog.h"

namespace sv::ui {
class TextInput;
}

namespace sv::app::preferences::view {

// A confirmation's detail: `detail` in the small text size, wrapped, always
// as plain text (details carry messages from outside, such as an
// extension's failure text). Element id "message-detail".
[[nodiscard]] std::unique_ptr<QWidget> message_detail_body(const QString& detail);

// A dialog's text input with element id `id`; its placeholder is also its
// accessible name, as the input has no label of its own.
[[nodiscard]] ui::TextInput* dialog_input(const QString& id, const QString& placeholder,
                                          QWidget* parent);

// Puts a dialog's input in focus once the dialog is shown.
void focus_when_shown(QWidget* input);

// A dialog that asks for one text: `text` holds the input's whole text once
// OK was pressed (the input itself goes with the dialog).
struct TextInputDialog {
  ui::OneShot<bool>::Receiver answer;
  std::shared_ptr<std::optional<std::string>> text;
};
// Opens `request` on `window` with an OK that keeps the text; its body
// holds `input`, which takes the focus once the dialog is shown.
[[nodiscard]] TextInputDialog open_text_input_dialog(QWidget* window, ui::DialogRequest request,
                                                     ui::TextInput* input);

}  // namespace sv::app::preferences::view
