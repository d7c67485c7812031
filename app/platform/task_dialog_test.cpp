/*
 * Drives the real message box from inside its own modal loop. task_dialog_show blocks until the
 * dialog closes, so each test first queues an action with when_shown, then makes the blocking call
 * and checks the answer. Each queued action has to end the dialog by a click, a key or a close, or
 * the call would not return.
 */
#include "app/platform/task_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QDir>
#include <QTimer>
#include <functional>

#include "ui/theme.h"

namespace sv::app::platform {
namespace {

// The answer is an index into this array: "Restart" is 0 and the default, "Send report" is 2.
const std::string kLabels[] = {"Restart", "Quit", "Send report"};

// Runs `act` on the dialog once it is shown.
void when_shown(std::function<void(QMessageBox&)> act) {
  // A zero timer fires only once an event loop runs, and the next one to run is the dialog's own.
  // So this must be called before task_dialog_show.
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
      // The box also holds the hidden Cancel button that serves Escape. Leaving it out brings the
      // four buttons down to the three labels.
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
    // Escape presses the hidden Cancel, which matches none of the caller's labels, so the answer
    // is empty.
    QApplication::sendEvent(&box, &escape);
  });
  EXPECT_EQ(task_dialog_show("Skelvoran", "content", kLabels), std::nullopt);
}

TEST(TaskDialog, ClosingAnswersNothingAndNoLabelsShowNothing) {
  when_shown([](QMessageBox& box) { box.close(); });
  EXPECT_EQ(task_dialog_show("Skelvoran", "content", kLabels), std::nullopt);
  // No action is queued here because the call returns before it makes a box.
  EXPECT_EQ(task_dialog_show("Skelvoran", "content", {}), std::nullopt);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The dialog as a person sees it, in both themes and languages; with
// SV_UI_SNAPSHOT_DIR set the grabs are written there for a look.
TEST(TaskDialog, LaysOutLongTextsAndLabelsInBothThemesAndLanguages) {
  struct Texts {
    const char* name;
    std::string content;
    std::vector<std::string> labels;
  };
  const Texts languages[] = {
      {"en",
       "Skelvoran stopped unexpectedly three times within ten minutes. It can restart in a "
       "safe mode that leaves the clipboard history as it is.",
       {"Restart", "Quit", "Open the log folder"}},
      {"zh",
       "Skelvoran 在十分钟内意外停止了三次。它可以以安全模式重新启动，剪贴板历史记录保持不变。",
       {"重新启动", "退出", "打开日志文件夹"}},
  };
  // Empty when the variable is unset, and then no image is written.
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  ui::install_theme(false);
  for (const bool dark : {false, true}) {
    ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
    for (const Texts& texts : languages) {
      const QString name = QStringLiteral("task-dialog-%1-%2")
                               .arg(QString::fromLatin1(texts.name),
                                    dark ? QStringLiteral("dark") : QStringLiteral("light"));
      // Capturing the loop's locals by reference works because task_dialog_show returns only after
      // the dialog has closed, while they are still alive.
      when_shown([&](QMessageBox& box) {
        // Every label is shown whole.
        for (const std::string& label : texts.labels) {
          QAbstractButton* button = button_named(box, QString::fromStdString(label));
          ASSERT_NE(button, nullptr);
          // A button narrower than its size hint would cut its label.
          EXPECT_GE(button->width(), button->sizeHint().width());
        }
        if (!dir.isEmpty()) {
          QDir().mkpath(QString::fromLocal8Bit(dir));
          box.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + ".png"));
        }
        // Ends the modal loop without a choice, hence the empty answer expected below.
        box.close();
      });
      EXPECT_EQ(task_dialog_show("Skelvoran", texts.content, texts.labels), std::nullopt);
    }
  }
  ui::uninstall_theme_for_tests();
}

}  // namespace
}  // namespace sv::app::platform
