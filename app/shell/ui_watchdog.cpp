#include "app/shell/ui_watchdog.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "app/shell/desktop_notices.h"
#include "core/log/file_logger.h"
#include "core/log/log.h"

namespace sv::app::shell {
namespace {

constexpr std::string_view kCrashTarget = "Skelvoran::health::crash";
// The orderly restart has this long before the fallback restarts anyway.
constexpr auto kFallbackDelay = std::chrono::seconds(10);

std::atomic<bool> vsync_dead_override{false};

std::optional<std::string_view> failure_reason() {
  if (vsync_dead_override.load()) return "the vsync thread is not running";
  return std::nullopt;
}

// The process is past saving when the orderly restart has not ended it
// within the delay: restart from this thread and end with the crash code.
void start_fallback_restart(health::RestartRequest request) {
  try {
    std::thread([request = std::move(request)] {
      std::this_thread::sleep_for(kFallbackDelay);
      core::log::health_log(
          "the orderly restart did not finish in time; restarting from the fallback thread");
      if (health::crash_exit_code() == 0) health::crash_start_restart(request);
      core::log::logger_flush();
      std::_Exit(static_cast<int>(health::kCrashExitCode));
    }).detach();
  } catch (const std::system_error& error) {
    core::log::health_log(std::string("the fallback restart thread did not start: ") +
                          error.what());
  }
}

}  // namespace

void set_vsync_dead_override() {
  vsync_dead_override.store(true);
  core::log::warn(kWatchdogTarget, "selftest: the watchdog now treats the vsync thread as dead");
}

bool watchdog_report_failure(std::string_view context, QObject* ui_context,
                             const OrderlyRestart& restart) {
  const auto reason = failure_reason();
  if (!reason) return true;
  const std::string message = std::string(context) + ": " + std::string(*reason);
  core::log::error(kCrashTarget, "watchdog: {}; restarting", message);
  auto request = health::crash_decide("watchdog", "", message);
  if (!request) return false;
  QMetaObject::invokeMethod(
      ui_context, [restart, request = *request] { restart(request); }, Qt::QueuedConnection);
  start_fallback_restart(std::move(*request));
  return false;
}

const QTimer* start_ui_watchdog(QObject* ui_context, OrderlyRestart restart) {
  auto* timer = new QTimer(ui_context);
  timer->setInterval(kWatchdogPeriod);
  // Coarse: the check needs no precision, and the system may batch the wake-up.
  timer->setTimerType(Qt::VeryCoarseTimer);
  QObject::connect(timer, &QTimer::timeout, ui_context,
                   [timer, ui_context, restart = std::move(restart)] {
                     if (!watchdog_report_failure("periodic check", ui_context, restart)) {
                       timer->stop();
                     }
                   });
  timer->start();

  on_power_change(ui_context, [](bool going_to_sleep) {
    // With raster painting there is no device to re-check after the wake.
    core::log::info(
        kWatchdogTarget, "{}",
        going_to_sleep ? "system is going to sleep" : "system woke up; rechecking the GPU device");
  });
  return timer;
}

}  // namespace sv::app::shell
