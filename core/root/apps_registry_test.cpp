/*
 * Tests the registry at two levels. SourceAppsRegistry calls the functions directly on a bare
 * AppsRegistry, with a temporary folder and a host whose icons each test sets; RegistryOnACore
 * starts a whole core and compares the cache with the clipboard_apps table.
 */
#include "core/root/apps_registry.h"

#include <gtest/gtest.h>

#include "core/clipboard/content_hash.h"
#include "core/root/memory_host_services.h"
#include "core/root/root_test_support.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace sv::core::root {
namespace {

// The id and the path are the same text, so a test that means to vary one of them has to leave the
// other alone.
const AppInfo kEditor{"/opt/editor/bin/editor", "editor",
                      std::filesystem::path("/opt/editor/bin/editor"), db::Platform::Linux};

class SourceAppsRegistry : public ::testing::Test {
 protected:
  // The fixture does not create this folder: storing the first icon has to, and one test puts a
  // plain file in its place.
  std::filesystem::path icons() const { return dir_.path() / "app-icons"; }

  sv::testing::TempDir dir_;
  AppsRegistry registry_;
  MemoryHostServices host_;
};

TEST_F(SourceAppsRegistry, ANewApplicationGetsItsIconStoredOnceByContent) {
  host_.set_icon(*kEditor.path, "editor icon png");
  const db::ClipboardAppRow row = resolve_capture_source_app(icons(), registry_, host_, kEditor);
  EXPECT_EQ(row.id, kEditor.id);
  EXPECT_EQ(row.name, "editor");
  EXPECT_EQ(row.platform, db::Platform::Linux);
  const std::string file = clipboard::blake3_hex("editor icon png") + ".png";
  ASSERT_EQ(row.icon_file, file);
  EXPECT_EQ(sv::testing::read_file(icons() / file), "editor icon png");
  EXPECT_EQ(apps_registry_lookup(registry_, kEditor.id), row);

  // Equal icons share their file, which is not written again.
  sv::testing::write_file(icons() / file, "kept");
  // The altered content is the probe: a second write would bring back "editor icon png".
  EXPECT_EQ(store_app_icon(icons(), "editor icon png"), file);
  EXPECT_EQ(sv::testing::read_file(icons() / file), "kept");
}

TEST_F(SourceAppsRegistry, AKnownApplicationIsTheCachedRowAsItIs) {
  host_.set_icon(*kEditor.path, "first icon");
  const db::ClipboardAppRow first = resolve_capture_source_app(icons(), registry_, host_, kEditor);
  host_.set_icon(*kEditor.path, "changed icon");
  AppInfo renamed = kEditor;
  renamed.name = "renamed";
  // Both the icon and the name have changed by now, so equality with the whole first row shows
  // that neither was looked at again.
  EXPECT_EQ(resolve_capture_source_app(icons(), registry_, host_, renamed), first);
  // Ids are exact texts: another spelling is another application.
  AppInfo upper = kEditor;
  // The path stays the same, so the host still finds an icon. The new id misses the cache,
  // "changed icon" is fetched and hashed, and the file name differs from that of "first icon".
  upper.id = "/OPT/editor/bin/editor";
  EXPECT_NE(resolve_capture_source_app(icons(), registry_, host_, upper).icon_file,
            first.icon_file);
}

TEST_F(SourceAppsRegistry, IconProblemsLeaveTheRowWithoutIcon) {
  AppInfo no_path = kEditor;
  no_path.path.reset();
  // The host does have an icon for the editor's path, so the empty result comes from the missing
  // path alone.
  host_.set_icon(*kEditor.path, "icon");
  EXPECT_EQ(resolve_capture_source_app(icons(), registry_, host_, no_path).icon_file, std::nullopt);

  AppInfo other = kEditor;
  // A fresh id is needed because the call above cached the editor's row; with the old id the
  // cached row would be returned, the folder never touched and no warning logged.
  other.id = other.path->string() + "-2";
  // The icons folder cannot be created: a file stands in its place.
  sv::testing::write_file(icons(), "not a folder");
  sv::testing::CapturedLog log;
  EXPECT_EQ(resolve_capture_source_app(icons(), registry_, host_, other).icon_file, std::nullopt);
  ASSERT_EQ(log.warnings().size(), 1u);
  EXPECT_TRUE(log.warnings()[0].starts_with("app icon store failed for " + other.id +
                                            ": failed to create app-icons dir "))
      << log.warnings()[0];
}

class RegistryOnACore : public test_support::RunningCore {};

TEST_F(RegistryOnACore, ExcludedApplicationsTheHostNamesAreRecorded) {
  start();
  // A desktop that knows the editor and its icon.
  auto host = std::make_shared<MemoryHostServices>();
  host->set_executable(kEditor.id, kEditor);
  host->set_icon(*kEditor.path, "icon");
  install_host_services(core(), host);
  // Only the editor was given to the host. Had the unknown id been recorded too, group_concat
  // would answer two ids joined by a comma.
  ASSERT_TRUE(run(materialize_excluded_apps(root(), {"/unknown/app", kEditor.id})));
  EXPECT_EQ(query_text("SELECT group_concat(id) FROM clipboard_apps"), kEditor.id);
  EXPECT_EQ(query_text("SELECT icon_file FROM clipboard_apps"),
            clipboard::blake3_hex("icon") + ".png");
  EXPECT_TRUE(apps_registry_lookup(core().apps_registry, kEditor.id));
}

TEST_F(RegistryOnACore, TheStartLoadsTheStoredApplications) {
  start();
  execute(
      "INSERT INTO clipboard_apps (id, name, icon_file, platform, created_at, updated_at) VALUES "
      "('/usr/bin/stored', 'stored', 'a.png', 'linux', '2024-01-01T00:00:00Z', "
      "'2024-01-01T00:00:00Z')");
  // The row was written with plain SQL, past the registry, so the running core does not know it
  // until the next start reloads the table.
  EXPECT_FALSE(apps_registry_lookup(core().apps_registry, "/usr/bin/stored"));
  shut_down();
  start();
  const auto row = apps_registry_lookup(core().apps_registry, "/usr/bin/stored");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->icon_file, "a.png");
}

}  // namespace
}  // namespace sv::core::root
