/*
 * Lets a list test decide when, in what order and with what content the list's requests are
 * answered. Page, count, thumbnail and reorder calls each make an answer slot, record it and hand
 * back a future tied to it, so the caller waits until the test answers through the recorded slot.
 * The other asynchronous operations come back already failed. The builders at the end make items
 * and pages with predictable ids to answer with, and the clock stands still until a test moves it.
 */
#pragma once

// Test support of the list tests: a data source whose pages, thumbnails and
// reorders the test answers, a clock of the test's own, and text items.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/clipboard/list/list.h"
#include "ui/integration.h"

namespace sv::app::clipboard::list_testing {

// A source whose pages and thumbnails are answered by the test, late and in
// any order. Every other operation fails.
class LateSource : public ClipboardSource {
 public:
  // The slot is shared with the future handed to the caller, so a record can be copied or taken
  // out of the queue and still answer its request.
  struct PageCall {
    ListQuery query;
    std::shared_ptr<AnswerSlot<ItemPage>> slot;
  };
  // Mutable because the source's operations are const, yet each has to record its call. Calls stay
  // in the order they were made until the test removes them.
  mutable std::deque<PageCall> pages;
  struct CountCall {
    ListQuery query;
    std::shared_ptr<AnswerSlot<std::uint64_t>> slot;
  };
  // Kept apart from the pages, so a test can answer a query's page and hold its count back to look
  // at the state in between.
  mutable std::deque<CountCall> counts;
  // Only the slots are kept, not the item ids: requests can be told apart by their order alone.
  mutable std::vector<std::shared_ptr<AnswerSlot<std::filesystem::path>>> thumbnails;
  struct ReorderCall {
    ReorderSection section;
    std::string id;
    ReorderTarget target;
    std::shared_ptr<AnswerSlot<void>> slot;
  };
  mutable std::vector<ReorderCall> reorders;

  SourceFuture<ItemPage> list_page(const ListQuery& query) const override {
    auto slot = std::make_shared<AnswerSlot<ItemPage>>();
    pages.push_back({query, slot});
    return SourceFuture<ItemPage>::from_slot(slot);
  }
  SourceFuture<std::uint64_t> count_items(const ListQuery& query) const override {
    auto slot = std::make_shared<AnswerSlot<std::uint64_t>>();
    counts.push_back({query, slot});
    return SourceFuture<std::uint64_t>::from_slot(slot);
  }
  SourceFuture<std::filesystem::path> ensure_thumbnail(const SharedText&) const override {
    auto slot = std::make_shared<AnswerSlot<std::filesystem::path>>();
    thumbnails.push_back(slot);
    return SourceFuture<std::filesystem::path>::from_slot(slot);
  }
  core::settings::Settings settings() const override { return settings_value; }
  // Returned by value, so a change made here reaches later settings() calls only.
  // ClipboardListView reads its shortcuts once, in its constructor: set them before building the
  // view.
  core::settings::Settings settings_value;

  // The future is ready at once with an error, so a caller meets a failure and not a wait without
  // end.
  template <class T>
  static SourceFuture<T> none() {
    return SourceFuture<T>::ready(fail("not in this test"));
  }
  SourceFuture<std::vector<Group>> list_groups() const override {
    return none<std::vector<Group>>();
  }
  SourceFuture<std::vector<SourceApp>> list_history_apps() const override {
    return none<std::vector<SourceApp>>();
  }
  SourceFuture<std::vector<ItemRef>> list_item_refs(const ListQuery&) const override {
    return none<std::vector<ItemRef>>();
  }
  SourceFuture<bool> copy_item(const SharedText&, bool) const override { return none<bool>(); }
  SourceFuture<bool> toggle_favorite(const SharedText&) const override { return none<bool>(); }
  SourceFuture<bool> toggle_pinned(const SharedText&) const override { return none<bool>(); }
  SourceFuture<void> reorder_item(ReorderSection section, const SharedText& id,
                                  const ReorderTarget& target) const override {
    auto slot = std::make_shared<AnswerSlot<void>>();
    reorders.push_back({section, id.str(), target, slot});
    return SourceFuture<void>::from_slot(slot);
  }
  SourceFuture<NoteOutcome> set_note(const SharedText&, std::optional<std::string>) const override {
    return none<NoteOutcome>();
  }
  SourceFuture<std::string> load_edit_text(const SharedText&) const override {
    return none<std::string>();
  }
  SourceFuture<ListItemPtr> edit_text(const SharedText&, std::string) const override {
    return none<ListItemPtr>();
  }
  SourceFuture<ListItemPtr> restore_original(const SharedText&) const override {
    return none<ListItemPtr>();
  }
  SourceFuture<void> delete_item(const SharedText&) const override { return none<void>(); }
  SourceFuture<std::uint64_t> delete_items(const std::vector<SharedText>&, bool,
                                           bool) const override {
    return none<std::uint64_t>();
  }
  SourceFuture<std::optional<std::string>> open_target(const SharedText&, OpenMode) const override {
    return none<std::optional<std::string>>();
  }
  SourceFuture<void> set_item_group(const SharedText&,
                                    const std::optional<SharedText>&) const override {
    return none<void>();
  }
  SourceFuture<ImageSavePlan> image_save_plan(const SharedText&) const override {
    return none<ImageSavePlan>();
  }
  SourceFuture<void> hide_group(const Group&) const override { return none<void>(); }
  SourceFuture<void> delete_group(const SharedText&) const override { return none<void>(); }
  SourceFuture<Group> create_group(GroupInput) const override { return none<Group>(); }
  SourceFuture<void> update_group(const SharedText&, GroupInput) const override {
    return none<void>();
  }
  SourceFuture<void> update_groups_layout(const std::vector<SharedText>&,
                                          const std::vector<SharedText>&) const override {
    return none<void>();
  }
  SourceFuture<std::string> import_group_icon(std::filesystem::path) const override {
    return none<std::string>();
  }
  SourceFuture<std::optional<clipboard::LoadedPreview>> item_preview(
      const SharedText&) const override {
    return none<std::optional<clipboard::LoadedPreview>>();
  }
  SourceFuture<void> set_text_view_mode(TextViewMode) const override { return none<void>(); }

  // Removes a call and returns it for the test to answer. With three calls waiting, take(1)
  // returns the second and leaves the first and third at 0 and 1. An index past the end throws
  // std::out_of_range from at().
  PageCall take(std::size_t index = 0) {
    PageCall call = pages.at(index);
    pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(index));
    return call;
  }
};

class TestClock final : public ui::Integration {
 public:
  // One hour after the clock's epoch, so it differs from a default time point, and up to an hour
  // can be subtracted without going below the epoch.
  Clock::time_point at = Clock::time_point{} + std::chrono::hours(1);
  // The key itself serves as the text, which keeps results free of any language. The length is
  // passed along because a string_view need not end in a null character.
  QString text(std::string_view key) const override {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
  }
  bool inline_svg_allowed(QByteArrayView) const override { return false; }
  Clock::time_point now() const override { return at; }
};

// Sets only the id and the summary; the item's other fields keep their defaults.
inline ListItemPtr text_item(std::string id, std::string text = "one line") {
  auto item = std::make_shared<ListItem>();
  item->id = SharedText(std::move(id));
  item->summary = SharedText(std::move(text));
  return item;
}

// Items "i<first>".."i<first+count-1>" of a page that comes without its
// count, with rows after it when `more`.
inline ItemPage uncounted_page_of(std::uint64_t first, std::uint64_t count, bool more) {
  // The second value is only where this page ends, not a count of the query: (0, 30, true) gives
  // 30 although more rows follow.
  ItemPage page{{}, first + count, false, more};
  for (std::uint64_t i = first; i < first + count; ++i) {
    page.items.push_back(text_item("i" + std::to_string(i)));
  }
  return page;
}

// Items "i<first>".."i<first+count-1>".
inline ItemPage page_of(std::uint64_t first, std::uint64_t count, std::uint64_t total,
                        std::string text = "one line") {
  // The total is taken as given and not checked against the rows: page_of(0, 30, 10000) is the
  // first 30 rows of a list of 10000.
  ItemPage page{{}, total};
  for (std::uint64_t i = first; i < first + count; ++i) {
    page.items.push_back(text_item("i" + std::to_string(i), text));
  }
  return page;
}

}  // namespace sv::app::clipboard::list_testing
