/*
 * Drives the settings store through its free functions on real files in a temporary folder and
 * compares what it returns with the snapshot in memory, the text on disk and the captured log. The
 * fixture supplies the folder, the log and an open helper that leaves existing files alone, so
 * opening a second time in one test stands for a restart. Tests usually put a file or an obstacle
 * in place, open the store, make a change and then check memory and file together, because a
 * change must reach both or neither. The last tests exercise the file writer, the locale lookup
 * and the merge patch without a store.
 */
#include "core/settings/store.h"

#include <filesystem>
#include <regex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/path_text.h"
#include "core/settings/lenient.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"
#include "testing/platform_skips.h"

namespace sv::core::settings {
namespace {

namespace stdfs = std::filesystem;
using json::Document;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Text that does not parse records a failure and yields an empty document, so the test runs on to
// its own checks instead of dereferencing a failed result. ASSERT_TRUE is no option here, as it
// cannot be used in a function that returns a value.
Document parsed(std::string_view text) {
  auto document = json::parse_document(text);
  EXPECT_TRUE(document) << text;
  return document ? *document : Document();
}

// GoogleTest builds a new fixture for each test, so files and log messages never carry over from
// one test to another. Within a test they do, which is why the table-driven tests reset them or
// overwrite the record themselves.
class SettingsStoreTest : public ::testing::Test {
 protected:
  stdfs::path config() const { return dir_ / "config"; }
  stdfs::path file() const { return config() / "settings.json"; }
  std::string file_text() const { return sv::testing::read_file(file()); }

  // Returns null after recording the failure, so a test that expects opening to fail calls
  // settings_store_open_at itself. Nothing is removed first: a second call reads whatever the
  // earlier store or the test left in the config folder.
  std::unique_ptr<SettingsStore> open(std::optional<std::string> locale = std::nullopt) {
    auto store = settings_store_open_at(config(), std::move(locale));
    EXPECT_TRUE(store) << store.error().full();
    return store ? std::move(*store) : nullptr;
  }
  // Often called before any store has created the config folder, so it relies on the write helper
  // to create missing parent folders.
  void write_settings(std::string_view text) const { sv::testing::write_file(file(), text); }

  // Backup copies beside the settings file.
  std::vector<stdfs::path> backups() const {
    // The iterator throws when the config folder does not exist, so call this only once a store or
    // the test has created it. The order of the entries is unspecified; index into the result only
    // when there is a single copy.
    std::vector<stdfs::path> found;
    for (const auto& entry : stdfs::directory_iterator(config())) {
      if (core::fs::path_utf8(entry.path().filename()).starts_with("settings.json.corrupt-")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  sv::testing::TempDir dir_;
  sv::testing::CapturedLog log_;
};

// The empty locale and the absent one differ: "" counts as given, is logged and leads to en-US
// because it does not begin with "zh", while nullopt logs nothing and keeps the default zh-CN.
TEST_F(SettingsStoreTest, FirstRunWritesTheDefaultsOfTheLocale) {
  struct Case {
    std::optional<std::string> locale;
    InterfaceLanguage language;
    std::vector<std::string> info;
  };
  const Case cases[] = {
      {"zh-Hans-CN",
       InterfaceLanguage::ZhCN,
       {"default settings language from locale zh-Hans-CN: ZhCN"}},
      {"ZH-TW", InterfaceLanguage::ZhCN, {"default settings language from locale ZH-TW: ZhCN"}},
      {"en-GB", InterfaceLanguage::EnUS, {"default settings language from locale en-GB: EnUS"}},
      {"", InterfaceLanguage::EnUS, {"default settings language from locale : EnUS"}},
      {std::nullopt, InterfaceLanguage::ZhCN, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.value_or("<none>"));
    // Without this the second case would find the file written by the first and load it, and its
    // own locale would have no effect.
    stdfs::remove_all(config());
    log_.clear();
    const auto store = open(c.locale);
    ASSERT_TRUE(store);
    Settings expected = settings_default();
    expected.appearance.language = c.language;
    EXPECT_EQ(settings_snapshot(*store), expected);
    EXPECT_EQ(file_text(), settings_to_text(expected));
    EXPECT_EQ(settings_file_path(*store), file());
    EXPECT_EQ(settings_store_locale(*store), c.locale);
    EXPECT_FALSE(history_cleanup_paused(*store));
    std::vector<std::string> info = c.info;
    // The log is compared as a whole and in order: the language line, if there is one, comes
    // before the ready line, and no other info message may appear.
    info.push_back("settings store ready at " + core::fs::path_utf8(file()));
    EXPECT_EQ(log_.messages(log::Level::Info), info);
  }
}

// The theme is a number where a name is expected, so that one key falls back to its default while
// autoStart is still read. A fallback outside the history section does not pause the clean-up, and
// the file keeps its faulty value until something is saved.
TEST_F(SettingsStoreTest, OpensAnExistingFileWithoutRewritingIt) {
  const std::string text = R"({"general": {"autoStart": true}, "appearance": {"theme": 1}})";
  write_settings(text);
  const auto store = open("en-US");
  Settings expected = settings_default();  // the file's own defaults, not the locale's
  expected.general.auto_start = true;
  EXPECT_EQ(settings_snapshot(*store), expected);
  EXPECT_EQ(file_text(), text);
  EXPECT_FALSE(history_cleanup_paused(*store));
}

// A plain file occupies the folder's path, so the directory cannot be created and no store comes
// into being.
TEST_F(SettingsStoreTest, OpenFailsWhenTheConfigDirCannotBeCreated) {
  sv::testing::write_file(config(), "a file where the folder should be");
  const auto store = settings_store_open_at(config(), std::nullopt);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().message(), "failed to create dir at " + core::fs::path_utf8(config()));
}

// The host location points into the temporary folder, which keeps the test away from the real data
// directory of whoever runs it.
TEST_F(SettingsStoreTest, OpenThroughAppPaths) {
  const paths::HostLocations host{.local_app_data = dir_ / "share"};
  const auto app_paths = paths::resolve_app_paths("com.example.skelvoran", false, host);
  ASSERT_TRUE(app_paths);
  const auto store = settings_store_open(*app_paths, "en-US");
  ASSERT_TRUE(store) << store.error().full();
  const auto expected_file = *paths::config_dir_path(*app_paths) / "settings.json";
  EXPECT_EQ(settings_file_path(**store), expected_file);
  EXPECT_TRUE(stdfs::exists(expected_file));
}

// The second change goes into a nested list, so a copy that shared its vectors with the store
// would be noticed as well.
TEST_F(SettingsStoreTest, SnapshotsAreIndependentCopies) {
  const auto store = open();
  Settings copy = settings_snapshot(*store);
  copy.general.auto_start = true;
  copy.shortcuts.pause_app_ids.push_back("x");
  EXPECT_EQ(settings_snapshot(*store), settings_default());
}

// An image limit of 0 is refused when it arrives as a patch ("must be between 1 and 100 MB"), but
// a whole record passes unchecked. Other tests use this to bring the store into a state that no
// patch could produce.
TEST_F(SettingsStoreTest, UpdateStoresAWholeRecordWithoutValidation) {
  const auto store = open();
  Settings invalid = settings_default();
  invalid.clipboard.window.select_group_on_open = "";
  invalid.sync.lan.max_image_mb = 0;
  const auto stored = settings_update(*store, invalid);
  ASSERT_TRUE(stored) << stored.error().full();
  EXPECT_EQ(*stored, invalid);
  EXPECT_EQ(settings_snapshot(*store), invalid);
  EXPECT_EQ(file_text(), settings_to_text(invalid));
}

TEST_F(SettingsStoreTest, PatchesMergeIntoTheStoredRecord) {
  // The base differs from the defaults wherever a case resets or replaces something; otherwise a
  // null that did nothing would look like a successful reset. For the list case, ["a", "b"]
  // patched with ["x"] must give ["x"] and not three entries.
  Settings base = settings_default();
  base.general.auto_start = true;
  base.general.dock_icon = true;
  base.shortcuts.pause_app_ids = {"a", "b"};
  base.sync.lan.enabled = true;
  base.sync.lan.device_name = "Desk";

  struct Case {
    const char* what;
    std::string patch;
    std::function<void(Settings&)> change;
  };
  const Case cases[] = {
      {"empty patch", "{}", {}},
      {"null resets a section", R"({"sync": null})", [](Settings& s) { s.sync = {}; }},
      {"null resets one key", R"({"general": {"autoStart": null}})",
       [](Settings& s) { s.general.auto_start = false; }},
      {"nested members merge", R"({"clipboard": {"capture": {"maxTextMb": 8}}})",
       [](Settings& s) { s.clipboard.capture.max_text_mb = 8; }},
      {"a list replaces the list", R"({"shortcuts": {"pauseAppIds": ["x"]}})",
       [](Settings& s) { s.shortcuts.pause_app_ids = {"x"}; }},
      {"unknown keys are dropped", R"({"bogus": 1, "general": {"bogus": 2, "trayIcon": false}})",
       [](Settings& s) { s.general.tray_icon = false; }},
      {"panel entries", R"({"shortcuts": {"panel": {"copySelected": "secondary-shift-c"}}})",
       [](Settings& s) {
         s.shortcuts.panel = {{"copySelected", "secondary-shift-c"}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto store = open();
    // The store has just loaded the file left by the previous case, so the whole record is put
    // back to the base before the patch is applied.
    ASSERT_TRUE(settings_update(*store, base));
    Settings expected = base;
    // The empty patch has no change function, and calling an empty std::function would throw; its
    // expected record is simply the base.
    if (c.change) c.change(expected);
    const auto stored = settings_apply_patch(*store, parsed(c.patch));
    ASSERT_TRUE(stored) << stored.error().full();
    EXPECT_EQ(*stored, expected);
    EXPECT_EQ(settings_snapshot(*store), expected);
    EXPECT_EQ(file_text(), settings_to_text(expected));
    EXPECT_THAT(file_text(), ::testing::Not(HasSubstr("bogus")));
  }
}

// The cases fail at three successive stages: the patch is not an object, the merged record cannot
// be read strictly, or it can be read but breaks a validation rule. Under plain merge patch rules
// a list, a number or null would replace the whole record, so the store has to turn them away
// before merging.
TEST_F(SettingsStoreTest, RefusedPatchesChangeNothing) {
  struct Case {
    const char* what;
    std::string patch;
    std::string message;
  };
  // The two custom rule cases show that validation looks at the merged record. The store starts in
  // Chinese, and the same faulty rule is reported in English once the patch itself switches the
  // language.
  const Case cases[] = {
      {"list", "[1]", "settings patch must be a JSON object"},
      {"number", "5", "settings patch must be a JSON object"},
      {"text", R"("x")", "settings patch must be a JSON object"},
      {"null", "null", "settings patch must be a JSON object"},
      {"unknown theme", R"({"appearance": {"theme": "sepia"}})",
       "invalid settings patch: unknown variant `sepia`, expected one of `auto`, `light`, `dark`"},
      {"wrong type", R"({"general": {"autoStart": 1}})",
       "invalid settings patch: invalid type: integer `1`, expected a boolean"},
      {"validation", R"({"sync": {"lan": {"maxImageMb": 0}}})",
       "image size limit must be between 1 and 100 MB"},
      {"custom rule in the record's language",
       R"({"clipboard": {"customRules": [{"id": "a", "name": " ", "pattern": "x",
                                          "action": "snippet"}]}})",
       "规则名称不能为空"},
      {"custom rule after switching language",
       R"({"appearance": {"language": "en-US"},
           "clipboard": {"customRules": [{"id": "a", "name": " ", "pattern": "x",
                                          "action": "snippet"}]}})",
       "Rule name must not be empty"},
      {"panel stroke", R"({"shortcuts": {"panel": {"navigate": "secondary-x"}}})",
       "panel action navigate has fixed keys"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto store = open();
    const std::string before = file_text();
    const auto stored = settings_apply_patch(*store, parsed(c.patch));
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message(), c.message);
    EXPECT_EQ(settings_snapshot(*store), settings_default());
    EXPECT_EQ(file_text(), before);
  }
}

TEST_F(SettingsStoreTest, WholeMergedRecordIsValidated) {
  // A stored record that breaks a rule refuses every patch that does not
  // repair it.
  const auto store = open();
  // Only settings_update can plant this value, since a patch would be refused. It differs from the
  // valid "group:7" used below just in its capital letter.
  Settings broken = settings_default();
  broken.clipboard.window.select_group_on_open = "Group:7";
  ASSERT_TRUE(settings_update(*store, broken));
  // The patch touches nothing but the general section, yet it fails on the clipboard value already
  // stored.
  const auto refused = settings_apply_patch(*store, parsed(R"({"general": {"autoStart": true}})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "open group selection is invalid");
  EXPECT_EQ(settings_snapshot(*store), broken);

  const auto repaired = settings_apply_patch(
      *store, parsed(R"({"clipboard": {"window": {"selectGroupOnOpen": "group:7"}}})"));
  ASSERT_TRUE(repaired) << repaired.error().full();
  EXPECT_EQ(repaired->clipboard.window.select_group_on_open, "group:7");
}

TEST_F(SettingsStoreTest, UnusableFileIsBackedUpOnceBeforeItIsOverwritten) {
  const std::string damaged = "{ not json";
  write_settings(damaged);
  const auto store = open();
  EXPECT_EQ(settings_snapshot(*store), settings_default());
  EXPECT_EQ(file_text(), damaged);  // opening writes nothing
  EXPECT_TRUE(history_cleanup_paused(*store));

  // Drops the messages from opening, so that the warnings compared below come from the save alone.
  log_.clear();
  ASSERT_TRUE(settings_apply_patch(*store, parsed(R"({"general": {"autoStart": true}})")));
  const auto copies = backups();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(std::regex_match(core::fs::path_utf8(copies[0].filename()),
                               std::regex(R"(settings\.json\.corrupt-\d{8}-\d{6})")));
  EXPECT_EQ(sv::testing::read_file(copies[0]), damaged);
  EXPECT_THAT(log_.warnings(), ElementsAre("unreadable settings file backed up to " +
                                           core::fs::path_utf8(copies[0]) + " before overwriting"));
  // Nothing of the history could be read from the file: null is stored, and
  // the history still reads as fallen back after a restart.
  EXPECT_EQ(parsed(file_text())["clipboard"]["history"], nullptr);

  log_.clear();
  ASSERT_TRUE(settings_apply_patch(*store, parsed(R"({"general": {"dockIcon": true}})")));
  EXPECT_EQ(backups().size(), 1u);
  // The count alone would not prove that no second copy was made: the name is only precise to the
  // second, so a copy made within the same second would have the same name. The absence of a
  // warning settles it.
  EXPECT_THAT(log_.warnings(), IsEmpty());

  // The first save turned the file into a readable one, so the general settings survive the
  // restart. Only the stored null keeps the history section in its fallen-back state.
  const auto restarted = open();
  EXPECT_TRUE(settings_snapshot(*restarted).general.auto_start);
  EXPECT_TRUE(settings_snapshot(*restarted).general.dock_icon);
  EXPECT_TRUE(history_cleanup_paused(*restarted));
}

// The text "5" is valid JSON but not an object, so the file counts as unusable as a whole. Once it
// has vanished there is nothing to protect, and the pending backup must not block the save. Even
// an empty patch writes the file.
TEST_F(SettingsStoreTest, NoBackupWhenTheUnusableFileIsGoneBeforeTheFirstSave) {
  write_settings("5");
  const auto store = open();
  stdfs::remove(file());
  log_.clear();
  ASSERT_TRUE(settings_apply_patch(*store, parsed("{}")));
  EXPECT_THAT(backups(), IsEmpty());
  EXPECT_THAT(log_.warnings(), IsEmpty());
  EXPECT_TRUE(stdfs::exists(file()));
}

TEST_F(SettingsStoreTest, FailedBackupFailsEverySaveUntilACopySucceeds) {
  // A folder in place of the file cannot be copied aside.
  stdfs::create_directories(file() / "inside");
  const auto store = open();
  // The second round shows that a failed backup stays pending; if the first failure cleared it,
  // the next save would go on to overwrite. Both ways of changing the record have to pass the
  // backup step first.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto patched =
        settings_apply_patch(*store, parsed(R"({"general": {"autoStart": true}})"));
    ASSERT_FALSE(patched);
    EXPECT_THAT(patched.error().message(),
                StartsWith("failed to back up unreadable settings to " +
                           core::fs::path_utf8(config() / "settings.json.corrupt-")));
    const auto updated = settings_update(*store, settings_default());
    ASSERT_FALSE(updated);
    EXPECT_THAT(updated.error().message(), StartsWith("failed to back up unreadable settings"));
    EXPECT_EQ(settings_snapshot(*store), settings_default());
    EXPECT_TRUE(stdfs::is_directory(file() / "inside"));
  }

  // With the folder gone there is nothing left to copy, so the same store can save again without
  // being reopened.
  stdfs::remove_all(file());
  ASSERT_TRUE(settings_apply_patch(*store, parsed(R"({"general": {"autoStart": true}})")));
  EXPECT_TRUE(settings_snapshot(*store).general.auto_start);
}

TEST_F(SettingsStoreTest, FileThatCannotBeExaminedIsNeverWrittenOver) {
  SV_SKIP_WITHOUT_SYMLINKS();
  stdfs::create_directories(config());
  stdfs::create_symlink(file(), file());  // its metadata cannot be read (ELOOP)
  const auto store = open("en-US");
  // The expected record has the default language although the store was opened with en-US. The
  // locale counts only when the file is missing, and a path that cannot be examined must not be
  // mistaken for a missing one.
  EXPECT_EQ(settings_snapshot(*store), settings_default());
  EXPECT_TRUE(history_cleanup_paused(*store));

  const auto patched = settings_apply_patch(*store, parsed(R"({"general": {"autoStart": true}})"));
  ASSERT_FALSE(patched);
  EXPECT_THAT(patched.error().message(), StartsWith("failed to back up unreadable settings"));
  EXPECT_FALSE(settings_update(*store, settings_default()));
  // is_symlink looks at the link itself and does not follow it, so it works on a link that points
  // to itself.
  EXPECT_TRUE(stdfs::is_symlink(file()));
  EXPECT_EQ(stdfs::read_symlink(file()), file());
  EXPECT_EQ(settings_snapshot(*store), settings_default());
}

// A file whose only damage is a retention rule with a unit the record does
// not know.
constexpr std::string_view kDamagedHistory = R"({
  "general": {"trayIcon": false},
  "clipboard": {
    "history": {
      "maxCount": 7,
      "rules": [{"id": "r1", "keep": {"value": 2, "unit": "decades"}}],
      "custom": "kept as the file had it"
    }
  }
})";

TEST_F(SettingsStoreTest, FallenBackHistoryIsPreservedUntilAChangeCoversIt) {
  write_settings(kDamagedHistory);
  // Taken from the raw text, with the unknown unit and the "custom" key that a Settings record
  // would not carry. Equality with this document therefore proves that the section was copied from
  // the file and not written from the record.
  const Document file_history = parsed(kDamagedHistory)["clipboard"]["history"];
  const auto store = open();
  EXPECT_TRUE(history_cleanup_paused(*store));
  const Settings loaded = settings_snapshot(*store);
  EXPECT_EQ(loaded.clipboard.history.max_count, 7u);
  ASSERT_EQ(loaded.clipboard.history.rules.size(), 1u);
  // Damage to one rule does not discard its neighbours: the count of 7 is read, and the rule
  // itself stays in the list but switched off.
  EXPECT_FALSE(loaded.clipboard.history.rules[0].enabled);

  // Changes that do not cover the history keep the file's own section.
  for (const char* patch :
       {R"({"general": {"autoStart": true}})", R"({"clipboard": {"capture": {"maxTextMb": 9}}})"}) {
    ASSERT_TRUE(settings_apply_patch(*store, parsed(patch)));
    const Document written = parsed(file_text());
    EXPECT_EQ(written["clipboard"]["history"], file_history) << patch;
    // The damaged file had no capture section. Its full list of five shows that everything beside
    // the history is written from the record.
    EXPECT_EQ(written["clipboard"]["capture"]["order"].size(), 5u);
    EXPECT_TRUE(history_cleanup_paused(*store));
  }
  // The preserved section keeps its place among its siblings.
  const Document written = parsed(file_text());
  std::vector<std::string> keys;
  for (const auto& member : written["clipboard"].items()) keys.push_back(member.key());
  EXPECT_EQ(keys[6], "history");

  // A restart still sees the history as fallen back.
  EXPECT_TRUE(history_cleanup_paused(*open()));

  // A patch that reaches into clipboard.history ends the protection. The file's own section,
  // including the "decades" rule, is replaced by what the record holds.
  ASSERT_TRUE(
      settings_apply_patch(*store, parsed(R"({"clipboard": {"history": {"maxCount": 8}}})")));
  EXPECT_FALSE(history_cleanup_paused(*store));
  // Takes a new snapshot at each call, so the later check compares with the record as it stands
  // after the second patch.
  const auto record_history = [&] {
    return json::write_document(settings_snapshot(*store).clipboard.history);
  };
  EXPECT_EQ(parsed(file_text())["clipboard"]["history"], record_history());

  // From now on the record's section is always written.
  ASSERT_TRUE(settings_apply_patch(*store, parsed(R"({"general": {"dockIcon": true}})")));
  EXPECT_EQ(parsed(file_text())["clipboard"]["history"], record_history());
  EXPECT_FALSE(history_cleanup_paused(*open()));
}

// Covering the section can happen from above (null for the whole clipboard), from below (only the
// rules within the history) or by replacing the entire record. Each must end the pause and write
// the record's history.
TEST_F(SettingsStoreTest, ChangesThatCoverTheHistory) {
  struct Case {
    const char* what;
    std::function<bool(SettingsStore&)> change;
  };
  const Case cases[] = {
      {"clipboard set to null",
       [](SettingsStore& s) {
         return settings_apply_patch(s, parsed(R"({"clipboard": null})")).has_value();
       }},
      {"history rules replaced",
       [](SettingsStore& s) {
         return settings_apply_patch(s, parsed(R"({"clipboard": {"history": {"rules": []}}})"))
             .has_value();
       }},
      {"whole record",
       [](SettingsStore& s) { return settings_update(s, settings_default()).has_value(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the damaged section, so the next one needs the original text again before
    // it opens a store.
    write_settings(kDamagedHistory);
    const auto store = open();
    ASSERT_TRUE(c.change(*store));
    EXPECT_FALSE(history_cleanup_paused(*store));
    EXPECT_EQ(parsed(file_text())["clipboard"]["history"],
              json::write_document(settings_snapshot(*store).clipboard.history));
  }
}

TEST_F(SettingsStoreTest, FailedWritesLeaveMemoryAndFile) {
  SV_SKIP_WITHOUT_SYMLINKS();
  struct Case {
    const char* what;
    std::function<void()> block;
    std::string message;
  };
  // Each blocker stands in the way of one stage of the atomic write; a failed
  // write may remove it, so it is set up before every attempt.
  const auto tmp = config() / "settings.json.tmp";
  const Case cases[] = {
      {"temporary file cannot be created", [&] { stdfs::create_directories(tmp / "x"); },
       "failed to create tmp settings at " + core::fs::path_utf8(tmp)},
      {"temporary file cannot be written",
       [&] {
         // The device accepts being opened but refuses data, so the failure comes one stage later
         // than in the case above. The check is needed because create_symlink fails if the link
         // from the first attempt is still there.
         if (!stdfs::is_symlink(tmp)) stdfs::create_symlink("/dev/full", tmp);
       },
       "failed to write tmp settings at " + core::fs::path_utf8(tmp)},
      {"rename fails",
       [&] {
         // A file cannot be renamed over a non-empty folder. On the second attempt the folder is
         // already in place and must not be passed to remove, which throws on one that is not
         // empty.
         if (!stdfs::is_directory(file())) stdfs::remove(file());
         stdfs::create_directories(file() / "x");
       },
       "failed to promote tmp settings to " + core::fs::path_utf8(file())},
  };
  Settings changed = settings_default();
  changed.general.auto_start = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::remove_all(config());
    const auto store = open();
    // The obstacle goes up only after opening, because the first-run defaults have to reach the
    // disk normally first.
    c.block();
    const std::string before = file_text();
    const auto patched =
        settings_apply_patch(*store, parsed(R"({"general": {"autoStart": true}})"));
    ASSERT_FALSE(patched);
    EXPECT_EQ(patched.error().message(), c.message);
    EXPECT_GT(patched.error().chain().size(), 1u);  // the OS error is the cause
    c.block();
    const auto updated = settings_update(*store, changed);
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().message(), c.message);
    EXPECT_EQ(settings_snapshot(*store), settings_default());
    EXPECT_EQ(file_text(), before);
  }
}

// The system's text for a folder where a file was to be created.
#ifdef _WIN32
constexpr std::string_view kFolderInTheWay = "Access denied";
#else
constexpr std::string_view kFolderInTheWay = "Is a directory";
#endif

TEST_F(SettingsStoreTest, FirstRunDefaultsStayInMemoryWhenTheyCannotBeWritten) {
  const auto tmp = config() / "settings.json.tmp";
  // Here the obstacle exists before opening, so the very first write fails. Opening still succeeds
  // and reports the failure only as a warning.
  stdfs::create_directories(tmp / "x");
  const auto store = open("en-US");
  ASSERT_TRUE(store);
  EXPECT_THAT(log_.warnings(),
              ElementsAre("persist first-run settings failed: failed to create tmp settings at " +
                          core::fs::path_utf8(tmp) + ": " + std::string(kFolderInTheWay)));
  EXPECT_FALSE(stdfs::exists(file()));
  EXPECT_EQ(settings_snapshot(*store).appearance.language, InterfaceLanguage::EnUS);

  stdfs::remove_all(tmp);
  // An empty patch changes no setting but writes the complete record, which is enough to create
  // the file that could not be written at the start.
  ASSERT_TRUE(settings_apply_patch(*store, parsed("{}")));
  EXPECT_EQ(file_text(), settings_to_text(settings_snapshot(*store)));
}

TEST_F(SettingsStoreTest, RelocationTakesOverTheSettingsAtTheNewPlace) {
  const auto store = open("en-US");
  ASSERT_TRUE(settings_apply_patch(*store, parsed(R"({"general": {"autoStart": true}})")));
  const std::string old_text = file_text();

  // No file at the new place: the locale's defaults are written there.
  const auto fresh = dir_ / "moved" / "config";
  ASSERT_TRUE(settings_relocate_to(*store, fresh));
  EXPECT_EQ(settings_file_path(*store), fresh / "settings.json");
  // autoStart was switched on at the old place, but it is not expected here: with no file at the
  // new place, the record starts from the defaults for the locale given at opening.
  Settings english = settings_default();
  english.appearance.language = InterfaceLanguage::EnUS;
  EXPECT_EQ(settings_snapshot(*store), english);
  EXPECT_EQ(sv::testing::read_file(fresh / "settings.json"), settings_to_text(english));
  EXPECT_EQ(file_text(), old_text);  // nothing written at the old place

  // A file there is taken over as read, unvalidated, with its load report.
  const auto moved = dir_ / "other" / "config";
  sv::testing::write_file(moved / "settings.json", kDamagedHistory);
  ASSERT_TRUE(settings_relocate_to(*store, moved));
  EXPECT_FALSE(settings_snapshot(*store).general.tray_icon);
  // The load report is replaced along with the record: the store was not paused at its earlier
  // places and is paused now.
  EXPECT_TRUE(history_cleanup_paused(*store));
  ASSERT_TRUE(settings_apply_patch(*store, parsed(R"({"general": {"autoStart": true}})")));
  // "decades" exists only in the file's raw text, so finding it after a save shows that the
  // history is preserved from the file at the new place.
  EXPECT_TRUE(sv::testing::read_file(moved / "settings.json").find("decades") != std::string::npos);
}

TEST_F(SettingsStoreTest, FailedRelocationLeavesTheStore) {
  const auto store = open();
  ASSERT_TRUE(settings_apply_patch(*store, parsed(R"({"general": {"autoStart": true}})")));
  const Settings before = settings_snapshot(*store);

  const auto not_a_dir = dir_ / "file";
  sv::testing::write_file(not_a_dir, "x");
  const auto created = settings_relocate_to(*store, not_a_dir);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "failed to create dir at " + core::fs::path_utf8(not_a_dir));

  // This folder can be used, but the defaults cannot be written into it. When a store is opened
  // that is only a warning; a relocation fails instead, so the store keeps its old path and
  // record.
  const auto blocked = dir_ / "blocked";
  stdfs::create_directories(blocked / "settings.json.tmp" / "x");
  const auto written = settings_relocate_to(*store, blocked);
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error().message(), StartsWith("failed to create tmp settings at "));

  EXPECT_EQ(settings_file_path(*store), file());
  EXPECT_EQ(settings_snapshot(*store), before);
}

// Each patch sets a different key. If two threads could merge from the same starting record, the
// later write would undo the other's key, and the final comparison would show it missing.
TEST_F(SettingsStoreTest, ConcurrentPatchesAreSerialised) {
  const auto store = open();
  const std::vector<std::string> patches{R"({"general": {"autoStart": true}})",
                                         R"({"general": {"dockIcon": true}})",
                                         R"({"appearance": {"preferencesSidebarCollapsed": true}})",
                                         R"({"sync": {"lan": {"enabled": true}}})"};
  std::vector<std::thread> threads;
  for (const auto& patch : patches) {
    // Each thread owns its parsed document but shares the store by reference, which holds because
    // all threads are joined before the store goes out of scope.
    threads.emplace_back([&store, document = parsed(patch)] {
      for (int i = 0; i < 5; ++i) EXPECT_TRUE(settings_apply_patch(*store, document));
    });
  }
  threads.emplace_back([&store] {
    for (int i = 0; i < 50; ++i) {
      const Settings snapshot = settings_snapshot(*store);
      // No patch touches the clipboard section, so every snapshot taken during the changes must
      // show it at its defaults.
      EXPECT_EQ(snapshot.clipboard, settings_default().clipboard);
    }
  });
  for (auto& thread : threads) thread.join();

  Settings expected = settings_default();
  expected.general.auto_start = true;
  expected.general.dock_icon = true;
  expected.appearance.preferences_sidebar_collapsed = true;
  expected.sync.lan.enabled = true;
  EXPECT_EQ(settings_snapshot(*store), expected);
  EXPECT_EQ(file_text(), settings_to_text(expected));
}

TEST(SettingsWriteFile, WritesTheRecordsTextAtomically) {
  sv::testing::TempDir dir;
  Settings settings = settings_default();
  // The line break and the non-ASCII characters make the comparison cover text that needs escaping
  // or UTF-8 handling.
  settings.sync.lan.device_name = "书房\n";
  ASSERT_TRUE(settings_write_file(dir / "settings.json", settings));
  EXPECT_EQ(sv::testing::read_file(dir / "settings.json"), settings_to_text(settings));
  EXPECT_FALSE(stdfs::exists(dir / "settings.json.tmp"));
}

TEST(SystemLocaleName, FirstNonEmptyOfLcAllLcMessagesLang) {
  using Env = std::map<std::string, std::string>;
  const std::pair<Env, std::optional<std::string>> cases[] = {
      {{{"LC_ALL", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_US"}, {"LANG", "de_DE"}}, "zh_CN.UTF-8"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "en_US"}, {"LANG", "de_DE"}}, "en_US"},
      {{{"LANG", "de_DE.UTF-8"}}, "de_DE.UTF-8"},
      {{{"LANG", ""}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [env, expected] : cases) {
    // Keeps a variable that is set but empty ("") apart from one that is not set (nullopt), so it
    // is system_locale_name that must skip the empty ones. With LC_ALL empty and LC_MESSAGES
    // "en_US" the result is "en_US", not LANG's value.
    const auto lookup = [&env](const char* name) -> std::optional<std::string> {
      const auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    EXPECT_EQ(system_locale_name(lookup), expected);
  }
}

TEST(JsonMergePatch, Rfc7396Examples) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {R"({"a":"b"})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"b"})", R"({"b":"c"})", R"({"a":"b","b":"c"})"},
      {R"({"a":"b"})", R"({"a":null})", R"({})"},
      {R"({"a":"b","b":"c"})", R"({"a":null})", R"({"b":"c"})"},
      {R"({"a":["b"]})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"c"})", R"({"a":["b"]})", R"({"a":["b"]})"},
      {R"({"a":{"b":"c"}})", R"({"a":{"b":"d","c":null}})", R"({"a":{"b":"d"}})"},
      {R"({"a":[{"b":"c"}]})", R"({"a":[1]})", R"({"a":[1]})"},
      {R"(["a","b"])", R"(["c","d"])", R"(["c","d"])"},
      {R"({"a":"b"})", R"(["c"])", R"(["c"])"},
      {R"({"a":"foo"})", "null", "null"},
      {R"({"a":"foo"})", R"("bar")", R"("bar")"},
      {R"({"e":null})", R"({"a":1})", R"({"e":null,"a":1})"},
      {R"([1,2])", R"({"a":"b","c":null})", R"({"a":"b"})"},
      {R"({})", R"({"a":{"bb":{"ccc":null}}})", R"({"a":{"bb":{}}})"},
  };
  // Two rows are easy to misread. [1,2] patched with {"a":"b","c":null} first becomes an empty
  // object, then gains "a", while removing the absent "c" does nothing. A null inside a new nested
  // object is dropped too, so "bb" ends up as {}. Only nulls in the patch delete; the target's own
  // {"e":null} stays.
  for (const auto& [target, patch, expected] : cases) {
    Document value = parsed(target);
    json_merge_patch(value, parsed(patch));
    EXPECT_EQ(value, parsed(expected)) << target << " + " << patch;
  }
}

}  // namespace
}  // namespace sv::core::settings
