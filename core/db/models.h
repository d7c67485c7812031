#pragma once

// The records that the item store reads its rows into, the text forms of the
// item kinds as the database stores them, and the row decoders. Each decoder
// reads its fields by column name in field order and stops at the first
// failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Statement.h>

#include "core/db/item_kinds_json.h"
#include "core/db/row.h"
#include "core/error.h"
#include "core/time/rfc3339.h"

namespace sv::core::db {

// The stored text forms are the enumerations' names, compared byte for byte.
template <json::NamedEnum E>
[[nodiscard]] std::string_view to_text(E value) {
  return json::enum_name(value);
}

// Reads a stored text form; an unknown text fails with
// `invalid value "IMAGE" for enum ClipboardKind`.
template <class E>
[[nodiscard]] Result<E> parse_text(std::string_view text);
template <>
Result<ClipboardKind> parse_text<ClipboardKind>(std::string_view text);
template <>
Result<ClipboardSubKind> parse_text<ClipboardSubKind>(std::string_view text);
template <>
Result<Platform> parse_text<Platform>(std::string_view text);

template <>
struct ColumnDecoder<ClipboardKind> {
  static constexpr std::string_view type_name = "skelvoran_core::db::models::ClipboardKind";
  static constexpr int sql_type = SQLITE_TEXT;
  static Result<ClipboardKind> decode(const SQLite::Column& value) {
    return parse_text<ClipboardKind>(value.getString());
  }
};
template <>
struct ColumnDecoder<ClipboardSubKind> {
  static constexpr std::string_view type_name = "skelvoran_core::db::models::ClipboardSubKind";
  static constexpr int sql_type = SQLITE_TEXT;
  static Result<ClipboardSubKind> decode(const SQLite::Column& value) {
    return parse_text<ClipboardSubKind>(value.getString());
  }
};
template <>
struct ColumnDecoder<Platform> {
  static constexpr std::string_view type_name = "skelvoran_core::db::models::Platform";
  static constexpr int sql_type = SQLITE_TEXT;
  static Result<Platform> decode(const SQLite::Column& value) {
    return parse_text<Platform>(value.getString());
  }
};

// Binds a platform's text form as a TEXT argument (index from 1).
void db_bind_platform(SQLite::Statement& statement, int index, Platform platform);

// An item as the list, the detail views and the operations read it. Queries
// select "original_content IS NOT NULL AS has_original" rather than the
// original text, and the source application's name and icon file from a left
// join with clipboard_apps.
struct ClipboardItem {
  std::string id;
  ClipboardKind kind = ClipboardKind::Text;
  std::optional<ClipboardSubKind> sub_kind;
  std::optional<std::string> group_id;
  std::optional<std::string> source_app_id;
  std::string content;
  bool has_original = false;
  std::string content_hash;
  std::optional<std::string> search_text;
  std::optional<std::string> summary;
  std::optional<std::string> file_types;
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::int64_t use_count = 1;
  bool is_favorite = false;
  bool is_pinned = false;
  bool is_sensitive = false;
  Platform platform = Platform::Windows;
  std::optional<std::string> note;
  time::UtcTime created_at;
  time::UtcTime updated_at;
  // These three may be left out of the query; they then read as none.
  std::optional<std::string> origin_device_id;
  std::optional<std::string> source_app_name;
  std::optional<std::string> source_app_icon_file;

  friend bool operator==(const ClipboardItem&, const ClipboardItem&) = default;
};

// A row of clipboard_groups.
struct ClipboardGroupRow {
  std::string id;
  std::string name;
  std::string icon;
  bool is_hidden = false;
  std::int64_t sort_order = 0;
  time::UtcTime created_at;
  time::UtcTime updated_at;

  friend bool operator==(const ClipboardGroupRow&, const ClipboardGroupRow&) = default;
};

// A row of clipboard_apps.
struct ClipboardAppRow {
  std::string id;
  std::string name;
  std::optional<std::string> icon_file;
  Platform platform = Platform::Windows;
  time::UtcTime created_at;
  time::UtcTime updated_at;

  friend bool operator==(const ClipboardAppRow&, const ClipboardAppRow&) = default;
};

// The light row of a multi-selection.
struct ClipboardItemRef {
  std::string id;
  bool is_favorite = false;
  bool is_pinned = false;

  friend bool operator==(const ClipboardItemRef&, const ClipboardItemRef&) = default;
};

// The complete stored item as a backup carries it: kind, sub-kind, platform
// and last use stay in their stored text, so a backup keeps them unchanged.
struct ClipboardItemFullRow {
  std::string id;
  std::string kind;
  std::optional<std::string> sub_kind;
  std::optional<std::string> group_id;
  std::optional<std::string> source_app_id;
  std::string content;
  std::string content_hash;
  std::optional<std::string> search_text;
  std::optional<std::string> summary;
  std::optional<std::string> file_types;
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::int64_t use_count = 1;
  bool is_favorite = false;
  bool is_pinned = false;
  bool is_sensitive = false;
  std::string platform;
  std::optional<std::string> note;
  time::UtcTime created_at;
  time::UtcTime updated_at;
  std::optional<std::string> last_used_at;
  std::optional<std::string> original_content;

  friend bool operator==(const ClipboardItemFullRow&, const ClipboardItemFullRow&) = default;
};

[[nodiscard]] Result<ClipboardItem> decode_clipboard_item(const Row& row);
[[nodiscard]] Result<ClipboardGroupRow> decode_clipboard_group_row(const Row& row);
[[nodiscard]] Result<ClipboardAppRow> decode_clipboard_app_row(const Row& row);
[[nodiscard]] Result<ClipboardItemRef> decode_clipboard_item_ref(const Row& row);
[[nodiscard]] Result<ClipboardItemFullRow> decode_clipboard_item_full_row(const Row& row);

}  // namespace sv::core::db
