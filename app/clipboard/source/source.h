#pragma once

// ClipboardSource: the panel's data source. Every read of items, groups and
// source applications, every change of an item or a group and the few
// settings the panel reads or writes go through it; the panel never reaches
// the store directly. CoreSource runs each operation on the core; the
// fixture source answers from memory for the self-tests, the list bench
// and a panel whose core did not start.
//
// Every operation but settings() returns a SourceFuture at once; nothing of
// a core operation runs before the future is started. A source keeps no
// state visible through the interface, and two calls in flight are two
// independent operations: a caller that depends on one change waits for it
// before it starts the next.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/clipboard/model/filter.h"
#include "app/clipboard/model/list_item.h"
#include "app/clipboard/model/shared_text.h"
#include "app/clipboard/source/source_future.h"
#include "app/clipboard/model/viewer_text.h"
#include "app/clipboard/model/preview_content.h"
#include "core/clipboard/fragment.h"
#include "core/db/groups.h"
#include "core/db/models.h"
#include "core/ops/item_state.h"
#include "core/root/events.h"
#include "core/settings/settings.h"

namespace sv::app::clipboard {

// One page of the list: its rows in order and the number of all items that
// match the query. A source whose count takes longer than its pages answers
// them uncounted: `total` is then the page's end (its offset plus its rows),
// `more` says whether rows follow, and the count comes from count_items.
struct ItemPage {
  std::vector<ListItemPtr> items;
  std::uint64_t total = 0;
  bool counted = true;
  bool more = false;
};

// A user group as the group bar shows it; `icon` is an SVG document or an
// icon name ("i-lets-icons:folder").
struct Group {
  SharedText id;
  SharedText name;
  SharedText icon;
  bool is_hidden = false;
  friend bool operator==(const Group&, const Group&) = default;
};

using GroupInput = core::db::GroupInput;
using core::ops::ReorderPlacement;
using core::ops::ReorderSection;
using TextViewMode = core::settings::PreviewTextView;

// Where a dragged item goes: next to the anchor, on the given side.
struct ReorderTarget {
  SharedText anchor_id;
  ReorderPlacement side = ReorderPlacement::Before;
};

struct NoteOutcome {
  std::optional<std::string> note;  // as stored: trimmed, absent when cleared
  bool made_favorite = false;       // the note also made the item a favourite
  friend bool operator==(const NoteOutcome&, const NoteOutcome&) = default;
};

// What opening an item means: its link, its e-mail address or its file.
enum class OpenMode : std::uint8_t { Link, Email, Reveal };

// An image to save: its stored file and the name offered for the copy.
struct ImageSavePlan {
  std::filesystem::path source;
  std::string file_name;
  friend bool operator==(const ImageSavePlan&, const ImageSavePlan&) = default;
};

using Fragments = core::clipboard::FragmentList;

class ClipboardSource {
 public:
  virtual ~ClipboardSource() = default;

  // The operations in their fixed order.
  virtual SourceFuture<ItemPage> list_page(const ListQuery& query) const = 0;
  // The number of all items that match the query, for pages answered
  // uncounted; a newer call abandons an earlier count still running.
  virtual SourceFuture<std::uint64_t> count_items(const ListQuery& query) const;
  virtual SourceFuture<std::filesystem::path> ensure_thumbnail(
      const SharedText& file_name) const = 0;
  [[nodiscard]] virtual core::settings::Settings settings() const = 0;
  virtual SourceFuture<std::vector<Group>> list_groups() const = 0;
  virtual SourceFuture<std::vector<SourceApp>> list_history_apps() const = 0;
  virtual SourceFuture<std::vector<ItemRef>> list_item_refs(const ListQuery& query) const = 0;
  // Answers whether the panel hides after the copy.
  virtual SourceFuture<bool> copy_item(const SharedText& id, bool plain) const = 0;
  virtual SourceFuture<bool> copy_image_text(const SharedText& id) const;
  virtual SourceFuture<bool> toggle_favorite(const SharedText& id) const = 0;
  virtual SourceFuture<bool> toggle_pinned(const SharedText& id) const = 0;
  virtual SourceFuture<void> reorder_item(ReorderSection section, const SharedText& id,
                                          const ReorderTarget& target) const = 0;
  virtual SourceFuture<NoteOutcome> set_note(const SharedText& id,
                                             std::optional<std::string> note) const = 0;
  virtual SourceFuture<std::string> load_edit_text(const SharedText& id) const = 0;
  virtual SourceFuture<ListItemPtr> edit_text(const SharedText& id, std::string text) const = 0;
  virtual SourceFuture<ListItemPtr> restore_original(const SharedText& id) const = 0;
  virtual SourceFuture<void> delete_item(const SharedText& id) const = 0;
  // Answers the number of items deleted.
  virtual SourceFuture<std::uint64_t> delete_items(const std::vector<SharedText>& ids,
                                                   bool include_favorites,
                                                   bool include_pinned) const = 0;
  virtual SourceFuture<std::optional<std::string>> open_target(const SharedText& id,
                                                               OpenMode mode) const = 0;
  // Without a group id the item leaves its group.
  virtual SourceFuture<void> set_item_group(const SharedText& id,
                                            const std::optional<SharedText>& group_id) const = 0;
  virtual SourceFuture<ImageSavePlan> image_save_plan(const SharedText& id) const = 0;
  virtual SourceFuture<void> hide_group(const Group& group) const = 0;
  virtual SourceFuture<void> delete_group(const SharedText& id) const = 0;
  virtual SourceFuture<Group> create_group(GroupInput input) const = 0;
  virtual SourceFuture<void> update_group(const SharedText& id, GroupInput input) const = 0;
  virtual SourceFuture<void> update_groups_layout(
      const std::vector<SharedText>& ordered_ids,
      const std::vector<SharedText>& visible_ids) const = 0;
  // Reads an SVG file the user chose and answers its text.
  virtual SourceFuture<std::string> import_group_icon(std::filesystem::path path) const = 0;
  // The item's preview with its layout; none when the item is gone.
  virtual SourceFuture<std::optional<clipboard::LoadedPreview>> item_preview(
      const SharedText& id) const = 0;
  // An image item's recognised text as a text preview with its layout; none
  // when it has none.
  virtual SourceFuture<std::optional<clipboard::LoadedPreview>> image_text_preview(
      const SharedText& id) const;
  virtual SourceFuture<std::optional<Fragments>> item_fragments(const SharedText& id) const;
  virtual SourceFuture<std::optional<std::vector<TextLine>>> image_text_lines(
      const SharedText& id) const;
  virtual SourceFuture<void> set_text_view_mode(TextViewMode mode) const = 0;
};

using SourceHandle = std::shared_ptr<const ClipboardSource>;

// The trimmed name of a group; "分组名称不能为空" when nothing is left,
// "分组名称不能超过 32 个字符" when more than 32 characters are.
[[nodiscard]] Result<SharedText> group_name_check(std::string_view name);

[[nodiscard]] Group group_from_core(core::db::ClipboardGroupRow row);

// The largest group icon file read, in bytes (256 KiB).
inline constexpr std::uintmax_t kMaxGroupIconFileBytes = 262144;

// Whether the path's extension is "svg" in any letter case.
[[nodiscard]] bool has_svg_extension(const std::filesystem::path& path);

// The bytes of a group icon file the user chose; none when it holds more
// than kMaxGroupIconFileBytes. It is opened as core::fs::open_guarded_file
// opens (anything but a regular file fails with "not a regular file") and no
// more than the limit and one byte is read, so neither a FIFO nor a huge
// file can hold the caller up.
[[nodiscard]] Result<std::optional<std::string>> read_icon_file_bounded(
    const std::filesystem::path& path);

// The event listener of a core started without a panel (self-test runs):
// every event becomes the debug line "selftest core event: " and the event.
[[nodiscard]] std::shared_ptr<core::root::CoreEventSink> source_event_logger();

// The event as the debug line shows it: "ClipboardUpserted { id: "...",
// kind: Text, deduplicated: false }".
[[nodiscard]] std::string core_event_debug_form(const core::root::CoreEvent& event);

}  // namespace sv::app::clipboard
