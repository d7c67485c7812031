/*
 * Keeps the map from uin to phone name in memory and on disk. Loading turns the file's JSON into a
 * map, or gives an empty one when that fails; merging builds the next map, writes it out whole and
 * only then replaces the one in memory. Lookups share the mutex while merging and clearing take it
 * exclusively, so a lookup waits for a write in progress.
 */
#include "core/wetype/devices.h"

#include <charconv>
#include <mutex>
#include <system_error>

#include "core/fs/atomic_file.h"
#include "core/fs/guarded_read.h"
#include "core/json/node.h"
#include "core/log/log.h"
#include "core/text/utf8.h"

namespace sv::core::wetype {
namespace {

// from_chars takes no plus sign, so one is removed first: "+10" gives 10, while "+" and "++1" give
// nothing. Leading zeros are accepted.
std::optional<std::uint64_t> parse_uin(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: 18446744073709551616 sets the error code, whereas "2x" parses as 2 and
  // shows only by stopping before the end.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Result<DeviceMap> parse_wetype_devices(std::string_view text) {
  SV_TRY(auto node, json::parse_text(text));
  if (!node.is_object()) {
    return fail("invalid type: " + json::describe_value(node) + ", expected a map" +
                json::position_suffix(node.end));
  }
  DeviceMap devices;
  for (const json::Node::Member& member : node.members) {
    const auto uin = parse_uin(member.key);
    if (!uin) {
      return fail("invalid value: string \"" + member.key + "\", expected u64" +
                  json::position_suffix(member.key_end));
    }
    if (member.value.kind != json::Node::Kind::String) {
      return fail("invalid type: " + json::describe_value(member.value) + ", expected a string" +
                  json::position_suffix(member.value.end));
    }
    // Keys meet as numbers, so "10" and "010" share an entry, and assignment lets the later name
    // win.
    devices[*uin] = member.value.text;
  }
  return devices;
}

// Names are written in ASCII with \u escapes beyond it, so that the file is
// byte for byte what Python's json.dumps(indent=2) writes for the same map.
std::string devices_json_text(const DeviceMap& devices) {
  // The general path would put an empty line between the braces.
  if (devices.empty()) return "{}";
  std::string out = "{\n";
  bool first = true;
  for (const auto& [uin, name] : devices) {
    if (!first) out += ",\n";
    first = false;
    out += "  \"" + std::to_string(uin) + "\": " + json::Document(name).dump(-1, ' ', true);
  }
  out += "\n}";
  return out;
}

DeviceMap load_wetype_devices(const std::filesystem::path& path) {
  auto bytes = fs::read_guarded_file_if_present(path, fs::kMaxStateFileBytes);
  if (!bytes) {
    log::warn(kDevicesLogTarget, "WeType device cache read failed: {}", bytes.error().message());
    return {};
  }
  // A successful read without content means the file is absent, which is normal before the first
  // merge.
  if (!*bytes) return {};
  auto devices = parse_wetype_devices(**bytes);
  if (!devices) {
    log::warn(kDevicesLogTarget, "WeType device cache invalid: {}", devices.error().full());
    return {};
  }
  return std::move(*devices);
}

std::optional<std::uint64_t> wetype_origin_uin(std::string_view origin_device_id) {
  if (!origin_device_id.starts_with(kWeTypeOriginPrefix)) return std::nullopt;
  return parse_uin(origin_device_id.substr(kWeTypeOriginPrefix.size()));
}

Result<void> WeTypeDeviceCache::merge(
    const std::vector<std::pair<std::uint64_t, std::string>>& devices) {
  // Held through the disk write, so that concurrent merges leave the file and the map in the same
  // final state.
  std::unique_lock lock(mutex_);
  DeviceMap next = devices_;
  for (const auto& [uin, name] : devices) {
    // Trimming serves only this test; " nine" is stored with its blank.
    if (text::trim_unicode_whitespace(name).empty()) continue;
    next[uin] = name;
  }
  if (next == devices_) return {};
  // Reached only when something changed, so merging known names succeeds even with a path that has
  // no parent.
  if (!path_.has_parent_path()) return fail("device cache parent missing");
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  if (ec) return fail(ec.message());
  SV_TRY(fs::write_file_atomically_or_error(path_, devices_json_text(next)));
  // A failed write has returned above, leaving the old map in place.
  devices_ = std::move(next);
  return {};
}

// Returns a copy, since a reference into the map could dangle once the lock is released.
std::optional<std::string> WeTypeDeviceCache::name_of(std::uint64_t uin) const {
  std::shared_lock lock(mutex_);
  const auto found = devices_.find(uin);
  if (found == devices_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> WeTypeDeviceCache::name_for_origin(
    std::string_view origin_device_id) const {
  const auto uin = wetype_origin_uin(origin_device_id);
  if (!uin) return std::nullopt;
  return name_of(*uin);
}

DeviceMap WeTypeDeviceCache::snapshot() const {
  std::shared_lock lock(mutex_);
  return devices_;
}

void WeTypeDeviceCache::clear() {
  std::unique_lock lock(mutex_);
  devices_.clear();
}

}  // namespace sv::core::wetype
