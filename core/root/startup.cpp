/*
 * Builds a core root in dependent steps: settings, data folder, database pool, window state and
 * extensions are opened first, then moved into one CoreRoot. Only then are the services bound to
 * it and the background workers started, because they need the shared root. Errors before the
 * assembly end the start, whereas a failed load of the apps registry afterwards is only logged.
 */
#include "core/root/startup.h"

#include "core/backup/staging_dir.h"
#include "core/db/init.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/ocr/service.h"
#include "core/retention/data_dir_move.h"
#include "core/root/apps_registry.h"
#include "core/root/cleanup_worker.h"
#include "core/root/image_sweep.h"
#include "core/root/query_index_build.h"
#include "core/root/services.h"
#include "core/settings/store.h"
#include "core/window_state/store.h"

namespace sv::core::root {
namespace {}  // namespace

asio::awaitable<Result<std::shared_ptr<CoreRoot>>> core_startup_task(
    runtime::RuntimeHandle runtime, paths::AppPaths paths, CoreOptions options,
    std::shared_ptr<CoreEventSink> events) {
  SV_CO_TRY(auto settings, settings::settings_store_open(paths, options.locale));

  SV_CO_TRY(auto data_dir, paths::resolve_data_dir(paths));
  // No root exists yet, so no operation of this core can be using a staging folder while the old
  // ones are removed.
  if (const std::uint64_t removed = backup::remove_stale_staging_dirs(data_dir); removed > 0) {
    log::info(log::target::kRoot, "removed {} temporary folders an earlier run left behind",
              removed);
  }
  // A move cut short after the switch leaves its mark in the copy now in use.
  retention::finish_data_directory_copy(data_dir);

  SV_CO_TRY(auto db_file, paths::db_file_path(paths));
  SV_CO_TRY(auto pool,
            co_await db::db_open_item_database(runtime, db_file, options.max_db_connections));

  auto resources_dir = paths::resources_dir_path(paths);
  // From here on the pool is open, and closing it has to be awaited. These two checks are
  // therefore written out instead of using SV_CO_TRY, which would return without closing it.
  if (!resources_dir) {
    co_await pool.close();
    co_return fail(std::move(resources_dir.error()));
  }
  auto window_state = window_state::window_state_open(paths);
  if (!window_state) {
    co_await pool.close();
    co_return fail(std::move(window_state.error()));
  }

  std::filesystem::path extensions_dir = paths::extensions_dir_path(paths);
  extensions::InstalledMap installed = extensions::load_installed_extensions(extensions_dir);
  wetype::DeviceMap wetype_devices =
      wetype::load_wetype_devices(extensions_dir / "wetype" / "devices.json");

  // Read now, because the settings and the options are moved into the root below and must not be
  // used after that.
  const bool cleanup_paused = settings::history_cleanup_paused(*settings);
  const ImageSweepTimings image_sweep = options.image_sweep;
  auto root = std::make_shared<CoreRoot>(CoreParts{
      .runtime = runtime,
      .paths = std::move(paths),
      .options = std::move(options),
      .events = std::move(events),
      .settings = std::move(settings),
      .pool = std::move(pool),
      .resources_dir = std::move(*resources_dir),
      .window_state = std::move(*window_state),
      .extensions_dir = std::move(extensions_dir),
      .installed_extensions = std::move(installed),
      .wetype_devices = std::move(wetype_devices),
  });
  // Binding needs the shared pointer, which exists only once make_shared has returned, so the
  // constructor could not do it. It comes before the services are started below.
  root->ocr.bind_core(root);
  root->lan_sync.attach_root(root);
  root->wetype.bind_core(root);
  // Recognition of what is still pending starts a little after start-up.
  co_await ocr::ocr_schedule_delayed_start(root);
  // The companion starts only when its extension is ready.
  co_await wetype_ensure_started(*root);

  // A failed load leaves the core running; the error goes to the log and the start continues.
  if (auto loaded = co_await apps_registry_reload(root); !loaded) {
    log::warn(log::target::kRoot, "apps registry: initial DB load failed: {}",
              loaded.error().full());
  }

  if (cleanup_paused) {
    log::warn(log::target::kRoot,
              "history settings fell back on load; automatic cleanup is paused until they are "
              "saved");
  }
  {
    // The request is set before the worker starts, so it is already there when the worker first
    // looks. It is set even when cleanup is paused; the branch above only logs the pause.
    std::lock_guard lock(root->cleanup.mutex);
    root->cleanup.schedule.requested = true;
  }
  start_cleanup_worker(root);
  start_image_sweep(root, image_sweep);
  start_query_index_build(root);
  co_return root;
}

// The task takes its arguments by value, so they live in its own frame while it runs on the
// runtime, independent of the caller's variables.
asio::awaitable<Result<std::shared_ptr<CoreRoot>>> root_start(
    runtime::RuntimeHandle runtime, paths::AppPaths paths, CoreOptions options,
    std::shared_ptr<CoreEventSink> events) {
  co_return co_await runtime::dispatch(
      runtime, core_startup_task(runtime, std::move(paths), std::move(options), std::move(events)));
}

}  // namespace sv::core::root
