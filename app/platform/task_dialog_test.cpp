#include "app/platform/task_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace sv::app::platform {
namespace {

const std::string kLabels[] = {"Restart", "Quit", "Send report"};

// Runs `act` on the dialog once it is shown.
void when_shown(std::function<void(QMessageBox&)> act) {
  QTimer::singleShot(0, [act = std::move(act)] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    act(*box);
  });
}

QAbstractButton* button_named(QMessageBox& box, const QString& text) {
  for (QAbstractButton* button : box.buttons()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

TEST(TaskDialog, AnswersTheIndexOfTheChosenButton) {
  std::vector<QString> shown;
  when_shown([&](QMessageBox& box) {
    EXPECT_EQ(box.windowTitle(), "Skelvoran");
    EXPECT_EQ(box.informativeText(), "It stopped several times.");
    EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), button_named(box, "Restart"));
    for (QAbstractButton* button : box.buttons()) {
      if (button->isVisibleTo(&box)) shown.push_back(button->text());
    }
    button_named(box, "Send report")->click();
  });
  EXPECT_EQ(task_dialog_show("Skelvoran", "It stopped several times.", kLabels),
            std::optional<std::size_t>(2));
  EXPECT_EQ(shown.size(), 3U);
}

TEST(TaskDialog, EscapeAnswersNothing) {
  when_shown([](QMessageBox& box) {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&box, &escape);
  });
  EXPECT_EQ(task_dialog_show("Skelvoran", "content", kLabels), std::nullopt);
}

TEST(TaskDialog, ClosingAnswersNothingAndNoLabelsShowNothing) {
  when_shown([](QMessageBox& box) { box.close(); });
  EXPECT_EQ(task_dialog_show("Skelvoran", "content", kLabels), std::nullopt);
  EXPECT_EQ(task_dialog_show("Skelvoran", "content", {}), std::nullopt);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace sv::app::platform
