#include "app/platform/task_dialog.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace sv::app::platform {

std::optional<std::size_t> task_dialog_show(const std::string& title, const std::string& content,
                                            std::span<const std::string> labels) {
  if (labels.empty()) return std::nullopt;
  QMessageBox box;
  box.setObjectName("TaskDialog");
  box.setWindowTitle(QString::fromStdString(title));
  // Texts are shown as they are, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(title));
  box.setInformativeText(QString::fromStdString(content));
  std::vector<QPushButton*> buttons;
  for (const std::string& label : labels) {
    // ActionRole keeps the buttons in the given order on every desktop style.
    buttons.push_back(box.addButton(QString::fromStdString(label), QMessageBox::ActionRole));
  }
  box.setDefaultButton(buttons.front());
  // Escape and the close box cancel: an escape button that is none of ours.
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  cancel->hide();
  box.setEscapeButton(cancel);
  box.exec();
  const QAbstractButton* clicked = box.clickedButton();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (clicked == buttons[i]) return i;
  }
  return std::nullopt;
}

}  // namespace sv::app::platform
