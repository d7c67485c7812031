/*
 * Builds the DeviceInfo this device announces from the user's LAN sync settings, with the
 * machine's own name as the fallback. local_device_info reads the settings through the weak root
 * and hands them to the name and size helpers, which also work alone on settings the caller
 * already has. The cached default name is the only thing kept between calls.
 */
#include "core/sync/local_device.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "core/root/core_root.h"
#include "core/text/utf8.h"
#ifdef _WIN32
#include "core/text/wide.h"
#endif

namespace sv::core::sync {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint32_t kMaxImageMb = 100;

// The machine's name: the computer name on Windows, the host name elsewhere.
std::string host_name() {
#ifdef _WIN32
  // The wide form: a computer name may hold characters of any language.
  const wchar_t* name = ::_wgetenv(L"COMPUTERNAME");
  if (name == nullptr) return {};
  return std::string(text::trim_unicode_whitespace(text::to_utf8(name)));
#else
  std::array<char, 256> name{};
  // The buffer starts zeroed and its last byte is not offered, so a name cut at 255 bytes, which
  // gethostname may leave unterminated, still ends in a zero.
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  return std::string(text::trim_unicode_whitespace(name.data()));
#endif
}

}  // namespace

const std::string& default_device_name() {
  static const std::string name = [] {
    auto host = host_name();
    return host.empty()
               ? std::string(db::kBuildPlatform == db::Platform::Windows ? "Windows" : "Linux")
               : host;
  }();
  return name;
}

std::string lan_sync_device_name(std::string_view configured) {
  const auto trimmed = text::trim_unicode_whitespace(configured);
  return trimmed.empty() ? default_device_name() : std::string(trimmed);
}

std::uint64_t sync_image_limit(const settings::LanSync& lan) {
  if (lan.max_image_mb == 0) return kMiB;
  // A setting of 25 gives 26214400 bytes; 250 is cut to 100 and gives 104857600.
  return std::uint64_t{std::min(lan.max_image_mb, kMaxImageMb)} * kMiB;
}

std::uint64_t local_attachment_allowance(const settings::LanSync& lan) {
  return lan.image ? sync_image_limit(lan) : 0;
}

std::uint64_t local_attachment_allowance(const std::weak_ptr<root::CoreRoot>& root) {
  const auto alive = root.lock();
  if (!alive) return 0;
  return local_attachment_allowance(root::settings_snapshot(*alive).sync.lan);
}

DeviceInfo local_device_info(const LocalServiceInfo& service) {
  std::optional<settings::LanSync> lan;
  // One snapshot feeds both the name and the attachment size, so a settings change in between
  // cannot mix old and new values. Without a root the announced size is 0.
  if (const auto root = service.root.lock()) lan = root::settings_snapshot(*root).sync.lan;
  return DeviceInfo{
      .name = lan ? lan_sync_device_name(lan->device_name) : default_device_name(),
      // A Linux build announces "linux", which every reader accepts.
      .platform = db::kBuildPlatform,
      .app_version = service.app_version,
      .protocol = service.protocol,
      .listen_port = service.listen_port,
      .max_attachment_bytes = lan ? local_attachment_allowance(*lan) : 0,
  };
}

}  // namespace sv::core::sync
