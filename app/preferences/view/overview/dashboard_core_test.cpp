// The dashboard's clean-up rows and group manager on a running core: a row
// deletes exactly its scope's unprotected records, Cancel deletes nothing,
// a clean-up that finds nothing left still reports, a failure shows the
// core's message, and the manage button opens the group manager.

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <string>
#include <vector>

#include "app/bridge/ui_integration.h"
#include "app/clipboard/list/image_cache.h"
#include "app/preferences/view/actions.h"
#include "app/preferences/view/data/data_test_support.h"
#include "app/preferences/view/controls/dialog_bodies.h"
#include "app/preferences/view/overview/dashboard.h"
#include "app/preferences/view/view_test_support.h"
#include "testing/captured_log.h"
#include "ui/button.h"
#include "ui/modal_layer.h"

namespace sv::app::preferences::view::overview {
namespace {

using data::test_support::await_toast;
using data::test_support::click;
using data::test_support::in_dialog;
using data::test_support::toast_texts;

// Each test opens the data page over a core database, most of them after seeding it, then drives
// the widgets or the actions directly and checks toasts, dialogs and stored rows. Seeding goes
// through `record`, which inserts a text and patches its marks by SQL, and has to come before
// `dashboard`, whose page selection triggers the read of the figures. Clean-up buttons are looked
// up after that read, and a click only opens a confirmation, so `press` must follow.
// `overview_reads_` is shared between the helper and the tests to tell whether the figures were
// read again.
class DashboardOnCore : public test_support::PreferencesOnCore {
 protected:
  void SetUp() override {
    // The tests compare English texts such as "Unknown source" and "Cleaned up 2 records", so the
    // language is fixed before the base set-up runs.
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    PreferencesOnCore::SetUp();
  }

  // A record of `app` (none: no source application), marked as asked.
  std::string record(const char* text, const char* app, bool favorite = false,
                     bool pinned = false) {
    const core::db::ClipboardItem item = insert_text(text);
    // A null `app` becomes SQL NULL rather than an empty string; those are the records the
    // "Unknown source" row counts.
    execute("UPDATE clipboard_items SET source_app_id = " +
            (app == nullptr ? std::string("NULL") : "'" + std::string(app) + "'") +
            ", is_favorite = " + (favorite ? "1" : "0") + ", is_pinned = " + (pinned ? "1" : "0") +
            " WHERE id = '" + item.id + "'");
    return item.id;
  }
  [[nodiscard]] std::string remaining() const {
    // The inner query sorts by content, so expected lists are written alphabetically, whatever the
    // insertion order.
    return query_text(
        "SELECT group_concat(content, ',') FROM (SELECT content FROM clipboard_items"
        " ORDER BY content)");
  }

  // Opens the data page and waits for its figures and the dashboard.
  OverviewDashboard* dashboard() {
    // The count is taken and the signal connected before the page is selected, so a quick read
    // cannot be missed. The connection outlives this call and goes on counting later reads; a
    // second call in one test would count each read twice.
    const std::size_t reloads = overview_reads_;
    QObject::connect(view_, &Preferences::storage_overview_changed, view_,
                     [this] { ++overview_reads_; });
    view_->preferences_select_page(PreferenceTab::Data);
    EXPECT_TRUE(sv::testing::process_events_until([&] { return overview_reads_ > reloads; }));
    // The rows the figures showed are laid out.
    QApplication::processEvents();
    return window_->findChild<OverviewDashboard*>(QStringLiteral("overview-dashboard"));
  }
  // The row's clean-up button of `id` after the figures of the latest read.
  ui::Button* clear_button(const char* id) {
    return window_->findChild<ui::Button*>(QString::fromLatin1(id));
  }
  void press(const char* id) { click(in_dialog(*window_, QString::fromLatin1(id))); }

  // Stays at zero until `dashboard` has connected the signal.
  std::size_t overview_reads_ = 0;
};

TEST_F(DashboardOnCore, AnApplicationRowDeletesTheUnprotectedRecordsOfItsMergedIds) {
  // The two ids differ only in the case of one letter and share a name, so the dashboard shows
  // them as a single row.
  execute(
      "INSERT INTO clipboard_apps (id, name, icon_file, platform, created_at, updated_at) VALUES"
      " ('/usr/bin/editor', 'Editor', NULL, 'linux', 'x', 'x'),"
      " ('/usr/bin/Editor', 'Editor', NULL, 'linux', 'x', 'x')");
  // Both ids carry one plain and one protected record: the merged row holds four, of which two may
  // go. The other sources hold one record each.
  record("editor one", "/usr/bin/Editor");
  record("editor two", "/usr/bin/editor");
  record("editor favourite", "/usr/bin/editor", true);
  record("editor pinned", "/usr/bin/Editor", false, true);
  record("other app", "/usr/bin/other");
  record("no source", nullptr);
  OverviewDashboard* board = dashboard();
  ASSERT_NE(board, nullptr);
  ASSERT_EQ(board->sources()->row(0)->main_part()->name(), QStringLiteral("Editor"));

  click(clear_button("storage-source-0"));
  ASSERT_TRUE(ui::dialog_is_open(window_.get()));
  auto* detail = in_dialog(*window_, QStringLiteral("message-detail"));
  ASSERT_NE(detail, nullptr);
  press("sv-dialog-ok");
  EXPECT_EQ(await_toast(*window_, 1), "Cleaned up 2 records");
  EXPECT_EQ(remaining(), "editor favourite,editor pinned,no source,other app");
  // The figures are read again.
  EXPECT_TRUE(sv::testing::process_events_until([&] {
    // Three rows are left: the editor's two protected records, the other application and the
    // record without a source. The editor's button is inactive because nothing in its scope can be
    // deleted any more.
    return board->sources()->shown_rows() == 3 &&
           board->sources()->row(0)->main_part()->name() == QStringLiteral("Editor") &&
           !board->sources()->row(0)->clear_button()->active();
  }));
}

TEST_F(DashboardOnCore, TheUnknownSourceRowDeletesRecordsWithoutAnApplication) {
  record("with app", "/usr/bin/editor");
  record("loose one", nullptr);
  record("loose two", nullptr);
  record("loose favourite", nullptr, true);
  OverviewDashboard* board = dashboard();
  ASSERT_NE(board, nullptr);
  // Three records have no application against one that has, and this row is expected first; the
  // button id below names a position, not a source.
  ASSERT_EQ(board->sources()->row(0)->main_part()->name(), QStringLiteral("Unknown source"));
  click(clear_button("storage-source-0"));
  press("sv-dialog-ok");
  EXPECT_EQ(await_toast(*window_, 1), "Cleaned up 2 records");
  EXPECT_EQ(remaining(), "loose favourite,with app");
}

TEST_F(DashboardOnCore, ACategoryRowKeepsFavouritesAndPinned) {
  record("plain", nullptr);
  record("kept favourite", nullptr, true);
  record("kept pinned", nullptr, false, true);
  // An image outside the text scope: of four records one plain text goes, leaving three, the image
  // among them.
  insert_image(2, 2);
  ASSERT_NE(dashboard(), nullptr);
  click(clear_button("storage-category-text"));
  auto* detail = in_dialog<QWidget>(*window_, QStringLiteral("message-detail"));
  ASSERT_NE(detail, nullptr);
  press("sv-dialog-ok");
  EXPECT_EQ(await_toast(*window_, 1), "Cleaned up 1 record");
  EXPECT_EQ(query_text("SELECT COUNT(*) FROM clipboard_items"), "3");
  EXPECT_EQ(query_text("SELECT COUNT(*) FROM clipboard_items WHERE kind = 'image'"), "1");
}

TEST_F(DashboardOnCore, CancelDeletesNothingAndAnEmptiedScopeStillReports) {
  record("first", nullptr);
  record("second", nullptr);
  ASSERT_NE(dashboard(), nullptr);
  click(clear_button("storage-source-0"));
  press("sv-dialog-cancel");
  // The condition never holds, so the wait runs its full time and gives a late deletion or toast
  // the chance to appear.
  sv::testing::process_events_until([] { return false; }, 100);
  EXPECT_EQ(query_text("SELECT COUNT(*) FROM clipboard_items"), "2");
  EXPECT_TRUE(toast_texts(*window_).empty());

  // The records went elsewhere while the confirmation was open.
  click(clear_button("storage-source-0"));
  // Deleting behind the open dialog separates the two counts: the button was made for two records,
  // while the toast has to report what the deletion really removed, zero.
  execute("DELETE FROM clipboard_items");
  press("sv-dialog-ok");
  EXPECT_EQ(await_toast(*window_, 1), "Cleaned up 0 records");
}

TEST_F(DashboardOnCore, AFailedCleanupShowsTheCoresMessage) {
  ASSERT_NE(dashboard(), nullptr);
  // Taken after `dashboard` has seen its read, so any increase from here on would be a reload
  // caused by the failure.
  const std::size_t reads = overview_reads_;
  sv::testing::CapturedLog log;
  // The result is handed in directly, so no real deletion has to fail.
  scoped_clear_finished(*view_, fail("database is locked"));
  EXPECT_EQ(await_toast(*window_, 1), "Clear records failed: database is locked");
  const auto warnings = log.messages(core::log::Level::Warn);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "scoped storage cleanup failed: database is locked"),
            warnings.end());
  sv::testing::process_events_until([] { return false; }, 100);
  EXPECT_EQ(overview_reads_, reads);
}

TEST_F(DashboardOnCore, TheManageButtonAndTheWindowPageOpenTheGroupManager) {
  OverviewDashboard* board = dashboard();
  ASSERT_NE(board, nullptr);
  ASSERT_TRUE(board->manage_groups()->isVisibleTo(board));
  click(board->manage_groups());
  EXPECT_TRUE(sv::testing::process_events_until(
      [&] { return in_dialog(*window_, QStringLiteral("manage-group-add")) != nullptr; }));
  press("sv-dialog-cancel");
  // The first manager must be gone before the second route is tried, or its leftover button would
  // satisfy the last check.
  EXPECT_TRUE(
      sv::testing::process_events_until([&] { return !ui::dialog_is_open(window_.get()); }));

  preferences_run_action(*view_, "organizing.customGroups");
  EXPECT_TRUE(sv::testing::process_events_until(
      [&] { return in_dialog(*window_, QStringLiteral("manage-group-add")) != nullptr; }));
}

// A reloaded clipboard (an imported backup) on the data page reads the
// data directory's place again and decodes the icons again; on another page
// the icons stay.
TEST_F(DashboardOnCore, AReloadedClipboardRereadsThePlaceAndDropsTheIcons) {
  ASSERT_NE(dashboard(), nullptr);
  const auto cache = view_->image_cache();
  // The file does not exist, yet the finished attempt still takes up a cache entry, which is all
  // the counts below need.
  const clipboard::ImageKey icon{
      .path = (temp_ / "no-such-icon.png").string(), .width = 20, .height = 20, .fit = true};
  // The first `get` starts the load; the later ones poll until it has left the loading state.
  const auto decoded = [&] {
    (void)cache->get(icon);
    return sv::testing::process_events_until(
        [&] { return cache->get(icon).state != clipboard::ImageState::Loading; });
  };
  int delivered = 0;
  QObject::connect(&bridge_, &bridge::CoreEventBridge::coreEvent, view_,
                   [&](const core::root::CoreEvent&) { ++delivered; });
  // Waits until the posted event has been delivered. A failed ASSERT here leaves only the lambda,
  // not the test.
  const auto reloaded = [&] {
    const int before = delivered;
    bridge_.post(core::root::CoreEvent(core::root::core_event::ClipboardReloaded{}));
    ASSERT_TRUE(sv::testing::process_events_until([&] { return delivered > before; }));
  };
  const auto place = view_->storage_location();
  ASSERT_TRUE(place.has_value());

  view_->preferences_select_page(PreferenceTab::General);
  ASSERT_TRUE(decoded());
  reloaded();
  EXPECT_EQ(cache->stats().entries, 1U);

  view_->preferences_select_page(PreferenceTab::Data);
  // With a wrong directory planted first, the final comparison can hold only if the place was
  // really read again.
  core::retention::StorageLocation stale = *place;
  stale.data_dir = "/elsewhere";
  view_->set_storage_location(stale);
  reloaded();
  // The entry kept on the General page was still cached until this second reload, so zero shows
  // that it was dropped.
  EXPECT_EQ(cache->stats().entries, 0U);
  EXPECT_EQ(view_->storage_location(), place);
}

}  // namespace
}  // namespace sv::app::preferences::view::overview
