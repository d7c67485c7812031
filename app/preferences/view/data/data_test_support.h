#pragma once

// Test support of the data page's dialogs: native file dialogs that answer
// what the test set, the toasts of a window, the open dialog's body, and a
// click on a control.

#include <QAbstractButton>
#include <QLayout>
#include <QTest>
#include <QWidget>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/clipboard/view/panel_pin.h"
#include "testing/widget_test.h"
#include "ui/modal_layer.h"
#include "ui/overlay.h"

namespace sv::app::preferences::view::data::test_support {

// Answers every open and save dialog with the next queued answer (none
// when the queue is empty: cancelled) and keeps what was asked.
class AnsweringDialogs final : public clipboard::NativeFileDialogs {
 public:
  AnsweringDialogs() { clipboard::install_native_file_dialogs(this); }
  ~AnsweringDialogs() override { clipboard::install_native_file_dialogs(nullptr); }
  AnsweringDialogs(const AnsweringDialogs&) = delete;
  AnsweringDialogs& operator=(const AnsweringDialogs&) = delete;

  void open(const clipboard::OpenDialogOptions& options,
            ui::OneShot<clipboard::OpenAnswer>::Sender answer) override {
    opened.push_back(options);
    std::optional<std::vector<std::filesystem::path>> paths;
    if (!answers.empty()) {
      paths = std::vector<std::filesystem::path>{answers.front()};
      answers.pop_front();
    }
    answer.send(clipboard::OpenAnswer(std::move(paths)));
  }
  void save(const QString& directory, const QString& suggested_name,
            ui::OneShot<clipboard::SaveAnswer>::Sender answer) override {
    saved.push_back({directory, suggested_name});
    std::optional<std::filesystem::path> path;
    if (!answers.empty()) {
      path = answers.front();
      answers.pop_front();
    }
    answer.send(clipboard::SaveAnswer(std::move(path)));
  }

  std::deque<std::filesystem::path> answers;
  std::vector<clipboard::OpenDialogOptions> opened;
  struct Save {
    QString directory;
    QString name;
  };
  std::vector<Save> saved;
};

// The messages of the window's toasts, oldest first.
inline std::vector<std::string> toast_texts(const QWidget& window) {
  std::vector<std::string> texts;
  if (const ui::Overlays* overlays = ui::window_overlays(&window)) {
    for (const auto& toast : overlays->toasts()) texts.push_back(toast.message.toStdString());
  }
  return texts;
}

// Waits until the window shows `count` toasts; the last one's text.
inline std::string await_toast(const QWidget& window, std::size_t count = 1) {
  sv::testing::process_events_until([&] { return toast_texts(window).size() >= count; });
  const auto texts = toast_texts(window);
  return texts.size() >= count ? texts[count - 1] : std::string("(no toast)");
}

// The widget of type T named `id` in the window's top dialog.
template <class T = QWidget>
T* in_dialog(const QWidget& window, const QString& id) {
  const auto layers = ui::open_modal_layers(&window);
  return layers.isEmpty() ? nullptr : layers.back()->findChild<T*>(id);
}

inline void click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Delivers what is queued now (answers, deferred deletes), without waiting.
inline void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The first visible widget in `root` (itself included) that is shorter
// than its layout's minimum, or null. Qt's own parts of a scroll area (its
// scroll bar's container) are sized by the area and left out.
inline const QWidget* squeezed_widget(const QWidget& root) {
  QList<const QWidget*> widgets = root.findChildren<const QWidget*>();
  widgets.prepend(&root);
  for (const QWidget* widget : widgets) {
    if (widget->isVisible() && widget->layout() != nullptr &&
        !widget->objectName().startsWith(QLatin1String("qt_")) &&
        widget->height() < widget->layout()->minimumSize().height()) {
      return widget;
    }
  }
  return nullptr;
}

// Runs the event loop until no widget in `root` is squeezed. A dialog whose
// content grows follows through a chain of queued layout requests (its
// rows, its scrolling body, its box), longer than settle() delivers; until
// the chain ends the new rows lie in the old height, drawn over each other.
// Whether the dialog got there.
inline bool await_laid_out(const QWidget& root) {
  return sv::testing::process_events_until([&] { return squeezed_widget(root) == nullptr; });
}

}  // namespace sv::app::preferences::view::data::test_support
