/*
 * Builds the panel's item records and answers questions about them. A core list row is consumed
 * and its texts are moved into a ListItem, while JSON text goes through the record descriptions
 * declared with the types. The remaining functions only read a finished item: the link kind is
 * worked out from the sub-kind and the offered actions, and the type label asks for the link kind
 * first.
 */
#include "app/clipboard/model/list_item.h"

#include <algorithm>
#include <limits>

namespace sv::app::clipboard {
namespace {

// The range is checked before the cast, which would otherwise wrap: -1 would become 4294967295.
// Zero and 4294967295 are kept; 4294967296 becomes absent.
std::optional<std::uint32_t> pixels(std::optional<std::int64_t> value) {
  if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*value);
}

// Takes the entries over and moves their texts out, keeping number and order.
std::vector<FileRow> file_rows(std::vector<core::presenter::FileRow> entries) {
  std::vector<FileRow> rows;
  rows.reserve(entries.size());
  for (auto& entry : entries) {
    // The core never fills a file's image size; only JSON pages carry one.
    rows.push_back(FileRow{.path = SharedText(std::move(entry.path)),
                           .name = SharedText(std::move(entry.name)),
                           .is_dir = entry.is_dir,
                           .is_image = entry.is_image,
                           .exists = entry.exists,
                           .modified = entry.modified,
                           .icon_path = share(std::move(entry.icon_path))});
  }
  return rows;
}

}  // namespace

// The row is taken by value because its texts are moved out piece by piece. `core_item` refers
// into that row, so a member already moved must not be read again further down.
ListItem list_item_from_core(core::ops::ListPageRow row) {
  core::presenter::ListRow& core_item = row.item;
  ListItem item;
  item.id = SharedText(std::move(core_item.id));
  item.kind = core_item.kind;
  item.sub_kind = core_item.sub_kind;
  item.group_id = share(std::move(core_item.group_id));
  item.content = SharedText(std::move(core_item.content));
  item.summary = share(std::move(core_item.summary));
  item.width = pixels(core_item.width);
  item.height = pixels(core_item.height);
  item.is_favorite = core_item.is_favorite;
  item.is_pinned = core_item.is_pinned;
  item.is_sensitive = core_item.is_sensitive;
  item.platform = core_item.platform;
  item.note = share(std::move(core_item.note));
  item.created_at = core_item.created_at;
  item.source_app_id = share(std::move(core_item.source_app_id));
  item.source_app_name = share(std::move(core_item.source_app_name));
  item.source_app_icon_path = share(std::move(core_item.source_app_icon_path));
  item.origin_device_id = share(std::move(core_item.origin_device_id));
  item.origin_device_name = share(std::move(core_item.origin_device_name));
  item.image_thumbnail_path = share(std::move(core_item.image_thumbnail_path));
  // An absent list stays absent, which remains distinct from a list that is present but empty.
  if (core_item.file_entries) item.file_entries = file_rows(std::move(*core_item.file_entries));
  item.files_preview_kind = core_item.files_preview_kind;
  item.available_actions = std::move(core_item.available_actions);
  item.color_preview = share(std::move(core_item.color_preview));
  item.quick_snippets.reserve(core_item.quick_snippets.size());
  for (auto& snippet : core_item.quick_snippets) {
    item.quick_snippets.push_back({std::move(snippet.text), snippet.kind});
  }
  // The core keeps an excerpt only when the search matched the recognised text.
  if (auto& excerpt = row.image_text.excerpt) {
    // The match offsets are byte positions in exactly this text, so text and offsets must be
    // carried over together and unchanged.
    item.image_text_match = ImageTextMatch{.text = SharedText(std::move(excerpt->text)),
                                           .start = excerpt->highlight_start,
                                           .end = excerpt->highlight_end};
  }
  if (core_item.display_size) {
    item.image_display_size = std::pair{static_cast<float>(core_item.display_size->first),
                                        static_cast<float>(core_item.display_size->second)};
  }
  item.has_image_text = row.image_text.has_image_text;
  return item;
}

Result<std::vector<ListItem>> read_list_items(std::string_view json) {
  return core::json::read_text<std::vector<ListItem>>(json);
}

Result<PageJson> read_page_json(std::string_view json) {
  return core::json::read_text<PageJson>(json);
}

// Items without a file list give an empty span, so callers can loop without a check. The span
// points into the item and must not outlive it.
std::span<const FileRow> list_item_entries(const ListItem& item) {
  if (!item.file_entries) return {};
  return *item.file_entries;
}

// An action that is not in the list counts as not offered, so an item with no actions offers
// nothing.
bool list_item_offers(const ListItem& item, ListItemAction action) {
  const auto& actions = item.available_actions;
  return std::find(actions.begin(), actions.end(), action) != actions.end();
}

// A snapshot: the two flags are those of this record and do not follow a later version of the
// item.
ItemRef list_item_ref(const ListItem& item) {
  return ItemRef{.id = item.id, .is_favorite = item.is_favorite, .is_pinned = item.is_pinned};
}

// Url and email are decided by the sub-kind alone. For rich text the offered actions decide, and
// colours and paths are not links whatever is offered.
std::optional<LinkKind> list_item_link_kind(const ListItem& item) {
  if (!item.sub_kind) return std::nullopt;
  switch (*item.sub_kind) {
    case ClipboardSubKind::Url:
      return LinkKind::Url;
    case ClipboardSubKind::Email:
      return LinkKind::Email;
    case ClipboardSubKind::Rtf:
    case ClipboardSubKind::Html:
      // The order matters when both actions are offered: opening the link wins, and the item
      // counts as a url.
      if (list_item_offers(item, ListItemAction::OpenLink)) return LinkKind::Url;
      if (list_item_offers(item, ListItemAction::SendEmail)) return LinkKind::Email;
      return std::nullopt;
    case ClipboardSubKind::Color:
    case ClipboardSubKind::Path:
      return std::nullopt;
  }
  // Reached only when the value matches none of the cases above.
  return std::nullopt;
}

// Goes from the most specific to the most general: link, then sub-kind, then kind. An html item
// for which openLink is offered is therefore labelled Url, and Html remains for those that are not
// links.
TypeLabel list_item_type_label(const ListItem& item) {
  if (const auto link = list_item_link_kind(item)) {
    return *link == LinkKind::Url ? TypeLabel::Url : TypeLabel::Email;
  }
  if (item.sub_kind) {
    switch (*item.sub_kind) {
      case ClipboardSubKind::Url:
        return TypeLabel::Url;
      case ClipboardSubKind::Email:
        return TypeLabel::Email;
      case ClipboardSubKind::Html:
        return TypeLabel::Html;
      case ClipboardSubKind::Rtf:
        return TypeLabel::Rtf;
      case ClipboardSubKind::Color:
        return TypeLabel::Color;
      case ClipboardSubKind::Path:
        return TypeLabel::Path;
    }
  }
  // Decides for items without a sub-kind. Plain text leaves the switch and takes the final Text
  // label, as would a kind not named here.
  switch (item.kind) {
    case ClipboardKind::Image:
      return TypeLabel::Image;
    case ClipboardKind::Files:
      return TypeLabel::Files;
    case ClipboardKind::Text:
      break;
  }
  return TypeLabel::Text;
}

}  // namespace sv::app::clipboard
