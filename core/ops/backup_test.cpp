/*
 * Runs the export and import operations end to end against a running core and checks what they
 * leave in the store, on disk and in the event list. A typical test inserts rows, exports to a
 * folder apart from the data directory, changes the store and imports the file again, so that the
 * difference shows what was restored, merged or refused. Other tests build archives by hand from
 * zip, tar and container helpers to reach input that an export does not produce. After most
 * operations the data directory is searched for staging files, on success and on refusal alike.
 */
#include "core/ops/backup.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QColor>
#include <QImage>

#include "core/backup/archive_db.h"
#include "core/backup/backup_test_support.h"
#include "core/backup/container.h"
#include "core/backup/quorvane.h"
#include "core/backup/writer.h"
#include "core/clipboard/image_codec.h"
#include "core/clipboard/image_files.h"
#include "core/db/db_test_support.h"
#include "core/db/migrations.h"
#include "core/fs/path_text.h"
#include "core/root/root_test_support.h"
#include "testing/captured_log.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"

namespace sv::core::ops {
namespace {

namespace fs = std::filesystem;
using backup::test_support::folder_entries;
using backup::test_support::tar_gz_bytes;
using backup::test_support::zip_bytes;
using backup::test_support::zip_entry_data;
using sv::testing::read_file;
using sv::testing::write_file;

// Fixture over a running core: the helpers drive the two asynchronous operations to their end
// through run(), so a test reads the store straight after the call. Tests prepare and inspect rows
// with plain SQL on the same live store that the operations work on.
class BackupOps : public root::test_support::RunningCore {
 protected:
  // The core has to be up before a test body runs, as the helpers use its root and its database.
  void SetUp() override { start(); }

  // Exports to a file in outside_. The default scope is the whole store; a scope with a filter
  // gives a partial backup, which can only be merged later.
  Result<BackupExportResult> export_to(const std::string& name,
                                       std::optional<std::string> password = std::nullopt,
                                       backup::BackupScope scope = {}) {
    // Read before the password is moved into the call below; afterwards the optional could no
    // longer be relied on. Only a password that is absent makes the backup plain here, so an empty
    // string would still ask for a sealed one.
    const bool plain = !password;
    return run(
        export_backup(root(), outside_ / name, std::move(password), plain, std::move(scope)));
  }
  // Imports with the given strategy. The request is filled by position (path, password, strategy,
  // import_settings), so the order must follow the fields of BackupImportRequest.
  Result<BackupImportResult> import_file(const fs::path& path, ImportStrategy strategy,
                                         std::optional<std::string> password = std::nullopt,
                                         bool import_settings = false,
                                         backup::ExtractLimits limits = {}) {
    return run(
        run_backup_import(root(), {path, std::move(password), strategy, import_settings}, limits));
  }
  // The number of items as the text SQLite returns, which is why the tests compare it with strings
  // such as "4".
  [[nodiscard]] std::string count() const {
    return query_text("SELECT COUNT(*) FROM clipboard_items");
  }
  [[nodiscard]] fs::path data_dir() const { return *paths::resolve_data_dir(paths_); }
  // Nothing of a backup operation is left in the data directory or beside
  // the database.
  void expect_no_leftovers() {
    // Looks in both folders because a staging folder sits in the data directory itself, while
    // files put aside or waiting for a swap would lie next to the database. Any one of the three
    // name patterns counts as a leftover.
    for (const fs::path& dir : {data_dir(), data_dir() / "db"}) {
      for (const std::string& name : folder_entries(dir)) {
        EXPECT_FALSE(name.starts_with(".tmp") || name.ends_with(".importing") ||
                     name.ends_with(".previous"))
            << dir / name;
      }
    }
  }
  // Uses the id as the name too. It is pasted into the SQL unescaped, so it must not contain a
  // quote.
  void add_group(const std::string& id) {
    execute("INSERT INTO clipboard_groups (id, name, icon, created_at, updated_at) VALUES ('" + id +
            "', '" + id + "', 'folder', '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  }
  // Holds exported and crafted files apart from the data directory, so expect_no_leftovers() sees
  // just what the operations themselves leave there.
  sv::testing::TempDir outside_;
};

// The full round trip: three items go into the backup, one of them is deleted and another is
// added, and the overwrite must bring back exactly the three. What belongs to this store's sync
// state is checked separately, since it must not follow the backup.
TEST_F(BackupOps, PlainBackupRestoresTheHistoryByOverwrite) {
  const auto kept = insert_text("kept");
  const auto image = insert_image(3, 2);
  const auto dropped = insert_text("dropped later");
  // The name has no extension; the path in the result shows that the export appends
  // ".skelvoranbak".
  auto exported = export_to("history");
  ASSERT_TRUE(exported.has_value()) << exported.error().full();
  EXPECT_EQ(exported->path, core::fs::path_utf8(outside_ / "history.skelvoranbak"));
  EXPECT_EQ(exported->item_count, 3u);
  EXPECT_EQ(exported->image_count, 1u);
  const std::string archive = read_file(exported->path);
  // A plain backup is the zip itself, which begins with "PK"; a sealed one begins with the backup
  // magic instead.
  EXPECT_EQ(archive.substr(0, 2), "PK");
  EXPECT_NE(zip_entry_data(archive, "manifest.json").find("\"encryption\": \"none\""),
            std::string::npos);
  EXPECT_TRUE(sv::testing::read_file(db_file()).size() > 0);

  execute("DELETE FROM clipboard_items WHERE id = '" + kept.id + "'");
  const auto added = insert_text("added after the backup");
  // Gives the live rows and the counter values that differ from a fresh store. After the overwrite
  // the rows must carry no sync_seq, while the counter must still be 40: it continues from the
  // live store and does not fall back to the value in the backup.
  execute("UPDATE clipboard_items SET sync_seq = 7");
  execute("UPDATE sync_counter SET value = 40");
  // Drops the events of the inserts above, so the comparison after the import sees only what the
  // import sent.
  events_->clear();

  auto imported = import_file(exported->path, ImportStrategy::Overwrite);
  ASSERT_TRUE(imported.has_value()) << imported.error().full();
  // In field order: 3 imported, 0 skipped, 0 resources copied, overwritten, no settings applied,
  // no restart required and no settings that fell back.
  EXPECT_EQ(*imported, (BackupImportResult{3, 0, 0, true, false, false, {}}));
  EXPECT_TRUE(find(kept.id).has_value());
  EXPECT_TRUE(find(dropped.id).has_value());
  EXPECT_FALSE(find(added.id).has_value());
  EXPECT_TRUE(
      fs::exists(clipboard::origin_image_path(core().clipboard_images_dir.get(), image.content)));
  // The live rows had sync_seq 7 just before the import; none of the restored ones may have a
  // value.
  EXPECT_EQ(query_text("SELECT COUNT(*) FROM clipboard_items WHERE sync_seq IS NOT NULL"), "0");
  EXPECT_EQ(query_text("SELECT value FROM sync_counter"), "40");
  EXPECT_EQ(events_->names(), std::vector<std::string>{"ClipboardReloaded"});
  expect_no_leftovers();
  insert_text("the store works after the swap");
  // Three restored items and the new one. The insert shows that the running store writes to the
  // database that was swapped in.
  EXPECT_EQ(count(), "4");
}

// The views reload as an import ends and read the sizes in the data folder
// then; the import's staging folder is gone by that time, in both
// strategies (on Windows a folder being removed cannot be read).
TEST_F(BackupOps, TheViewsHearOfAnImportOnceItsStagingFolderIsGone) {
  insert_text("kept");
  insert_image(3, 2);
  auto exported = export_to("history", "correct horse");
  ASSERT_TRUE(exported.has_value()) << exported.error().full();
  std::vector<std::string> at_reload;
  // Lists the data folder at the very moment the reload event arrives. A staging folder still
  // present then would add its name after "reload" and break the comparison, even if it were gone
  // by the time the import returned.
  events_->set_listener([&](const root::CoreEvent& event) {
    if (!std::holds_alternative<root::core_event::ClipboardReloaded>(event)) return;
    at_reload.emplace_back("reload");
    for (const std::string& name : folder_entries(data_dir())) {
      if (name.starts_with(".tmp")) at_reload.push_back(name);
    }
  });
  for (const ImportStrategy strategy : {ImportStrategy::Merge, ImportStrategy::Overwrite}) {
    at_reload.clear();
    auto imported = import_file(exported->path, strategy, "correct horse");
    ASSERT_TRUE(imported.has_value()) << imported.error().full();
    // Exactly one entry means two things at once: a single reload was sent, and no ".tmp" folder
    // existed when it came.
    EXPECT_EQ(at_reload, std::vector<std::string>{"reload"});
    expect_no_leftovers();
  }
  // The listener refers to at_reload, a local of this test, so it is taken off before that vector
  // goes away.
  events_->set_listener({});
}

// Earlier releases compare a backup's schema with the migrated one exactly.
TEST_F(BackupOps, TheExportedDatabaseHasTheMigratedSchemaAndTheRestoredStoreGetsItsIndexes) {
  insert_text("kept");
  auto exported = export_to("history");
  ASSERT_TRUE(exported.has_value()) << exported.error().full();
  const fs::path copy = outside_.path() / "exported.db";
  // The database is taken out of the zip and written to its own file, so SQLite can open it
  // without an import having touched it.
  write_file(copy, zip_entry_data(read_file(exported->path), "db/clipboard.db"));
  const fs::path migrated = outside_.path() / "migrated.db";
  {
    // The block closes the database once the migrations are done, before the same file is opened
    // again read-only for the comparison.
    SQLite::Database fresh(core::fs::path_utf8(migrated),
                           SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    ASSERT_TRUE(db::run_migrations(fresh, db::item_database_migrations()).has_value());
  }
  SQLite::Database exported_db(core::fs::path_utf8(copy), SQLite::OPEN_READONLY);
  SQLite::Database migrated_db(core::fs::path_utf8(migrated), SQLite::OPEN_READONLY);
  EXPECT_EQ(db::test_support::schema_dump(exported_db), db::test_support::schema_dump(migrated_db));
  // A freelist of 0 means the exported file carries no unused pages, so nothing deleted before the
  // export takes up room in it.
  EXPECT_EQ(exported_db.execAndGet("PRAGMA freelist_count").getInt64(), 0);
  EXPECT_EQ(exported_db.execAndGet("SELECT summary FROM clipboard_items").getString(), "kept");
  // Counts four named indexes in the live store. The same query is used after the restore, so it
  // must give 4 both times.
  const std::string live_indexes =
      "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_clipboard_items_kind',"
      " 'idx_clipboard_items_created', 'idx_clipboard_items_sync_recent',"
      " 'idx_clipboard_items_pinned_use_count_manual')";
  EXPECT_EQ(query_text(live_indexes), "4");

  auto imported = import_file(exported->path, ImportStrategy::Overwrite);
  ASSERT_TRUE(imported.has_value()) << imported.error().full();
  // Polled rather than read once, because the indexes may still be on their way when the import
  // returns.
  EXPECT_TRUE(sv::testing::eventually([&] { return query_text(live_indexes) == "4"; }));
}

// What an import or restore ended early left in the data directory goes at
// the next start; folders that only look like its own stay.
TEST_F(BackupOps, TheStartRemovesStagingFoldersOfAnEarlierRun) {
  // Only this folder has six letters and digits after ".tmp"; ".tmpnotes" has five characters
  // there and ".tmpAb" two, and both must survive. Deleting by the prefix alone would take a
  // user's own folder with it.
  write_file(data_dir() / ".tmpAbC123/db/clipboard.db", "a decrypted copy");
  write_file(data_dir() / ".tmpAbC123/resources/clipboard-images/origin/x.png", "png");
  write_file(data_dir() / ".tmpnotes/keep", "x");
  write_file(data_dir() / ".tmpAb/keep", "x");
  // The folders were made while the core was running, so it has to be stopped and started for the
  // removal at start to meet them.
  shut_down();
  start();
  EXPECT_FALSE(fs::exists(data_dir() / ".tmpAbC123"));
  EXPECT_TRUE(fs::exists(data_dir() / ".tmpnotes/keep"));
  EXPECT_TRUE(fs::exists(data_dir() / ".tmpAb/keep"));
}

// Follows one sealed backup through refusals and then merges. The refused imports all ask for an
// overwrite, the strategy that would do the most harm to the history if a check came too late.
TEST_F(BackupOps, PasswordBackupMergesAndRefusesWrongPasswordsAndDamage) {
  const auto first = insert_text("first");
  insert_text("second");
  auto exported = export_to("sealed.skelvoranbak", "correct horse");
  ASSERT_TRUE(exported.has_value()) << exported.error().full();
  // The magic is 12 bytes long and stands at the very start, in front of the sealed content.
  EXPECT_EQ(read_file(exported->path).substr(0, 12), backup::kBackupMagic);
  execute("DELETE FROM clipboard_items WHERE id = '" + first.id + "'");

  std::string damaged = read_file(exported->path);
  // Flips a single bit 20 bytes before the end, inside an otherwise intact file. The error must be
  // the same as for a wrong password, so the message does not say which of the two it was.
  damaged[damaged.size() - 20] ^= 0x40;
  write_file(outside_ / "damaged.skelvoranbak", damaged);
  struct Refusal {
    fs::path file;
    std::optional<std::string> password;
    std::string_view message;
  };
  for (const Refusal& r : std::vector<Refusal>{
           {exported->path, "wrong horse", backup::kWrongPasswordOrDamaged},
           {outside_ / "damaged.skelvoranbak", "correct horse", backup::kWrongPasswordOrDamaged},
           {exported->path, "", backup::kPasswordRequired},
       }) {
    auto refused = import_file(r.file, ImportStrategy::Overwrite, r.password);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), r.message);
    // One of the two items was deleted after the export, so a store left alone holds 1; an
    // overwrite that went through would make it 2.
    EXPECT_EQ(count(), "1");
    expect_no_leftovers();
  }

  auto merged = import_file(exported->path, ImportStrategy::Merge, "correct horse");
  ASSERT_TRUE(merged.has_value()) << merged.error().full();
  // The backup holds both items: the deleted one comes back, and the one still in the store is
  // skipped.
  EXPECT_EQ(merged->imported, 1u);
  EXPECT_EQ(merged->skipped, 1u);
  EXPECT_TRUE(find(first.id).has_value());
  // The first 19 characters are the date and time, as in "2024-01-01T00:00:00"; the rest must be
  // the offset alone, with no fraction of a second and no "Z".
  EXPECT_EQ(
      query_text("SELECT created_at FROM clipboard_items WHERE id = '" + first.id + "'").substr(19),
      "+00:00");
  // Merging the same file again must change nothing: both items are now present, so both are
  // skipped.
  auto again = import_file(exported->path, ImportStrategy::Merge, "correct horse");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->imported, 0u);
  EXPECT_EQ(again->skipped, 2u);
  expect_no_leftovers();

  auto plain = export_to("plain");
  ASSERT_TRUE(plain.has_value());
  // A password given for a plain backup is an error and is not silently ignored.
  EXPECT_EQ(import_file(plain->path, ImportStrategy::Merge, "any").error().message(),
            backup::kPlainBackupWithPassword);
}

TEST_F(BackupOps, SettingsOfTheBackupApplyOnlyWhenAsked) {
  insert_text("an item");
  patch_settings(R"({"general":{"trayIcon":false}})");
  auto exported = export_to("history");
  ASSERT_TRUE(exported.has_value());
  // Reads a new snapshot on each call, so it shows the settings as they are after the latest
  // import.
  auto tray_icon = [this] { return root::settings_snapshot(core()).general.tray_icon; };

  // The backup was made with the icon off. Turning it on here makes the two cases differ: it stays
  // on when settings are not asked for and goes off when they are.
  patch_settings(R"({"general":{"trayIcon":true}})");
  auto kept = import_file(exported->path, ImportStrategy::Overwrite);
  ASSERT_TRUE(kept.has_value()) << kept.error().full();
  EXPECT_FALSE(kept->settings_applied);
  EXPECT_TRUE(tray_icon());

  events_->clear();
  auto restored = import_file(exported->path, ImportStrategy::Overwrite, std::nullopt, true);
  ASSERT_TRUE(restored.has_value()) << restored.error().full();
  EXPECT_TRUE(restored->settings_applied);
  EXPECT_FALSE(tray_icon());
  // The order counts too: the views hear of the new history before the changed settings are
  // announced.
  EXPECT_EQ(events_->names(),
            (std::vector<std::string>{"ClipboardReloaded", "OcrChanged", "SettingsUpdated"}));

  // The backup's settings are read as the start reads them: a value that
  // does not read keeps its default alone, the rest is restored, and the
  // result names what fell back. A file that is no JSON object stops the
  // restore before anything changes.
  const std::string archive = read_file(exported->path);
  // Rebuilds the exported archive with the same manifest and database and other settings, so that
  // any difference in the outcome comes from the settings text alone.
  const auto with_settings = [&](const std::string& name, const std::string& settings) {
    write_file(outside_ / name,
               zip_bytes({{"manifest.json", zip_entry_data(archive, "manifest.json")},
                          {"db/clipboard.db", zip_entry_data(archive, "db/clipboard.db")},
                          {"config/settings.json", settings}}));
    return outside_ / name;
  };
  // The live trayClick is set to a valid value that is not the default. The backup's "preferences"
  // does not read, and the result must be the default, Clipboard, and not the live "preference":
  // an overwrite does not fall back to the settings it replaces.
  patch_settings(R"({"general":{"trayIcon":true,"trayClick":"preference"}})");
  auto lenient = import_file(
      with_settings("hand-edited",
                    R"({"general":{"trayIcon":false,"trayClick":"preferences"},"sync":7})"),
      ImportStrategy::Overwrite, std::nullopt, true);
  ASSERT_TRUE(lenient.has_value()) << lenient.error().full();
  EXPECT_TRUE(lenient->settings_applied);
  EXPECT_EQ(lenient->settings_fallback_keys,
            (std::vector<std::string>{"general.trayClick", "sync"}));
  EXPECT_FALSE(tray_icon());
  EXPECT_EQ(root::settings_snapshot(core()).general.tray_click,
            settings::TrayClickAction::Clipboard);

  for (const std::string broken : {"not json", "[1, 2]"}) {
    // Adds an item that the archive lacks. In the first round the store holds 2 items and an
    // overwrite that went ahead would leave 1, so an unchanged count proves that the refusal came
    // first.
    insert_text("kept through the refusal of " + broken);
    const std::string before = count();
    auto refused =
        import_file(with_settings("broken", broken), ImportStrategy::Overwrite, std::nullopt, true);
    ASSERT_FALSE(refused.has_value()) << broken;
    EXPECT_TRUE(refused.error().message().starts_with("invalid settings file: ")) << broken;
    EXPECT_EQ(count(), before) << broken;
    expect_no_leftovers();
  }

  // The same archive in a container that declares itself plain merges
  // without a password and patches the settings.
  patch_settings(R"({"general":{"trayIcon":true}})");
  write_file(outside_ / "plain-container",
             backup::test_support::container_bytes(backup::kBackupMagic,
                                                   R"({"formatVersion":1,"mode":"plain"})",
                                                   read_file(exported->path)));
  auto merged =
      import_file(outside_ / "plain-container", ImportStrategy::Merge, std::nullopt, true);
  ASSERT_TRUE(merged.has_value()) << merged.error().full();
  // The archive's single item is still in the store from the earlier overwrite, so the merge has
  // nothing to add and only the settings change.
  EXPECT_EQ(merged->skipped, 1u);
  EXPECT_EQ(merged->imported, 0u);
  EXPECT_TRUE(merged->settings_applied);
  EXPECT_FALSE(tray_icon());
}

// A backup file can come from anyone: imported either way, its settings
// apply except that they never change running as administrator, LAN sync
// or the saving of secrets, also through the reset of a whole section.
TEST_F(BackupOps, ImportedSettingsLeaveElevationLanSyncAndSecretsAsTheyAre) {
  insert_text("an item");
  auto exported = export_to("history");
  ASSERT_TRUE(exported.has_value()) << exported.error().full();
  const std::string archive = read_file(exported->path);
  // Turns on each guarded switch, together with trayIcon as an ordinary setting that must get
  // through.
  const std::string switches_on =
      R"({"general":{"runAsAdmin":true,"trayIcon":false},"sync":{"lan":{"enabled":true}},)"
      R"("clipboard":{"sensitive":{"collectSecrets":true,"redactSecrets":false}}})";
  // The null resets the whole "sensitive" section in a merge. That turns redactSecrets from false
  // to true, yet collectSecrets in the same section must keep its live value.
  const std::string resets_sensitive =
      R"({"general":{"runAsAdmin":true,"trayIcon":false},"clipboard":{"sensitive":null}})";
  // The settings member is a reference, so the two strings above must outlive the cases.
  // redact_after is what redactSecrets must be afterwards: true for the reset only.
  struct Case {
    const char* name;
    ImportStrategy strategy;
    const std::string& settings;
    bool redact_after;
  };
  for (const Case& c : {Case{"merge", ImportStrategy::Merge, switches_on, false},
                        Case{"merge-reset", ImportStrategy::Merge, resets_sensitive, true},
                        Case{"overwrite", ImportStrategy::Overwrite, switches_on, false}}) {
    SCOPED_TRACE(c.name);
    // Each case begins from the same live settings; otherwise the trayIcon that an earlier case
    // turned off would make the next check pass without an import.
    patch_settings(
        R"({"general":{"trayIcon":true},"clipboard":{"sensitive":{"collectSecrets":false,)"
        R"("redactSecrets":false}}})");
    write_file(outside_ / c.name,
               zip_bytes({{"manifest.json", zip_entry_data(archive, "manifest.json")},
                          {"db/clipboard.db", zip_entry_data(archive, "db/clipboard.db")},
                          {"config/settings.json", c.settings}}));
    auto imported = import_file(outside_ / c.name, c.strategy, std::nullopt, true);
    ASSERT_TRUE(imported.has_value()) << imported.error().full();
    EXPECT_TRUE(imported->settings_applied);
    const auto settings = root::settings_snapshot(core());
    EXPECT_FALSE(settings.general.tray_icon) << "the other settings apply";
    EXPECT_EQ(settings.clipboard.sensitive.redact_secrets, c.redact_after);
    EXPECT_FALSE(settings.general.run_as_admin);
    EXPECT_FALSE(settings.sync.lan.enabled);
    EXPECT_FALSE(settings.clipboard.sensitive.collect_secrets);
  }
}

// The rows are laid out so that both scopes select the same two items: the one in g1 is a
// favourite, the one in g2 is neither favourite nor chosen, and the loose one is a favourite
// without a group.
TEST_F(BackupOps, PartialBackupKeepsItsScopeAndOnlyMerges) {
  add_group("g1");
  add_group("g2");
  auto in_g1 = insert_text("in g1");
  auto in_g2 = insert_text("in g2");
  auto loose = insert_text("no group");
  execute("UPDATE clipboard_items SET group_id = 'g1', is_favorite = 1 WHERE id = '" + in_g1.id +
          "'");
  execute("UPDATE clipboard_items SET group_id = 'g2' WHERE id = '" + in_g2.id + "'");
  execute("UPDATE clipboard_items SET is_favorite = 1 WHERE id = '" + loose.id + "'");

  // The scope's members are, in order, favourites only, the group ids and whether ungrouped items
  // are included. No group list at all means no filter by group, which the manifest records as
  // null.
  auto favourites = export_to("favourites", std::nullopt, {true, std::nullopt, false});
  ASSERT_TRUE(favourites.has_value()) << favourites.error().full();
  EXPECT_EQ(favourites->item_count, 2u);
  const std::string archive = read_file(favourites->path);
  // A partial backup does not carry the user's settings; its settings entry is an empty object.
  EXPECT_EQ(zip_entry_data(archive, "config/settings.json"), "{}");
  EXPECT_NE(zip_entry_data(archive, "manifest.json").find("\"groupIds\": null"), std::string::npos);

  auto grouped = export_to("grouped", std::nullopt, {false, std::vector<std::string>{"g1"}, true});
  ASSERT_TRUE(grouped.has_value()) << grouped.error().full();
  EXPECT_EQ(grouped->item_count, 2u);  // g1 and the ungrouped one

  // An empty list differs from an absent one: with ungrouped items left out as well, it selects
  // nothing and is refused as a choice not yet made.
  EXPECT_EQ(
      export_to("none", std::nullopt, {false, std::vector<std::string>{}, false}).error().message(),
      "请选择至少一个分组或未分组");
  // Here a group is named but matches no item. The export must fail without leaving a file at the
  // target.
  EXPECT_EQ(export_to("empty", std::nullopt, {false, std::vector<std::string>{"missing"}, false})
                .error()
                .message(),
            "所选范围没有可导出的记录");
  EXPECT_FALSE(fs::exists(outside_ / "empty.skelvoranbak"));
  expect_no_leftovers();

  // An overwrite with this file would drop the items outside its scope, so the import refuses and
  // points to merging.
  EXPECT_EQ(import_file(grouped->path, ImportStrategy::Overwrite).error().message(),
            "这个备份只包含部分记录，请用合并导入");
  execute("DELETE FROM clipboard_items");
  execute("DELETE FROM clipboard_groups");
  auto merged = import_file(grouped->path, ImportStrategy::Merge, std::nullopt, true);
  ASSERT_TRUE(merged.has_value()) << merged.error().full();
  EXPECT_EQ(merged->imported, 2u);
  EXPECT_FALSE(merged->settings_applied);  // "{}" changes nothing
  EXPECT_TRUE(find(in_g1.id).has_value());
  EXPECT_TRUE(find(loose.id).has_value());
  // Only g1 returns, as no exported item belongs to g2.
  EXPECT_EQ(query_text("SELECT group_concat(id) FROM clipboard_groups"), "g1");
}

// Applications without an icon of their own share one icon file; the
// partial backup carries it once and the merge brings it back.
TEST_F(BackupOps, PartialBackupOfAppsSharingAnIconFile) {
  const fs::path icons = core().app_icons_dir.get();
  fs::create_directories(icons);
  write_file(icons / "shared.png", "icon bytes");
  // Both apps name the same icon_file, and each gets a favourite item, so the scope reaches the
  // one file by two routes.
  for (const std::string app : {"editor", "terminal"}) {
    execute(
        "INSERT INTO clipboard_apps (id, name, icon_file, platform, created_at, updated_at) "
        "VALUES ('" +
        app + "', '" + app +
        "', 'shared.png', 'linux', "
        "'2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
    auto item = insert_text("copied in " + app);
    execute("UPDATE clipboard_items SET is_favorite = 1, source_app_id = '" + app +
            "' WHERE id = '" + item.id + "'");
  }

  auto favourites = export_to("favourites", std::nullopt, {true, std::nullopt, false});
  ASSERT_TRUE(favourites.has_value()) << favourites.error().full();
  const std::string archive = read_file(favourites->path);
  const auto names = backup::test_support::zip_entry_names(archive);
  // Entry names are paths relative to the data directory; generic_string() gives the forward
  // slashes that zip names use on Windows too.
  const std::string icon_entry =
      "resources/" + fs::relative(icons / "shared.png", data_dir() / "resources").generic_string();
  // Counts the names because a zip can hold two entries with the same name, which a lookup by name
  // would not reveal.
  EXPECT_EQ(std::count(names.begin(), names.end(), icon_entry), 1) << icon_entry;
  EXPECT_EQ(zip_entry_data(archive, icon_entry), "icon bytes");
  expect_no_leftovers();

  // Only the file is removed; the apps and items stay in the store. The merge must therefore put
  // back an icon even though its rows are already there.
  fs::remove(icons / "shared.png");
  auto merged = import_file(favourites->path, ImportStrategy::Merge);
  ASSERT_TRUE(merged.has_value()) << merged.error().full();
  EXPECT_EQ(read_file(icons / "shared.png"), "icon bytes");
}

TEST_F(BackupOps, CraftedArchivesAreRefusedWithNothingWritten) {
  insert_text("the history");
  // Adds one entry to a payload that is otherwise minimal and complete, so the refusal is due to
  // that entry.
  auto with = [](backup::test_support::ZipTestEntry extra) {
    auto entries = backup::test_support::minimal_payload_entries();
    entries.push_back(std::move(extra));
    return zip_bytes(entries);
  };
  struct Crafted {
    std::string name;
    std::string bytes;
    std::string_view message;
  };
  // The bomb is 8 MiB of zeros, which shrinks to almost nothing and so trips the ratio check. The
  // next three are about where an entry leads or what kind it is. The last two are containers: one
  // ends within the header length after the magic, the other has a header of 70000 bytes.
  const std::vector<Crafted> cases = {
      {"bomb", with({"resources/zeros", std::string(8 << 20, '\0')}), backup::kAbnormalRatio},
      {"escape", with({"../escaped", "x"}), backup::kInvalidEntryPath},
      {"absolute", with({"/tmp/absolute", "x"}), backup::kInvalidEntryPath},
      {"symlink", with({"resources/link", "/etc/passwd", S_IFLNK}), backup::kUnsupportedEntry},
      {"truncated", std::string(backup::kBackupMagic) + "\x10\x00",
       "failed to read backup header length"},
      {"huge header",
       backup::test_support::container_bytes(backup::kBackupMagic, std::string(70000, ' ')),
       backup::kInvalidHeader},
  };
  for (const Crafted& c : cases) {
    write_file(outside_ / c.name, c.bytes);
    // Both strategies must refuse with the same message, and settings are asked for as well, so
    // the checks have to come before any of the three could write.
    for (ImportStrategy strategy : {ImportStrategy::Merge, ImportStrategy::Overwrite}) {
      auto refused = import_file(outside_ / c.name, strategy, std::nullopt, true);
      ASSERT_FALSE(refused.has_value()) << c.name;
      EXPECT_EQ(refused.error().message(), c.message) << c.name;
    }
    EXPECT_FALSE(fs::exists(outside_.path().parent_path() / "escaped"));
    EXPECT_EQ(count(), "1") << c.name;
    expect_no_leftovers();
  }
}

// Lets an overwrite fail after the database has been swapped and expects the earlier history back,
// both rows and image files.
TEST_F(BackupOps, ARestoreThatFailsMidwayLeavesTheOldHistory) {
  const auto before = insert_image(2, 2);
  auto exported = export_to("history");
  ASSERT_TRUE(exported.has_value());
  const auto later = insert_text("captured after the backup");
  const fs::path image =
      clipboard::origin_image_path(core().clipboard_images_dir.get(), before.content);
  // The settings file cannot be replaced: the swap has to be undone.
  write_file(data_dir() / "config/settings.json.tmp/blocker", "x");

  // Settings have to be asked for here: replacing the settings file is the step that the folder at
  // settings.json.tmp blocks.
  auto restored = import_file(exported->path, ImportStrategy::Overwrite, std::nullopt, true);
  ASSERT_FALSE(restored.has_value());
  // This item is not in the backup, so finding it shows that the old database is in place again
  // and not the restored one.
  EXPECT_TRUE(find(later.id).has_value());
  EXPECT_TRUE(fs::exists(image));
  EXPECT_EQ(count(), "2");
  fs::remove_all(data_dir() / "config/settings.json.tmp");
  expect_no_leftovers();
  insert_text("the store works after the rollback");
  // The image, the later text and the new one. A store left closed or pointing at the wrong file
  // after the rollback would fail here.
  EXPECT_EQ(count(), "3");
}

// A payload whose database was changed after it left this program.
std::string payload_with_database(const fs::path& work, const std::string& sql,
                                  std::size_t migrations = db::item_database_migrations().size()) {
  // Builds a database from the first `migrations` scripts, applies `sql` to it and packs it with a
  // bare manifest and empty settings. Leaving out the last scripts gives the database of an older
  // backup.
  const fs::path file = work / "crafted.db";
  // The same file name serves every call in a test; without the removal the next case would open
  // the database that the last one altered.
  fs::remove(file);
  {
    // The block closes the database before its bytes are read below, so the file is complete.
    SQLite::Database db(core::fs::path_utf8(file), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // EXPECT and not ASSERT, because gtest's ASSERT macros work only in functions that return
    // void.
    EXPECT_TRUE(
        db::run_migrations(db, db::item_database_migrations().first(migrations)).has_value());
    db.exec(sql);
  }
  return zip_bytes({{"manifest.json", R"({"formatVersion":1})"},
                    {"db/clipboard.db", read_file(file)},
                    {"config/settings.json", "{}"}});
}

TEST_F(BackupOps, ForeignDatabasesAreCheckedBeforeAnyRowIsUsed) {
  insert_text("the history");
  struct Case {
    std::string sql;
    ImportStrategy strategy;
    std::string_view message;
  };
  // In order: a ledger with version 11, one above the newest known; a changed checksum for a known
  // version; and two triggers, one that would fire when a merge adds groups and one that would
  // fire on an update of the ledger itself. Each would otherwise act on the history or pass for a
  // known schema.
  const std::vector<Case> cases = {
      {"INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
       "VALUES (11, 'future', 1, x'00', 0)",
       ImportStrategy::Overwrite, backup::kIncompatibleDatabase},
      {"UPDATE schema_migrations SET checksum = x'0102' WHERE version = 3",
       ImportStrategy::Overwrite, backup::kIncompatibleDatabase},
      {"CREATE TRIGGER spy AFTER INSERT ON clipboard_groups BEGIN DELETE FROM clipboard_items; END",
       ImportStrategy::Merge, backup::kIncompatibleDatabase},
      {"CREATE TRIGGER spy AFTER UPDATE ON schema_migrations BEGIN DELETE FROM clipboard_items; "
       "END",
       ImportStrategy::Overwrite, backup::kIncompatibleDatabase},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Numbered names keep the cases apart from each other and from the helper's own crafted.db.
    const fs::path file = outside_ / ("crafted" + std::to_string(n++));
    write_file(file, payload_with_database(outside_.path(), c.sql));
    auto refused = import_file(file, c.strategy);
    ASSERT_FALSE(refused.has_value()) << c.sql;
    EXPECT_EQ(refused.error().message(), c.message) << refused.error().full();
    EXPECT_EQ(count(), "1");
    expect_no_leftovers();
  }
  // A file that SQLite cannot read at all is reported as damaged, not as incompatible.
  write_file(outside_ / "garbage", zip_bytes({{"manifest.json", "{}"},
                                              {"db/clipboard.db", "not sqlite"},
                                              {"config/settings.json", "{}"}}));
  EXPECT_EQ(import_file(outside_ / "garbage", ImportStrategy::Merge).error().message(),
            backup::kDamagedDatabase);
}

TEST_F(BackupOps, AnOlderBackupIsBroughtToTheCurrentSchemaWhenRestored) {
  // Stops after 7 of the 10 migrations. The restore must run the remaining three, which the
  // highest version in the ledger, 10, confirms, and the row written under the old schema must
  // survive them.
  write_file(outside_ / "older",
             payload_with_database(
                 outside_.path(),
                 "INSERT INTO clipboard_items (id, kind, content, content_hash, platform, "
                 "created_at, updated_at) VALUES ('old', 'text', 'before image texts', 'h0', "
                 "'windows', '2023-01-01T00:00:00Z', '2023-01-01T00:00:00Z')",
                 7));
  auto restored = import_file(outside_ / "older", ImportStrategy::Overwrite);
  ASSERT_TRUE(restored.has_value()) << restored.error().full();
  EXPECT_TRUE(find("old").has_value());
  EXPECT_EQ(query_text("SELECT MAX(version) FROM schema_migrations"), "10");
}

// The ledger checksum the other platform's build records: the digest of
// the script with LF line ends, as SQL blob text.
std::string lf_checksum_literal(std::string_view sql) {
  std::string lf;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    // Drops a carriage return only when a line feed follows, so "a\r\nb\r" becomes "a\nb\r"; a
    // lone one stays part of the script.
    if (!(sql[i] == '\r' && i + 1 < sql.size() && sql[i + 1] == '\n')) lf += sql[i];
  }
  // SHA-384 yields 48 bytes, written below as 96 hex digits inside x'...', SQLite's notation for a
  // blob.
  unsigned char digest[48];
  unsigned int size = 0;
  EVP_Digest(lf.data(), lf.size(), digest, &size, EVP_sha384(), nullptr);
  std::string out = "x'";
  for (unsigned int i = 0; i < size; ++i) out += fmt::format("{:02x}", digest[i]);
  return out + "'";
}

TEST_F(BackupOps, BackupOfTheOtherPlatformRestoresWithItsChecksumsAdopted) {
  // Replaces each checksum that run_migrations() recorded with the one the other platform would
  // have. In the test of foreign databases a made-up checksum is refused; these are accepted
  // because they belong to the same scripts.
  std::string sql;
  for (const db::Migration& migration : db::item_database_migrations()) {
    sql += fmt::format("UPDATE schema_migrations SET checksum = {} WHERE version = {};",
                       lf_checksum_literal(migration.sql), migration.version);
  }
  sql +=
      "INSERT INTO clipboard_items (id, kind, content, content_hash, platform, created_at, "
      "updated_at) VALUES ('other', 'text', 'from the other platform', 'h1', 'windows', "
      "'2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z')";
  write_file(outside_ / "other", payload_with_database(outside_.path(), sql));
  // Must exist before the import to catch its messages. The expected line names 10, one for each
  // migration.
  sv::testing::CapturedLog log;
  auto restored = import_file(outside_ / "other", ImportStrategy::Overwrite);
  ASSERT_TRUE(restored.has_value()) << restored.error().full();
  EXPECT_TRUE(find("other").has_value());
  const auto infos = log.messages(log::Level::Info);
  EXPECT_NE(std::find(infos.begin(), infos.end(),
                      "backup database: adopted 10, migration checksum(s) of the other platform"),
            infos.end());
  expect_no_leftovers();
}

// Quorvane's database as its archives carry it.
std::string quorvane_database(const fs::path& work) {
  // Nine rows, each for one rule of the import: five can be imported and four are skipped. The
  // block closes the database before the file is read back as bytes for the archive.
  const fs::path file = work / "quorvane.db";
  {
    SQLite::Database db(core::fs::path_utf8(file), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        "CREATE TABLE history (id INTEGER PRIMARY KEY, type TEXT, value TEXT, search TEXT, "
        "favorite INTEGER, createTime TEXT, note TEXT, width INTEGER, height INTEGER)");
    // Details that matter: the first image has a full Windows path of which only pic.png matches
    // the archive, and a width of 0; one record's time cannot be read and is still imported; a
    // favorite of 2 does not count as a favourite; the last row repeats the first one's text
    // without its note or favourite mark.
    db.exec(
        "INSERT INTO history (type, value, search, favorite, createTime, note, width, height) "
        "VALUES "
        "('text', 'hello from quorvane', NULL, 1, '2024-03-01 08:00:00', '  a note  ', NULL, NULL),"
        "('html', '<b>bold</b>', 'bold', 2, '2024-03-01 09:00:00', '   ', NULL, NULL),"
        "('html', '<img src=\"pic.png\">', NULL, 0, '2024-03-01 09:30:00', NULL, NULL, NULL),"
        "('image', 'C:\\Users\\me\\images\\pic.png', NULL, 0, '2024-03-01 10:00:00', NULL, 0, "
        "NULL),"
        "('image', 'missing.png', NULL, 0, '2024-03-01 10:30:00', NULL, 2, 2),"
        "('files', '[\"/tmp/a.txt\"]', NULL, 0, 'not a time', NULL, NULL, NULL),"
        "('files', '[]', NULL, 0, NULL, NULL, NULL, NULL),"
        "('video', 'x', NULL, 0, NULL, NULL, NULL, NULL),"
        "('text', 'hello from quorvane', NULL, 0, '2024-03-02 08:00:00', NULL, NULL, NULL)");
  }
  return read_file(file);
}

TEST_F(BackupOps, QuorvaneArchiveBuiltHereImportsRecordByRecord) {
  // A real PNG, 2 pixels square, so the archive's image can be decoded on import.
  QImage pixels(2, 2, QImage::Format_RGBA8888);
  pixels.fill(QColor(Qt::red));
  const std::string png = *clipboard::encode_png(pixels);
  write_file(outside_ / "quorvane.tar.gz",
             tar_gz_bytes({{"quorvane.db", quorvane_database(outside_.path())},
                           {"images", "", S_IFDIR},
                           {"images/pic.png", png}}));
  events_->clear();
  // Asks for an overwrite with settings on purpose. Neither applies to this kind of archive: its
  // records are added to the store, and the result says that nothing was overwritten and no
  // settings were applied.
  auto imported =
      import_file(outside_ / "quorvane.tar.gz", ImportStrategy::Overwrite, std::nullopt, true);
  ASSERT_TRUE(imported.has_value()) << imported.error().full();
  EXPECT_EQ(imported->imported, 5u);  // text, two html, image, files
  EXPECT_EQ(imported->skipped, 4u);   // missing image, empty list, unknown type, duplicate
  EXPECT_FALSE(imported->overwritten);
  EXPECT_FALSE(imported->settings_applied);
  // The blanks around the note are trimmed; the note made of blanks alone becomes NULL, as the
  // html check below shows.
  EXPECT_EQ(query_text("SELECT note FROM clipboard_items WHERE content = 'hello from quorvane'"),
            "a note");
  // Still 1 although the duplicate at the end has 0: the skipped record does not change the one
  // imported first.
  EXPECT_EQ(
      query_text("SELECT is_favorite FROM clipboard_items WHERE content = 'hello from quorvane'"),
      "1");
  EXPECT_EQ(
      query_text("SELECT COUNT(*) FROM clipboard_items WHERE sub_kind = 'html' AND is_favorite = 0 "
                 "AND note IS NULL"),
      "2");
  // An HTML record without its plain text is kept, with empty plain text.
  EXPECT_EQ(query_text("SELECT sub_kind || '|' || search_text FROM clipboard_items WHERE content "
                       "= '<img src=\"pic.png\">'"),
            "html|");
  // The record's width of 0 is raised to 1; it is not replaced by the picture's own width of 2.
  EXPECT_EQ(query_text("SELECT width FROM clipboard_items WHERE kind = 'image'"), "1");
  EXPECT_EQ(query_text("SELECT COUNT(*) FROM clipboard_items WHERE sync_seq IS NOT NULL"), "0");
  // One reload for the whole import, not one for each of the five records.
  EXPECT_EQ(events_->names(), std::vector<std::string>{"ClipboardReloaded"});

  auto again = import_file(outside_ / "quorvane.tar.gz", ImportStrategy::Merge);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->imported, 0u);
  // All nine rows are skipped now: the five imported before are duplicates, and the other four
  // fail as they did the first time.
  EXPECT_EQ(again->skipped, 9u);
  expect_no_leftovers();

  // An entry in a subfolder and with other letter case is not taken for the history database, so
  // the archive is refused as having none.
  write_file(outside_ / "no-db.tar.gz", tar_gz_bytes({{"sub/quorvane.DB", "x"}}));
  EXPECT_EQ(import_file(outside_ / "no-db.tar.gz", ImportStrategy::Merge).error().message(),
            backup::kNoQuorvaneHistory);
}

}  // namespace
}  // namespace sv::core::ops
