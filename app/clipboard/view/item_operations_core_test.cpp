// The item operations against a running core: saving an image copies its
// stored file, and the batch delete of a select-all removes the checked
// items from the store in the core's groups of ids while it keeps the
// protected ones.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <QPushButton>

#include "app/clipboard/source/core_source.h"
#include "app/clipboard/view/item_operations.h"
#include "app/clipboard/view/multi_select.h"
#include "app/i18n/i18n.h"
#include "core/clipboard/image_files.h"
#include "core/ops/item_state.h"
#include "core/root/root_test_support.h"
#include "testing/widget_test.h"
#include "ui/modal_layer.h"

namespace sv::app::clipboard {
namespace {

using ::testing::ElementsAre;

// Binary mode keeps newline translation out of the comparison, so the strings hold exactly the
// bytes on disk. A file that cannot be opened gives an empty string.
std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The core starts before each test body, but the list is not built until open_list(), so a test
// can first fill the store and then see those rows in the first page.
class ItemOpsOnCore : public core::root::test_support::RunningCore {
 protected:
  void SetUp() override { start(); }
  void TearDown() override {
    // The list is a Qt child of the window and goes with it. This happens in TearDown, while the
    // base fixture that provides root() still exists. A test that never opened the list deletes a
    // null pointer, which does nothing.
    delete window_;
    window_ = nullptr;
  }

  // The list over the store, once its first page is in.
  void open_list() {
    window_ = new QWidget();
    window_->resize(640, 520);
    list_ = new ClipboardList(std::make_shared<CoreSource>(root()), window_);
    ListOperationsHooks hooks;
    hooks.toast = [this](ui::Toast toast) { toasts_.push_back(toast.message.toStdString()); };
    // Answers at once in place of a file dialog and keeps the suggested name. target_ is read when
    // the hook runs, so it has to be set before save_image().
    hooks.save_file_dialog = [this](const std::string& name) {
      suggested_.push_back(name);
      return std::optional(target_);
    };
    auto* operations = new ListOperations(list_, nullptr, hooks);
    items_ = new ItemOperations(list_, operations, nullptr, hooks);
    selection_ = new MultiSelect(list_, operations);
    ASSERT_TRUE(sv::testing::process_events_until([&] { return list_->model().loaded; }));
  }
  bool wait_for_toast() {
    // Only toasts that arrive after this call count, so call it right after the action and before
    // the event loop turns again.
    const std::size_t before = toasts_.size();
    return sv::testing::process_events_until([&] { return toasts_.size() > before; }, 20000);
  }

  QWidget* window_ = nullptr;
  ClipboardList* list_ = nullptr;
  ItemOperations* items_ = nullptr;
  MultiSelect* selection_ = nullptr;
  std::vector<std::string> toasts_;
  std::vector<std::string> suggested_;
  std::filesystem::path target_;
};

TEST_F(ItemOpsOnCore, SaveImageCopiesTheFileAndAMissingFileSaysSo) {
  const auto image = insert_image(4, 3);
  const std::filesystem::path origin =
      core::clipboard::origin_image_path(core().clipboard_images_dir.get(), image.content);
  target_ = temp_.path() / "saved copy.png";
  {
    std::ofstream stale(target_);  // an older file there is overwritten
    stale << "old";
  }
  open_list();
  items_->save_image(image.id);
  ASSERT_TRUE(wait_for_toast());
  EXPECT_THAT(toasts_, ElementsAre(i18n::i18n_text("commands:messages.imageSaved")));
  ASSERT_EQ(suggested_.size(), 1u);
  EXPECT_TRUE(suggested_[0].ends_with(".png")) << suggested_[0];
  EXPECT_EQ(bytes_of(target_), bytes_of(origin));

  // The row stays in the store and only its file goes, so the second save still finds the item.
  std::filesystem::remove(origin);
  items_->save_image(image.id);
  ASSERT_TRUE(wait_for_toast());
  EXPECT_EQ(toasts_.back(),
            i18n::i18n_text_args("commands:error",
                                 std::vector<i18n::TranslationArg>{
                                     {"label", i18n::i18n_text("commands:labels.saveImage")},
                                     {"message", "image file does not exist"}}));
  EXPECT_EQ(suggested_.size(), 1u);  // no save dialog for a missing file
}

TEST_F(ItemOpsOnCore, ABatchDeleteOfEverythingKeepsTheProtectedItems) {
  std::vector<std::string> ids;
  // 1203 items minus two favourites and one pinned item leave 1200 to delete.
  for (int i = 0; i < 1203; ++i) ids.push_back(insert_text("item " + std::to_string(i)).id);
  for (const int k : {5, 700})
    ASSERT_TRUE(run(core::ops::ops_toggle_favorite_task(root(), ids[k])));
  ASSERT_TRUE(run(core::ops::ops_toggle_pinned_task(root(), ids[1100])));
  open_list();
  selection_->select_all();
  // The full set of ids arrives through the event loop, and the delete must not be confirmed
  // before it is in.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return list_->selection().all_checked; }));
  EXPECT_EQ(list_->selection().checked.size(), 1203u);
  selection_->confirm_batch_delete();
  const auto layers = ui::open_modal_layers(window_);
  ASSERT_EQ(layers.size(), 1);
  layers.back()->findChild<QPushButton*>("sv-confirm-ok")->click();
  ASSERT_TRUE(wait_for_toast());
  // The toast counts what was deleted, 1200, and not the 1203 that were checked.
  EXPECT_EQ(toasts_.back(), i18n::i18n_text_count("commands:messages.itemsDeleted", 1200));
  EXPECT_EQ(query_text("SELECT COUNT(*) FROM clipboard_items"), "3");
  // The count above shows that three rows are left; these lookups show that they are the protected
  // ones.
  for (const int k : {5, 700, 1100}) EXPECT_TRUE(find(ids[k])) << k;
  EXPECT_FALSE(list_->selection().active);
}

}  // namespace
}  // namespace sv::app::clipboard
