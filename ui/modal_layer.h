#pragma once

// The modal layer under every dialog of a window: a backdrop over the whole
// window, inert to clicks, with the dialog box centred near the top (a tenth
// of the window's height down). Enter runs the confirm callback, Escape the
// cancel callback; either closes the layer when it returns true. Layers of
// one window stack, the newest on top. A layer takes the window's keyboard
// focus while it is open and hands it back, when it closes, to the widget
// that had it before.

#include <cstdint>
#include <functional>

#include <QPointer>
#include <QPushButton>

#include "ui/themed_widget.h"

namespace sv::ui {

struct ModalCallbacks {
  std::function<bool()> confirm;  // Enter
  std::function<bool()> cancel;   // Escape
};

class ModalLayer final : public ThemedWidget {
  Q_OBJECT

 public:
  // Opens a layer on `window` around `content`, which it takes over;
  // `box_width` gives the box's width for the window's width.
  ModalLayer(QWidget* window, QWidget* content, std::function<int(int)> box_width,
             ModalCallbacks callbacks);

  // Removes the layer; its callbacks are dropped with it.
  void close();
  [[nodiscard]] bool closing() const { return closing_; }
  [[nodiscard]] QWidget* box() const { return box_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void place();

  QWidget* box_;
  std::function<int(int)> box_width_;
  ModalCallbacks callbacks_;
  // The window's focus widget when the layer opened.
  QPointer<QWidget> previous_focus_;
  bool closing_ = false;
};

// The open dialogs of `window`, the top one last.
[[nodiscard]] QList<ModalLayer*> open_modal_layers(const QWidget* window);
[[nodiscard]] bool dialog_is_open(const QWidget* window);
// Closes the window's top dialog, if any.
void close_top_dialog(const QWidget* window);

// The answer buttons of dialogs.
enum class AnswerTone : std::uint8_t { Default, Primary, Danger };
[[nodiscard]] QPushButton* make_answer_button(const QString& text, const QString& object_name,
                                              AnswerTone tone, QWidget* parent);

}  // namespace sv::ui
