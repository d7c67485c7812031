/*
 * Carries out the steps by which an updater takes the process over, and can play the asking side
 * as a rehearsal. Commands reach handle_handoff_command through the loop that
 * spawn_handoff_command_loop starts; it runs them against the HandoffPlatform callbacks and
 * acknowledges every step but the exit through `done`. The exit step stores its code and a flag in
 * two atomics, which the accessors read, and then asks the application to quit. The rehearsal
 * coroutine goes through the updater's own HandoffHost and awaits each acknowledged step before it
 * asks for the next.
 */
#include "app/update/handoff.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "app/commands/panel_commands.h"
#include "app/health/crash.h"
#include "app/update/ui_loop.h"
#include "app/update/update_client.h"
#include "app/probe/probe_log.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/root/core_root.h"
#include "os/mouse.h"
#include "updater/updater.h"

namespace sv::app::update {
namespace {

namespace command = sv::updater::handoff_command;
using core::log::target::kPlatformUpdater;

// Where the self-test verbs answer.
constexpr std::string_view kProbeTarget = "Skelvoran::platform::probe";
// How long a rehearsal keeps the process after the instance was released.
constexpr std::chrono::seconds kRehearsalPause{2};

// Stored after the exit code, both with the default sequentially consistent order, so a thread
// that sees true here also sees the code that belongs to it.
std::atomic<bool> handed_off{false};
std::atomic<std::int32_t> handoff_exit_code{0};

// Hotkeys, hooks and the panel off for good: the hotkeys stay suspended, so
// that no later settings change registers them again, and the mouse hook
// keeps neither its trigger nor the outside-click watch, so that the panel's
// hide does not start it again.
void stop_input(const HandoffPlatform& platform) {
  if (os::Hotkeys* hotkeys = platform.hotkeys ? platform.hotkeys() : nullptr) {
    hotkeys->unregister_all();
    hotkeys->set_suspended(true);
  }
  if (platform.hide_panel) platform.hide_panel();
  if (os::KeyboardLayer* keyboard = platform.keyboard ? platform.keyboard() : nullptr) {
    keyboard->hook_stop();
  }
  // This hook is reached directly and not through the platform, so it is stopped even when every
  // callback is empty. The results of both settings are dropped: a refusal does not hold up the
  // hand-off.
  os::MouseHook& mouse = os::mouse_hook();
  (void)mouse.set_trigger(os::MouseButton::None);
  (void)mouse.watch_outside_clicks(false);
  mouse.stop();
}

// Takes the shared pointer by value so that the coroutine frame owns a share: `host` refers into
// the updater and must outlive every suspension, long after handoff_rehearsal has returned.
asio::awaitable<Result<void>> rehearse(std::shared_ptr<sv::updater::Updater> updater,
                                       std::int32_t code) {
  const sv::updater::HandoffHost& host = updater->handoff;
  co_await host.handoff_stop_input();
  co_await host.handoff_remove_tray();
  co_await host.handoff_release_instance();
  probe::probe_log_event("handoff", R"(,"switched":true)");
  // Waiting on the coroutine's own executor suspends only this coroutine and blocks no thread of
  // the runtime.
  asio::steady_timer pause(co_await asio::this_coro::executor, kRehearsalPause);
  co_await pause.async_wait(asio::use_awaitable);
  // Not awaited, as the exit step sends no acknowledgement.
  host.updater_handoff_to_main_thread(code);
  co_return Result<void>{};
}

}  // namespace

void hide_panel_for_handoff() {
  panel::send_panel_command(
      panel::command::Hide{panel::PanelTrigger::with_instant_now(panel::TriggerSource::Ui)});
}

bool update_handed_off() { return handed_off; }
std::int32_t update_handoff_exit_code() { return handoff_exit_code; }

void handle_handoff_command(sv::updater::HandoffCommand handoff_command,
                            const HandoffPlatform& platform) {
  std::visit(
      [&](auto& step) {
        using Step = std::decay_t<decltype(step)>;
        if constexpr (std::is_same_v<Step, command::StopInput>) {
          core::log::info(kPlatformUpdater, "update handoff: stopping input");
          stop_input(platform);
          // Sent only after the work, because the asking side takes it as leave to go on to the
          // next step.
          step.done.send({});
        } else if constexpr (std::is_same_v<Step, command::RemoveTray>) {
          core::log::info(kPlatformUpdater, "update handoff: removing the tray icon");
          // An empty callback still leads to the acknowledgement below; without it a process that
          // has no tray would keep the asking side waiting.
          if (platform.remove_tray) platform.remove_tray();
          step.done.send({});
        } else if constexpr (std::is_same_v<Step, command::ReleaseInstance>) {
          core::log::info(kPlatformUpdater, "update handoff: releasing the single instance");
          if (platform.release_instance) platform.release_instance();
          step.done.send({});
        } else {
          core::log::info(kPlatformUpdater, "update handoff: exiting with {}", step.code);
          // Before the UI loop ends, so that the external watchdog finds it.
          health::write_watchdog_stop();
          // Code first, then flag, then quit: whatever runs during the quit already finds
          // update_handed_off() true and the final code in place.
          handoff_exit_code = step.code;
          handed_off = true;
          if (platform.quit) platform.quit();
        }
      },
      handoff_command);
}

void spawn_handoff_command_loop(const core::runtime::RuntimeHandle& runtime,
                                sv::updater::HandoffReceiver receiver, QObject* context,
                                HandoffPlatform platform) {
  // The lambda owns the platform callbacks for as long as the loop keeps it, so the caller's copy
  // may go away.
  spawn_ui_loop<sv::updater::HandoffCommand>(
      runtime, std::move(receiver), context,
      [platform = std::move(platform)](sv::updater::HandoffCommand handoff_command) {
        handle_handoff_command(std::move(handoff_command), platform);
      });
}

// Returns at once, with the rehearsal running on the updater's runtime. A caller on the UI thread
// therefore stays free to serve the commands that the rehearsal waits for.
void handoff_rehearsal(std::int32_t code) {
  const std::shared_ptr<sv::updater::Updater> updater = updater_global();
  if (!updater) {
    core::log::warn(kProbeTarget, "the updater is not running; no handoff to rehearse");
    return;
  }
  (void)updater->core->runtime.spawn(rehearse(updater, code));
}

}  // namespace sv::app::update
