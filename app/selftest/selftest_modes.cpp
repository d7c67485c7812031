/*
 * Runs the self-tests named on the command line against a set of injected services. The
 * constructor fills in the callbacks that were left empty and freezes the services behind a shared
 * pointer; run then starts each requested step in a fixed order. Steps that wait hand a lambda to
 * the after service and return, and that lambda later checks the result and calls quit or
 * exit_now. Several steps can be pending at once, and the first to finish ends the process.
 */
#include "app/selftest/selftest_modes.h"

#include <QTimer>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/clipboard/view/panel_window.h"
#include "app/probe/switches.h"
#include "app/selftest/window_scripts.h"
#include "core/log/log.h"

namespace sv::app::selftest {
namespace {

constexpr int kFailureExitCode = 1;

// Lives only for the call of run_selftest_modes. Delayed steps therefore capture the shared
// services and not this, which would dangle by the time they run.
class ModeRunner {
 public:
  explicit ModeRunner(SelftestModeServices services) {
    if (!services.after) {
      services.after = [context = services.context](std::chrono::milliseconds delay,
                                                    std::function<void()> step) {
        // With a context object, Qt drops the timer if that object is destroyed first.
        QTimer::singleShot(delay, context, std::move(step));
      };
    }
    if (services.panel && !services.panel->frames) {
      services.panel->frames = [] { return panel::panel_frame_counter.load(); };
    }
    if (!services.now) services.now = [] { return std::chrono::steady_clock::now(); };
    // The defaults must be set before this point: the services are const from here on and the
    // parameter is moved from.
    services_ = std::make_shared<const SelftestModeServices>(std::move(services));
  }

  void run() {
    if (has("--selftest-ocr-demo") && ocr_demo_verify_requested()) ocr_demo_acceptance();
    if (has("--selftest-smoke")) smoke();
    if (has("--selftest-platform")) platform_limit();
    if (has("--selftest-preferences")) {
      start_preferences_selftest(window_script_services(),
                                 probe::theme_gate_from_env(services_->arguments));
    }
    // A theme gate is passed to the preferences script above, but it keeps the onboarding script
    // from starting.
    if (has("--selftest-onboarding") && !probe::theme_gate_from_env(services_->arguments)) {
      start_onboarding_selftest(window_script_services());
    }
    if (has("--selftest-update-e2e")) {
      core::log::error(kSelftestTarget, "self-update e2e requires the e2e-overrides feature");
      services_->exit_now(kFailureExitCode);
      // exit_now is an injected callback that may return, as it does in the tests, so the later
      // steps are skipped explicitly.
      return;
    }
    if (has("--selftest-panel-invariants") && services_->panel) panel_invariants();
    if ((has("--selftest-list-demo") || has("--selftest-panel-ui")) && services_->panel) {
      services_->panel->show();
    }
    // Needs no panel, so the time limit also covers a run whose panel could not be created.
    if (probe::list_selftest_requested(services_->arguments)) list_limit();
  }

 private:
  bool has(std::string_view name) const {
    return probe::has_selftest_argument(services_->arguments, name);
  }

  WindowScriptServices window_script_services() const {
    return {.core = services_->core,
            .context = services_->context,
            .after = services_->after,
            .portable_data_dir = {},
            .quit = services_->quit,
            .exit_now = services_->exit_now};
  }

  static bool ocr_demo_verify_requested() {
    // getenv returns null for an unset variable, and a string_view must not be built from null.
    const char* verify = std::getenv("SV_OCR_DEMO_VERIFY");
    return verify != nullptr && std::string_view(verify) == "1";
  }

  // Every demo image was recognised with text once the queue has drained.
  void ocr_demo_acceptance() {
    if (!services_->ocr_status) {
      core::log::error(kSelftestTarget, "OCR demo has no core");
      services_->exit_now(kFailureExitCode);
      return;
    }
    // The deadline is fixed once here and handed from poll to poll, so slow polls cannot extend
    // it.
    poll_ocr_demo(services_, services_->now() + kOcrDemoDeadline);
  }

  // Reads the status once and, while work remains, schedules the next read through after. Static,
  // as the runner is gone by the second read.
  static void poll_ocr_demo(std::shared_ptr<const SelftestModeServices> services,
                            std::chrono::steady_clock::time_point deadline) {
    services->ocr_status([services, deadline](Result<core::ocr::OcrStatus> status) {
      if (!status) {
        core::log::error(kSelftestTarget, "OCR demo status failed: {}", status.error().full());
        services->exit_now(kFailureExitCode);
        return;
      }
      // An empty queue is not enough: the last image may still be in work, with pending 0 and
      // running true.
      if (status->pending != 0 || status->running) {
        if (services->now() < deadline) {
          services->after(kOcrDemoPoll,
                          [services, deadline] { poll_ocr_demo(services, deadline); });
          return;
        }
        core::log::error(kSelftestTarget, "OCR demo queue did not drain: {}",
                         core::ocr::debug_form(*status));
        services->exit_now(kFailureExitCode);
        return;
      }
      // Without the test for zero images, an empty store would pass, since 0 == 0.
      if (status->enabled && status->total_images != 0 &&
          status->with_text == status->total_images) {
        core::log::info(kSelftestTarget, "OCR demo acceptance passed: {}",
                        core::ocr::debug_form(*status));
        services->quit();
        return;
      }
      core::log::error(kSelftestTarget, "OCR demo acceptance failed: {}",
                       core::ocr::debug_form(*status));
      services->exit_now(kFailureExitCode);
    });
  }

  // The panel shows and draws a frame within the wait.
  void smoke() {
    if (!services_->panel) {
      core::log::error(kSelftestTarget, "smoke selftest: the panel was not created");
      services_->exit_now(kFailureExitCode);
      return;
    }
    const SelftestPanel& panel = *services_->panel;
    // Shared, because the event handler and the delayed check both outlive this function.
    auto shown = std::make_shared<bool>(false);
    // Connected before the show, so an event sent during show() is not missed. Without an event
    // source the flag stays false and the check fails.
    if (panel.events != nullptr) {
      QObject::connect(panel.events, &panel::PanelEvents::panelEvent, services_->context,
                       [shown](panel::PanelEvent event) {
                         if (event == panel::PanelEvent::Shown) *shown = true;
                       });
    }
    panel.show();
    services_->after(kPanelCheckWait, [services = services_, shown] {
      const std::uint64_t frames = services->panel->frames();
      core::log::info(kSelftestTarget, "smoke selftest: panel shown={} frames={}", *shown, frames);
      // Both are needed: a panel can report itself shown without drawing, and frames alone do not
      // prove that it was shown.
      if (!*shown || frames == 0) {
        core::log::error(kSelftestTarget, "smoke selftest failed: the panel never showed a frame");
        services->exit_now(kFailureExitCode);
        return;
      }
      services->quit();
    });
  }

  // The shown panel stays where a panel belongs: visible, above the others,
  // out of the task bar, and never taking the focus from the window in
  // front.
  void panel_invariants() {
    const SelftestPanel& panel = *services_->panel;
    // Has to be read before the show; afterwards it could already be the panel itself.
    const std::uint64_t front = panel.foreground();
    panel.show();
    services_->after(kPanelCheckWait, [services = services_, front] {
      const SelftestPanel& shown = *services->panel;
      const bool visible = shown.visible();
      const bool foreground_kept = shown.foreground() == front;
      const std::uint64_t phantom = shown.phantom_activations();
      const bool styled = shown.styled();
      // Logged before the verdict, so a failed run tells which of the four conditions broke.
      core::log::info(kSelftestTarget,
                      "panel invariants selftest: visible={} foreground_kept={} phantom={} "
                      "styled={}",
                      visible, foreground_kept, phantom, styled);
      if (!visible || !foreground_kept || phantom != 0 || !styled) {
        services->exit_now(kFailureExitCode);
        return;
      }
      services->quit();
    });
  }

  // Reaching this limit is a normal end, so it quits in order, unlike the list limit.
  void platform_limit() {
    services_->after(kPlatformSelftestLimit, [services = services_] {
      core::log::warn(kSelftestTarget, "platform selftest ran for {}s; quitting",
                      kPlatformSelftestLimit.count());
      services->quit();
    });
  }

  void list_limit() {
    services_->after(kListSelftestLimit, [services = services_] {
      core::log::warn(kSelftestTarget, "list selftest ran for {}s; quitting",
                      kListSelftestLimit.count());
      // A code of its own lets the caller tell a timeout (4) from a failed check (1).
      services->exit_now(kListSelftestTimeoutExitCode);
    });
  }

  // Shared with the steps that wait.
  std::shared_ptr<const SelftestModeServices> services_;
};

}  // namespace

void run_selftest_modes(SelftestModeServices services) { ModeRunner(std::move(services)).run(); }

}  // namespace sv::app::selftest
