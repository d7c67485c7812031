#include "app/platform/task_dialog.h"

#include <QAbstractButton>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace sv::app::platform {
namespace {

constexpr int kTextWidth = 400;

}  // namespace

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
  // The title leads, as the main instruction of a Windows task dialog does.
  if (auto* heading = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
  }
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
  // Room around the texts and the buttons, and a line length that reads
  // well: the message box alone wraps at a narrow width and sets its
  // buttons against the window's edge.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->setContentsMargins(24, 20, 24, 18);
    grid->setVerticalSpacing(12);
    grid->addItem(new QSpacerItem(kTextWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  box.exec();
  const QAbstractButton* clicked = box.clickedButton();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (clicked == buttons[i]) return i;
  }
  return std::nullopt;
}

}  // namespace sv::app::platform
