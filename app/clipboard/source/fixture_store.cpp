/*
 * Keeps a clipboard history and its groups in two vectors, answers pages, counts, previews and
 * edits from them, and builds the sample data with its image files. Most operations turn an id
 * into an index by a linear search, then replace, move or erase the entry at that index. An index
 * or group pointer found this way holds only until the next change of the vector, so it is looked
 * up again after a removal. The pinned records must form one run at the front, because the insert
 * positions are computed from the length of that run. The sample fixture is a JSON text whose
 * asset placeholder is filled in before it is parsed.
 */
#include "app/clipboard/source/fixture_store.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "app/clipboard/source/synthetic.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"

namespace sv::app::clipboard {

namespace {

// Says that the record is not in a sortable partition; reorder_item answers it when either of its
// two ids fails the partition test.
constexpr std::string_view kNotSortable = "记录不在可排序分区中";

Error group_not_found(std::string_view id) { return Error("group not found: " + std::string(id)); }

// A changed copy of a record.
template <class Change>
ListItemPtr changed(const ListItemPtr& record, Change&& change) {
  // The record is dereferenced at once, so callers must have ruled out null: set_pinned tests the
  // removed record, the others look the position up first.
  auto copy = std::make_shared<ListItem>(*record);
  std::forward<Change>(change)(*copy);
  return copy;
}

// Saturates instead of wrapping: a count of 4294967296 becomes 4294967295, where a plain cast
// would give 0.
std::uint32_t capped_count(std::size_t n) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// `from` must not be empty, since an empty pattern is found at every position and the loop would
// not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    // Steps over the inserted text, so a replacement that itself contains `from` is not expanded
    // again.
    at += to.size();
  }
  return text;
}

}  // namespace

Error fixture_item_not_found(std::string_view id) {
  return Error("clipboard item not found: " + std::string(id));
}

ItemPage FixtureStore::query(const ListQuery& query) const {
  ItemPage page;
  if (list_filter_eq(query.filter, ListFilter{})) {
    page.total = records_.size();
    // An offset at or past the end must return before the iterators are formed. The page is then
    // empty, but its total is already set.
    if (query.limit == 0 || query.offset >= records_.size()) return page;
    const auto begin = records_.begin() + static_cast<std::ptrdiff_t>(query.offset);
    const auto end = records_.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(
                                            records_.size(), query.offset + query.limit));
    page.items.assign(begin, end);
    return page;
  }
  // A filter tests the records only up to the page's end and one match
  // beyond it; the count comes from count_matches.
  const ListFilterMatcher matches(query.filter);
  // Counts the matches passed so far, including those before the offset. With offset 20, limit 10
  // and 45 matches, the first 20 are skipped, the next 10 are taken, and the 31st finds `matched`
  // at 30, sets `more` and ends the walk.
  std::uint64_t matched = 0;
  page.counted = false;
  for (const ListItemPtr& record : records_) {
    if (!matches(*record)) continue;
    if (matched >= query.offset + query.limit) {
      page.more = true;
      break;
    }
    if (matched >= query.offset) page.items.push_back(record);
    ++matched;
  }
  // Not the number of matches in the store: in the example above it is 20 + 10 = 30 of 45.
  // `counted` being false tells the two apart.
  page.total = query.offset + page.items.size();
  return page;
}

// Works on the vector it is given and not on a store, so a caller can pass a copy of the records
// and count without holding the store's mutex. The vector must not change during the call.
std::optional<std::uint64_t> count_matches(const std::vector<ListItemPtr>& records,
                                           const ListFilter& filter,
                                           const std::function<bool()>& abandoned) {
  if (list_filter_eq(filter, ListFilter{})) return records.size();
  const ListFilterMatcher matches(filter);
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The first question comes at index 0, so a count that is already abandoned tests no record.
    // For 10000 records it is asked at 0, 4096 and 8192. With the default filter or no records it
    // is not asked at all.
    if (i % 4096 == 0 && abandoned()) return std::nullopt;
    if (matches(*records[i])) ++count;
  }
  return count;
}

// Stops at the first unpinned record, so the result is both the number of leading pinned records
// and the index of the first place after them. A pinned record further down would not be counted.
std::size_t FixtureStore::pinned_run() const {
  std::size_t n = 0;
  while (n < records_.size() && records_[n]->is_pinned) ++n;
  return n;
}

// If two records shared an id, the first in store order would be found.
std::optional<std::size_t> FixtureStore::position_of(std::string_view id) const {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (records_[i]->id == id) return i;
  }
  return std::nullopt;
}

// The pointer refers into groups_, so adding, erasing or sorting groups can invalidate it or leave
// it on another group.
Group* FixtureStore::find_group(std::string_view id) {
  for (Group& group : groups_) {
    if (group.id == id) return &group;
  }
  return nullptr;
}

// The place does not depend on the record's own flag: a pinned record becomes the last of the
// pinned run, an unpinned one the first after it. Either way the run stays unbroken.
void FixtureStore::insert_record(ListItemPtr record) {
  records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(pinned_run()), std::move(record));
}

void FixtureStore::set_pinned(std::string_view id, bool pinned) {
  ListItemPtr record = remove_record(id);
  if (!record) return;
  record = changed(record, [&](ListItem& item) { item.is_pinned = pinned; });
  // Measured after the removal, so the record's own old pinned flag does not count. With three
  // pinned records, unpinning one leaves a run of two and puts it at index 2. Pinning a record
  // that is already pinned still moves it to the front.
  const std::size_t at = pinned ? 0 : pinned_run();
  records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
}

ListItemPtr FixtureStore::remove_record(std::string_view id) {
  const auto at = position_of(id);
  if (!at) return nullptr;
  // Leaves a null entry behind, which the erase on the next line must take out before anything
  // walks the records.
  ListItemPtr record = std::move(records_[*at]);
  records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(*at));
  return record;
}

// The pair holds its own reference to the record, which therefore outlives a removal from the
// store. The index is good only until the records change.
std::optional<std::pair<ListItemPtr, std::size_t>> FixtureStore::find_record(
    std::string_view id) const {
  const auto at = position_of(id);
  if (!at) return std::nullopt;
  return std::make_pair(records_[*at], *at);
}

std::vector<SourceApp> FixtureStore::list_source_apps() const {
  std::vector<SourceApp> apps;
  std::set<std::string> seen;
  for (const ListItemPtr& record : records_) {
    // The test for a missing id comes first, so records without an app are skipped before the id
    // is read. Each app is listed once, at the place of its first record, and takes its name and
    // icon from that record; without a name the id is shown.
    if (!record->source_app_id || !seen.insert(record->source_app_id->str()).second) continue;
    apps.push_back(SourceApp{std::make_shared<const std::vector<std::string>>(
                                 std::vector<std::string>{record->source_app_id->str()}),
                             record->source_app_name.value_or(*record->source_app_id),
                             record->source_app_icon_path});
  }
  return apps;
}

// Walks all records without offset or limit, in the same order as the pages, so the references
// also cover matches that no page has loaded yet.
std::vector<ItemRef> FixtureStore::list_item_refs(const ListFilter& filter) const {
  std::vector<ItemRef> refs;
  const ListFilterMatcher matches(filter);
  for (const ListItemPtr& record : records_) {
    if (matches(*record)) refs.push_back(list_item_ref(*record));
  }
  return refs;
}

// Only checks that the record exists. A known id answers false and the record keeps its place; an
// unknown id is the only failure.
Result<bool> FixtureStore::copy_item(std::string_view id) const {
  if (!position_of(id)) return sv::fail(fixture_item_not_found(id));
  return false;
}

Result<bool> FixtureStore::toggle_favorite(std::string_view id) {
  const auto at = position_of(id);
  if (!at) return sv::fail(fixture_item_not_found(id));
  ListItemPtr record = remove_record(id);
  record = changed(record, [](ListItem& item) { item.is_favorite = !item.is_favorite; });
  // The old index is still a valid insert position after the removal, even for the former last
  // record. A record that loses the flag, or is pinned, goes back exactly there, which keeps the
  // pinned run whole.
  std::size_t insert_at = std::min(*at, records_.size());
  // A new unpinned favourite goes ahead of the first unpinned favourite, or right after the pinned
  // run when there is none. With one pinned record, two plain ones, a favourite and then the
  // toggled record, it is inserted at index 3; without that favourite, at index 1.
  if (record->is_favorite && !record->is_pinned) {
    const auto first_favorite = std::find_if(records_.begin(), records_.end(), [](const auto& r) {
      return r->is_favorite && !r->is_pinned;
    });
    insert_at = first_favorite != records_.end()
                    ? static_cast<std::size_t>(first_favorite - records_.begin())
                    : pinned_run();
  }
  // Read before the record is moved into the vector, after which the pointer is empty.
  const bool flag = record->is_favorite;
  records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(record));
  return flag;
}

Result<bool> FixtureStore::toggle_pinned(std::string_view id) {
  const auto found = find_record(id);
  if (!found) return sv::fail(fixture_item_not_found(id));
  const bool pinned = !found->first->is_pinned;
  // Also moves the record: to the front when pinned, to just behind the remaining pinned records
  // when unpinned.
  set_pinned(id, pinned);
  return pinned;
}

Result<void> FixtureStore::reorder_item(std::string_view dragged_id, std::string_view target_id,
                                        ReorderPlacement side, bool favorites_range) {
  // Dropping a record on itself succeeds without any lookup, so even an unknown id is accepted
  // here.
  if (dragged_id == target_id) return {};
  const auto sortable = [&](const ListItem& item) {
    return favorites_range ? item.is_favorite && !item.is_pinned : item.is_pinned;
  };
  const auto in_partition = [&](std::string_view id) {
    const auto at = position_of(id);
    return at && sortable(*records_[*at]);
  };
  // Both ids are tested before anything is removed, so a refused move leaves the list as it was.
  // As both records lie in the same partition, placing one beside the other cannot break up the
  // pinned run.
  if (!in_partition(dragged_id) || !in_partition(target_id)) {
    return sv::fail(std::string(kNotSortable));
  }
  const std::size_t old_target = *position_of(target_id);
  ListItemPtr dragged = remove_record(dragged_id);
  // Looked up again because removing a record ahead of the target shifts the target down by one.
  // Moving A after C in A, B, C leaves B, C with C at 1; After makes it 2, and the result is B, C,
  // A.
  std::size_t at = position_of(target_id).value_or(old_target);
  if (side == ReorderPlacement::After) ++at;
  at = std::min(at, records_.size());
  records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(at), std::move(dragged));
  return {};
}

Result<std::optional<std::string>> FixtureStore::set_note(std::string_view id,
                                                          std::optional<std::string> note) {
  const auto at = position_of(id);
  if (!at) return sv::fail(fixture_item_not_found(id));
  // Stays empty for a missing note and for one of white space only, so a blank note clears the old
  // one. The trimmed text is also the answer, so the caller sees what was stored.
  std::optional<std::string> stored;
  if (note) {
    const std::string_view trimmed = core::text::trim_unicode_whitespace(*note);
    if (!trimmed.empty()) stored = std::string(trimmed);
  }
  records_[*at] = changed(records_[*at], [&](ListItem& item) { item.note = share(stored); });
  return stored;
}

// The summary wins over the content whenever there is one, even if it is empty.
Result<std::string> FixtureStore::editable_text(std::string_view id) const {
  const auto found = find_record(id);
  if (!found) return sv::fail(fixture_item_not_found(id));
  const ListItem& item = *found->first;
  return item.summary ? item.summary->str() : item.content.str();
}

Result<void> FixtureStore::delete_item(std::string_view id) {
  if (!remove_record(id)) return sv::fail(fixture_item_not_found(id));
  return {};
}

std::uint64_t FixtureStore::delete_items(const std::vector<std::string>& ids, bool delete_favorites,
                                         bool delete_pinned) {
  std::uint64_t removed = 0;
  for (const std::string& id : ids) {
    // Searched afresh for every id because each erase shifts the records behind it. An id given
    // twice is not found the second time and is not counted again.
    const auto found = find_record(id);
    if (!found) continue;
    const ListItem& item = *found->first;
    // A record that is both favourite and pinned is removed only when both flags are set.
    if ((item.is_favorite && !delete_favorites) || (item.is_pinned && !delete_pinned)) continue;
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(found->second));
    ++removed;
  }
  return removed;
}

// Opens nothing itself: it answers the text to be opened, or an empty optional when the record has
// no summary or file entry for the mode. Only an unknown id is an error.
Result<std::optional<std::string>> FixtureStore::open_item(std::string_view id,
                                                           OpenMode mode) const {
  const auto found = find_record(id);
  if (!found) return sv::fail(fixture_item_not_found(id));
  const ListItem& item = *found->first;
  switch (mode) {
    case OpenMode::Link:
      if (!item.summary) return std::optional<std::string>();
      return std::optional<std::string>(item.summary->str());
    case OpenMode::Email:
      if (!item.summary) return std::optional<std::string>();
      return std::optional<std::string>("mailto:" + item.summary->str());
    case OpenMode::Reveal: {
      const auto entries = list_item_entries(item);
      if (entries.empty()) return std::optional<std::string>();
      // With several files, the first entry alone is answered.
      return std::optional<std::string>(entries.front().path.str());
    }
  }
  return std::optional<std::string>();
}

Result<void> FixtureStore::set_item_group(std::string_view id,
                                          const std::optional<std::string>& group_id) {
  // The group is checked before the record, so when both are unknown the error names the group. No
  // group id means the record leaves its group.
  if (group_id && find_group(*group_id) == nullptr) return sv::fail(group_not_found(*group_id));
  const auto at = position_of(id);
  if (!at) return sv::fail(fixture_item_not_found(id));
  records_[*at] = changed(records_[*at], [&](ListItem& item) { item.group_id = share(group_id); });
  return {};
}

Result<void> FixtureStore::hide_group(std::string_view id) {
  Group* group = find_group(id);
  if (group == nullptr) return sv::fail(group_not_found(id));
  // Records keep their group id, so showing the group again needs no change to them.
  group->is_hidden = true;
  return {};
}

Result<void> FixtureStore::delete_group(std::string_view id) {
  const auto before = groups_.size();
  std::erase_if(groups_, [&](const Group& group) { return group.id == id; });
  // Records in the deleted group stay in the list and merely lose their group id, so none is left
  // pointing at a group that is gone.
  for (ListItemPtr& record : records_) {
    if (record->group_id && *record->group_id == id) {
      record = changed(record, [](ListItem& item) { item.group_id.reset(); });
    }
  }
  if (groups_.size() == before) return sv::fail(group_not_found(id));
  return {};
}

Result<Group> FixtureStore::create_group(const GroupInput& input) {
  const std::string id = "fixture-group-" + std::to_string(groups_.size() + 1);
  // The name is checked before the group is added, and the group stores the name this check
  // answers, not the input's.
  SV_TRY(auto name, group_name_check(input.name));
  Group group{SharedText(id), std::move(name), SharedText(input.icon), input.is_hidden};
  groups_.push_back(group);
  return group;
}

Result<void> FixtureStore::update_group(std::string_view id, const GroupInput& input) {
  // Both checks come before the first assignment, so a failed update leaves the group untouched. A
  // refused name is reported before an unknown id.
  SV_TRY(auto name, group_name_check(input.name));
  Group* group = find_group(id);
  if (group == nullptr) return sv::fail(group_not_found(id));
  group->name = std::move(name);
  group->icon = SharedText(input.icon);
  group->is_hidden = input.is_hidden;
  return {};
}

void FixtureStore::set_groups_layout(const std::vector<std::string>& ordered_ids,
                                     const std::vector<std::string>& visible_ids) {
  std::map<std::string, std::size_t> rank;
  // try_emplace keeps the first rank of an id that is listed twice.
  for (std::size_t i = 0; i < ordered_ids.size(); ++i) rank.try_emplace(ordered_ids[i], i);
  const auto rank_of = [&](const Group& group) {
    const auto it = rank.find(group.id.str());
    // Groups that are not listed share the rank after the last one, and the stable sort keeps
    // their order. Groups a, b, c, d with the order c, a get the ranks 1, 2, 0, 2 and end up as c,
    // a, b, d.
    return it == rank.end() ? ordered_ids.size() : it->second;
  };
  std::stable_sort(groups_.begin(), groups_.end(),
                   [&](const Group& a, const Group& b) { return rank_of(a) < rank_of(b); });
  const std::set<std::string> visible(visible_ids.begin(), visible_ids.end());
  // Sets the flag on every group, not just the listed ones: a group missing from `visible_ids` is
  // hidden, and an empty list hides them all.
  for (Group& group : groups_) group.is_hidden = !visible.contains(group.id.str());
}

std::optional<core::ops::LaidOutPreview> FixtureStore::preview_item(
    std::string_view id, TextViewMode text_view, const std::filesystem::path& thumbs) const {
  namespace presenter = core::presenter;
  const auto found = find_record(id);
  if (!found) return std::nullopt;
  const ListItem& item = *found->first;

  presenter::ItemPreview preview;
  preview.id = item.id.str();
  preview.kind = item.kind;
  preview.sub_kind = item.sub_kind;
  if (item.width) preview.width = *item.width;
  if (item.height) preview.height = *item.height;
  preview.is_sensitive = item.is_sensitive;
  preview.updated_at = item.created_at;

  // The size estimate kept by any kind that is not text, files or image.
  presenter::TextView estimate = presenter::LinesView{1};
  if (item.kind == ClipboardKind::Text) {
    const std::string text = item.summary ? item.summary->str() : std::string();
    core::clipboard::FragmentList fragments;
    // For a sensitive record neither word spans, snippets nor fragments are computed. Its fragment
    // list stays empty, so the card is sized by lines even in the words view.
    if (!item.is_sensitive) {
      auto [spans, truncated] = core::clipboard::fragment_char_spans(text);
      preview.word_spans = std::move(spans);
      preview.words_truncated = truncated;
      for (const QuickSnippet& snippet : item.quick_snippets) {
        const std::size_t at = text.find(snippet.text);
        // An empty snippet would be found at position 0, so it needs its own test. A snippet that
        // no longer occurs in the text is dropped.
        if (at == std::string::npos || snippet.text.empty()) continue;
        // The range runs from the first occurrence to one past its end: "abc" in "see abc" gives 4
        // and 7.
        preview.quick_snippets.push_back(core::clipboard::ClassifiedFragment{
            snippet.text, std::nullopt, at, at + snippet.text.size(), snippet.kind});
      }
      fragments = core::clipboard::segment_text(text);
    }
    // Without fragments there are no chips to measure, so the words view falls back to the line
    // count.
    if (text_view == TextViewMode::Words && !fragments.fragments.empty()) {
      presenter::WordsView words;
      for (const core::clipboard::Fragment& fragment : fragments.fragments) {
        const auto [new_line, width] =
            core::clipboard::estimate_word_chip_width(fragment.text, fragment.new_line_before);
        words.chips.push_back(presenter::WordChip{width, new_line});
      }
      estimate = std::move(words);
    } else {
      // One more than the line breaks, so an empty text counts as one line and a text ending in a
      // break counts the empty last line: "a\nb\n" gives 3.
      const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
      estimate = presenter::LinesView{capped_count(lines)};
    }
    preview.text = text;
  }

  for (const FileRow& row : list_item_entries(item)) {
    preview.file_entries.push_back(presenter::FileRow{
        row.path.str(), row.name.str(), row.is_dir, row.is_image, row.exists, row.modified,
        row.icon_path ? std::optional<std::string>(row.icon_path->str()) : std::nullopt, row.width,
        row.height, std::nullopt});
  }
  preview.file_count = preview.file_entries.size();
  if (item.kind == ClipboardKind::Files) {
    const std::size_t count = preview.file_entries.size();
    estimate = presenter::FilesView{count, count};
  }

  if (item.kind == ClipboardKind::Image) {
    const std::filesystem::path path = thumbs / core::fs::path_from_utf8(item.content.view());
    std::error_code error;
    // The error_code overload does not throw; a path that cannot be examined counts as missing.
    // The estimate below uses the recorded size either way, so a missing image does not change the
    // card's size.
    if (std::filesystem::exists(path, error)) {
      preview.image_path = core::fs::path_utf8(path);
      preview.image_exists = true;
    }
    estimate = presenter::ImageView{preview.width, preview.height};
  }
  return core::ops::LaidOutPreview{std::move(preview), std::move(estimate)};
}

Result<FixtureContent> load_sample_fixture(const std::filesystem::path& assets_dir) {
  std::string folder = core::fs::path_utf8(assets_dir);
  // The folder is pasted into JSON strings, where a backslash starts an escape: the "\t" in
  // "C:\temp" would be read as a tab.
  std::replace(folder.begin(), folder.end(), '\\', '/');
  const std::string page = replace_all(std::string(sample_fixture_page()), "{assets}", folder);
  auto read = read_page_json(page);
  if (!read) return sv::fail(std::move(read).error().context("fixture is not a list page"));

  FixtureContent content;
  const std::map<std::string_view, std::string_view> group_of{
      {"sample-text-pinned", "demo-work"},
      {"sample-text-multiline", "demo-work"},
      {"sample-color", "demo-work"},
      {"sample-html-note", "demo-code"}};
  for (ListItem& item : read->list) {
    // The group is set while the item can still be changed; the next step moves it into a shared
    // const record.
    if (const auto it = group_of.find(item.id.view()); it != group_of.end()) {
      item.group_id = SharedText(std::string(it->second));
    }
    content.records.push_back(std::make_shared<const ListItem>(std::move(item)));
  }
  content.groups = {demo_group("demo-work", "工作", "i-lets-icons:book"),
                    demo_group("demo-code", "代码", "i-lets-icons:code"),
                    demo_group("demo-hidden", "已隐藏", "i-lets-icons:box")};
  // Hides the last group of the list above, so the hidden demo group has to stay last there. No
  // sample record is assigned to it.
  content.groups.back().is_hidden = true;
  return content;
}

FixtureContent sample_fixture_or_empty(const std::filesystem::path& assets_dir) {
  auto content = load_sample_fixture(assets_dir);
  if (content) return std::move(*content);
  core::log::error("Skelvoran::clipboard", "the sample fixture is invalid: {}",
                   content.error().full());
  return {};
}

Result<void> prepare_sample_assets(const std::filesystem::path& assets_dir) {
  struct Asset {
    std::string path;
    int width;
    int height;
  };
  std::vector<Asset> assets;
  // The two thumbnails get the size that originals of 1920 by 1080 and 2400 by 160 would be scaled
  // to, whereas the photo is written at its full 640 by 480.
  const auto [wide_w, wide_h] = synthetic_thumbnail_size(1920, 1080);
  const auto [strip_w, strip_h] = synthetic_thumbnail_size(2400, 160);
  assets.push_back({"thumbs/sample-wide.png", static_cast<int>(wide_w), static_cast<int>(wide_h)});
  assets.push_back(
      {"thumbs/sample-strip.png", static_cast<int>(strip_w), static_cast<int>(strip_h)});
  assets.push_back({"originals/sample-photo.png", 640, 480});
  // Both loops include their upper bound: app-00 to app-10 are 11 icons and file-00 to file-03 are
  // 4, which makes 18 files with the three images.
  for (int i = 0; i <= 10; ++i) assets.push_back({fmt::format("icons/app-{:02}.png", i), 32, 32});
  for (int i = 0; i <= 3; ++i) assets.push_back({fmt::format("icons/file-{:02}.png", i), 32, 32});
  std::uint64_t seed = 1;
  for (const Asset& asset : assets) {
    const std::filesystem::path path = assets_dir / asset.path;
    std::error_code error;
    // A folder that already exists is not an error, so this can run for each file and on later
    // starts.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
      return sv::fail(Error(error.message()).context("synthetic fixture assets are unavailable"));
    }
    // The seed follows the position in the list: 7919 for the first file, 15838 for the second.
    // Inserting an asset earlier changes the seeds of those after it. The first failure ends the
    // loop and leaves the files already written in place.
    auto written = write_synthetic_image(path, static_cast<std::uint32_t>(asset.width),
                                         static_cast<std::uint32_t>(asset.height), seed++ * 7919);
    if (!written) {
      return sv::fail(
          std::move(written).error().context("synthetic fixture assets are unavailable"));
    }
  }
  return {};
}

}  // namespace sv::app::clipboard
