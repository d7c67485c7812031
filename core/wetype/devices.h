#pragma once

// The names of the phones seen, by uin: items from the phone carry only the
// uin in their origin ("wetype:<uin>"), and the list shows the phone's name
// long after the companion has gone. Mirrored in "devices.json" in the
// "wetype" folder of the extensions directory. The map only grows or renames
// entries; it is emptied when the extension is removed.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/runtime/shared_mutex.h"

namespace sv::core::wetype {

using DeviceMap = std::map<std::uint64_t, std::string>;

inline constexpr std::string_view kDevicesLogTarget = "skelvoran_core::wetype::devices";
// The prefix of the origin device id of items from the phone.
inline constexpr std::string_view kWeTypeOriginPrefix = "wetype:";

// "devices.json" as it is written: one member per line, indented by two
// blanks, in ascending order of the uin; "{}" when empty.
[[nodiscard]] std::string devices_json_text(const DeviceMap& devices);

// The content of "devices.json": one object whose keys are decimal uins
// and whose values are names; a key given twice keeps its last value.
[[nodiscard]] Result<DeviceMap> parse_wetype_devices(std::string_view text);

// Reads "devices.json"; never fails. A missing file gives an empty map
// silently; a file that cannot be read or parsed gives an empty map and a
// WARN line.
[[nodiscard]] DeviceMap load_wetype_devices(const std::filesystem::path& path);

// The uin of an origin device id "wetype:<decimal>" (a leading '+' taken).
[[nodiscard]] std::optional<std::uint64_t> wetype_origin_uin(std::string_view origin_device_id);

class WeTypeDeviceCache {
 public:
  WeTypeDeviceCache(std::filesystem::path path, DeviceMap devices)
      : path_(std::move(path)), devices_(std::move(devices)) {}

  // Sets the name of each uin (names blank after trimming are ignored) and
  // rewrites the file when the map changed. On a write failure the map stays
  // as it was.
  [[nodiscard]] Result<void> merge(
      const std::vector<std::pair<std::uint64_t, std::string>>& devices);
  [[nodiscard]] std::optional<std::string> name_of(std::uint64_t uin) const;
  // The name for an item's origin device id, when it is a known phone's.
  [[nodiscard]] std::optional<std::string> name_for_origin(std::string_view origin_device_id) const;
  [[nodiscard]] DeviceMap snapshot() const;
  // Forgets every name (the file goes with the extension's folder).
  void clear();
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  const std::filesystem::path path_;
  mutable runtime::SharedMutex mutex_;
  DeviceMap devices_;
};

}  // namespace sv::core::wetype
