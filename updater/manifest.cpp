/*
 * Turns the JSON text of an update manifest into a checked UpdateManifest, and picks from it the
 * release that a given machine should be offered. Parsing has two stages: the members are first
 * read as written into a RawRelease, then version, date, packages and requirements are validated
 * in that order, and the first failure ends it. Selection is a separate step over the finished
 * manifest and a CheckContext; it answers with nothing, not an error, when no release fits. The
 * functions share no state.
 */
#include "updater/manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/json/node.h"
#include "core/json/render.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::core::json {

Result<updater::Url> Codec<updater::Url>::read(const Node& node) {
  if (node.kind != Node::Kind::String) return fail(invalid_type(node, "a URL"));
  auto url = updater::Url::parse(node.text);
  if (!url) {
    // The URL parser knows nothing of the JSON around it, so the position in the document is
    // appended here.
    return fail(Error(fmt::format("{}{}", url.error().full(), position_suffix(node.end))));
  }
  return url;
}

}  // namespace sv::core::json

namespace sv::updater {
namespace {

namespace json = core::json;

// The manifest's top level as it is written.
struct RawRelease {
  // Optional only while reading: once read_raw_release has succeeded it is set, and
  // parse_update_manifest relies on that when it dereferences it.
  std::optional<std::string> version;  // "version", or "name"
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // When present, this decides the packages, and `url` and `signature` are not used.
  std::optional<std::map<std::string, RawPlatform>> platforms;
  std::optional<Url> url;
  std::optional<std::string> signature;
  std::optional<RawSkelvoran> skelvoran;
};

// Reads the value as an optional, leaving the treatment of null to the optional reader. "version"
// does not go through here and is read as a plain string.
template <class T>
Result<void> read_member(const json::Node& value, std::optional<T>& slot) {
  SV_TRY(slot, json::read_node<std::optional<T>>(value));
  return {};
}

// A map whose keys must be unique, unlike the general map reading.
Result<std::optional<std::map<std::string, RawPlatform>>> read_platforms(const json::Node& node) {
  // Null counts as absent, so the top-level url and signature are used instead. An empty object is
  // a present map with no packages and does not fall back.
  if (node.kind == json::Node::Kind::Null) return std::nullopt;
  if (!node.is_object()) return fail(json::invalid_type(node, "a map"));
  std::map<std::string, RawPlatform> platforms;
  for (const auto& member : node.members) {
    SV_TRY(RawPlatform platform, json::read_node<RawPlatform>(member.value));
    // emplace keeps the first entry and reports false for a repeated key. The value is read before
    // this, so a malformed repeat fails with its own error.
    if (!platforms.emplace(member.key, std::move(platform)).second) {
      return fail(json::duplicate_field(member.key, member.key_end));
    }
  }
  return platforms;
}

// One pass over the members in written order, so the first bad member gives the error. Unknown
// keys are skipped whatever their value.
Result<RawRelease> read_raw_release(const json::Node& node) {
  if (!node.is_object()) return fail(json::invalid_type(node, "struct RawRelease"));
  RawRelease release;
  // A key's position here is its index in `seen`. The last branch below takes whatever the others
  // leave, so a new key needs a branch of its own before it.
  constexpr std::array<std::string_view, 7> kKeys = {
      "version", "notes", "pub_date", "platforms", "url", "signature", "skelvoran"};
  std::array<bool, kKeys.size()> seen{};
  for (const auto& member : node.members) {
    // "name" is an alias, folded before the duplicate check: a manifest with both "version" and
    // "name" is refused, and the error names the second key as it was written.
    const std::string_view key = member.key == "name" ? std::string_view("version") : member.key;
    const auto known = std::find(kKeys.begin(), kKeys.end(), key);
    if (known == kKeys.end()) continue;
    const auto index = static_cast<std::size_t>(known - kKeys.begin());
    if (seen[index]) return fail(json::duplicate_field(member.key, member.key_end));
    seen[index] = true;
    const json::Node& value = member.value;
    if (key == "version") {
      SV_TRY(release.version, json::read_node<std::string>(value));
    } else if (key == "notes") {
      SV_TRY(read_member(value, release.notes));
    } else if (key == "pub_date") {
      SV_TRY(read_member(value, release.pub_date));
    } else if (key == "platforms") {
      SV_TRY(release.platforms, read_platforms(value));
    } else if (key == "url") {
      SV_TRY(read_member(value, release.url));
    } else if (key == "signature") {
      SV_TRY(read_member(value, release.signature));
    } else {
      SV_TRY(read_member(value, release.skelvoran));
    }
  }
  if (!release.version) return fail(json::missing_field("version", node.close));
  return release;
}

std::string render_optional_number(const std::optional<std::uint64_t>& value) {
  return value ? fmt::format("Some({})", *value) : "None";
}

}  // namespace

Result<MacosVersion> parse_macos_version(std::string_view text) {
  const auto invalid = [&] { return fail(fmt::format("invalid macOS requirement {}", text)); };
  std::array<std::uint64_t, 3> parts{};
  std::size_t count = 0;
  std::size_t at = 0;
  while (true) {
    // Tested before a part is read, so a fourth part can never be stored past the end of the
    // array.
    if (count == parts.size()) return invalid();
    // The last part has no dot after it; min turns npos into the end of the text, which also ends
    // the loop.
    const std::size_t dot = std::min(text.find('.', at), text.size());
    const std::string_view part = text.substr(at, dot - at);
    // UINT64_MAX has 20 digits, so a longer part is refused, even one padded with zeros. The empty
    // case catches leading, doubled and trailing dots.
    if (part.empty() || part.size() > 20) return invalid();
    std::uint64_t value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return invalid();
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Tested before multiplying, since unsigned overflow would wrap silently. After
      // 1844674407370955161 a digit 5 gives exactly UINT64_MAX and passes; a 6 is refused.
      if (value > (UINT64_MAX - digit) / 10) return invalid();
      value = value * 10 + digit;
    }
    parts[count++] = value;
    if (dot == text.size()) break;
    at = dot + 1;
  }
  return MacosVersion{parts[0], parts[1], parts[2]};
}

// One-line text for the log, such as "Requirements { windows_build: Some(22000), macos: None }".
// The doubled braces are fmt's escape for single ones.
std::string debug_text(const Requirements& requirements) {
  const std::string macos =
      requirements.macos ? fmt::format("Some(MacosVersion {{ major: {}, minor: {}, patch: {} }})",
                                       requirements.macos->major, requirements.macos->minor,
                                       requirements.macos->patch)
                         : "None";
  return fmt::format("Requirements {{ windows_build: {}, macos: {} }}",
                     render_optional_number(requirements.windows_build), macos);
}

Result<UpdateManifest> parse_update_manifest(std::string_view body) {
  auto node = json::parse_text(body);
  // Syntax errors and wrong members share the context added below; the later checks return their
  // own messages without it.
  Result<RawRelease> read = node ? read_raw_release(*node) : fail(std::move(node.error()));
  if (!read) return fail(std::move(read.error()).context("invalid update manifest"));
  RawRelease raw = std::move(*read);

  UpdateManifest manifest;
  // A view into raw.version, so that string must stay in place while the view is used; the moves
  // below take other members.
  const std::string_view version = *raw.version;
  // The version names the downloaded package's file ("Skelvoran-<version>-installer.exe"),
  // which must stay within the file-name and path limits of every system.
  constexpr std::size_t kMaxVersionLength = 64;
  // Measured in bytes and before any leading "v" is dropped, so those count too. Exactly 64 is
  // accepted.
  if (version.size() > kMaxVersionLength) {
    return fail(fmt::format("invalid version: longer than {} characters", kMaxVersionLength));
  }
  // Drops every leading "v": "vv1.2.3" is parsed as "1.2.3". For an empty text or one of nothing
  // but "v" the result is npos, with which substr would throw, so the parser gets an empty view.
  const std::size_t first = version.find_first_not_of('v');
  auto parsed = core::text::parse_semver(first == std::string_view::npos ? std::string_view{}
                                                                         : version.substr(first));
  if (!parsed) {
    return fail(std::move(parsed.error()).context(fmt::format("invalid version {}", version)));
  }
  manifest.version = std::move(*parsed);
  manifest.notes = std::move(raw.notes);

  if (raw.pub_date) {
    auto date = core::time::parse_rfc3339_zoned(*raw.pub_date);
    if (!date) return fail(fmt::format("invalid value for `pub_date`: {}", date.error().full()));
    manifest.pub_date = *date;
  }

  if (raw.platforms) {
    manifest.packages = std::move(*raw.platforms);
  } else {
    // Both are needed once there is no platform map; when both are missing, the error names `url`.
    if (!raw.url) return fail("the `url` field was not set on the updater response");
    if (!raw.signature) return fail("the `signature` field was not set on the updater response");
    manifest.packages = RawPlatform{std::move(*raw.url), std::move(*raw.signature)};
  }

  if (raw.skelvoran) {
    // Checked before the requirements are used, so those of another schema are never interpreted.
    // Without this section the manifest has no requirements.
    if (raw.skelvoran->schema != 1) {
      return fail(fmt::format("unsupported skelvoran manifest schema {}", raw.skelvoran->schema));
    }
    if (const auto& requirements = raw.skelvoran->requires_) {
      manifest.requirements.windows_build = requirements->windows_build;
      if (requirements->macos) {
        // A malformed requirement fails the whole manifest, whatever system is running.
        SV_TRY(manifest.requirements.macos, parse_macos_version(*requirements->macos));
      }
    }
  }
  return manifest;
}

std::optional<SelectedRelease> select_update_for_target(const UpdateManifest& manifest,
                                                        const CheckContext& context) {
  // Only a strictly newer version goes on: a manifest that names the running version yields
  // nothing, and without a log line.
  if (core::text::semver_order(manifest.version, context.running_version) !=
      std::strong_ordering::greater) {
    return std::nullopt;
  }
  const std::string version = core::text::semver_text(manifest.version);
  if (const auto& needed = manifest.requirements.windows_build; needed && context.on_windows) {
    // An unknown build counts as too old. The bound is inclusive: a requirement of 22000 accepts
    // build 22000.
    if (!context.windows_build || *context.windows_build < *needed) {
      core::log::info(core::log::target::kUpdaterChannel, "update {} needs a newer system: {}",
                      version, debug_text(manifest.requirements));
      return std::nullopt;
    }
  }

  // Points into the manifest's packages without owning them; the fields are copied into the
  // release before returning.
  std::optional<std::pair<std::string, const RawPlatform*>> chosen;
  if (const auto* platforms = std::get_if<std::map<std::string, RawPlatform>>(&manifest.packages)) {
    // The order of context.keys is the preference: the first key with a package wins, even if
    // later ones would match too.
    for (const std::string& key : context.keys) {
      if (const auto found = platforms->find(key); found != platforms->end()) {
        chosen.emplace(key, &found->second);
        break;
      }
    }
  } else {
    // A single package is taken for whatever target is asking; the first key only labels it, and
    // the label is empty when there are no keys.
    chosen.emplace(context.keys.empty() ? std::string() : context.keys.front(),
                   &std::get<RawPlatform>(manifest.packages));
  }
  if (!chosen) {
    std::vector<std::string> keys;
    // Rendered as JSON strings, so each key appears quoted and escaped in the warning.
    for (const std::string& key : context.keys) keys.push_back(json::render_text(key));
    core::log::warn(core::log::target::kUpdaterChannel, "update {} has no package for [{}]",
                    version, fmt::join(keys, ", "));
    return std::nullopt;
  }

  SelectedRelease release;
  release.target_key = std::move(chosen->first);
  release.url = chosen->second->url;
  release.signature = chosen->second->signature;
  release.notes = manifest.notes;
  // The release carries the date as text again, formatted from the parsed value and not copied
  // from the manifest.
  if (manifest.pub_date) release.pub_date = core::time::format_rfc3339_zoned(*manifest.pub_date);
  release.version = manifest.version;
  return release;
}

}  // namespace sv::updater
