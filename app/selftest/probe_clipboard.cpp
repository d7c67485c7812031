/*
 * Turns a stored clipboard record and its list row into the JSON fragment that a log line carries
 * after its fixed members. The coroutine awaits the two reads in turn and hands both results to
 * the field builder, which serializes the record and looks for the icon file on disk. A failed
 * read of the record ends up inside the text as an error object and not as a failed Result, so the
 * event can still be written.
 */
#include "app/selftest/probe_clipboard.h"

#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/probe/probe_log.h"
#include "core/time/rfc3339.h"

namespace sv::app::selftest {
namespace {

namespace db = sv::core::db;
using Json = nlohmann::ordered_json;

// An empty optional becomes null, so the key stays in the object and its place in the order does
// not shift.
template <class T>
Json optional_value(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::string probe_item_json(const db::ClipboardItem& item) {
  Json json;
  json["id"] = item.id;
  json["kind"] = std::string(db::to_text(item.kind));
  json["subKind"] = item.sub_kind ? Json(std::string(db::to_text(*item.sub_kind))) : Json(nullptr);
  json["groupId"] = optional_value(item.group_id);
  json["sourceAppId"] = optional_value(item.source_app_id);
  // A sensitive record keeps its secret out of the log.
  json["content"] = item.is_sensitive ? Json(nullptr) : Json(item.content);
  json["contentHash"] = item.content_hash;
  json["searchText"] = item.is_sensitive ? Json(nullptr) : optional_value(item.search_text);
  json["summary"] = optional_value(item.summary);
  json["fileTypes"] = optional_value(item.file_types);
  json["size"] = optional_value(item.size);
  json["width"] = optional_value(item.width);
  json["height"] = optional_value(item.height);
  json["useCount"] = item.use_count;
  json["isFavorite"] = item.is_favorite;
  json["isPinned"] = item.is_pinned;
  json["isSensitive"] = item.is_sensitive;
  json["platform"] = std::string(db::to_text(item.platform));
  json["note"] = optional_value(item.note);
  json["createdAt"] = core::time::format_rfc3339(item.created_at);
  json["updatedAt"] = core::time::format_rfc3339(item.updated_at);
  // Unlike the keys above, these three are left out when empty, so a record with none of them ends
  // at "updatedAt".
  if (item.origin_device_id) json["originDeviceId"] = *item.origin_device_id;
  if (item.source_app_name) json["sourceAppName"] = *item.source_app_name;
  if (item.source_app_icon_file) json["sourceAppIconFile"] = *item.source_app_icon_file;
  // dump() throws on a string that is not valid UTF-8. The whole record is then replaced by an
  // error object, which keeps the log line parseable.
  try {
    return json.dump();
  } catch (const nlohmann::json::exception& error) {
    return fmt::format(R"({{"error":{}}})", probe::probe_json_string(error.what()));
  }
}

std::string probe_clipboard_fields(const std::string& id, bool deduplicated,
                                   const Result<std::optional<db::ClipboardItem>>& item,
                                   const Result<std::optional<core::ops::ListPageRow>>& row) {
  std::string item_text = "null";
  if (!item) {
    item_text = fmt::format(R"({{"error":{}}})", probe::probe_json_string(item.error().full()));
  } else if (*item) {
    item_text = probe_item_json(**item);
  }
  std::string icon = "null";
  bool icon_exists = false;
  // Each test guards the next dereference: the read succeeded, it found a row, and the row has an
  // icon path.
  if (row && *row && (*row)->item.source_app_icon_path) {
    const std::string& path = *(*row)->item.source_app_icon_path;
    icon = probe::probe_json_string(path);
    std::error_code error;
    // The overload with an error code does not throw; a missing file or a directory simply gives
    // false.
    icon_exists = std::filesystem::is_regular_file(path, error);
  }
  // The item and icon texts are JSON already and go in without quotes; only the id still needs
  // escaping.
  return fmt::format(R"(,"id":{},"deduplicated":{},"item":{},"icon":{},"icon_exists":{})",
                     probe::probe_json_string(id), deduplicated, item_text, icon, icon_exists);
}

asio::awaitable<Result<std::string>> probe_clipboard_task(
    std::shared_ptr<core::root::CoreRoot> root, std::string id, bool deduplicated) {
  auto item = co_await core::ops::root_get_item_task(root, id);
  auto row = co_await core::ops::root_get_list_item_task(root, id);
  co_return probe_clipboard_fields(id, deduplicated, item, row);
}

}  // namespace sv::app::selftest
