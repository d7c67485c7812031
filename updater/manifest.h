#pragma once

// The update manifest: the JSON document of an update channel that describes
// its newest release, read strictly, and the choice of the release to offer
// this copy. Also the two small records that announcements share with it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json/record.h"
#include "core/text/semver.h"
#include "core/time/rfc3339.h"
#include "updater/url.h"

namespace sv::updater {

// One package of a release: a member of the manifest's "platforms".
struct RawPlatform {
  Url url;
  std::string signature;  // minisign signature text, Base64
};

struct RawRequirements {
  std::optional<std::uint64_t> windows_build;
  std::optional<std::string> macos;
};

// The product block under "skelvoran".
struct RawSkelvoran {
  std::uint64_t schema = 0;
  std::optional<RawRequirements> requires_;
};

// A text in the two user languages.
struct Localized {
  std::string zh_cn;
  std::string en_us;
};

// A link button of an announcement.
struct RawAction {
  Localized label;
  std::string url;
};

// A macOS version: one to three numbers, missing ones 0.
struct MacosVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend bool operator==(const MacosVersion&, const MacosVersion&) = default;
};

// "13", "13.4" or "13.4.1"; fails with "invalid macOS requirement {text}".
[[nodiscard]] Result<MacosVersion> parse_macos_version(std::string_view text);

struct Requirements {
  std::optional<std::uint64_t> windows_build;
  std::optional<MacosVersion> macos;
};

// "Requirements { windows_build: Some(22000), macos: None }"
[[nodiscard]] std::string debug_text(const Requirements& requirements);

struct UpdateManifest {
  core::text::SemVer version;
  std::optional<std::string> notes;
  std::optional<core::time::ZonedTime> pub_date;
  // Platform key to package, or the single package of a manifest without
  // "platforms".
  std::variant<std::map<std::string, RawPlatform>, RawPlatform> packages;
  Requirements requirements;
};

// Reads a manifest (schema 1 only). Errors: "invalid update manifest" over
// the JSON reader's error, "invalid version {text}", "invalid value for
// `pub_date`: {error}", "the `url` field was not set on the updater
// response", "the `signature` field was not set on the updater response",
// "unsupported skelvoran manifest schema {schema}", "invalid macOS
// requirement {text}".
[[nodiscard]] Result<UpdateManifest> parse_update_manifest(std::string_view body);

// What the caller knows of the running copy for one check.
struct CheckContext {
  core::text::SemVer running_version;
  // Whether a "windowsBuild" requirement applies: only on Windows.
#ifdef _WIN32
  bool on_windows = true;
#else
  bool on_windows = false;
#endif
  std::optional<std::uint64_t> windows_build;  // nothing: unknown
  std::vector<std::string> keys;               // update_target_keys
};

// The release chosen for this copy.
struct SelectedRelease {
  std::string target_key;
  Url url;
  std::string signature;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, the manifest's offset kept
  core::text::SemVer version;
};

// The release to offer, or nothing: when the manifest is not newer (no log
// line), when the Windows build is too low or unknown (INFO "update {version}
// needs a newer system: {requirements}"), or when no key has a package (WARN
// "update {version} has no package for {keys}").
[[nodiscard]] std::optional<SelectedRelease> select_update_for_target(
    const UpdateManifest& manifest, const CheckContext& context);

}  // namespace sv::updater

namespace sv::core::json {

template <>
struct Codec<updater::Url> {
  static Result<updater::Url> read(const Node& node);
  static void render(std::string& out, const updater::Url& url) { out += render_text(url.text()); }
};

template <>
struct Record<updater::RawPlatform> {
  using R = updater::RawPlatform;
  static constexpr std::string_view name = "RawPlatform";
  static constexpr auto fields =
      std::tuple{field("url", "url", &R::url, kRequired),
                 field("signature", "signature", &R::signature, kRequired)};
};

template <>
struct Record<updater::RawRequirements> {
  using R = updater::RawRequirements;
  static constexpr std::string_view name = "RawRequirements";
  static constexpr auto fields =
      std::tuple{field("windowsBuild", "windows_build", &R::windows_build),
                 field("macos", "macos", &R::macos)};
};

template <>
struct Record<updater::RawSkelvoran> {
  using R = updater::RawSkelvoran;
  static constexpr std::string_view name = "RawSkelvoran";
  static constexpr auto fields = std::tuple{field("schema", "schema", &R::schema, kRequired),
                                            field("requires", "requires", &R::requires_)};
};

template <>
struct Record<updater::Localized> {
  using R = updater::Localized;
  static constexpr std::string_view name = "Localized";
  static constexpr auto fields = std::tuple{field("zh-CN", "zh_cn", &R::zh_cn, kRequired),
                                            field("en-US", "en_us", &R::en_us, kRequired)};
};

template <>
struct Record<updater::RawAction> {
  using R = updater::RawAction;
  static constexpr std::string_view name = "RawAction";
  static constexpr auto fields = std::tuple{field("label", "label", &R::label, kRequired),
                                            field("url", "url", &R::url, kRequired)};
};

}  // namespace sv::core::json
