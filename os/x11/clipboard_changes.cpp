/*
 * Each call of the returned factory opens a new backend and pairs it with a change counter over
 * the same service.
 */
#include "os/x11/clipboard_changes.h"

namespace sv::os::x11 {

core::clipboard::WatcherDevicesFactory watcher_devices(std::shared_ptr<ClipboardService> service) {
  return [service = std::move(service)]() -> Result<core::clipboard::WatcherDevices> {
    SV_TRY(auto backend, service->open_backend());
    return core::clipboard::WatcherDevices{std::move(backend),
                                           std::make_unique<X11ClipboardChanges>(service)};
  };
}

}  // namespace sv::os::x11
