#pragma once

// The registry of installed extensions: the table of extension ids this
// build knows with the one protocol number it speaks with each, the file
// "installed.json" in the extensions directory with its in-memory copy, and
// the readiness tests.
//
// Layout under the extensions directory:
//   installed.json                       the installed map below
//   <id>/<version>/skelvoran-ext-<id>     the executable of an installed build
//                                        (with ".exe" on Windows)
//   <id>/state                           the extension's working folder
//
// The in-memory map is replaced as a whole, and only after the file has been
// written, so readers see the old or the new map, never a mix of both.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json/record.h"
#include "core/runtime/shared_mutex.h"

namespace sv::core::extensions {

struct KnownExtension {
  std::string_view id;
  std::uint32_t protocol = 0;
};

// The text-recognition host, the WeType companion and the three downloadable
// recognition engines, in this order.
inline constexpr std::array<KnownExtension, 5> kKnownExtensions{{
    {"ocr", 2},
    {"wetype", 1},
    {"ocr-tiny", 2},
    {"ocr-small", 2},
    {"ocr-medium", 2},
}};

inline constexpr std::string_view kOcrExtensionId = "ocr";
inline constexpr std::string_view kWeTypeExtensionId = "wetype";
inline constexpr std::string_view kInstalledFileName = "installed.json";

struct InstalledExtension {
  std::string version;  // a semantic version
  std::uint32_t protocol = 0;
  bool enabled = false;
  friend bool operator==(const InstalledExtension&, const InstalledExtension&) = default;
};

// Ordered by the bytes of the id.
using InstalledMap = std::map<std::string, InstalledExtension>;

// The protocol number of a known id, else "unknown extension: <id>".
[[nodiscard]] Result<std::uint32_t> supported_protocol_version(std::string_view id);
// The three downloadable engines.
[[nodiscard]] bool is_ocr_engine_id(std::string_view id);
// "ocr" and the engines.
[[nodiscard]] bool is_ocr_family_id(std::string_view id);
// "skelvoran-ext-<id>" for a known id, with ".exe" on Windows.
[[nodiscard]] Result<std::string> extension_exe_file_name(std::string_view id);
// Succeeds when the text is a semantic version (major.minor.patch with
// optional pre-release and build parts).
[[nodiscard]] Result<void> extension_version_check(std::string_view version);

class ExtensionRegistry {
 public:
  ExtensionRegistry(std::filesystem::path dir, InstalledMap installed);
  ExtensionRegistry(const ExtensionRegistry&) = delete;
  ExtensionRegistry& operator=(const ExtensionRegistry&) = delete;

  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
  // A copy of the current map.
  [[nodiscard]] InstalledMap installed_map() const;

 private:
  friend Result<void> write_installed_extensions(ExtensionRegistry&, InstalledMap);

  const std::filesystem::path dir_;
  mutable runtime::SharedMutex mutex_;
  InstalledMap installed_;
};

// The most "installed.json" may hold to be read: a handful of entries take a
// few hundred bytes.
inline constexpr std::uint64_t kMaxInstalledFileBytes = std::uint64_t{1024} * 1024;

// Reads "installed.json" of the extensions directory for the start of the
// core, guarded (core/fs/guarded_read.h): a FIFO, a device or a file over
// kMaxInstalledFileBytes in its place is a file that cannot be read. A
// missing file is an empty map. A file that cannot be read or parsed
// gives an empty map and the warning "failed to read installed extensions: "
// or "failed to load installed extensions: "; entries of unknown ids are
// dropped silently, entries whose version is not a semantic version with
// "ignoring installed extension <id> with invalid version: ". Never writes.
[[nodiscard]] InstalledMap load_installed_extensions(const std::filesystem::path& dir);

// The file's text: ids in map order, two spaces of indentation per level,
// members "version", "protocol", "enabled".
[[nodiscard]] std::string installed_extensions_text(const InstalledMap& installed);

// Writes the map atomically (see core/fs/atomic_file.h: through the sibling
// "installed.json.tmp") and only then makes the map current. On failure the
// temporary file is removed and the file and the map stay as they were. A
// file in place that cannot be read or parsed (the start then began with an
// empty map) is first renamed to "installed.json.unreadable" (or
// ".unreadable-N" when that name is taken), so that its entries are not
// lost. Callers serialise their changes.
[[nodiscard]] Result<void> write_installed_extensions(ExtensionRegistry& registry,
                                                      InstalledMap installed);

// The id is installed, enabled and recorded with exactly the protocol this
// build speaks. No file is looked at.
[[nodiscard]] bool extension_is_ready(const ExtensionRegistry& registry, std::string_view id);

// The executable of a ready extension when it is an existing regular file.
[[nodiscard]] std::optional<std::filesystem::path> installed_extension_exe(
    const ExtensionRegistry& registry, std::string_view id);

// Text recognition is available: the "ocr" host is ready with its executable.
[[nodiscard]] bool ocr_extension_installed(const ExtensionRegistry& registry);

}  // namespace sv::core::extensions

namespace sv::core::json {

template <>
struct Record<extensions::InstalledExtension> {
  using R = extensions::InstalledExtension;
  static constexpr std::string_view name = "InstalledExtension";
  static constexpr auto fields = std::tuple{
      field("version", "version", &R::version, kRequired),
      field("protocol", "protocol", &R::protocol, kRequired),
      field("enabled", "enabled", &R::enabled, kRequired),
  };
};

}  // namespace sv::core::json
