/*
 * Checks how source applications are merged, listed and recorded. The first tests call the pure
 * helpers directly: merging refreshed and stored rows, turning a row into an entry, and editing id
 * lists. The fixture tests then start a core with a scripted host, run the listing and metadata
 * tasks, and compare what they return with the database table and the apps registry. Those two
 * stores are checked apart, because a listing may fill the registry while leaving the table alone.
 */
#include "core/ops/apps.h"

#include <gtest/gtest.h>

#include "core/clipboard/content_hash.h"
#include "core/fs/path_text.h"
#include "core/root/apps_registry.h"
#include "core/root/root_test_support.h"

namespace sv::core::ops {
namespace {

using namespace std::chrono_literals;

// One second apart, which is enough for a merge to tell the later row from the earlier one.
const time::UtcTime kOld = time::UtcTime{} + 1000s;
const time::UtcTime kNew = kOld + 1s;

// The creation time is fixed at kOld, so only `updated` can decide which row is later.
db::ClipboardAppRow app_row(std::string id, std::string name, std::optional<std::string> icon,
                            time::UtcTime updated = kOld) {
  return db::ClipboardAppRow{std::move(id), std::move(name), std::move(icon), db::Platform::Windows,
                             kOld,          updated};
}

// The name becomes part of the test's name, so it must be unique and made of characters GoogleTest
// accepts there.
struct MergeCase {
  std::string name;
  std::vector<db::ClipboardAppRow> refreshed;
  std::vector<db::ClipboardAppRow> stored;
  std::vector<db::ClipboardAppRow> expected;
};

class MergeSourceApps : public ::testing::TestWithParam<MergeCase> {};

// Vectors compare element by element, so a wrong order fails as well as a wrong row.
TEST_P(MergeSourceApps, GivesOneRowPerApplication) {
  const MergeCase& c = GetParam();
  EXPECT_EQ(merge_source_apps(c.refreshed, c.stored), c.expected);
}

// With an identical id the stored row wins even when older: kOld survives against kNew, and only
// the missing icon is filled in. Ids that differ in case or version folder go by time instead, so
// app-2.0.1 at kNew beats app-1.9 and takes over tool.png. At equal times "C:\a.exe" beats
// "C:\A.exe", as 'a' is the greater byte. In the sorting case Beta and beta tie, so y.exe precedes
// z.exe; ä folds with Ä but still comes after b.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeSourceApps,
    ::testing::Values(
        MergeCase{"StoredRowReplacesRefreshedOneKeepingItsIcon",
                  {app_row("C:\\a.exe", "running", "run.png", kNew)},
                  {app_row("C:\\a.exe", "stored", std::nullopt)},
                  {app_row("C:\\a.exe", "stored", "run.png")}},
        MergeCase{"CaseVariantsFoldIntoTheLaterRow",
                  {},
                  {app_row("C:\\A.exe", "old", "old.png"),
                   app_row("C:\\a.exe", "new", std::nullopt, kNew)},
                  {app_row("C:\\a.exe", "new", "old.png", kNew)}},
        MergeCase{"AtEqualTimesTheGreaterIdWins",
                  {},
                  {app_row("C:\\a.exe", "lower", std::nullopt),
                   app_row("C:\\A.exe", "upper", "upper.png")},
                  {app_row("C:\\a.exe", "lower", "upper.png")}},
        MergeCase{"VersionedFolderOfARunningAppReplacesTheStoredOne",
                  {app_row("C:\\Apps\\Tool\\app-2.0.1\\tool.exe", "tool", std::nullopt, kNew)},
                  {app_row("C:\\Apps\\Tool\\app-1.9\\tool.exe", "tool", "tool.png")},
                  {app_row("C:\\Apps\\Tool\\app-2.0.1\\tool.exe", "tool", "tool.png", kNew)}},
        MergeCase{
            "SortedByNameIgnoringCaseThenById",
            {app_row("C:\\z.exe", "beta", std::nullopt)},
            {app_row("C:\\y.exe", "Beta", std::nullopt),
             app_row("C:\\x.exe", "ÄLPHA3", std::nullopt),
             app_row("C:\\w.exe", "älpha2", std::nullopt)},
            {app_row("C:\\y.exe", "Beta", std::nullopt), app_row("C:\\z.exe", "beta", std::nullopt),
             app_row("C:\\w.exe", "älpha2", std::nullopt),
             app_row("C:\\x.exe", "ÄLPHA3", std::nullopt)}}),
    [](const auto& test) { return test.param.name; });

TEST(SourceAppFromRow, ResolvesOnlyPlainIconFileNames) {
  // No test step creates this folder, so a filled icon_path does not mean that the file exists.
  const std::filesystem::path dir = "/data/resources/app-icons";
  const SourceAppEntry entry = source_app_from_row(dir, app_row("C:\\a.exe", "a", "i.png"));
  EXPECT_EQ(entry.icon_path, core::fs::path_utf8(dir / "i.png"));
  EXPECT_EQ(entry.icon_file, "i.png");
  EXPECT_EQ(source_app_from_row(dir, app_row("C:\\a.exe", "a", std::nullopt)).icon_path,
            std::nullopt);
  // A stored name that would reach outside the folder is not turned into a path.
  EXPECT_EQ(source_app_from_row(dir, app_row("C:\\a.exe", "a", "../../secret")).icon_path,
            std::nullopt);
}

TEST(AppIdLists, AddAndRemoveByNormalisedId) {
  std::vector<std::string> ids{"C:\\Apps\\Tool.exe", "C:\\other.exe"};
  // The id is already present in another case, so the list keeps its length and its first
  // spelling.
  app_id_list_set(ids, "c:\\apps\\tool.exe", true);
  EXPECT_EQ(ids, (std::vector<std::string>{"C:\\Apps\\Tool.exe", "C:\\other.exe"}));
  app_id_list_set(ids, "C:\\New.exe", true);
  EXPECT_EQ(ids.back(), "C:\\New.exe");  // appended as given
  // A second spelling of the same id goes in, so the removal has to drop both matches, not just
  // the first.
  ids.insert(ids.begin(), "C:\\APPS\\TOOL.EXE");
  app_id_list_set(ids, "c:\\apps\\tool.exe", false);
  EXPECT_EQ(ids, (std::vector<std::string>{"C:\\other.exe", "C:\\New.exe"}));
  // The comparison ignores the version folder too: app-1.2 and app-3.0 name one application.
  EXPECT_TRUE(app_ids_equal("C:\\Apps\\app-1.2\\a.exe", "c:\\apps\\app-3.0\\A.EXE"));
  EXPECT_FALSE(app_ids_equal("C:\\a.exe", "C:\\b.exe"));
}

class SourceAppOps : public root::test_support::RunningCore {
 protected:
  std::string icons_dir() { return core::fs::path_utf8(core().app_icons_dir.get()); }
};

// The id and the path are the same text; the path is also the key under which the tests register
// the icon.
const root::AppInfo kTool{"/opt/tool/bin/tool", "tool", std::filesystem::path("/opt/tool/bin/tool"),
                          db::Platform::Linux};

TEST_F(SourceAppOps, ListingMergesRunningAppsWithoutStoringThem) {
  start();
  auto empty = run(ops_list_source_apps_task(root()));
  ASSERT_TRUE(empty) << empty.error().full();
  EXPECT_TRUE(empty->empty());

  host_->set_running_apps({kTool});
  host_->set_icon(*kTool.path, "tool icon");
  execute(
      "INSERT INTO clipboard_apps (id, name, icon_file, platform, created_at, updated_at) VALUES "
      "('/usr/bin/stored', 'Stored', NULL, 'linux', '2024-01-01T00:00:00Z', "
      "'2024-01-01T00:00:00Z')");
  auto listed = run(ops_list_source_apps_task(root()));
  ASSERT_TRUE(listed) << listed.error().full();
  ASSERT_EQ(listed->size(), 2u);
  // Names sort without case, so "Stored" comes before "tool".
  EXPECT_EQ((*listed)[0].id, "/usr/bin/stored");
  EXPECT_EQ((*listed)[0].icon_path, std::nullopt);
  // Icon files are named after the hash of their bytes, which lets the test work out the name by
  // itself.
  const std::string icon = clipboard::blake3_hex("tool icon") + ".png";
  EXPECT_EQ((*listed)[1].id, kTool.id);
  EXPECT_EQ((*listed)[1].icon_file, icon);
  EXPECT_EQ((*listed)[1].icon_path, core::fs::path_utf8(core().app_icons_dir.get() / icon));
  // Only the row inserted above is in the table; the running application reached the registry
  // alone.
  EXPECT_EQ(query_text("SELECT count(*) FROM clipboard_apps"), "1");
  EXPECT_TRUE(root::apps_registry_lookup(core().apps_registry, kTool.id));
}

TEST_F(SourceAppOps, ASelfTestListsTheFixtureApplications) {
  // In self-test mode the running application must appear neither in the listing nor in the
  // registry.
  start(root::CoreOptions{.locale = std::nullopt, .max_db_connections = 3, .self_test = true});
  host_->set_running_apps({kTool});
  auto listed = run(ops_list_source_apps_task(root()));
  ASSERT_TRUE(listed) << listed.error().full();
  ASSERT_EQ(listed->size(), 6u);
  EXPECT_EQ(
      listed->front(),
      (SourceAppEntry{"C:\\Skelvoran\\fixture-browser.exe", "Fixture Browser", std::nullopt,
                      std::nullopt, time::UtcTime{}, time::UtcTime{}, db::Platform::Windows}));
  EXPECT_EQ(listed->back().name, "Fixture Writer");
  EXPECT_FALSE(root::apps_registry_lookup(core().apps_registry, kTool.id));
}

TEST_F(SourceAppOps, APickedExecutableIsRecordedWithItsIcon) {
  start();
  // The picked path differs from the path the host resolves it to; the entry must carry the
  // resolved id.
  host_->set_executable("/picked/tool", kTool);
  host_->set_icon(*kTool.path, "tool icon");
  auto entry = run(ops_set_source_app_metadata_task(root(), "/picked/tool"));
  ASSERT_TRUE(entry) << entry.error().full();
  EXPECT_EQ(entry->id, kTool.id);
  EXPECT_EQ(entry->name, "tool");
  const std::string icon = clipboard::blake3_hex("tool icon") + ".png";
  EXPECT_EQ(entry->icon_file, icon);
  EXPECT_EQ(query_text("SELECT name || ' ' || icon_file FROM clipboard_apps"), "tool " + icon);
  EXPECT_EQ(root::apps_registry_lookup(core().apps_registry, kTool.id)->icon_file, icon);
}

TEST_F(SourceAppOps, AnExecutableTheHostRefusesRecordsNothing) {
  start();
  // The host was told of no such executable, so the task fails and the table must stay empty.
  auto entry = run(ops_set_source_app_metadata_task(root(), "/missing/tool"));
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().full(), "app path does not exist");
  EXPECT_EQ(query_text("SELECT count(*) FROM clipboard_apps"), "0");
}

}  // namespace
}  // namespace sv::core::ops
