#pragma once

// CoreSource: the panel's data source on the running core. Each operation
// becomes one core task (two for an edit and its re-read, two at once for
// the text view and preview) spawned on the core runtime when its future is
// started; the core's answer is converted into the panel's records and its
// errors pass through unchanged.

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/clipboard/source/source.h"
#include "core/root/core_root.h"

namespace sv::app::clipboard {

class CoreSource final : public ClipboardSource {
 public:
  // `keep_alive` lives as long as the source (a self-test's own core); no
  // operation reads it.
  explicit CoreSource(std::shared_ptr<core::root::CoreRoot> root,
                      std::shared_ptr<void> keep_alive = nullptr);

  // Pages come uncounted: the count, slow on a long history, follows on its
  // own.
  SourceFuture<ItemPage> list_page(const ListQuery& query) const override;
  SourceFuture<std::uint64_t> count_items(const ListQuery& query) const override;
  SourceFuture<std::filesystem::path> ensure_thumbnail(const SharedText& file_name) const override;
  [[nodiscard]] core::settings::Settings settings() const override;
  SourceFuture<std::vector<Group>> list_groups() const override;
  SourceFuture<std::vector<SourceApp>> list_history_apps() const override;
  SourceFuture<std::vector<ItemRef>> list_item_refs(const ListQuery& query) const override;
  SourceFuture<bool> copy_item(const SharedText& id, bool plain) const override;
  SourceFuture<bool> copy_image_text(const SharedText& id) const override;
  SourceFuture<bool> toggle_favorite(const SharedText& id) const override;
  SourceFuture<bool> toggle_pinned(const SharedText& id) const override;
  SourceFuture<void> reorder_item(ReorderSection section, const SharedText& id,
                                  const ReorderTarget& target) const override;
  SourceFuture<NoteOutcome> set_note(const SharedText& id,
                                     std::optional<std::string> note) const override;
  SourceFuture<std::string> load_edit_text(const SharedText& id) const override;
  SourceFuture<ListItemPtr> edit_text(const SharedText& id, std::string text) const override;
  SourceFuture<ListItemPtr> restore_original(const SharedText& id) const override;
  SourceFuture<void> delete_item(const SharedText& id) const override;
  SourceFuture<std::uint64_t> delete_items(const std::vector<SharedText>& ids,
                                           bool include_favorites,
                                           bool include_pinned) const override;
  SourceFuture<std::optional<std::string>> open_target(const SharedText& id,
                                                       OpenMode mode) const override;
  SourceFuture<void> set_item_group(const SharedText& id,
                                    const std::optional<SharedText>& group_id) const override;
  SourceFuture<ImageSavePlan> image_save_plan(const SharedText& id) const override;
  SourceFuture<void> hide_group(const Group& group) const override;
  SourceFuture<void> delete_group(const SharedText& id) const override;
  SourceFuture<Group> create_group(GroupInput input) const override;
  SourceFuture<void> update_group(const SharedText& id, GroupInput input) const override;
  SourceFuture<void> update_groups_layout(
      const std::vector<SharedText>& ordered_ids,
      const std::vector<SharedText>& visible_ids) const override;
  SourceFuture<std::string> import_group_icon(std::filesystem::path path) const override;
  SourceFuture<std::optional<clipboard::LoadedPreview>> item_preview(
      const SharedText& id) const override;
  SourceFuture<std::optional<clipboard::LoadedPreview>> image_text_preview(
      const SharedText& id) const override;
  SourceFuture<std::optional<Fragments>> item_fragments(const SharedText& id) const override;
  SourceFuture<std::optional<std::vector<TextLine>>> image_text_lines(
      const SharedText& id) const override;
  SourceFuture<void> set_text_view_mode(TextViewMode mode) const override;

 private:
  template <class T>
  SourceFuture<T> on_core(asio::awaitable<Result<T>> operation) const {
    return SourceFuture<T>::on_core(root_->runtime, std::move(operation));
  }

  std::shared_ptr<core::root::CoreRoot> root_;
  std::shared_ptr<void> keep_alive_;
  // The ticket of the newest count; a count whose ticket is older stops.
  std::shared_ptr<std::atomic<std::uint64_t>> latest_count_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
};

// Reads a group icon file: the extension must be "svg" in any case, the
// file no larger than kMaxGroupIconFileBytes (read_icon_file_bounded), its
// bytes UTF-8 and an SVG document that passes the core's icon check.
// Answers the text as read.
[[nodiscard]] Result<std::string> read_group_icon_file(const std::filesystem::path& path);

}  // namespace sv::app::clipboard
