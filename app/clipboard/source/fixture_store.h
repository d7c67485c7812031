#pragma once

// FixtureStore: the in-memory history behind the fixture source, changed and
// queried by the source's operations and, directly, by the panel self-tests
// and the list bench. It keeps no time order: the list is the records in
// store order, pinned records always leading, and every change puts the
// changed record at a defined place.
//
// The store is not synchronised; it lives behind the mutex of
// SharedFixtureStore, which every caller holds for the whole of one
// operation and never across a wait. Records are shared with the pages
// handed out: a change replaces the store's entry by a changed copy, so a
// page keeps the values it was given.
//
// The sample fixture is the data set of the panel UI self-test and the list
// demo: 17 records of every kind, two of them pinned and two favourites, and
// three demo groups.

#include <functional>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/clipboard/source/source.h"

namespace sv::app::clipboard {

struct FixtureContent {
  std::vector<ListItemPtr> records;
  std::vector<Group> groups;
};

class FixtureStore {
 public:
  FixtureStore() = default;
  explicit FixtureStore(FixtureContent content)
      : records_(std::move(content.records)), groups_(std::move(content.groups)) {}

  [[nodiscard]] const std::vector<ListItemPtr>& records() const { return records_; }
  [[nodiscard]] const std::vector<Group>& groups() const { return groups_; }

  // The page of the query's filter at its offset and limit; the default
  // filter slices the records without testing any and counts them, any
  // other answers uncounted (ItemPage), having tested the records up to the
  // page's end, so that a first page does not cost a walk of the history.
  [[nodiscard]] ItemPage query(const ListQuery& query) const;
  // Right after the leading pinned records.
  void insert_record(ListItemPtr record);
  // Pinned: to the front; unpinned: right after the remaining pinned run.
  // An unknown id does nothing.
  void set_pinned(std::string_view id, bool pinned);
  [[nodiscard]] ListItemPtr remove_record(std::string_view id);
  [[nodiscard]] std::optional<std::pair<ListItemPtr, std::size_t>> find_record(
      std::string_view id) const;

  // The operations behind the fixture source.
  [[nodiscard]] std::vector<SourceApp> list_source_apps() const;
  [[nodiscard]] std::vector<ItemRef> list_item_refs(const ListFilter& filter) const;
  [[nodiscard]] Result<bool> copy_item(std::string_view id) const;
  [[nodiscard]] Result<bool> toggle_favorite(std::string_view id);
  [[nodiscard]] Result<bool> toggle_pinned(std::string_view id);
  // Within the sortable partition: the pinned records in the all range, the
  // unpinned favourites in the favourites range.
  [[nodiscard]] Result<void> reorder_item(std::string_view dragged_id, std::string_view target_id,
                                          ReorderPlacement side, bool favorites_range);
  [[nodiscard]] Result<std::optional<std::string>> set_note(std::string_view id,
                                                            std::optional<std::string> note);
  [[nodiscard]] Result<std::string> editable_text(std::string_view id) const;
  [[nodiscard]] Result<void> delete_item(std::string_view id);
  // Unknown ids are skipped; favourites and pinned records stay unless their
  // flag is set. Answers the number removed.
  std::uint64_t delete_items(const std::vector<std::string>& ids, bool delete_favorites,
                             bool delete_pinned);
  [[nodiscard]] Result<std::optional<std::string>> open_item(std::string_view id,
                                                             OpenMode mode) const;
  [[nodiscard]] Result<void> set_item_group(std::string_view id,
                                            const std::optional<std::string>& group_id);
  [[nodiscard]] Result<void> hide_group(std::string_view id);
  [[nodiscard]] Result<void> delete_group(std::string_view id);
  [[nodiscard]] Result<Group> create_group(const GroupInput& input);
  [[nodiscard]] Result<void> update_group(std::string_view id, const GroupInput& input);
  void set_groups_layout(const std::vector<std::string>& ordered_ids,
                         const std::vector<std::string>& visible_ids);
  // The preview of a record and how its card is sized, from the record
  // alone; none for an unknown id. Image paths are looked up in `thumbs`.
  [[nodiscard]] std::optional<core::ops::LaidOutPreview> preview_item(
      std::string_view id, TextViewMode text_view, const std::filesystem::path& thumbs) const;

 private:
  [[nodiscard]] std::optional<std::size_t> position_of(std::string_view id) const;
  [[nodiscard]] std::size_t pinned_run() const;
  [[nodiscard]] Group* find_group(std::string_view id);

  std::vector<ListItemPtr> records_;
  std::vector<Group> groups_;
};

// The store as the fixture source and the self-tests share it.
struct SharedFixtureStore {
  explicit SharedFixtureStore(FixtureContent content) : store(std::move(content)) {}
  std::mutex mutex;
  FixtureStore store;
};

// "clipboard item not found: " and the id.
[[nodiscard]] Error fixture_item_not_found(std::string_view id);

// The sample page as embedded, with "{assets}" where the asset folder goes.
[[nodiscard]] std::string_view sample_fixture_page();
// The sample fixture read with `assets_dir` in place of "{assets}" (written
// with forward slashes), with its three demo groups and their records'
// groups: "fixture is not a list page" when the JSON is not a list page.
[[nodiscard]] Result<FixtureContent> load_sample_fixture(const std::filesystem::path& assets_dir);
// The sample fixture, or, when it cannot be read, an empty start after the
// warning "the sample fixture is invalid: " and the error.
[[nodiscard]] FixtureContent sample_fixture_or_empty(const std::filesystem::path& assets_dir);
// Writes the images and icons the sample fixture names under `assets_dir`
// ("thumbs", "originals" and "icons"); "synthetic fixture assets are
// unavailable: " and the cause when a file cannot be written.
[[nodiscard]] Result<void> prepare_sample_assets(const std::filesystem::path& assets_dir);

// The records that match the filter, counted; none when `abandoned`,
// asked now and then, answers true.
[[nodiscard]] std::optional<std::uint64_t> count_matches(const std::vector<ListItemPtr>& records,
                                                         const ListFilter& filter,
                                                         const std::function<bool()>& abandoned);

}  // namespace sv::app::clipboard
