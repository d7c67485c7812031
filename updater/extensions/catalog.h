#pragma once

// The extension catalogue: the list of downloadable extension builds that
// the API host serves at "/api/v1/extensions" for one target.
//
// The document is a JSON object whose member "extensions" is an array of
// entries. An entry is compatible when its "id" (a string) and "protocol" (a
// number) are a row of the known extensions; incompatible entries are
// skipped unread. A compatible entry is read strictly, as an object with the
// members below or as an array of the nine values in that order: "id",
// "version" (a semantic version), "protocol", "size" (1 byte to 256 MiB),
// "signature" (minisign text of the build), "url" (https only), "notesZh",
// "notesEn" and the optional "publishedAt" (a string or null). Members of
// other names are ignored; a member given twice is an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json/record.h"
#include "updater/manifest.h"
#include "updater/url.h"

namespace sv::updater::extensions {

// The path of the catalogue on the API host.
inline constexpr std::string_view kCatalogPath = "/api/v1/extensions";
// The most a catalogue response may carry.
inline constexpr std::uint64_t kCatalogBodyLimit = 1'048'576;
// The largest extension build: the bound of the catalogue's "size" and of
// the download.
inline constexpr std::uint64_t kExtensionDownloadLimit = 268'435'456;

struct CatalogEntry {
  std::string id;
  std::string version;
  std::uint32_t protocol = 0;
  std::uint64_t size = 0;
  std::string signature;
  Url url;
  std::string notes_zh;
  std::string notes_en;
  std::optional<std::string> published_at;

  friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
};

// The compatible entries in document order. Fails with the JSON reader's
// error (syntax, a missing or wrongly typed member, "missing field
// `extensions`"), the semantic-version parser's error, "invalid extension
// size", "extension download URL must use HTTPS" or "duplicate compatible
// extension entry"; any failure discards everything read.
[[nodiscard]] Result<std::vector<CatalogEntry>> parse_extension_catalog(std::string_view body);

}  // namespace sv::updater::extensions

namespace sv::core::json {

template <>
struct Record<updater::extensions::CatalogEntry> {
  using R = updater::extensions::CatalogEntry;
  static constexpr std::string_view name = "CatalogEntry";
  static constexpr auto fields = std::tuple{
      field("id", "id", &R::id, kRequired),
      field("version", "version", &R::version, kRequired),
      field("protocol", "protocol", &R::protocol, kRequired),
      field("size", "size", &R::size, kRequired),
      field("signature", "signature", &R::signature, kRequired),
      field("url", "url", &R::url, kRequired),
      field("notesZh", "notesZh", &R::notes_zh, kRequired),
      field("notesEn", "notesEn", &R::notes_en, kRequired),
      field("publishedAt", "publishedAt", &R::published_at),
  };
};

}  // namespace sv::core::json
