#pragma once

// The sections whose behaviour other subsystems own: "sync" (LAN sync),
// "extensions" (the WeType companion), "onboarding" and "update" (the
// updater's bookkeeping). The limits on "deviceName" and "maxImageMb" are
// checked by validation, not by the readers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.h"

namespace sv::core::settings {

struct LanSync {
  bool enabled = false;
  std::string device_name;  // empty: the computer's own name is shown
  bool write_clipboard = true;
  bool text = true;
  bool image = true;
  std::uint32_t max_image_mb = 20;
  friend bool operator==(const LanSync&, const LanSync&) = default;
};

struct SyncSettings {
  LanSync lan;
  friend bool operator==(const SyncSettings&, const SyncSettings&) = default;
};

struct WeTypeSettings {
  bool send_text = true;
  bool send_image = true;
  bool write_clipboard = true;
  friend bool operator==(const WeTypeSettings&, const WeTypeSettings&) = default;
};

struct ExtensionSettings {
  WeTypeSettings wetype;
  friend bool operator==(const ExtensionSettings&, const ExtensionSettings&) = default;
};

struct Onboarding {
  bool completed = false;
  std::uint32_t last_step = 0;  // position of the step last reached, from 0
  friend bool operator==(const Onboarding&, const Onboarding&) = default;
};

// Both members are kept as text; only the updater gives them meaning. They
// are written as null while they hold nothing.
struct Update {
  std::optional<std::string> last_checked_at;
  std::optional<std::string> prompted_version;
  friend bool operator==(const Update&, const Update&) = default;
};

}  // namespace sv::core::settings

namespace sv::core::json {

template <>
struct Record<settings::LanSync> {
  using R = settings::LanSync;
  static constexpr std::string_view name = "LanSync";
  static constexpr auto fields = std::tuple{
      field("enabled", "enabled", &R::enabled),
      field("deviceName", "device_name", &R::device_name),
      field("writeClipboard", "write_clipboard", &R::write_clipboard),
      field("text", "text", &R::text),
      field("image", "image", &R::image),
      field("maxImageMb", "max_image_mb", &R::max_image_mb),
  };
};

template <>
struct Record<settings::SyncSettings> {
  static constexpr std::string_view name = "SyncSettings";
  static constexpr auto fields = std::tuple{field("lan", "lan", &settings::SyncSettings::lan)};
};

template <>
struct Record<settings::WeTypeSettings> {
  using R = settings::WeTypeSettings;
  static constexpr std::string_view name = "WeTypeSettings";
  static constexpr auto fields = std::tuple{
      field("sendText", "send_text", &R::send_text),
      field("sendImage", "send_image", &R::send_image),
      field("writeClipboard", "write_clipboard", &R::write_clipboard),
  };
};

template <>
struct Record<settings::ExtensionSettings> {
  static constexpr std::string_view name = "ExtensionSettings";
  static constexpr auto fields =
      std::tuple{field("wetype", "wetype", &settings::ExtensionSettings::wetype)};
};

template <>
struct Record<settings::Onboarding> {
  using R = settings::Onboarding;
  static constexpr std::string_view name = "Onboarding";
  static constexpr auto fields = std::tuple{field("completed", "completed", &R::completed),
                                            field("lastStep", "last_step", &R::last_step)};
};

template <>
struct Record<settings::Update> {
  using R = settings::Update;
  static constexpr std::string_view name = "Update";
  static constexpr auto fields = std::tuple{
      field("lastCheckedAt", "last_checked_at", &R::last_checked_at),
      field("promptedVersion", "prompted_version", &R::prompted_version),
  };
};

}  // namespace sv::core::json
