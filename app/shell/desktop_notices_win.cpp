/*
 * Turns a Windows event handle and window messages into calls of plain callbacks. The quit event
 * has its own notifier, while appearance and power each install a MessageWatch that picks out the
 * messages it needs. These objects are children of `context`, which deletes them.
 */
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWinEventNotifier>
#include <utility>

#include "app/shell/desktop_notices.h"

namespace sv::app::shell {
namespace {

// Calls `handle` with each message that Qt's windows receive, for as long
// as its parent lives.
class MessageWatch final : public QObject, public QAbstractNativeEventFilter {
 public:
  MessageWatch(QObject* parent, std::function<void(const MSG&)> handle)
      : QObject(parent), handle_(std::move(handle)) {
    // The application object must exist here and still exist in the destructor, which takes the
    // filter out before its memory goes.
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~MessageWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  MessageWatch(const MessageWatch&) = delete;
  MessageWatch& operator=(const MessageWatch&) = delete;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type == "windows_generic_MSG") handle_(*static_cast<const MSG*>(message));
    // False passes the message on, so watching never swallows it.
    return false;
  }

 private:
  std::function<void(const MSG&)> handle_;
};

}  // namespace

void on_quit_signal(const health::QuitSignals& signals, QObject* context,
                    std::function<void(int)> received) {
  auto* notifier = new QWinEventNotifier(signals.handle(), context);
  QObject::connect(notifier, &QWinEventNotifier::activated, context,
                   [&signals, received = std::move(received)] {
                     // `signals` is held by reference and must outlive the notifier; an empty
                     // take() makes no call.
                     if (const auto signal_number = signals.take()) received(*signal_number);
                   });
}

// Windows broadcasts a change of the colours, the accessibility settings or
// the text scale to every top-level window; one report per message.
void on_appearance_change(QObject* context, std::function<void()> changed) {
  new MessageWatch(context, [changed = std::move(changed)](const MSG& message) {
    // Only a window that is its own root counts, so the same message arriving at a child window
    // adds no second report.
    if ((message.message == WM_SETTINGCHANGE || message.message == WM_SYSCOLORCHANGE ||
         message.message == WM_THEMECHANGED) &&
        GetAncestor(message.hwnd, GA_ROOT) == message.hwnd) {
      changed();
    }
  });
}

void on_power_change(QObject* context, std::function<void(bool)> changed) {
  new MessageWatch(context, [changed = std::move(changed)](const MSG& message) {
    if (message.message != WM_POWERBROADCAST) return;
    if (message.wParam == PBT_APMSUSPEND) changed(true);
    // Other power events, such as a change of the power source, match neither value and are
    // ignored.
    if (message.wParam == PBT_APMRESUMEAUTOMATIC) changed(false);
  });
}

}  // namespace sv::app::shell
