#pragma once

// The notices of the desktop that the shell follows on the UI thread: the
// quit signals, changes of the system's appearance, and sleep and wake. On
// Linux they come from a signal descriptor, the desktop portal and logind
// over D-Bus; on Windows from the quit event, WM_SETTINGCHANGE and
// WM_POWERBROADCAST. Every watch lives as long as `context`.

#include <functional>

#include "app/health/quit_signals.h"

class QObject;

namespace sv::app::shell {

// Calls `received` with the signal's number for each quit signal.
void on_quit_signal(const health::QuitSignals& signals, QObject* context,
                    std::function<void(int)> received);

// Calls `changed` when the system's appearance (dark mode, contrast, text
// scale) may have changed.
void on_appearance_change(QObject* context, std::function<void()> changed);

// Calls `changed` with true before the system sleeps and with false after
// it woke up.
void on_power_change(QObject* context, std::function<void(bool going_to_sleep)> changed);

}  // namespace sv::app::shell
