#pragma once

// The program's own notice window, which the Linux desktop shows where a
// Windows build shows its task dialog (task_dialog.h): a frameless window
// drawn with the parts of the program's dialogs (ui/dialog.h,
// ui/confirm.h): a title bar with the program's name and the close button,
// the warning glyph beside the title and the message, and the answer
// buttons under them, the first label the default, rightmost, in the
// Primary tone, the others to its left in their order.

#include <QPushButton>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sv::ui {
class TitleBar;
}

namespace sv::app::platform {

class NoticeWindow final : public QWidget {
  Q_OBJECT

 public:
  NoticeWindow(const QString& title, const QString& content, const std::vector<QString>& labels);

  // The chosen button's index: none until a button was chosen, and after
  // Escape or the close box.
  [[nodiscard]] std::optional<std::size_t> chosen() const { return chosen_; }
  // The button of `labels[index]`.
  [[nodiscard]] QPushButton* answer_button(std::size_t index) const { return buttons_.at(index); }
  [[nodiscard]] ui::TitleBar* title_bar() const { return title_bar_; }

 Q_SIGNALS:
  // The window closed, with a button or without.
  void finished();

 protected:
  // Enter chooses the focused button, the default one when none has the
  // focus; Escape closes without a choice.
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void choose(std::size_t index);

  ui::TitleBar* title_bar_ = nullptr;
  std::vector<QPushButton*> buttons_;
  std::optional<std::size_t> chosen_;
};

// Shows the notice centred on the main screen, modally (it waits for its
// answer in a loop of its own), and answers as task_dialog_show does: the
// index of the chosen button, nothing without labels (nothing is shown) and
// for Escape or the close box.
[[nodiscard]] std::optional<std::size_t> notice_window_show(const std::string& title,
                                                            const std::string& content,
                                                            std::span<const std::string> labels);

}  // namespace sv::app::platform
