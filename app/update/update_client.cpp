/*
 * Assembles the updater from the start options and ties it to the UI thread. start_update_client
 * makes both channels, publishes the client through running_client and lets build_updater gather
 * the parts; when that fails, the error is logged and the client comes back with a null updater.
 * On success it creates the two entities, spawns the service, fills the window services and starts
 * the receiving loops last. The global functions reach all of this through running_client, a plain
 * pointer without a lock, so they belong on the UI thread.
 */
#include "app/update/update_client.h"

#include <utility>

#include "app/health/crash.h"
#include "app/update/handoff_record.h"
#include "app/update/install_kind.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/paths/app_paths.h"
#include "core/text/semver.h"
#include "os/process.h"
#include "updater/config.h"
#include "updater/http.h"
#include "updater/service.h"
#include "updater/target.h"

namespace sv::app::update {
namespace {

namespace log_target = core::log::target;

// UI-thread globals; the running client sets and clears them.
UpdateClient* running_client = nullptr;

void log_unavailable(const Error& error) {
  core::log::error(log_target::kPlatformUpdater, "the updater is unavailable: {}", error.message());
}

// The updater of this copy, or the error that keeps it from being built.
Result<std::shared_ptr<sv::updater::Updater>> build_updater(UpdateClientStart& start,
                                                            sv::updater::UpdaterUi ui,
                                                            sv::updater::HandoffHost handoff) {
  // The record is taken ahead of every step that can fail, so it is used up even when the updater
  // cannot be built.
  const std::filesystem::path handoff_file =
      core::paths::environment_data_dir(start.core->paths) / kHandoffRecordFile;
  const std::optional<HandoffRecord> record = take_handoff_record(handoff_file);

  std::filesystem::path executable;
  if (start.executable) {
    executable = *start.executable;
  } else {
    auto current = os::current_executable_path();
    if (!current) {
      return fail(std::move(current).error().context("failed to resolve current executable"));
    }
    executable = std::move(*current);
  }
  // Has to run before the path is moved into the parts below.
  const sv::updater::InstallKind kind = detect_install_kind(executable);

  const sv::updater::UpdaterConfig config = sv::updater::load_updater_config();
  auto client =
      sv::updater::build_update_client(start.core->runtime, start.running_version, config);
  if (!client) return fail(std::move(client).error());
  auto version = core::text::parse_semver(start.running_version);
  if (!version) {
    return fail(std::move(version).error().context("failed to build the update client"));
  }

  // With 2.0.9 running, a record whose target is 2.1.0 yields "2.1.0"; a record for 2.0.9 yields
  // nothing, because that update took.
  const std::optional<std::string> did_not_take =
      version_that_did_not_take(record, start.running_version);
  // did_not_take is copied rather than moved into the parts, since the warning below still reads
  // it.
  auto updater = std::make_shared<sv::updater::Updater>(sv::updater::UpdaterParts{
      .kind = kind,
      .executable = std::move(executable),
      .public_key = config.trusted_key,
      .client = std::move(*client),
      .endpoints = sv::updater::update_endpoints_provider(config),
      .core = start.core,
      .running_version = std::move(*version),
      .release_page_base = config.release_page_base,
      .ui = std::move(ui),
      .handoff = std::move(handoff),
      .failed_install_version = did_not_take,
      .clock = start.clock,
      .temporary_dir = start.temporary_dir,
      .config = config,
  });
  core::log::info(log_target::kUpdater, "updater ready: {}", sv::updater::debug_text(kind));
  if (did_not_take) {
    core::log::warn(log_target::kUpdater,
                    "update to {}, did not take; requiring manual confirmation", *did_not_take);
  }
  return updater;
}

// Stops the service from a task of the runtime: the core's shutdown, an
// earlier quit hook, may have ended the runtime and with it the service,
// whose wake-up would then reach a runtime that is gone.
void stop_service(const std::shared_ptr<sv::updater::Updater>& updater) {
  // The updater comes in as a parameter because a coroutine frame owns its parameters, while a
  // capture would live only as long as the lambda object.
  auto stop = [](std::shared_ptr<sv::updater::Updater> held) -> asio::awaitable<Result<void>> {
    sv::updater::updater_stop_service(*held);
    co_return Result<void>{};
  };
  (void)updater->core->runtime.spawn(stop(updater)).wait();
}

}  // namespace

UpdateClient::UpdateClient(sv::updater::UpdaterUi ui, sv::updater::HandoffHost handoff)
    : ui_(std::move(ui)), handoff_(std::move(handoff)) {}

UpdateClient::~UpdateClient() {
  // Only the published client clears the pointer. If A is published and B starts later, destroying
  // B leaves A in place.
  if (running_client == this) running_client = nullptr;
}

std::unique_ptr<UpdateClient> start_update_client(UpdateClientStart start) {
  auto [ui, ui_messages] = sv::updater::make_updater_ui();
  // An exit that cannot reach the UI thread ends the process as an orderly
  // exit would: the watchdog is told, the running marker goes.
  auto [handoff, handoff_commands] = sv::updater::make_handoff_host([] {
    health::write_watchdog_stop();
    health::finish_shutdown();
  });
  // The sending ends are copied here and moved into the updater further down. The client's own
  // copies keep both channels open for as long as it lives.
  std::unique_ptr<UpdateClient> client(new UpdateClient(ui, handoff));
  // The first client wins. Publishing comes before the check for a core, so the channel globals
  // exist in a process that runs without one.
  if (running_client == nullptr) running_client = client.get();
  if (!start.core) return client;

  auto built = build_updater(start, std::move(ui), std::move(handoff));
  if (!built) {
    log_unavailable(built.error());
    return client;
  }
  client->updater_ = std::move(*built);
  const std::shared_ptr<sv::updater::Updater>& updater = client->updater_;

  // Both entities must exist before the host loop starts, as it drops a status or a text that
  // finds no entity.
  client->extension_state_ = std::make_unique<platform::ExtensionState>();
  client->update_state_ =
      std::make_unique<platform::UpdateState>(sv::updater::update_status_snapshot(*updater));

  sv::updater::spawn_update_service(updater);
  // The hook holds its own reference to the updater, so it still works when the client is
  // destroyed first.
  if (start.add_quit_hook) {
    start.add_quit_hook("updater service stop", [updater] { stop_service(updater); });
  }

  // Uses start.open_link, so it must stay ahead of the host loop's start, which moves that
  // function away.
  client->window_services_ = update_window_services(updater, client->ui_, start.context,
                                                    start.open_link, start.take_foreground);
  // Goes through the global instead of capturing the client: once the client is gone, the opener
  // finds null and opens nothing.
  platform::install_update_window_opener(
      [](sv::updater::UpdateStatus status) { (void)show_update_window_global(std::move(status)); });
  const core::runtime::RuntimeHandle& runtime = start.core->runtime;
  spawn_handoff_command_loop(runtime, std::move(handoff_commands), start.context,
                             std::move(start.platform));
  spawn_update_host_loop(runtime, std::move(ui_messages), start.context, std::move(start.idle),
                         std::move(start.open_link), client->window_services_);
  return client;
}

std::shared_ptr<sv::updater::Updater> updater_global() {
  return running_client != nullptr ? running_client->updater() : nullptr;
}

// Points into the running client, so the result must not be kept beyond that client's life.
const sv::updater::UpdaterUi* updater_ui_global() {
  return running_client != nullptr ? &running_client->ui() : nullptr;
}

const sv::updater::HandoffHost* handoff_host_global() {
  return running_client != nullptr ? &running_client->handoff() : nullptr;
}

UpdateWindow* show_update_window_global(sv::updater::UpdateStatus status) {
  // Without an updater the window services were never filled in, so no window is opened over them.
  if (running_client == nullptr || !running_client->updater()) return nullptr;
  return show_update_window(std::move(status), running_client->window_services());
}

void update_window_check_now() {
  const std::shared_ptr<sv::updater::Updater> updater = updater_global();
  if (!updater) {
    core::log::warn(log_target::kPlatformUpdater,
                    "the updater is unavailable; the manual update check was skipped");
    return;
  }
  if (UpdateWindow* window =
          show_update_window_global(sv::updater::update_status_snapshot(*updater))) {
    window->update_window_check_again();
  }
}

}  // namespace sv::app::update
