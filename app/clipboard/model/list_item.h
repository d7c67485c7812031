#pragma once

// The record of one entry of the panel's item list, the small records inside
// it, and the two ways one is made: from the core's presented list row, and
// from the JSON pages that self-test sources serve.
//
// A ListItem never changes once built; a new version of an item is a new
// record. Pages and views hold it through ListItemPtr.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/clipboard/model/shared_text.h"
#include "core/db/item_kinds_json.h"
#include "core/error.h"
#include "core/ops/items.h"
#include "core/time/rfc3339.h"

namespace sv::app::clipboard {

using core::db::ClipboardKind;
using core::db::ClipboardSubKind;
using core::db::FilesPreviewKind;
using core::db::ListItemAction;
using core::db::Platform;
using SnippetKind = core::db::QuickSnippetKind;

// One file of a files item.
struct FileRow {
  SharedText path;
  SharedText name;
  bool is_dir = false;
  bool is_image = false;
  bool exists = true;
  std::optional<std::int64_t> modified;  // ms since 1970-01-01 UTC
  std::optional<SharedText> icon_path;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  friend bool operator==(const FileRow&, const FileRow&) = default;
};

// A snippet detected in an item's text, copied with one click.
struct QuickSnippet {
  std::string text;
  SnippetKind kind = SnippetKind::Number;
  friend bool operator==(const QuickSnippet&, const QuickSnippet&) = default;
};

// For an image found by its recognised text: that text and the byte range
// of the search match inside it (start inclusive, end exclusive).
struct ImageTextMatch {
  SharedText text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const ImageTextMatch&, const ImageTextMatch&) = default;
};

struct ListItem {
  SharedText id;
  ClipboardKind kind = ClipboardKind::Text;
  std::optional<ClipboardSubKind> sub_kind;
  std::optional<SharedText> group_id;
  // Image items: the image file; files items: the paths, one per line; text
  // items on list pages: empty (their display text is `summary`).
  SharedText content;
  std::optional<SharedText> summary;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool is_favorite = false;
  bool is_pinned = false;
  bool is_sensitive = false;
  Platform platform = Platform::Windows;
  std::optional<SharedText> note;
  core::time::UtcTime created_at;
  std::optional<SharedText> source_app_id;
  std::optional<SharedText> source_app_name;
  std::optional<SharedText> source_app_icon_path;
  std::optional<SharedText> origin_device_id;
  std::optional<SharedText> origin_device_name;
  std::optional<SharedText> image_thumbnail_path;
  std::optional<std::vector<FileRow>> file_entries;
  std::optional<FilesPreviewKind> files_preview_kind;
  std::vector<ListItemAction> available_actions;  // in the core's order
  std::optional<SharedText> color_preview;
  std::vector<QuickSnippet> quick_snippets;
  // Known only to the running core; JSON pages never carry them.
  std::optional<ImageTextMatch> image_text_match;
  std::optional<std::pair<float, float>> image_display_size;  // width, height
  bool has_image_text = false;
  friend bool operator==(const ListItem&, const ListItem&) = default;
};

using ListItemPtr = std::shared_ptr<const ListItem>;

// What a multi-selection keeps of an item.
struct ItemRef {
  SharedText id;
  bool is_favorite = false;
  bool is_pinned = false;
  friend bool operator==(const ItemRef&, const ItemRef&) = default;
};

// A page as self-test sources serve it; other keys ("hasMore") are ignored.
struct PageJson {
  std::vector<ListItem> list;
};

// The item of one row of a core list page. Widths and heights outside the
// unsigned 32-bit range become absent.
[[nodiscard]] ListItem list_item_from_core(core::ops::ListPageRow row);

// Reads a JSON array of items strictly: each item is an object or the
// positional form (an array of the 25 members in declaration order). Any
// error fails the whole read and names its place in the text.
[[nodiscard]] Result<std::vector<ListItem>> read_list_items(std::string_view json);
// Reads a page object; its `list` is required.
[[nodiscard]] Result<PageJson> read_page_json(std::string_view json);

[[nodiscard]] std::span<const FileRow> list_item_entries(const ListItem& item);
[[nodiscard]] ItemRef list_item_ref(const ListItem& item);
// Whether the core offered the action for the item.
[[nodiscard]] bool list_item_offers(const ListItem& item, ListItemAction action);

enum class LinkKind : std::uint8_t { Url, Email };

// url and email sub-kinds are links themselves; rtf and html ones are links
// when the core offered openLink (url) or else sendEmail (email).
[[nodiscard]] std::optional<LinkKind> list_item_link_kind(const ListItem& item);

// The card's type label; the values are the indices of the card's labels.
enum class TypeLabel : std::uint8_t { Text, Html, Rtf, Url, Email, Color, Path, Image, Files };
[[nodiscard]] TypeLabel list_item_type_label(const ListItem& item);

}  // namespace sv::app::clipboard

namespace sv::core::json {

template <>
struct Record<app::clipboard::FileRow> {
  using R = app::clipboard::FileRow;
  static constexpr std::string_view name = "FileRow";
  static constexpr auto fields = std::tuple{
      field("path", "path", &R::path, kRequired),    field("name", "name", &R::name, kRequired),
      field("isDir", "is_dir", &R::is_dir),          field("isImage", "is_image", &R::is_image),
      field("exists", "exists", &R::exists),         field("modified", "modified", &R::modified),
      field("iconPath", "icon_path", &R::icon_path), field("width", "width", &R::width),
      field("height", "height", &R::height),
  };
};

template <>
struct Record<app::clipboard::QuickSnippet> {
  using R = app::clipboard::QuickSnippet;
  static constexpr std::string_view name = "QuickSnippet";
  static constexpr auto fields = std::tuple{
      field("text", "text", &R::text, kRequired),
      field("kind", "kind", &R::kind, kRequired),
  };
};

// The JSON form: the first 25 members; the last three are never read.
template <>
struct Record<app::clipboard::ListItem> {
  using R = app::clipboard::ListItem;
  static constexpr std::string_view name = "ListItem";
  static constexpr auto fields = std::tuple{
      field("id", "id", &R::id, kRequired),
      field("kind", "kind", &R::kind, kRequired),
      field("subKind", "sub_kind", &R::sub_kind),
      field("groupId", "group_id", &R::group_id),
      field("content", "content", &R::content),
      field("summary", "summary", &R::summary),
      field("width", "width", &R::width),
      field("height", "height", &R::height),
      field("isFavorite", "is_favorite", &R::is_favorite, kRequired),
      field("isPinned", "is_pinned", &R::is_pinned, kRequired),
      field("isSensitive", "is_sensitive", &R::is_sensitive, kRequired),
      field("platform", "platform", &R::platform, kRequired),
      field("note", "note", &R::note),
      field("createdAt", "created_at", &R::created_at, kRequired),
      field("sourceAppId", "source_app_id", &R::source_app_id),
      field("sourceAppName", "source_app_name", &R::source_app_name),
      field("sourceAppIconPath", "source_app_icon_path", &R::source_app_icon_path),
      field("originDeviceId", "origin_device_id", &R::origin_device_id),
      field("originDeviceName", "origin_device_name", &R::origin_device_name),
      field("imageThumbnailPath", "image_thumbnail_path", &R::image_thumbnail_path),
      field("fileEntries", "file_entries", &R::file_entries),
      field("filesPreviewKind", "files_preview_kind", &R::files_preview_kind),
      field("availableActions", "available_actions", &R::available_actions),
      field("colorPreview", "color_preview", &R::color_preview),
      field("quickSnippets", "quick_snippets", &R::quick_snippets),
  };
};

template <>
struct Record<app::clipboard::PageJson> {
  using R = app::clipboard::PageJson;
  static constexpr std::string_view name = "PageJson";
  static constexpr auto fields = std::tuple{field("list", "list", &R::list, kRequired)};
};

}  // namespace sv::core::json
