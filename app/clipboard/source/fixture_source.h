#pragma once

// FixtureSource: a data source that answers every operation from an
// in-memory FixtureStore and touches neither the database, the system
// clipboard nor the settings file. The panel UI self-test and the list demo
// run on the sample fixture, the list bench on synthetic records, and a
// panel whose core did not start on an empty store.
//
// Without a delay every answer but a count is computed inside the call and
// the future is complete when it is returned. A count (of a filtered query,
// whose pages come uncounted) runs on a thread of its own over the records
// as they were when it was asked, so that the pages go on being answered
// while it runs; a newer count of another filter abandons it. With a delay every call starts a
// thread of its own that sleeps for the delay, runs the operation under the store lock and answers;
// a future dropped meanwhile only loses the answer. The calls are not ordered among themselves.
//
// Editing and restoring texts, saving images and recognised text are not
// offered; they fail with their own messages.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/clipboard/source/fixture_store.h"
#include "app/clipboard/source/source.h"

namespace sv::app::clipboard {

class FixtureSource final : public ClipboardSource {
 public:
  // `assets_dir` is the fixture asset folder; thumbnails are looked up in
  // its "thumbs" folder.
  FixtureSource(FixtureContent content, const std::filesystem::path& assets_dir);

  // Set before the source is shared.
  void set_delay(std::chrono::nanoseconds delay) { delay_ = delay; }
  [[nodiscard]] std::chrono::nanoseconds delay() const { return delay_; }
  // The store, for the self-tests and the list bench that change it
  // directly (always under its mutex).
  [[nodiscard]] const std::shared_ptr<SharedFixtureStore>& store() const { return store_; }

  SourceFuture<ItemPage> list_page(const ListQuery& query) const override;
  SourceFuture<std::uint64_t> count_items(const ListQuery& query) const override;
  SourceFuture<std::filesystem::path> ensure_thumbnail(const SharedText& file_name) const override;
  [[nodiscard]] core::settings::Settings settings() const override;
  SourceFuture<std::vector<Group>> list_groups() const override;
  SourceFuture<std::vector<SourceApp>> list_history_apps() const override;
  SourceFuture<std::vector<ItemRef>> list_item_refs(const ListQuery& query) const override;
  SourceFuture<bool> copy_item(const SharedText& id, bool plain) const override;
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
  SourceFuture<void> set_text_view_mode(TextViewMode mode) const override;

 private:
  struct TextViewState {
    std::mutex mutex;
    TextViewMode mode = TextViewMode::Plain;
  };

  // Runs `job` (FixtureStore& -> Result<T>) by the calling model above.
  template <class T, class Job>
  SourceFuture<T> run(Job job) const {
    auto store = store_;
    const auto answer_of = [](SharedFixtureStore& shared, Job& work) -> Result<T> {
      std::lock_guard lock(shared.mutex);
      return work(shared.store);
    };
    if (delay_ <= std::chrono::nanoseconds::zero()) {
      return SourceFuture<T>::ready(answer_of(*store, job));
    }
    auto slot = std::make_shared<AnswerSlot<T>>();
    try {
      std::thread worker([slot, store, job = std::move(job), delay = delay_, answer_of]() mutable {
        std::this_thread::sleep_for(delay);
        try {
          slot->answer(answer_of(*store, job));
        } catch (...) {
          slot->answer(sv::fail("fixture worker stopped"));
        }
      });
      worker.detach();
    } catch (const std::system_error&) {
      slot->answer(sv::fail("fixture worker stopped"));
    }
    return SourceFuture<T>::from_slot(std::move(slot));
  }

  std::filesystem::path thumbs_dir_;
  std::chrono::nanoseconds delay_{0};
  std::shared_ptr<SharedFixtureStore> store_;
  std::shared_ptr<TextViewState> text_view_;
  // The filter counted last, and a generation raised whenever a count asks
  // for another filter: a count that sees it raised stops. Counts of one
  // filter (the list's and a self-test's, say) all run to their answer.
  struct CountGeneration {
    std::mutex mutex;
    ListFilter filter;
    std::atomic<std::uint64_t> generation{0};
  };
  std::shared_ptr<CountGeneration> counts_ = std::make_shared<CountGeneration>();
};

// The fixture's own reading of a group icon file: an "svg" extension in any
// case, the bounded read of read_icon_file_bounded (answers are computed on
// the caller's thread when there is no delay), UTF-8 text that begins with
// "<svg" after leading white space; the content is not checked further.
// Answers the whole text as read.
[[nodiscard]] Result<std::string> read_fixture_icon_file(const std::filesystem::path& path);

}  // namespace sv::app::clipboard
