#pragma once

// What this device tells other devices about itself: its name, platform,
// version, protocol range, listening port and the attachment size it takes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/settings/service_sections.h"
#include "core/sync/wire.h"

namespace sv::core::root {
class CoreRoot;
}  // namespace sv::core::root

namespace sv::core::sync {

// This machine's name when the user configured none: the host name without
// surrounding white space, or "Linux" when there is none. Worked out once
// per process.
[[nodiscard]] const std::string& default_device_name();

// The configured device name without surrounding white space, or the
// default name when that leaves nothing.
[[nodiscard]] std::string lan_sync_device_name(std::string_view configured);

// The largest image this device sends or takes: "maxImageMb" MiB with the
// setting capped at 100 and 0 taken as 1.
[[nodiscard]] std::uint64_t sync_image_limit(const settings::LanSync& lan);
// The attachment bytes this device accepts in one message: none with image
// sync off, else sync_image_limit.
[[nodiscard]] std::uint64_t local_attachment_allowance(const settings::LanSync& lan);
// The same from the root's current settings; 0 once the root is gone.
[[nodiscard]] std::uint64_t local_attachment_allowance(const std::weak_ptr<root::CoreRoot>& root);

// What local_device_info reads of a running sync service.
struct LocalServiceInfo {
  std::weak_ptr<root::CoreRoot> root;
  std::string app_version;
  VersionRange protocol;
  std::uint16_t listen_port = 0;
};

// The DeviceInfo of this device for hello, welcome and pairing messages; the
// default device name once the root is gone.
[[nodiscard]] DeviceInfo local_device_info(const LocalServiceInfo& service);

}  // namespace sv::core::sync
