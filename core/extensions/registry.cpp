#include "core/extensions/registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/fs/atomic_file.h"
#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::core::extensions {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::string describe_char(char c) { return fmt::format("'{}'", c); }

// Reads one of the three numbers of a version at `pos`.
Result<void> read_version_number(std::string_view text, std::size_t& pos, std::string_view part) {
  if (pos >= text.size()) {
    return fail(fmt::format("unexpected end of input while parsing {} version number", part));
  }
  if (!is_ascii_digit(text[pos])) {
    return fail(fmt::format("unexpected character {} while parsing {} version number",
                            describe_char(text[pos]), part));
  }
  const std::size_t start = pos;
  std::uint64_t value = 0;
  for (; pos < text.size() && is_ascii_digit(text[pos]); ++pos) {
    const auto digit = static_cast<std::uint64_t>(text[pos] - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return fail(fmt::format("value of {} version number exceeds u64::MAX", part));
    }
    value = value * 10 + digit;
  }
  if (text[start] == '0' && pos - start > 1) {
    return fail(fmt::format("invalid leading zero in {} version number", part));
  }
  return {};
}

// Reads dot-separated identifiers up to the end or to `stop`.
Result<void> read_identifiers(std::string_view text, std::size_t& pos, std::string_view what,
                              bool numeric_without_leading_zero, char stop) {
  while (true) {
    const std::size_t start = pos;
    bool numeric = true;
    for (; pos < text.size() && is_identifier_char(text[pos]); ++pos) {
      numeric = numeric && is_ascii_digit(text[pos]);
    }
    if (pos == start) {
      if (pos < text.size() && text[pos] != '.' && text[pos] != stop) {
        return fail(fmt::format("unexpected character {} while parsing {}",
                                describe_char(text[pos]), what));
      }
      return fail(fmt::format("empty identifier segment in {}", what));
    }
    if (numeric_without_leading_zero && numeric && text[start] == '0' && pos - start > 1) {
      return fail(fmt::format("invalid leading zero in {}", what));
    }
    if (pos == text.size() || text[pos] == stop) return {};
    if (text[pos] != '.') {
      return fail(
          fmt::format("unexpected character {} while parsing {}", describe_char(text[pos]), what));
    }
    ++pos;
  }
}

Result<void> expect_dot(std::string_view text, std::size_t& pos, std::string_view part) {
  if (pos >= text.size()) {
    return fail(fmt::format("unexpected end of input while parsing {} version number", part));
  }
  if (text[pos] != '.') {
    return fail(fmt::format("unexpected character {} after {} version number",
                            describe_char(text[pos]), part == "minor" ? "major" : "minor"));
  }
  ++pos;
  return {};
}

}  // namespace

Result<std::uint32_t> supported_protocol_version(std::string_view id) {
  for (const KnownExtension& known : kKnownExtensions) {
    if (known.id == id) return known.protocol;
  }
  return fail("unknown extension: " + std::string(id));
}

bool is_ocr_engine_id(std::string_view id) {
  return id == "ocr-tiny" || id == "ocr-small" || id == "ocr-medium";
}

bool is_ocr_family_id(std::string_view id) { return id == kOcrExtensionId || is_ocr_engine_id(id); }

Result<std::string> extension_exe_file_name(std::string_view id) {
  SV_TRY(supported_protocol_version(id));
#ifdef _WIN32
  return "skelvoran-ext-" + std::string(id) + ".exe";
#else
  return "skelvoran-ext-" + std::string(id);
#endif
}

Result<void> extension_version_check(std::string_view version) {
  if (version.empty()) return fail("empty string, expected a semver version");
  std::size_t pos = 0;
  SV_TRY(read_version_number(version, pos, "major"));
  SV_TRY(expect_dot(version, pos, "minor"));
  SV_TRY(read_version_number(version, pos, "minor"));
  SV_TRY(expect_dot(version, pos, "patch"));
  SV_TRY(read_version_number(version, pos, "patch"));
  if (pos < version.size() && version[pos] == '-') {
    ++pos;
    SV_TRY(read_identifiers(version, pos, "pre-release identifier", true, '+'));
  }
  if (pos < version.size() && version[pos] == '+') {
    ++pos;
    SV_TRY(read_identifiers(version, pos, "build metadata", false, '\0'));
  }
  if (pos < version.size()) {
    return fail(fmt::format("unexpected character {} after patch version number",
                            describe_char(version[pos])));
  }
  return {};
}

ExtensionRegistry::ExtensionRegistry(std::filesystem::path dir, InstalledMap installed)
    : dir_(std::move(dir)), installed_(std::move(installed)) {}

InstalledMap ExtensionRegistry::installed_map() const {
  std::shared_lock lock(mutex_);
  return installed_;
}

InstalledMap load_installed_extensions(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / kInstalledFileName;
  auto text = fs::read_guarded_file_if_present(file, kMaxInstalledFileBytes);
  if (!text) {
    log::warn(log::target::kExtensions, "failed to read installed extensions: {}",
              text.error().message());
    return {};
  }
  if (!*text) return {};
  auto parsed = json::read_text<InstalledMap>(**text);
  if (!parsed) {
    log::warn(log::target::kExtensions, "failed to load installed extensions: {}",
              parsed.error().full());
    return {};
  }
  InstalledMap installed = std::move(*parsed);
  std::erase_if(installed, [](const auto& entry) {
    const auto& [id, extension] = entry;
    if (!supported_protocol_version(id)) return true;
    if (auto valid = extension_version_check(extension.version); !valid) {
      log::warn(log::target::kExtensions,
                "ignoring installed extension {} with invalid version: {}", id,
                valid.error().full());
      return true;
    }
    return false;
  });
  return installed;
}

std::string installed_extensions_text(const InstalledMap& installed) {
  return json::write_text(installed);
}

namespace {

// A file in place that the start could not use would be emptied by the
// write: it is kept under a free name beside it instead, for the user to
// mend. Only a regular file is moved; anything else stays for the write to
// fail on.
Result<void> keep_unreadable_file_aside(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return {};
  auto text = fs::read_guarded_file(file, kMaxInstalledFileBytes);
  if (text && json::read_text<InstalledMap>(*text)) return {};
  std::filesystem::path aside = file;
  aside += ".unreadable";
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)); ++n) {
    aside = file;
    aside += ".unreadable-" + std::to_string(n);
  }
  std::filesystem::rename(file, aside, ec);
  if (ec) {
    return fail(fmt::format("failed to keep the unreadable {} aside: {}", fs::path_utf8(file),
                            ec.message()));
  }
  log::warn(log::target::kExtensions, "kept the unreadable installed extensions file as {}",
            fs::path_utf8(aside));
  return {};
}

}  // namespace

Result<void> write_installed_extensions(ExtensionRegistry& registry, InstalledMap installed) {
  const std::filesystem::path& dir = registry.dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(fmt::format("failed to create {}: {}", fs::path_utf8(dir), ec.message()));

  const std::filesystem::path file = dir / kInstalledFileName;
  SV_TRY(keep_unreadable_file_aside(file));
  if (auto written = fs::write_file_atomically_or_error(file, installed_extensions_text(installed));
      !written) {
    return fail(
        std::move(written.error()).context(fmt::format("failed to write {}", fs::path_utf8(file))));
  }

  std::unique_lock lock(registry.mutex_);
  registry.installed_ = std::move(installed);
  return {};
}

namespace {

// The entry of a ready id: installed, enabled, with the supported protocol.
std::optional<InstalledExtension> ready_entry(const ExtensionRegistry& registry,
                                              std::string_view id) {
  auto protocol = supported_protocol_version(id);
  if (!protocol) return std::nullopt;
  InstalledMap installed = registry.installed_map();
  const auto entry = installed.find(std::string(id));
  if (entry == installed.end() || !entry->second.enabled || entry->second.protocol != *protocol) {
    return std::nullopt;
  }
  return std::move(entry->second);
}

}  // namespace

bool extension_is_ready(const ExtensionRegistry& registry, std::string_view id) {
  return ready_entry(registry, id).has_value();
}

std::optional<std::filesystem::path> installed_extension_exe(const ExtensionRegistry& registry,
                                                             std::string_view id) {
  const std::optional<InstalledExtension> entry = ready_entry(registry, id);
  // The version names a folder: only a semantic version, which cannot leave
  // the extension's folder, is used as one.
  if (!entry || !extension_version_check(entry->version)) return std::nullopt;
  const std::filesystem::path version_dir = registry.dir() / std::string(id) / entry->version;
  std::error_code ec;
  if (std::filesystem::path exe = version_dir / *extension_exe_file_name(id);
      std::filesystem::is_regular_file(exe, ec)) {
    return exe;
  }
#ifndef _WIN32
  // Earlier releases named the executable with ".exe" on Linux too; an
  // extension they installed stays usable.
  if (std::filesystem::path legacy = version_dir / (*extension_exe_file_name(id) + ".exe");
      std::filesystem::is_regular_file(legacy, ec)) {
    return legacy;
  }
#endif
  return std::nullopt;
}

bool ocr_extension_installed(const ExtensionRegistry& registry) {
  return installed_extension_exe(registry, kOcrExtensionId).has_value();
}

}  // namespace sv::core::extensions
