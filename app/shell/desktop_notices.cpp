/*
 * Turns a signal descriptor, the appearance watcher and logind's sleep signal into calls of plain
 * callbacks, using Qt's signals and slots.
 */
#include "app/shell/desktop_notices.h"

#include <QDBusConnection>
#include <QSocketNotifier>
#include <utility>

#include "app/shell/power_notices.h"
#include "ui/system_appearance.h"

namespace sv::app::shell {

void on_quit_signal(const health::QuitSignals& signals, QObject* context,
                    std::function<void(int)> received) {
  auto* notifier = new QSocketNotifier(signals.handle(), QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context,
                   [&signals, received = std::move(received)] {
                     // take() may yield nothing, and then there is no call. `signals` is captured
                     // by reference, so it must outlive the notifier.
                     if (const auto signal_number = signals.take()) received(*signal_number);
                   });
}

void on_appearance_change(QObject* context, std::function<void()> changed) {
  auto* watcher = new ui::SystemAppearanceWatcher(QDBusConnection::sessionBus(), context);
  QObject::connect(watcher, &ui::SystemAppearanceWatcher::darkChanged, context,
                   [changed = std::move(changed)](bool) { changed(); });
}

void on_power_change(QObject* context, std::function<void(bool)> changed) {
  auto bus = QDBusConnection::systemBus();
  // Without a system bus no sleep notices arrive, and the caller is not told.
  if (!bus.isConnected()) return;
  auto* power = new PowerNotices(context, std::move(changed));
  // The slot is looked up by its text at run time, so its name and bool argument must match
  // PowerNotices exactly.
  bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
              "PrepareForSleep", power, SLOT(prepareForSleep(bool)));
}

}  // namespace sv::app::shell
