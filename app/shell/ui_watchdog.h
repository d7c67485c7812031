#pragma once

// The UI watchdog. Qt paints with the raster engine here: there is no vsync
// thread and no GPU device that could be lost. What stands for the vsync
// thread is the UI thread itself: the check runs on it every 10 seconds, so a
// UI thread that no longer runs its event loop also stops the check, and the
// self-test override declares it dead. The device is always healthy.
//
// A failure becomes a crash of the thread "watchdog": a crash record, the
// crash decision and, when that asks for it, the orderly restart on the UI
// thread with the "crash-restart" fallback behind it.

#include <chrono>
#include <functional>
#include <string_view>

#include "app/health/crash.h"

class QObject;
class QTimer;

namespace sv::app::shell {

inline constexpr std::string_view kWatchdogTarget = "Skelvoran::platform::watchdog";
inline constexpr auto kWatchdogPeriod = std::chrono::seconds(10);

// Set by "--selftest-vsync-dead": the watchdog treats the vsync thread as dead.
void set_vsync_dead_override();

// Runs `request` as the orderly restart on the UI thread.
using OrderlyRestart = std::function<void(const health::RestartRequest&)>;

// Checks for a dead UI; true when the checks should go on. On a failure it
// records the crash under `context` and, when the decision restarts, queues
// `restart` on the UI thread and starts the fallback thread.
[[nodiscard]] bool watchdog_report_failure(std::string_view context, QObject* ui_context,
                                           const OrderlyRestart& restart);

// Starts the periodic check on the UI thread (it stops after the first
// failure report) and follows the system's sleep and wake notices. Everything lives as long as
// `ui_context`. Answers the check's timer: it is active exactly while the checks go on.
const QTimer* start_ui_watchdog(QObject* ui_context, OrderlyRestart restart);

}  // namespace sv::app::shell
