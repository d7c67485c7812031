/*
 * Turns query rows into typed records and converts the enum columns between their stored text and
 * their values. A decoder starts from a default record, hands its members one by one to a Fields
 * reader bound to the row, and returns what finish makes of them: the filled record or the first
 * error. The column decoders in the header call the parse_text specializations defined here, so an
 * unknown stored text ends up as that error.
 */
#include "core/db/models.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/json/render.h"

namespace sv::core::db {

namespace {

// The enum's name is passed in only for the message. The text goes through render_text, so te"xt
// is reported quoted and escaped, as "te\"xt".
template <json::NamedEnum E>
Result<E> parse_with(std::string_view text, std::string_view enum_type) {
  if (const auto value = json::enum_from_name<E>(text)) return *value;
  return sv::fail(fmt::format("invalid value {} for enum {}", json::render_text(text), enum_type));
}

// Reads a record's fields in order and keeps the first failure; the reads
// after it are skipped.
class Fields {
 public:
  // Only a reference to the row is kept, so the row must outlive the reader.
  explicit Fields(const Row& row) : row_(row) {}

  // T is deduced from the member, so the member's type decides how the column is decoded and
  // whether NULL is accepted: NULL fails for a plain member and gives none for an optional one. On
  // failure the member keeps its default.
  template <class T>
  void read(std::string_view column, T& field) {
    if (failure_) return;
    auto value = row_.get<T>(column);
    if (value) {
      field = std::move(*value);
    } else {
      failure_.emplace(std::move(value.error()));
    }
  }

  // T is the type inside the optional here, and a column that the query did not select gives none
  // instead of an error. An error from the row is still recorded.
  template <class T>
  void read_if_selected(std::string_view column, std::optional<T>& field) {
    if (failure_) return;
    auto value = row_.get_if_selected<T>(column);
    if (value) {
      field = std::move(*value);
    } else {
      failure_.emplace(std::move(value.error()));
    }
  }

  template <class R>
  Result<R> finish(R record) {
    // The half-filled record is dropped. The error is moved out, so finish is the last call on a
    // reader.
    if (failure_) return fail(std::move(*failure_));
    return record;
  }

 private:
  const Row& row_;
  std::optional<Error> failure_;
};

}  // namespace

template <>
Result<ClipboardKind> parse_text<ClipboardKind>(std::string_view text) {
  return parse_with<ClipboardKind>(text, "ClipboardKind");
}
template <>
Result<ClipboardSubKind> parse_text<ClipboardSubKind>(std::string_view text) {
  return parse_with<ClipboardSubKind>(text, "ClipboardSubKind");
}
template <>
Result<Platform> parse_text<Platform>(std::string_view text) {
  return parse_with<Platform>(text, "Platform");
}

// The bind overload for std::string lets SQLite take its own copy, so the temporary may die at the
// end of the statement.
void db_bind_platform(SQLite::Statement& statement, int index, Platform platform) {
  statement.bind(index, std::string(to_text(platform)));
}

Result<ClipboardItem> decode_clipboard_item(const Row& row) {
  ClipboardItem item;
  Fields f(row);
  f.read("id", item.id);
  f.read("kind", item.kind);
  f.read("sub_kind", item.sub_kind);
  f.read("group_id", item.group_id);
  f.read("source_app_id", item.source_app_id);
  f.read("content", item.content);
  // The query must compute this under exactly this alias; without it the read fails as a column
  // not found.
  f.read("has_original", item.has_original);
  f.read("content_hash", item.content_hash);
  f.read("search_text", item.search_text);
  f.read("summary", item.summary);
  f.read("file_types", item.file_types);
  f.read("size", item.size);
  f.read("width", item.width);
  f.read("height", item.height);
  f.read("use_count", item.use_count);
  f.read("is_favorite", item.is_favorite);
  f.read("is_pinned", item.is_pinned);
  f.read("is_sensitive", item.is_sensitive);
  f.read("platform", item.platform);
  f.read("note", item.note);
  f.read("created_at", item.created_at);
  f.read("updated_at", item.updated_at);
  // From here on the columns are tolerant, so a query without the join with clipboard_apps still
  // decodes.
  f.read_if_selected("origin_device_id", item.origin_device_id);
  f.read_if_selected("source_app_name", item.source_app_name);
  f.read_if_selected("source_app_icon_file", item.source_app_icon_file);
  return f.finish(std::move(item));
}

Result<ClipboardGroupRow> decode_clipboard_group_row(const Row& row) {
  ClipboardGroupRow group;
  Fields f(row);
  f.read("id", group.id);
  f.read("name", group.name);
  f.read("icon", group.icon);
  f.read("is_hidden", group.is_hidden);
  f.read("sort_order", group.sort_order);
  f.read("created_at", group.created_at);
  f.read("updated_at", group.updated_at);
  return f.finish(std::move(group));
}

Result<ClipboardAppRow> decode_clipboard_app_row(const Row& row) {
  ClipboardAppRow app;
  Fields f(row);
  f.read("id", app.id);
  f.read("name", app.name);
  f.read("icon_file", app.icon_file);
  f.read("platform", app.platform);
  f.read("created_at", app.created_at);
  f.read("updated_at", app.updated_at);
  return f.finish(std::move(app));
}

// Reads neither kind nor platform, so an item whose enum texts are unknown still decodes as a
// reference.
Result<ClipboardItemRef> decode_clipboard_item_ref(const Row& row) {
  ClipboardItemRef ref;
  Fields f(row);
  f.read("id", ref.id);
  f.read("is_favorite", ref.is_favorite);
  f.read("is_pinned", ref.is_pinned);
  return f.finish(std::move(ref));
}

// The enum columns land in string members here and are not checked, so a platform of 'beos'
// passes. The two dates are still parsed, and a malformed one fails the row.
Result<ClipboardItemFullRow> decode_clipboard_item_full_row(const Row& row) {
  ClipboardItemFullRow item;
  Fields f(row);
  f.read("id", item.id);
  f.read("kind", item.kind);
  f.read("sub_kind", item.sub_kind);
  f.read("group_id", item.group_id);
  f.read("source_app_id", item.source_app_id);
  f.read("content", item.content);
  f.read("content_hash", item.content_hash);
  f.read("search_text", item.search_text);
  f.read("summary", item.summary);
  f.read("file_types", item.file_types);
  f.read("size", item.size);
  f.read("width", item.width);
  f.read("height", item.height);
  f.read("use_count", item.use_count);
  f.read("is_favorite", item.is_favorite);
  f.read("is_pinned", item.is_pinned);
  f.read("is_sensitive", item.is_sensitive);
  f.read("platform", item.platform);
  f.read("note", item.note);
  f.read("created_at", item.created_at);
  f.read("updated_at", item.updated_at);
  f.read("last_used_at", item.last_used_at);
  f.read("original_content", item.original_content);
  return f.finish(std::move(item));
}

}  // namespace sv::core::db
