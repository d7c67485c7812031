/*
 * Brings up and tears down the core of the process. start_core_host() fills a CoreHost step by
 * step: the runtime, the root started on it, the desktop's services, LAN sync, then the clipboard
 * and its watcher. Core tasks are spawned on the runtime's handle and, with one exception, waited
 * for, so the steps run in sequence on the calling thread. Failures of the runtime, the root or
 * the demo seeding end the start, while those of the clipboard and of sync are only logged.
 * relaunch_as_administrator() needs no CoreHost and works from the path of the settings file.
 */
#include "app/platform/core_host.h"

#include "app/platform/autostart.h"
#include "app/platform/install_extension.h"

#include <fmt/format.h>

#include <QImageReader>
#include <QSize>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/clipboard/backend.h"
#include "core/clipboard/write.h"
#include "core/extensions/operations.h"
#include "core/ocr/operations.h"
#include "core/ops/items.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/paths/environment.h"
#include "core/root/apps_registry.h"
#include "core/root/capture.h"
#include "core/root/events.h"
#include "core/root/shutdown.h"
#include "core/root/startup.h"
#include "core/settings/store.h"
#include "core/sync/service.h"
#include "core/sync/status.h"
#include "os/mdns.h"
#include "os/process.h"
#include "os/net_interfaces.h"

namespace sv::app::platform {
namespace {

void start_capture(Desktop& desktop, CoreHost& host, const CoreHostOptions& options) {
  // A self-test with real_clipboard passes this check and uses the desktop's clipboard. Each early
  // return in this function leaves host.watcher empty, which shutdown_core_host() accepts.
  if (options.self_test && !options.real_clipboard) {
    // Self-test runs work on a clipboard of their own and capture nothing.
    core::root::install_clipboard_provider(
        *host.root, std::make_shared<core::clipboard::MemoryClipboardProvider>(
                        std::make_shared<core::clipboard::MemoryClipboard>()));
    return;
  }
  auto clipboard = desktop.start_clipboard();
  if (!clipboard) {
    core::log::error(core::log::target::kCoreHost, "the clipboard watcher did not start: {}",
                     clipboard.error().full());
    return;
  }
  host.clipboard = std::move(*clipboard);
  // Installed before the degraded check, so the core has its provider for clipboard writes even
  // while capture stays off.
  core::root::install_clipboard_provider(*host.root, host.clipboard->provider());
  if (options.watcher_crash_degraded) {
    core::log::warn(core::log::target::kCoreHost,
                    "degraded mode after crashes on the clipboard watcher: clipboard capture "
                    "stays off until the next normal start");
    return;
  }
  auto watcher = core::root::start_capture(host.root, host.clipboard->watcher_devices());
  if (!watcher) {
    core::log::error(core::log::target::kCoreHost, "the clipboard watcher did not start: {}",
                     watcher.error().full());
    return;
  }
  host.watcher = std::move(*watcher);
}

// LAN sync that is enabled but does not start is only a warning: the rest
// of the program works without it.
void start_lan_sync(CoreHost& host, const CoreHostOptions& options) {
  const auto handle = host.runtime->handle();
  const auto control = core::sync::launch_lan_sync_control(options.self_test);
  auto status = handle.spawn(core::sync::start_lan_sync(host.root, control)).wait();
  // When the task yields no status, one is built from the root, so the dereferences below have a
  // value to read.
  if (!status) status = core::sync::build_lan_sync_status(*host.root);
  if (core::root::settings_snapshot(*host.root).sync.lan.enabled && !status->running) {
    core::log::warn(core::log::target::kCoreHost, "LAN sync is enabled but did not start: {}",
                    status->last_error.value_or("unknown error"));
  }
}

// An image file as a copy would put it on the clipboard; its size comes
// from the header, so the image is never decoded here.
Result<core::clipboard::ClipboardSnapshot> demo_image_snapshot(const std::filesystem::path& path) {
  QImageReader reader(QString::fromStdString(path.string()));
  const QSize size = reader.size();
  // Also rejects zero and negative sides, so the casts to unsigned below keep the value.
  if (!size.isValid() || size.isEmpty()) {
    return fail(fmt::format("{} is no readable image: {}", path.string(),
                            reader.errorString().toStdString()));
  }
  std::ifstream in(path, std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened gives an empty string, so the empty check covers that case too.
  if (in.bad() || png.empty()) return fail("could not read " + path.string());
  return core::clipboard::ClipboardSnapshot{core::clipboard::ImageSnapshot{
      core::clipboard::ClipboardImage{std::move(png), static_cast<std::uint32_t>(size.width()),
                                      static_cast<std::uint32_t>(size.height())}}};
}

// SV_OCR_DEMO_DIR's images stored as copies; SV_OCR_DEMO_MODE "fresh"
// forgets every recognised text first, "off" switches the installed "ocr"
// off and anything else on.
Result<void> seed_ocr_demo(CoreHost& host) {
  const char* dir = std::getenv("SV_OCR_DEMO_DIR");
  if (dir == nullptr) return fail("SV_OCR_DEMO_DIR is not set");
  SV_TRY(const std::vector<std::filesystem::path> paths, ocr_demo_png_paths(dir));
  const char* mode_value = std::getenv("SV_OCR_DEMO_MODE");
  // A string_view must not be built from a null pointer, hence the check. An unset mode then
  // counts as one that is not "off" and switches the extension on.
  const std::string_view mode = mode_value == nullptr ? "" : mode_value;
  const auto handle = host.runtime->handle();
  // Each task is waited for before the next is spawned, so old results are gone and the extension
  // is switched before the first image is stored. "fresh" is not "off", so it also switches the
  // extension on.
  if (mode == "fresh") {
    SV_TRY(handle.spawn(core::ocr::ocr_clear_results(host.root)).wait());
  }
  if (host.root->extensions.installed_map().contains("ocr")) {
    SV_TRY(handle.spawn(core::extensions::set_extension_enabled(host.root, "ocr", mode != "off"))
               .wait());
  }
  // Images are stored one at a time in path order; the first failure ends the seeding, and nothing
  // here takes back the images stored before it.
  for (const std::filesystem::path& path : paths) {
    SV_TRY(auto snapshot, demo_image_snapshot(path));
    SV_TRY(
        handle.spawn(core::ops::root_capture_snapshot_task(host.root, std::move(snapshot))).wait());
  }
  return {};
}

}  // namespace

Result<std::vector<std::filesystem::path>> ocr_demo_png_paths(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  // With an error code the iterator reports failures instead of throwing. A failed open or a
  // failed step ends the loop and reaches the check after it, which drops a partial list. An empty
  // directory gives an empty list, not an error.
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    // The comparison is case-sensitive: "a.png" is taken, "a.PNG" and "a.png.txt" are not.
    if (it->path().extension() == ".png") paths.push_back(it->path());
  }
  if (error) return fail(fmt::format("could not list {}: {}", dir.string(), error.message()));
  // Directory iteration has no specified order; sorting makes the result repeatable.
  std::sort(paths.begin(), paths.end());
  return paths;
}

Result<CoreHost> start_core_host(Desktop& desktop, const core::paths::AppPaths& paths,
                                 const CoreHostOptions& options) {
  CoreHost host;
  // Comes first because the tasks below are spawned on this runtime's handle.
  SV_TRY(host.runtime, core::runtime::start_core_runtime());

  // Before the core loads the registry of installed extensions.
  if (auto executable = os::current_executable_path()) {
    // Skipped when the executable's path cannot be found; the start goes on without this step.
    install_bundled_extensions(executable->parent_path(), core::paths::extensions_dir_path(paths));
  }

  core::root::CoreOptions core_options;
  core_options.locale = desktop.user_locale_name();
  // A self-test on the system clipboard captures from real programs and
  // lists them; the others list the fixture applications.
  core_options.self_test = options.self_test && !options.real_clipboard;
  core_options.machine_guid = desktop.machine_guid_reader();
  core_options.network_interfaces = [] { return os::list_network_interfaces(); };
  core_options.mdns = [] { return os::create_mdns_service(); };
  const auto handle = host.runtime->handle();
  auto root =
      handle.spawn(core::root::root_start(handle, paths, std::move(core_options), options.events))
          .wait();
  if (!root) return fail(std::move(root).error().context("skelvoran-core did not start"));
  host.root = std::move(*root);
  core::root::install_host_services(*host.root, desktop.host_services());
  // Not waited for; it logs its own failure.
  (void)handle.spawn(core::root::materialize_excluded_apps(
      host.root, core::root::settings_snapshot(*host.root).clipboard.filters.excluded_app_ids));

  start_lan_sync(host, options);
  start_capture(desktop, host, options);
  if (options.ocr_demo) {
    if (auto seeded = seed_ocr_demo(host); !seeded) {
      // The root is running by now and CoreHost has no destructor that runs root_shutdown, so this
      // must happen before the host is dropped.
      shutdown_core_host(host);
      return fail(std::move(seeded).error().context("the OCR demo images could not be stored"));
    }
  }
  core::log::info(core::log::target::kCoreHost, "core started: {} {}, data in {}",
                  options.identifier, paths.production ? "Prod" : "Dev",
                  core::paths::environment_data_dir(paths).string());
  return host;
}

bool relaunch_as_administrator(Desktop& desktop, std::string_view identifier,
                               std::span<const std::string> arguments,
                               const std::optional<core::paths::AppPaths>& paths, bool self_test) {
  const bool portable = is_portable_mode();
  if (self_test || portable) return false;
  // A lookup that fails leaves its optional empty, and early_admin_relaunch() gets it that way.
  // The settings go in as a file path because this function has no root to take a snapshot from.
  std::optional<std::filesystem::path> settings_file;
  if (paths) {
    if (auto config = core::paths::config_dir_path(*paths)) {
      settings_file = *config / core::settings::kSettingsFileName;
    }
  }
  std::optional<std::filesystem::path> executable;
  if (auto path = os::current_executable_path()) executable = std::move(*path);
  const auto elevation = desktop.elevation();
  return early_admin_relaunch(*elevation, {.identifier = std::string(identifier),
                                           .arguments = arguments,
                                           .self_test = self_test,
                                           .portable = portable,
                                           .settings_file = std::move(settings_file),
                                           .executable = std::move(executable)});
}

// Safe to call again: everything it ends is gone afterwards.
void shutdown_core_host(CoreHost& host) {
  // This test also guards the use of the runtime: on a second call both pointers are null.
  if (host.root) {
    auto done = host.runtime->handle().spawn(core::root::root_shutdown(host.root)).wait();
    if (!done) {
      core::log::warn(core::log::target::kCoreHost, "core did not shut down cleanly: {}",
                      done.error().full());
    }
  }
  // root_shutdown has signalled the watcher; this waits for its thread.
  host.watcher.reset();
  // The root goes before the clipboard because it was given the clipboard's provider, and the
  // runtime goes last because the core's tasks were spawned on it. Resetting an empty pointer does
  // nothing.
  host.root.reset();
  host.clipboard.reset();
  host.runtime.reset();
}

}  // namespace sv::app::platform
