/*
 * Carries out the self-test switches given to run(): with the gate open, the arguments are matched
 * in turn against the known verbs, and a match is answered on the spot, sent on as a panel command
 * or handed to a callback in host_. Verbs that need the core go through start_probe_task, which
 * keeps the operation in tasks_ and logs its answer later, so answers can come in another order
 * than the switches. Their methods test core_running() first, because start_probe_task
 * dereferences host_.runtime. probe_core_events is the second way in: it listens to the event
 * bridge and starts the same kind of task for stored clipboard items.
 */
#include "app/selftest/selftest_verbs.h"

#include <QTimer>
#include <charconv>
#include <chrono>
#include <optional>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "app/bridge/core_event_bridge.h"
#include "app/commands/panel_commands.h"
#include "app/selftest/launch_modes.h"
#include "app/selftest/probe_clipboard.h"
#include "app/probe/probe_log.h"
#include "app/selftest/probe_view.h"
#include "app/selftest/seed.h"
#include "app/probe/switches.h"
#include "core/json/node.h"
#include "core/log/log.h"
#include "core/ops/copy_paste.h"
#include "core/ops/items.h"
#include "core/ops/settings.h"
#include "core/paths/app_paths.h"
#include "core/root/core_root.h"
#include "core/runtime/runtime.h"

namespace sv::app::selftest {
namespace {

constexpr std::string_view kProbeTarget = "Skelvoran::platform::probe";
constexpr std::string_view kInstanceTarget = "Skelvoran::platform::instance";
constexpr std::string_view kWatchdogTarget = "Skelvoran::platform::watchdog";
constexpr std::string_view kNoCore = "no core is running";
constexpr std::string_view kPanicPrefix = "--selftest-panic=";
constexpr std::string_view kSeedPrefix = "--selftest-seed=";
constexpr std::string_view kAsyncFramePrefix = "--selftest-async-frame=";
constexpr std::string_view kDragPayloadPrefix = "--selftest-drag-payload=";
constexpr std::string_view kSettingsPrefix = "--selftest-settings=";
constexpr std::string_view kHandoffPrefix = "--selftest-handoff=";
constexpr std::string_view kCopyItemPrefix = "--selftest-copy-item=";
constexpr std::string_view kDeviceLostPrefix = "--selftest-device-lost=";
constexpr std::string_view kElementPrefix = "--selftest-element=";
constexpr std::string_view kIdlePrefix = "--selftest-idle=";
// How long the display stays off in a simulated power cycle.
constexpr std::chrono::milliseconds kDisplaySleepPause{500};

// The text as a number; nothing unless all of it is one.
template <class Number>
std::optional<Number> whole_number(std::string_view text) {
  // Base 10, with no leading space or plus sign; a minus sign counts only for a signed Number.
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "12x" parses as 12 without an error, but end stops at the x, so the
  // result is nothing. Empty text and a value too large for Number set the error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

panel::PanelTrigger second_instance_trigger() {
  return panel::PanelTrigger::with_instant_now(panel::TriggerSource::SecondInstance);
}

// JSON that is no object, such as a list or a bare number, fails here as well, so
// apply_settings_patch reports it in the same way as text that does not parse.
Result<core::json::Document> settings_patch_of(std::string_view text) {
  SV_TRY(auto node, core::json::parse_text(text));
  if (!node.is_object()) {
    return fail("expected a JSON object, found " + core::json::describe_value(node));
  }
  return core::json::document_from_node(node);
}

}  // namespace

// A core operation whose answer is written on the UI thread.
template <class T, class Done>
void SelftestVerbs::start_probe_task(asio::awaitable<Result<T>> operation, Done done) {
  // Finished tasks are dropped here, at the next start, and not when they end, so tasks_ stays
  // short however many verbs run. The list has no lock: start tasks from the UI thread only.
  std::erase_if(tasks_, [](const bridge::UiTask& task) { return task.finished(); });
  tasks_.push_back(bridge::UiTask::start(host_.runtime->handle(), host_.context,
                                         std::move(operation), std::move(done)));
}

void SelftestVerbs::run(std::span<const std::string> arguments) {
  // The gate is read once per call, before any argument is looked at.
  if (!probe::selftest_gate_open()) return;
  for (const auto& argument : arguments) {
    // A view into the caller's argument, valid during this call. Whatever a verb needs later, in a
    // timer or a task's answer, has to be converted or copied first.
    const std::string_view verb = argument;
    // Verbs without a value must match in full and those with one include the "=", so
    // "--selftest-show=1" and a bare "--selftest-seed" match nothing and are passed over without a
    // log line. No prefix begins another, so the order of the branches does not matter.
    if (verb == "--selftest-vsync-dead") {
      // vsync_dead, updater_ui, update_check and set_idle may be left empty by the host. The other
      // callbacks are called untested and must be set, since calling an empty std::function
      // throws.
      if (host_.vsync_dead) host_.vsync_dead();
    } else if (verb == "--selftest-quit") {
      // Logged before the quit is asked for, so the line does not depend on how far the shutdown
      // gets.
      probe::probe_log_event("quit");
      host_.quit();
    } else if (verb == "--selftest-show") {
      panel::send_panel_command(panel::command::Show{second_instance_trigger()});
    } else if (verb == "--selftest-toggle") {
      panel::send_panel_command(panel::command::Toggle{second_instance_trigger()});
    } else if (verb == "--selftest-hide") {
      panel::send_panel_command(panel::command::Hide{second_instance_trigger()});
    } else if (verb == "--selftest-edit") {
      panel::send_panel_command(panel::command::BeginEditing{panel::EditingMode::Keyboard});
    } else if (verb == "--selftest-end-edit") {
      panel::send_panel_command(panel::command::EndEditing{});
    } else if (verb.starts_with(kAsyncFramePrefix)) {
      request_async_frame(verb.substr(kAsyncFramePrefix.size()));
    } else if (verb.starts_with(kDragPayloadPrefix)) {
      store_drag_payload(verb.substr(kDragPayloadPrefix.size()));
    } else if (verb == "--selftest-ime-state") {
      probe::probe_log_ime_state(host_.panel_window(), host_.panel_in_front());
    } else if (verb == "--selftest-ime-native") {
      probe::probe_log_ime_native(host_.panel_window());
    } else if (verb.starts_with(kDeviceLostPrefix)) {
      // The value after the "=" is not read. The warning sets this switch apart from an unknown
      // one, which gets no answer.
      core::log::warn(kWatchdogTarget,
                      "selftest: GPU device loss has no meaning here: the "
                      "panel paints without a GPU device");
    } else if (verb == "--selftest-updater-ui") {
      if (host_.updater_ui) host_.updater_ui();
    } else if (verb == "--selftest-update-check") {
      if (host_.update_check) host_.update_check();
    } else if (verb.starts_with(kIdlePrefix)) {
      set_idle(verb.substr(kIdlePrefix.size()));
    } else if (verb == "--selftest-count") {
      count_items();
    } else if (verb == "--selftest-read-now") {
      read_clipboard_now();
    } else if (verb == "--selftest-watchdog") {
      report_watchdog();
    } else if (verb == "--selftest-display-sleep") {
      simulate_display_sleep();
    } else if (verb.starts_with(kSettingsPrefix)) {
      apply_settings_patch(verb.substr(kSettingsPrefix.size()));
    } else if (verb.starts_with(kHandoffPrefix)) {
      rehearse_handoff(verb.substr(kHandoffPrefix.size()));
    } else if (verb.starts_with(kElementPrefix)) {
      probe_log_element(verb.substr(kElementPrefix.size()));
    } else if (verb.starts_with(kCopyItemPrefix)) {
      copy_item(argument.substr(kCopyItemPrefix.size()));
    } else if (verb.starts_with(kSeedPrefix)) {
      seed(verb.substr(kSeedPrefix.size()));
    } else if (verb.starts_with(kPanicPrefix)) {
      host_.panic(verb.substr(kPanicPrefix.size()));
    }
  }
}

void SelftestVerbs::probe_core_events(bridge::CoreEventBridge& events) {
  // Every call adds new connections, so calling this twice for one bridge would write each line
  // twice.
  QObject::connect(
      &events, &bridge::CoreEventBridge::coreEvent, host_.context,
      [](const core::root::CoreEvent& event) {
        // The fields open with a comma because they continue an object already begun, for example
        // ,"name":"x","id":"7".
        std::string fields = fmt::format(R"(,"name":"{}")", core::root::core_event_name(event));
        if (const auto* upserted = std::get_if<core::root::core_event::ClipboardUpserted>(&event)) {
          fields += fmt::format(R"(,"id":"{}")", upserted->id);
        }
        probe::probe_log_event("core_event", fields);
      });
  // Tested once, when connecting: without a core the events are still logged by name, but no
  // "clipboard" lines follow.
  if (!core_running()) return;
  // Qt calls slots in the order they were connected, so an item's "core_event" line comes before
  // its "clipboard" line. The slot holds this, while the connection ends with the bridge or
  // host_.context, so this object must outlive one of the two.
  QObject::connect(
      &events, &bridge::CoreEventBridge::coreEvent, host_.context,
      [this](const core::root::CoreEvent& event) {
        const auto* upserted = std::get_if<core::root::core_event::ClipboardUpserted>(&event);
        if (upserted == nullptr) return;
        start_probe_task(probe_clipboard_task(host_.root, upserted->id, upserted->deduplicated),
                         [](Result<std::string> fields) {
                           // A failed probe is dropped without a line.
                           if (fields) probe::probe_log_event("clipboard", *fields);
                         });
      });
}

// After the delay (0 when the text is no number) the probe view's next
// frame reports how long it took from here.
void SelftestVerbs::request_async_frame(std::string_view delay_text) {
  // "250" waits 250 ms; "", "2s" and "-1" all wait 0 ms, which still means a later turn of the
  // event loop and not this call.
  const auto delay_ms = whole_number<std::uint32_t>(delay_text).value_or(0);
  QTimer::singleShot(std::chrono::milliseconds(delay_ms), host_.context, [this] {
    // The view is looked up and the clock read when the timer fires: the delay is not part of the
    // measured time, and a view that is gone by then is skipped.
    if (ProbeView* view = host_.probe_view()) view->request_async_frame(panel::ticks_now());
  });
}

// The content of the probe view's next drag-out.
void SelftestVerbs::store_drag_payload(std::string_view json) {
  auto payload = drag_payload_from_json(json);
  if (!payload) {
    core::log::error(kInstanceTarget, "selftest drag payload rejected: {}", payload.error().full());
    return;
  }
  // Copied out before the payload is moved into the view, as a moved-from payload could no longer
  // be asked for its kind.
  const std::string kind(os::drag_payload_kind(*payload));
  if (ProbeView* view = host_.probe_view()) view->set_drag_payload(std::move(*payload));
  // Written even when there is no probe view, so the line shows that the JSON was accepted, not
  // that a view holds it.
  probe::probe_log_detail("drag_payload", kind);
}

void SelftestVerbs::count_items() {
  if (!core_running()) {
    core::log::error(kProbeTarget, "selftest count failed: {}", kNoCore);
    return;
  }
  start_probe_task(core::ops::root_count_items_task(host_.root), [](Result<std::int64_t> total) {
    if (!total) {
      core::log::error(kProbeTarget, "selftest count failed: {}", total.error().full());
      return;
    }
    probe::probe_log_event("count", fmt::format(R"(,"total":{})", *total));
  });
}

// Reads the clipboard as a capture would, at once: ingest, the rules and
// persist.
void SelftestVerbs::read_clipboard_now() {
  if (!core_running()) {
    probe::probe_log_read_now_failed(kNoCore);
    return;
  }
  start_probe_task(core::ops::ops_read_clipboard_now_task(host_.root),
                   [](Result<std::optional<core::ops::ReadNowOutcome>> read) {
                     // Three outcomes: the read failed, it succeeded without yielding an item (the
                     // inner optional is empty), or it yielded an item, whose id is logged with
                     // its deduplicated flag.
                     if (!read) {
                       probe::probe_log_read_now_failed(read.error().full());
                     } else if (!*read) {
                       probe::probe_log_read_now(std::nullopt, false);
                     } else {
                       probe::probe_log_read_now((*read)->item.id, (*read)->deduplicated);
                     }
                   });
}

// The watchdog counts as started only while its periodic check runs: a
// failure report stops it.
void SelftestVerbs::report_watchdog() const {
  if (host_.watchdog_running()) {
    probe::probe_log_event("watchdog_started");
  } else {
    core::log::warn(kWatchdogTarget, "selftest: the UI watchdog is not running");
  }
}

// The display goes off and comes back; the UI loop runs on meanwhile.
void SelftestVerbs::simulate_display_sleep() {
  probe::probe_log_display_power(false);
  // The timer does not block, so two calls 100 ms apart log off, off, on, on.
  QTimer::singleShot(kDisplaySleepPause, host_.context,
                     [] { probe::probe_log_display_power(true); });
}

// A JSON object that the core merges into the settings.
void SelftestVerbs::apply_settings_patch(std::string_view text) {
  // Parsed before the core is looked for, so malformed text is reported as such even when no core
  // runs.
  auto patch = settings_patch_of(text);
  if (!patch) {
    core::log::error(kProbeTarget, "selftest settings patch is not JSON: {}", patch.error().full());
    return;
  }
  if (!core_running()) {
    core::log::error(kProbeTarget, "selftest settings patch was rejected: {}", kNoCore);
    return;
  }
  start_probe_task(core::ops::root_update_settings_task(host_.root, std::move(*patch)),
                   [](Result<core::settings::Settings> stored) {
                     // A stored patch writes no line here; only a rejection does.
                     if (!stored) {
                       core::log::error(kProbeTarget, "selftest settings patch was rejected: {}",
                                        stored.error().full());
                     }
                   });
}

// The installer hand-off with this exit code, as far as the program's own
// steps go.
void SelftestVerbs::rehearse_handoff(std::string_view code_text) const {
  // Signed, so "-1" is a valid code. "0x5" is refused because parsing stops at the x, and so is
  // 2147483648, which is one above the largest value.
  const auto code = whole_number<std::int32_t>(code_text);
  if (!code) {
    core::log::error(kProbeTarget, "selftest handoff: {} is not a number", code_text);
    return;
  }
  host_.rehearse_handoff(*code);
}

// The panel's copy of a stored item (not as plain text).
void SelftestVerbs::copy_item(const std::string& id) {
  if (!core_running()) {
    core::log::error(kProbeTarget, "selftest copy of {} failed: {}", id, kNoCore);
    return;
  }
  // The answer keeps its own copy of the id: the string behind the reference is a temporary made
  // in run() and is gone when the answer arrives.
  start_probe_task(core::ops::ops_copy_item_task(host_.root, id, false), [id](Result<bool> copied) {
    if (!copied) {
      core::log::error(kProbeTarget, "selftest copy of {} failed: {}", id, copied.error().full());
    }
  });
}

void SelftestVerbs::set_idle(std::string_view seconds_text) const {
  // Unsigned whole seconds: "0" is accepted, while "-5" and "1.5" are refused and leave the idle
  // time as it was.
  const auto seconds = whole_number<std::uint32_t>(seconds_text);
  if (!seconds) {
    core::log::error(kProbeTarget, "selftest idle: {} is not a number of seconds", seconds_text);
    return;
  }
  if (host_.set_idle) host_.set_idle(std::chrono::seconds(*seconds));
}

// Seeding adds records to the store it runs on: only a self-test's own
// data directory is seeded, never the data of a portable copy, which lies
// beside the executable whatever the self-test identifier.
void SelftestVerbs::seed(std::string_view count_text) {
  const auto count = whole_number<std::uint64_t>(count_text);
  if (!count) {
    core::log::error(kProbeTarget, "selftest seed: {} is not a record count", count_text);
    return;
  }
  if (!core_running()) {
    core::log::error(kProbeTarget, "selftest seed: {}", kNoCore);
    return;
  }
  // This test must stay ahead of the task, since it is what keeps the records out of a portable
  // copy's data.
  if (const auto portable = core::paths::portable_data_dir_from_exe()) {
    core::log::error(kProbeTarget,
                     "selftest seed refused: the data directory {} is a portable copy's, not "
                     "the self-test's own",
                     portable->string());
    return;
  }
  // Made last, after the other refusals, so a refused seed leaves no folder behind.
  auto folder = make_private_temp_dir("skelvoran-seed-files");
  if (!folder) {
    core::log::error(kProbeTarget, "selftest seed failed: {}", folder.error().full());
    return;
  }
  start_probe_task(seed_records_task(host_.root, *count, *folder), [](Result<SeedResult> seeded) {
    if (!seeded) {
      core::log::error(kProbeTarget, "selftest seed failed: {}", seeded.error().full());
      return;
    }
    probe::probe_log_event("seeded", fmt::format(R"(,"records":{},"images":{},"four_k":{},)"
                                                 R"("image_bytes":{},"elapsed_ms":{})",
                                                 seeded->records, seeded->images, seeded->four_k,
                                                 seeded->image_bytes, seeded->elapsed_ms));
  });
}

}  // namespace sv::app::selftest
