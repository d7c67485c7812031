/*
 * Builds the root object from its parts and gives the rest of the core guarded access to what can
 * be replaced while it runs. The host services and the clipboard provider each have a shared
 * mutex: readers copy the pointer under a shared lock, installers swap it under an exclusive one.
 * A caller thus keeps the object it fetched alive even if another is installed meanwhile.
 */
#include "core/root/core_root.h"

#include <thread>

#include "core/clipboard/image_files.h"
#include "core/paths/app_paths.h"

namespace sv::core::root {
namespace {

// The standard library answers 0 when it cannot tell the number of processors; that becomes an
// empty value.
std::optional<std::size_t> logical_processors() {
  const unsigned count = std::thread::hardware_concurrency();
  if (count == 0) return std::nullopt;
  return count;
}

}  // namespace

// Members are initialised in the order of their declaration in the class, not of this list.
// `paths` and `extensions` must be declared before lan_sync and wetype, which read them through
// `this` because the parts have been moved from by then. Host services start as the no-desktop
// kind, so there is an object to call before a real one is installed.
CoreRoot::CoreRoot(CoreParts parts)
    : runtime(std::move(parts.runtime)),
      paths(std::move(parts.paths)),
      extensions(std::move(parts.extensions_dir), std::move(parts.installed_extensions)),
      settings(std::move(parts.settings)),
      events(std::move(parts.events)),
      window_state(std::move(parts.window_state)),
      ocr(parts.options.ocr),
      db_state(std::move(parts.pool)),
      lan_sync(sync::load_peer_table(core::paths::environment_data_dir(this->paths) / "sync"),
               std::move(parts.options.machine_guid), std::move(parts.options.network_interfaces),
               std::move(parts.options.mdns)),
      wetype(this->extensions.dir() / "wetype" / "devices.json", std::move(parts.wetype_devices),
             std::move(parts.options.wetype)),
      clipboard_images_dir(parts.resources_dir / "clipboard-images"),
      app_icons_dir(parts.resources_dir / "app-icons"),
      file_icons_dir(parts.resources_dir / "file-icons"),
      thumbnail_semaphore(clipboard::thumbnail_permits(logical_processors())),
      max_db_connections(parts.options.max_db_connections),
      self_test(parts.options.self_test),
      host_services_(std::make_shared<NoDesktopHostServices>()) {}

std::shared_ptr<HostServices> core_host_services(const CoreRoot& root) {
  std::shared_lock lock(root.host_services_mutex_);
  return root.host_services_;
}

void install_host_services(CoreRoot& root, std::shared_ptr<HostServices> services) {
  std::unique_lock lock(root.host_services_mutex_);
  root.host_services_ = std::move(services);
}

// The lock covers only the copy of the pointer, so a slow open() does not hold up an install.
// Without a provider the call fails with a message.
Result<std::unique_ptr<clipboard::ClipboardBackend>> open_clipboard_backend(const CoreRoot& root) {
  std::shared_ptr<clipboard::ClipboardBackendProvider> provider;
  {
    std::shared_lock lock(root.clipboard_provider_mutex_);
    provider = root.clipboard_provider_;
  }
  if (!provider) return fail("the clipboard is not available");
  return provider->open();
}

void install_clipboard_provider(CoreRoot& root,
                                std::shared_ptr<clipboard::ClipboardBackendProvider> provider) {
  std::unique_lock lock(root.clipboard_provider_mutex_);
  root.clipboard_provider_ = std::move(provider);
}

// Without an event sink the event is dropped silently.
void emit_core_event(const CoreRoot& root, CoreEvent event) {
  if (root.events) root.events->post(std::move(event));
}

settings::Settings settings_snapshot(const CoreRoot& root) {
  return settings::settings_snapshot(*root.settings);
}

InterfaceLanguage settings_message_language(const CoreRoot& root) {
  return settings_snapshot(root).appearance.language;
}

asio::awaitable<db::Pool> db_pool(CoreRoot& root) { co_return co_await db::db_pool(root.db_state); }

}  // namespace sv::core::root
