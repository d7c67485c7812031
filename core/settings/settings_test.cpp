/*
 * Pins down how the settings record is written, read, compared and rendered. Most tests are tables
 * of a JSON input or a small change to the default record, and a loop runs each row through the
 * conversions. Rows that should read go through both the text reader and the document reader,
 * which must agree on the resulting record. Rows that should fail compare the exact error wording,
 * where the two readers differ in the position and in how they report surplus array elements. The
 * golden file test needs the repository's test data, found through an environment variable; the
 * other tests carry their inputs with them.
 */
#include "core/settings/settings.h"

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace sv::core::settings {
namespace {

using Change = std::function<void(Settings&)>;

// Without SV_SOURCE_DIR the current directory is used, so the golden file is found when the tests
// run from the repository root and otherwise needs the variable.
std::filesystem::path source_dir() {
  const char* dir = std::getenv("SV_SOURCE_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::path(".");
}

// Starts from a fresh default record on each call, so no row of a table sees what an earlier row
// changed. A change that does nothing gives exactly the default record.
Settings changed(const Change& change) {
  Settings s = settings_default();
  change(s);
  return s;
}

// Only the Custom density lets the custom row metrics apply.
TEST(DisplaySettings, DensityNotCustomForTheFourDensities) {
  struct Case {
    ListDensity density;
    bool not_custom;
  };
  // Lists the Custom density beside the three fixed ones, so that a check with its sense reversed
  // fails on all four rows instead of passing by chance.
  const Case cases[] = {{ListDensity::Comfortable, true},
                        {ListDensity::Standard, true},
                        {ListDensity::Compact, true},
                        {ListDensity::Custom, false}};
  for (const Case& c : cases) {
    // A new Display for each row leaves all other members at their defaults, so the density alone
    // decides the result.
    Display display;
    display.density = c.density;
    // The density is added to the message as a number, because a failure would otherwise not say
    // which row it came from.
    EXPECT_EQ(density_not_custom(display), c.not_custom) << static_cast<int>(c.density);
  }
}

// Ties the written form of the defaults to a stored file, byte for byte. Changing a default, a
// key, the order of members or the indentation therefore means changing the golden file as well.
TEST(SettingsWrite, DefaultRecordGivesTheGoldenFile) {
  const std::string golden =
      sv::testing::read_file(source_dir() / "core/settings/testdata/settings.json");
  // Stops before the empty text reaches the comparisons and the parser, and names the variable to
  // set, which says more than a long difference against nothing would.
  ASSERT_FALSE(golden.empty()) << "set SV_SOURCE_DIR to the repository root";
  EXPECT_EQ(settings_to_text(settings_default()), golden);
  // Compares as documents too, so the document writer is held to the same file as the text writer.
  EXPECT_EQ(settings_to_value(settings_default()), *json::parse_document(golden));

  // The way back matters as well: some members read differently when they are absent than they
  // stand in the default record (textView of the preview is one), so the written defaults must
  // spell them out to give the same record again.
  const auto back = settings_from_text(golden);
  ASSERT_TRUE(back) << back.error().full();
  EXPECT_EQ(*back, settings_default());
}

// Each change sets every member of one section to a value other than its
// default, so a member written under the wrong key or read into the wrong
// place shows up as a difference.
TEST(SettingsRoundTrip, EverySectionSurvivesTextAndDocument) {
  // The clipboard section is split over several rows, so that a failure names the part concerned.
  // Values at the edge of an integer's width, empty lists and repeated entries are mixed in, since
  // these are where a reader might clamp, drop or tidy something.
  const std::pair<const char*, Change> cases[] = {
      {"general",
       [](Settings& s) {
         // A member left out of such braces still compiles and keeps its default, so a new member
         // has to be added here by hand before this test covers it.
         s.general = {.auto_start = true,
                      .run_as_admin = true,
                      .tray_icon = false,
                      .tray_click = TrayClickAction::Preference,
                      .dock_icon = true};
       }},
      {"appearance",
       [](Settings& s) {
         // The defaults are Auto, Default, ZhCN and false, so all four members differ from them
         // here.
         s.appearance = {.theme = ThemeChoice::Dark,
                         .material = MaterialChoice::Acrylic,
                         .language = InterfaceLanguage::EnUS,
                         .preferences_sidebar_collapsed = true};
       }},
      {"shortcuts",
       [](Settings& s) {
         // The values are odd on purpose: a panel action that does not exist, an empty shortcut,
         // an application id given twice and an empty id. All of them must come back as they were,
         // which shows that reading neither filters, merges nor checks them.
         s.shortcuts = {.panel = {{"pasteSelected", "secondary-enter"},
                                  {"copySelected", ""},
                                  {"noSuchAction", "x"}},
                        .open_clipboard = "Ctrl+Shift+V",
                        .open_preference = "",
                        .paste_plain = "Alt+V",
                        .win_v = true,
                        .mouse_trigger = MouseTrigger::Forward,
                        .double_tap = {DoubleTapKey::Command, DoubleTapSide::Right},
                        .pause_in_fullscreen = false,
                        .pause_app_ids = {"a", "a", ""},
                        .quick_paste = {true, QuickPasteModifiers::Control}};
       }},
      {"clipboard rule lists",
       [](Settings& s) {
         // The second group rule is empty and must return as a rule with default members, not
         // vanish from the list. The pattern "(" has an unclosed group, yet it must survive too:
         // reading a rule does not depend on its pattern being usable.
         s.clipboard.auto_group_rules = {{"g1", false, "group-1", {"app.a", "app.b"}}, {}};
         s.clipboard.set_custom_rules({{"r1", "Rule", "\\d+", CustomRuleAction::Ignore, false},
                                       {"r2", "", "(", CustomRuleAction::Sensitive, true}});
       }},
      {"clipboard capture",
       [](Settings& s) {
         // 4294967295 is the largest value of 32 unsigned bits and 0 the smallest, so neither end
         // may be clamped. The order holds Text twice and leaves other kinds out, and must be
         // neither completed nor stripped of the repeat.
         s.clipboard.capture = {
             .text = false,
             .html = false,
             .rtf = false,
             .image = false,
             .files = false,
             .max_text_mb = 0,
             .max_image_mb = 4294967295,
             .order = {CaptureKind::Text, CaptureKind::Text, CaptureKind::Image}};
       }},
      {"clipboard content",
       [](Settings& s) {
         // Paste appears twice in item_actions and must stay twice. The empty item_action_order
         // has to be written as an empty list, because leaving the key out would bring back the
         // default order on the next read.
         s.clipboard.content = {.auto_paste = LeftClickMode::DoubleClickCopy,
                                .middle_click = MiddleClickMode::SingleClickCopyPlain,
                                .copy_plain = true,
                                .copy_then_hide_window = true,
                                .paste_plain = true,
                                .paste_files_as_path = true,
                                .show_original_preview = false,
                                .delete_confirm = false,
                                .delete_favorite_items = true,
                                .delete_favorite_confirm = false,
                                .delete_pinned_items = true,
                                .delete_pinned_confirm = false,
                                .delete_favorite_items_only_in_favorite_group = false,
                                .auto_favorite = true,
                                .hide_favorites_in_all = true,
                                .update_on_reuse = true,
                                .sort = SortOrder::UseCountDesc,
                                .item_actions = {ItemAction::Paste, ItemAction::Paste},
                                .item_action_order = {}};
       }},
      {"clipboard display",
       [](Settings& s) {
         // 255 and 65535 are the largest values of the 8-bit and 16-bit members, and one more
         // would be refused by the reader. The layout's values stand for header_row, item_gap and
         // padding_y in that order, against defaults of true, 8 and 6.
         s.clipboard.display = {.layout = PanelLayout::Split,
                                .text_max_lines = 255,
                                .image_max_height = 65535,
                                .file_max_count = 0,
                                .quick_snippets = false,
                                .quick_snippet_colors = false,
                                .list_style = ListStyle::Seamless,
                                .density = ListDensity::Custom,
                                .custom_layout = {false, 4, 2}};
       }},
      {"clipboard sensitive, search and filters",
       [](Settings& s) {
         // These braces go by position, so reordering the members of the struct changes what the
         // row sets without a compile error when the types match.
         s.clipboard.sensitive = {false, false};
         s.clipboard.search = {true, false};
         s.clipboard.filters.excluded_app_ids = {"x", "x"};
       }},
      {"clipboard history",
       [](Settings& s) {
         // The first rule moves its members off their defaults and the second leaves them all
         // alone, so one list covers a full and an empty element. Files stands on both sides of
         // Text in the categories: a reader that used a set would lose the repeat or the order.
         s.clipboard.history = {
             .retention = {3, RetentionUnit::Weeks},
             .rules = {{.id = "r1",
                        .enabled = false,
                        .categories = {RetentionCategory::Files, RetentionCategory::Text,
                                       RetentionCategory::Files},
                        .min_size_kb = 7,
                        .source_app_ids = {"app"},
                        .sensitive_only = true,
                        .unused_only = true,
                        .keep = {9, RetentionUnit::Minutes}},
                       {}},
             .max_count = 4294967295,
             .storage_limit_mb = 0,
             .storage_limit_action = StorageLimitAction::Cleanup};
       }},
      {"clipboard window",
       [](Settings& s) {
         // The group name has a space inside and one at its end, and both must be kept: text
         // members are not trimmed. The group bar repeats Files, again to show that lists keep
         // their repeats.
         s.clipboard.window = {.position = WindowPosition::Center,
                               .scroll_to_top_on_open = false,
                               .select_range_on_open = RangeOnOpen::Favorite,
                               .select_category_on_open = CategoryOnOpen::Files,
                               .select_group_on_open = "group: g1 ",
                               .group_bar = {GroupBarEntry::Files, GroupBarEntry::Files},
                               .lightweight_mode = false,
                               .idle_destroy_seconds = 0};
       }},
      {"clipboard preview and feedback",
       [](Settings& s) {
         // Plain is a real change here, since the default record holds Words, even though Plain is
         // also what a preview without a textView key reads as. The zero at the end is the gap,
         // and 255 is the top of the 8-bit volume.
         s.clipboard.preview = {false, HoverDelay::Ms1000, true, PreviewTextView::Plain, 0};
         s.clipboard.feedback = {true, 255, CopySoundTone::Tick};
       }},
      {"sync",
       [](Settings& s) { s.sync.lan = {true, "Desk \"A\"\n\x01 ü漢", false, false, false, 0}; }},
      {"extensions",
       [](Settings& s) {
         // All three members default to true, so false in each place is a difference; with equal
         // values, however, this row cannot notice two of them being swapped.
         s.extensions.wetype = {false, false, false};
       }},
      {"onboarding",
       [](Settings& s) {
         // The step is at the top of its 32 bits. Nothing compares it with a number of steps that
         // exist, so code that uses it as a position has to check it first.
         s.onboarding = {true, 4294967295};
       }},
      {"update",
       [](Settings& s) {
         // Both values are plain text to the reader and writer, so the fraction and the offset of
         // the time must come back character for character and not in another spelling of the same
         // moment.
         s.update = {"2025-03-01T08:15:30.250+00:00", "1.2.3"};
       }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    const Settings s = changed(change);
    // Guards the table itself: a row that changed nothing would pass the checks below without
    // testing anything. Like the other ASSERT lines in this loop it ends the whole test, so the
    // rows after a failing one are not run.
    ASSERT_NE(s, settings_default());
    const std::string text = settings_to_text(s);
    const auto from_text = settings_from_text(text);
    ASSERT_TRUE(from_text) << from_text.error().full();
    EXPECT_EQ(*from_text, s);
    // The second way goes through the document and never through text, so a fault in one writer
    // cannot be hidden by the matching fault in the other reader.
    const auto from_value = settings_from_value(settings_to_value(s));
    ASSERT_TRUE(from_value) << from_value.error().full();
    EXPECT_EQ(*from_value, s);
    // The text writer and the document writer are separate calls, and this holds them together:
    // laying out the document must give the same bytes as writing the text directly.
    EXPECT_EQ(json::pretty_text(settings_to_value(s)), text);
  }
}

TEST(SettingsWrite, PanelMapComesFirstInKeyOrderAndOnlyWhenNotEmpty) {
  Settings s = settings_default();
  // Inserted with pasteSelected first, but expected with copySelected first: the panel is a
  // std::map, so its entries come out sorted by key, whatever order they were added in.
  s.shortcuts.panel = {{"pasteSelected", "secondary-enter"}, {"copySelected", ""}};
  // The searched piece runs from the section's opening brace to the member after the panel, so it
  // checks position, order and indentation together. The empty string of copySelected must be
  // written and not skipped.
  EXPECT_NE(settings_to_text(s).find("  \"shortcuts\": {\n"
                                     "    \"panel\": {\n"
                                     "      \"copySelected\": \"\",\n"
                                     "      \"pasteSelected\": \"secondary-enter\"\n"
                                     "    },\n"
                                     "    \"openClipboard\": \"Alt+C\",\n"),
            std::string::npos);
  // An empty panel leaves no key behind, not even an empty object. Reading gives the same record
  // either way, as both a missing panel and an empty one read as an empty map.
  s.shortcuts.panel.clear();
  EXPECT_FALSE(settings_to_value(s)["shortcuts"].contains("panel"));
}

TEST(SettingsWrite, TextEscapesOnlyWhatJsonRequires) {
  Settings s = settings_default();
  // One name with a character of each kind: quote, backslash, line feed, tab, another control
  // character, 0x7f, a slash and characters outside ASCII.
  s.sync.lan.device_name = "a\"\\\n\t\x01\x7f/ü漢";
  EXPECT_NE(settings_to_text(s).find(R"("deviceName": "a\"\\\n\t\u0001)"
                                     "\x7f/ü漢\""),
            std::string::npos);
}

// Inputs that read, with the difference from the default record they give.
TEST(SettingsStrictRead, AcceptedForms) {
  // Shows the forms a record may take besides an object with all its keys: an array gives the
  // members in declaration order and may stop early, and an enumeration value may be its name or
  // an object with that name as its one key and null as its value.
  const std::pair<const char*, Change> cases[] = {
      {"{}", [](Settings&) {}},
      {"[]", [](Settings&) {}},
      {R"([{"autoStart": true}, {"theme": "dark"}])",
       [](Settings& s) {
         // The outer array fills Settings by position, so its first object is the general section
         // and its second the appearance. The six sections after them are not given and keep their
         // defaults.
         s.general.auto_start = true;
         s.appearance.theme = ThemeChoice::Dark;
       }},
      {R"({"theme": "dark", "General": {}, "general": {"trayIcon": false, "extra": [1, {}]}})",
       [](Settings& s) { s.general.tray_icon = false; }},
      {R"({"general": [true]})", [](Settings& s) { s.general.auto_start = true; }},
      {R"({"appearance": {"material": {"mica": null}, "language": "en-US"}})",
       [](Settings& s) {
         // {"mica": null} and "mica" mean the same. The object form must have exactly one key, and
         // any value but null is refused, as the failure table shows.
         s.appearance.material = MaterialChoice::Mica;
         s.appearance.language = InterfaceLanguage::EnUS;
       }},
      {R"({"shortcuts": {}})", [](Settings&) {}},
      {R"({"shortcuts": {"doubleTap": {"key": "shift"}, "quickPaste": {"enabled": true},
           "mouseTrigger": {"middle": null}, "WinV": true}})",
       [](Settings& s) {
         // The key is given without a side, and the side keeps its default. "WinV" differs from
         // "winV" in its first letter, so it counts as an unknown key and win_v stays as it was.
         s.shortcuts.double_tap.key = DoubleTapKey::Shift;
         s.shortcuts.quick_paste.enabled = true;
         s.shortcuts.mouse_trigger = MouseTrigger::Middle;
       }},
      {R"({"shortcuts": {"panel": {}}})", [](Settings&) {}},
      {R"({"clipboard": []})", [](Settings&) {}},
      {R"({"clipboard": {"preview": {}}})",
       [](Settings& s) { s.clipboard.preview.text_view = PreviewTextView::Plain; }},
      {R"({"clipboard": {"preview": [true, "ms300"]}})",
       [](Settings& s) {
         // A preview that is given but has no textView reads as Plain, while a record with no
         // preview at all keeps the default Words. Here the array stops after two values, so
         // text_view changes although the input never mentions it.
         s.clipboard.preview.hover_delay_ms = HoverDelay::Ms300;
         s.clipboard.preview.text_view = PreviewTextView::Plain;
       }},
      {R"({"clipboard": {"capture": {"order": ["text"]}}})",
       [](Settings& s) { s.clipboard.capture.order = {CaptureKind::Text}; }},
      {R"({"clipboard": {"capture": {"order": [], "maxTextMb": 4294967295, "maxImageMb": 0}}})",
       [](Settings& s) {
         // An empty array is a value of its own: the order becomes empty and does not fall back to
         // the default kinds, which happens only when the key is absent.
         s.clipboard.capture.order.clear();
         s.clipboard.capture.max_text_mb = 4294967295;
         s.clipboard.capture.max_image_mb = 0;
       }},
      {R"({"clipboard": {"content": [{"singleClickCopy": null}, "singleClickPastePlain"]}})",
       [](Settings& s) {
         // The array's first two places are auto_paste and middle_click, one given as an object
         // and one as a plain name, so both forms can be mixed. The two members take different
         // sets of names: singleClickPastePlain is valid for the second but refused for the first.
         s.clipboard.content.auto_paste = LeftClickMode::SingleClickCopy;
         s.clipboard.content.middle_click = MiddleClickMode::SingleClickPastePlain;
       }},
      {R"({"clipboard": {"display": {"customLayout": [false, 4, 4], "density": "custom"}}})",
       [](Settings& s) {
         // Read by position as header_row false, item_gap 4 and padding_y 4.
         s.clipboard.display.custom_layout = {false, 4, 4};
         s.clipboard.display.density = ListDensity::Custom;
       }},
      {R"({"clipboard": {"sensitive": [false]}})",
       [](Settings& s) { s.clipboard.sensitive.collect_secrets = false; }},
      {R"({"clipboard": {"history": {"retention": {"value": 3}, "rules": [{}, []]}}})",
       [](Settings& s) {
         // Only the number is given, and the unit stays as in the default record. The two rules,
         // one an empty object and one an empty array, both read as a rule with default members.
         s.clipboard.history.retention.value = 3;
         s.clipboard.history.rules = {{}, {}};
       }},
      {R"({"clipboard": {"history": {"retention": {"unit": "days"},
           "storageLimitAction": {"cleanup": null}}}})",
       [](Settings& s) {
         // The reverse of the row above: the unit is given and the number keeps its default.
         s.clipboard.history.retention.unit = RetentionUnit::Days;
         s.clipboard.history.storage_limit_action = StorageLimitAction::Cleanup;
       }},
      {R"({"clipboard": {"customRules": [["r", "n", "p", "ignore"],
           {"id": "a", "name": "b", "pattern": "c", "action": {"sensitive": null},
            "enabled": false, "extra": 1}]}})",
       [](Settings& s) {
         // A custom rule needs its id, name, pattern and action, but enabled may be missing and is
         // then true, as in the first rule, whose array stops after four values. The unknown key
         // "extra" is passed over inside a list element too.
         s.clipboard.set_custom_rules({{"r", "n", "p", CustomRuleAction::Ignore, true},
                                       {"a", "b", "c", CustomRuleAction::Sensitive, false}});
       }},
      {R"({"clipboard": {"autoGroupRules": [{}, ["x", false], {"groupId": "g", "appIds": ["a"]}]}})",
       [](Settings& s) {
         // Unlike custom rules, group rules need no member at all. The array ["x", false] gives
         // the id and enabled; the last object leaves both out and gets an empty id and true.
         s.clipboard.auto_group_rules = {{}, {"x", false, "", {}}, {"", true, "g", {"a"}}};
       }},
      {R"({"clipboard": {"window": {"idleDestroySeconds": 4294967295, "groupBar": [],
           "selectGroupOnOpen": "group:"}}})",
       [](Settings& s) {
         // "group:" with nothing after it is accepted, since reading checks the kind of a value
         // and not what it says. The empty group bar stays empty.
         s.clipboard.window.idle_destroy_seconds = 4294967295;
         s.clipboard.window.group_bar.clear();
         s.clipboard.window.select_group_on_open = "group:";
       }},
      {R"({"clipboard": {"feedback": {"copySoundVolume": 0}, "preview": {"gap": 255,
           "textView": "words"}}})",
       [](Settings& s) {
         // Here textView is given as "words", which is what the default record holds, so gap is
         // the one preview member to differ; without that key text_view would have to be set to
         // Plain as well.
         s.clipboard.feedback.copy_sound_volume = 0;
         s.clipboard.preview.gap = 255;
       }},
      {R"({"sync": []})", [](Settings&) {}},
      {R"({"sync": {"lan": [true, "Desk"]}})",
       [](Settings& s) {
         // Two values fill enabled and deviceName, and the remaining four members of the record
         // keep their defaults.
         s.sync.lan.enabled = true;
         s.sync.lan.device_name = "Desk";
       }},
      {R"({"sync": {"lan": {"maxImageMb": 500, "port": 1}}})",
       [](Settings& s) { s.sync.lan.max_image_mb = 500; }},
      {R"({"extensions": {"wetype": [false]}})",
       [](Settings& s) { s.extensions.wetype.send_text = false; }},
      {R"({"onboarding": [true]})", [](Settings& s) { s.onboarding.completed = true; }},
      {R"({"update": {"promptedVersion": null}})", [](Settings&) {}},
      {R"({"update": ["not a date", "2.0"]})",
       [](Settings& s) {
         // Text that is no date reads without complaint, so whoever interprets last_checked_at
         // must be ready for a value that does not parse.
         s.update = {"not a date", "2.0"};
       }},
  };
  for (const auto& [input, change] : cases) {
    SCOPED_TRACE(input);
    // The whole record is compared, not just the members the row names, so a key that also
    // disturbed something else would be noticed.
    const Settings expected = changed(change);
    const auto from_text = settings_from_text(input);
    ASSERT_TRUE(from_text) << from_text.error().full();
    EXPECT_EQ(*from_text, expected);
    // The same input a second time, parsed to a document first: both readers have to accept it and
    // arrive at the same record.
    const auto from_value = settings_from_value(*json::parse_document(input));
    ASSERT_TRUE(from_value) << from_value.error().full();
    EXPECT_EQ(*from_value, expected);
  }
}

TEST(SettingsStrictRead, UnknownKeysAreGoneAfterTheNextWrite) {
  // "theme" is known inside appearance but not at the top, "trayicon" lacks a capital, and "port"
  // is no member of the sync record. None of them is remembered, so keys that this code does not
  // know are lost from the file once it is saved.
  const auto s = settings_from_text(
      R"({"theme": "x", "general": {"trayicon": false}, "sync": {"lan": {"port": 1}}})");
  ASSERT_TRUE(s) << s.error().full();
  EXPECT_EQ(settings_to_text(*s), settings_to_text(settings_default()));
}

// The input has to be valid JSON in itself, because the loop parses it to a document first and
// stops if that fails.
struct FailureCase {
  const char* input;
  const char* error;  // from a parsed document; text adds " at line L column C"
};

// The wording is compared in full, so renaming a struct or adding a name to an enumeration changes
// these texts: the lists of expected names follow the enumeration, with "or" between two names and
// "one of" before three or more.
TEST(SettingsStrictRead, FailuresGiveExactErrorTexts) {
  // For integers, a whole number outside the width is an "invalid value" (256 for u8, -1 for u32),
  // while a fraction is an "invalid type", even 3.0. With two faults the one met first is
  // reported: in the third row trayIcon's 1 hides the null appearance. Null does not stand for an
  // absent key, so a null section fails where a missing one would take its defaults.
  const FailureCase cases[] = {
      // top level
      {R"("text")", R"(invalid type: string "text", expected struct Settings)"},
      {"5", "invalid type: integer `5`, expected struct Settings"},
      {R"({"general": {"trayIcon": 1}, "appearance": null})",
       "invalid type: integer `1`, expected a boolean"},
      // general and appearance
      {R"({"general": null})", "invalid type: null, expected struct General"},
      {R"({"appearance": 5})", "invalid type: integer `5`, expected struct Appearance"},
      {R"({"general": {"trayClick": "Preference"}})",
       "unknown variant `Preference`, expected `clipboard` or `preference`"},
      {R"({"general": {"trayIcon": "yes"}})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"appearance": {"language": "en-us"}})",
       "unknown variant `en-us`, expected `zh-CN` or `en-US`"},
      {R"({"appearance": {"theme": "sepia"}})",
       "unknown variant `sepia`, expected one of `auto`, `light`, `dark`"},
      {R"({"appearance": {"material": {"mica": 1}}})",
       "invalid type: integer `1`, expected unit variant"},
      {R"({"appearance": {"material": {"mica": null, "acrylic": null}}})",
       "invalid value: map, expected map with a single key"},
      {R"({"appearance": {"material": 2}})", "invalid type: integer `2`, expected string or map"},
      // shortcuts
      {R"({"shortcuts": null})", "invalid type: null, expected struct Shortcuts"},
      {R"({"shortcuts": {"mouseTrigger": "Middle"}})",
       "unknown variant `Middle`, expected one of `disabled`, `middle`, `back`, `forward`"},
      {R"({"shortcuts": {"panel": []}})", "invalid type: sequence, expected a map"},
      {R"({"shortcuts": {"panel": {"pasteSelected": "enter", "copySelected": 1}}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"shortcuts": {"openClipboard": 5}})", "invalid type: integer `5`, expected a string"},
      {R"({"shortcuts": {"doubleTap": "control"}})",
       R"(invalid type: string "control", expected struct DoubleTap)"},
      {R"({"shortcuts": {"quickPaste": {"modifiers": "ctrl"}}})",
       "unknown variant `ctrl`, expected one of `controlShift`, `controlAlt`, `altShift`, `alt`, "
       "`control`"},
      {R"({"shortcuts": {"pauseAppIds": ["a", null]}})", "invalid type: null, expected a string"},
      // clipboard and capture
      {R"({"clipboard": null})", "invalid type: null, expected struct Clipboard"},
      {R"({"clipboard": {"capture": null}})", "invalid type: null, expected struct Capture"},
      {R"({"clipboard": {"capture": {"order": ["text", "TEXT"]}}})",
       "unknown variant `TEXT`, expected one of `files`, `image`, `html`, `rtf`, `text`"},
      {R"({"clipboard": {"capture": {"order": "text"}}})",
       R"(invalid type: string "text", expected a sequence)"},
      {R"({"clipboard": {"capture": {"maxTextMb": 4294967296}}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"clipboard": {"capture": {"maxTextMb": -1}}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"clipboard": {"capture": {"maxTextMb": 1.5}}})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"clipboard": {"capture": {"maxImageMb": "4"}}})",
       R"(invalid type: string "4", expected u32)"},
      // content
      {R"({"clipboard": {"content": {"autoPaste": "singleClickPastePlain"}}})",
       "unknown variant `singleClickPastePlain`, expected one of `disabled`, `singleClickPaste`, "
       "`doubleClickPaste`, `singleClickCopy`, `doubleClickCopy`"},
      {R"({"clipboard": {"content": {"middleClick": "doubleClickPaste"}}})",
       "unknown variant `doubleClickPaste`, expected one of `disabled`, `singleClickPaste`, "
       "`singleClickPastePlain`, `singleClickCopy`, `singleClickCopyPlain`"},
      {R"({"clipboard": {"content": {"itemActions": ["copy", "Copy"]}}})",
       "unknown variant `Copy`, expected one of `paste`, `pastePlain`, `pastePath`, `copy`, "
       "`copyPlain`, `splitWords`, `openLink`, `sendEmail`, `reveal`, `note`, `star`, `pinItem`, "
       "`delete`"},
      {R"({"clipboard": {"content": {"itemActionOrder": null}}})",
       "invalid type: null, expected a sequence"},
      {R"({"clipboard": {"content": {"sort": "createdAt"}}})",
       "unknown variant `createdAt`, expected one of `createdAtDesc`, `updatedAtDesc`, "
       "`useCountDesc`"},
      // display
      {R"({"clipboard": {"display": {"textMaxLines": 256}}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"clipboard": {"display": {"textMaxLines": 3.0}}})",
       "invalid type: floating point `3.0`, expected u8"},
      {R"({"clipboard": {"display": {"imageMaxHeight": 65536}}})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"clipboard": {"display": {"customLayout": {"itemGap": -1}}}})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"clipboard": {"display": {"density": "dense"}}})",
       "unknown variant `dense`, expected one of `comfortable`, `standard`, `compact`, `custom`"},
      {R"({"clipboard": {"display": {"layout": "double"}}})",
       "unknown variant `double`, expected `single` or `split`"},
      // sensitive, search, filters
      {R"({"clipboard": {"sensitive": [true, true, true]}})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"clipboard": {"sensitive": {"collectSecrets": null}}})",
       "invalid type: null, expected a boolean"},
      {R"({"clipboard": {"search": true}})",
       "invalid type: boolean `true`, expected struct Search"},
      {R"({"clipboard": {"filters": {"excludedAppIds": ["a", 5, "b"]}}})",
       "invalid type: integer `5`, expected a string"},
      // history
      {R"({"clipboard": {"history": null}})", "invalid type: null, expected struct History"},
      {R"({"clipboard": {"history": {"storageLimitAction": "Cleanup"}}})",
       "unknown variant `Cleanup`, expected `remind` or `cleanup`"},
      {R"({"clipboard": {"history": {"retention": ["days"]}}})",
       R"(invalid type: string "days", expected u32)"},
      {R"({"clipboard": {"history": {"maxCount": "10"}}})",
       R"(invalid type: string "10", expected u32)"},
      {R"({"clipboard": {"history": [1, [], 2, 3, "remind", 6]}})",
       "invalid length 6, expected fewer elements in array"},
      {R"({"clipboard": {"history": {"rules": [{"categories": ["text", "Text"]}]}}})",
       "unknown variant `Text`, expected one of `text`, `html`, `rtf`, `url`, `email`, `color`, "
       "`path`, `image`, `files`"},
      {R"({"clipboard": {"history": {"rules": [{"keep": {"unit": "Days"}}]}}})",
       "unknown variant `Days`, expected one of `minutes`, `hours`, `days`, `weeks`, `months`, "
       "`forever`"},
      {R"({"clipboard": {"history": {"rules": "x"}}})",
       R"(invalid type: string "x", expected a sequence)"},
      {R"({"clipboard": {"history": {"rules": [5]}}})",
       "invalid type: integer `5`, expected struct RetentionRule"},
      {R"({"clipboard": {"history": {"rules": [{"keep": null}]}}})",
       "invalid type: null, expected struct Retention"},
      // custom rules
      {R"({"clipboard": {"customRules": null}})", "invalid type: null, expected a sequence"},
      {R"({"clipboard": {"customRules": [{}]}})", "missing field `id`"},
      {R"({"clipboard": {"customRules": [{"id": "a", "pattern": "c", "action": "ignore"}]}})",
       "missing field `name`"},
      {R"({"clipboard": {"customRules": [{"id": "a", "name": "b", "pattern": "c"}]}})",
       "missing field `action`"},
      {R"({"clipboard": {"customRules": [["a", "b", "c"]]}})",
       "invalid length 3, expected struct CustomRule with 5 elements"},
      {R"({"clipboard": {"customRules": [["a", "b", "c", "ignore", true, 1]]}})",
       "invalid length 6, expected fewer elements in array"},
      {R"({"clipboard": {"customRules": [["a", "b", "c", "Snippet"]]}})",
       "unknown variant `Snippet`, expected one of `snippet`, `sensitive`, `ignore`"},
      {R"({"clipboard": {"customRules": [{"id": "a", "name": null, "pattern": "c",
           "action": "ignore"}]}})",
       "invalid type: null, expected a string"},
      {R"({"clipboard": {"customRules": [5]}})",
       "invalid type: integer `5`, expected struct CustomRule"},
      // auto-group rules
      {R"({"clipboard": {"autoGroupRules": [{}, {"enabled": null}]}})",
       "invalid type: null, expected a boolean"},
      {R"({"clipboard": {"autoGroupRules": [{"appIds": ["a", 1]}]}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"clipboard": {"autoGroupRules": [["a", true, "g", [], 1]]}})",
       "invalid length 5, expected fewer elements in array"},
      {R"({"clipboard": {"autoGroupRules": {}}})", "invalid type: map, expected a sequence"},
      // window
      {R"({"clipboard": {"window": {"position": "Center"}}})",
       "unknown variant `Center`, expected one of `remember`, `followCursor`, `center`"},
      {R"({"clipboard": {"window": {"groupBar": ["favorite", "bogus", "image"]}}})",
       "unknown variant `bogus`, expected one of `favorite`, `text`, `image`, `files`"},
      {R"({"clipboard": {"window": {"idleDestroySeconds": 4294967296}}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"clipboard": {"window": {"selectGroupOnOpen": 5}}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"clipboard": {"window": {"selectRangeOnOpen": "none"}}})",
       "unknown variant `none`, expected one of `preserve`, `all`, `favorite`"},
      {R"({"clipboard": {"window": {"selectCategoryOnOpen": "favorite"}}})",
       "unknown variant `favorite`, expected one of `preserve`, `all`, `text`, `image`, `files`"},
      // preview and feedback
      {R"({"clipboard": {"preview": {"hoverDelayMs": 500}}})",
       "invalid type: integer `500`, expected string or map"},
      {R"({"clipboard": {"preview": {"hoverDelayMs": "ms750"}}})",
       "unknown variant `ms750`, expected one of `ms300`, `ms500`, `ms1000`"},
      {R"({"clipboard": {"preview": {"textView": "lines"}}})",
       "unknown variant `lines`, expected `plain` or `words`"},
      {R"({"clipboard": {"preview": {"gap": 300}}})", "invalid value: integer `300`, expected u8"},
      {R"({"clipboard": {"feedback": {"copySoundTone": "Chime"}}})",
       "unknown variant `Chime`, expected one of `classic`, `chirp`, `bubble`, `chime`, `tick`"},
      {R"({"clipboard": {"feedback": {"copySoundVolume": 100.0}}})",
       "invalid type: floating point `100.0`, expected u8"},
      // sync, extensions, onboarding, update
      {R"({"sync": null})", "invalid type: null, expected struct SyncSettings"},
      {R"({"sync": {"lan": null}})", "invalid type: null, expected struct LanSync"},
      {R"({"sync": {"lan": {"maxImageMb": -1}}})", "invalid value: integer `-1`, expected u32"},
      {R"({"sync": {"lan": [true, "Desk", true, true, true, 20, 1]}})",
       "invalid length 7, expected fewer elements in array"},
      {R"({"sync": {"lan": {"deviceName": null}}})", "invalid type: null, expected a string"},
      {R"({"extensions": "x"})", R"(invalid type: string "x", expected struct ExtensionSettings)"},
      {R"({"extensions": {"wetype": 1}})",
       "invalid type: integer `1`, expected struct WeTypeSettings"},
      {R"({"onboarding": {"lastStep": 2.0}})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"onboarding": [true, 0, 1]})", "invalid length 3, expected fewer elements in array"},
      {R"({"onboarding": null})", "invalid type: null, expected struct Onboarding"},
      {R"({"update": {"lastCheckedAt": 5}})", "invalid type: integer `5`, expected a string"},
      {R"({"update": false})", "invalid type: boolean `false`, expected struct Update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto document = json::parse_document(c.input);
    // Separates an input that is not JSON at all from one that is JSON but not valid settings; the
    // rest of the loop concerns the second kind.
    ASSERT_TRUE(document) << document.error().full();
    const auto from_value = settings_from_value(*document);
    ASSERT_FALSE(from_value);
    EXPECT_EQ(from_value.error().full(), c.error);

    const auto from_text = settings_from_text(c.input);
    ASSERT_FALSE(from_text);
    const std::string& text_error = from_text.error().full();
    // The two readers part ways here. The document reader can count the array, giving 3 for [true,
    // true, true] against a record of two members. The text reader stops after the last member it
    // wants and finds something other than the closing bracket, so its message does not resemble
    // the one in the table.
    if (std::string_view(c.error).ends_with("expected fewer elements in array")) {
      // Read from text, surplus elements are met as trailing characters.
      EXPECT_TRUE(text_error.starts_with("trailing characters at line 1 column ")) << text_error;
    } else {
      // The column is left open and the line is fixed at 1. One input does contain a line break,
      // but its fault, the null name, lies before it; a new row with its fault on a later line
      // would fail this check.
      EXPECT_TRUE(text_error.starts_with(std::string(c.error) + " at line 1 column "))
          << text_error;
    }
  }
}

TEST(SettingsStrictRead, TextOnlyFailuresCarryTheirPosition) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"general": {}, "general": {}})", "duplicate field `general` at line 1 column 25"},
      {"{\n  \"shortcuts\": {\n    \"winV\": true,\n    \"winV\": false\n  }\n}",
       "duplicate field `winV` at line 4 column 10"},
      {R"({"update": {"lastCheckedAt": "a", "lastCheckedAt": "b"}})",
       "duplicate field `lastCheckedAt` at line 1 column 49"},
      {R"({"clipboard": {"customRules": [["a", "b", "c"]]}})",
       "invalid length 3, expected struct CustomRule with 5 elements at line 1 column 45"},
      {"[{}, {}, {}, {}, {}, {}, {}, {}, {}]", "trailing characters at line 1 column 35"},
  };
  for (const auto& [input, error] : cases) {
    SCOPED_TRACE(input);
    const auto r = settings_from_text(input);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), error);
  }
  // The input of the last row again, read from a document: the length given is that of the whole
  // array, 9, against a record of eight members, and there is no position.
  EXPECT_EQ(settings_from_value(*json::parse_document("[{}, {}, {}, {}, {}, {}, {}, {}, {}]"))
                .error()
                .full(),
            "invalid length 9, expected fewer elements in array");
}

TEST(SettingsStrictRead, PanelKeyGivenTwiceKeepsTheLaterValue) {
  // The panel is a map with free keys and not a record with known members, so a repeated key is no
  // error here: the second value replaces the first. The same repeat among the members of a record
  // fails the read.
  const auto s = settings_from_text(
      R"({"shortcuts": {"panel": {"pasteSelected": "enter", "pasteSelected": "secondary-p"}}})");
  ASSERT_TRUE(s) << s.error().full();
  // The outer parentheses are needed: without them the macro would split the expression at the
  // comma between the template arguments.
  EXPECT_EQ(s->shortcuts.panel,
            (std::map<std::string, std::string>{{"pasteSelected", "secondary-p"}}));
}

TEST(SettingsFieldId, NumbersTheEightSections) {
  // The order here is that of the field list in the Record description. Placing a new section
  // anywhere but at the end shifts the numbers after it, which this test then reports.
  const char* keys[] = {"general", "appearance", "shortcuts",  "clipboard",
                        "sync",    "extensions", "onboarding", "update"};
  for (std::size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(settings_field_id(keys[i]), i);
  // Keys are compared exactly, capitals included, and "theme" belongs to a nested record, so
  // neither has a number.
  EXPECT_EQ(settings_field_id("General"), std::nullopt);
  EXPECT_EQ(settings_field_id("theme"), std::nullopt);
}

// Rendering is the diagnostic form, not JSON: it uses the second name in each field description,
// such as device_name, and the enumerators' own names, such as ZhCN. An optional shows as None or
// as Some(...) around its value.
TEST(SettingsRender, RecordsRenderByTheirDescription) {
  Settings s = settings_default();
  s.sync.lan.device_name = "Desk \"A\"";
  // The members not named here keep their defaults, and the rendering has to list them all the
  // same, down to the nested keep.
  s.clipboard.history.rules = {{.id = "r", .categories = {RetentionCategory::Url}}};
  const std::pair<std::string, const char*> cases[] = {
      {json::render(LanSync{}),
       R"(LanSync { enabled: false, device_name: "", write_clipboard: true, text: true, image: true, max_image_mb: 20 })"},
      {json::render(WeTypeSettings{}),
       "WeTypeSettings { send_text: true, send_image: true, write_clipboard: true }"},
      {json::render(Update{}), "Update { last_checked_at: None, prompted_version: None }"},
      {json::render(Update{"t", std::nullopt}),
       R"(Update { last_checked_at: Some("t"), prompted_version: None })"},
      {json::render(s.sync.lan.device_name), R"("Desk \"A\"")"},
      {json::render(Appearance{}),
       "Appearance { theme: Auto, material: Default, language: ZhCN, "
       "preferences_sidebar_collapsed: false }"},
      {json::render(s.clipboard.history.rules),
       R"([RetentionRule { id: "r", enabled: true, categories: [Url], min_size_kb: 0, source_app_ids: [], sensitive_only: false, unused_only: false, keep: Retention { value: 0, unit: Forever } }])"},
      {json::render(QuickPaste{}), "QuickPaste { enabled: false, modifiers: ControlShift }"},
      {json::render(Filters{{"a"}}), R"(Filters { excluded_app_ids: ["a"] })"},
      {json::render(CustomListLayout{}),
       "CustomListLayout { header_row: true, item_gap: 8, padding_y: 6 }"},
      {json::render(AutoGroupRule{}),
       R"(AutoGroupRule { id: "", enabled: true, group_id: "", app_ids: [] })"},
      {json::render(Content{}.item_actions), "[Copy, OpenLink, SplitWords, Star, PinItem, Delete]"},
  };
  for (const auto& [rendered, expected] : cases) EXPECT_EQ(rendered, expected);
  const std::string whole = json::render(s);
  // The full text is long, so two pieces stand for it: the start, and a stretch that crosses from
  // the end of the clipboard section into sync. Changes to sections outside these pieces leave the
  // test alone.
  EXPECT_TRUE(whole.starts_with("Settings { general: General { auto_start: false, "));
  // The rule cache appears as a short mark in place of its contents, and as empty, since no custom
  // rules were set on this record.
  EXPECT_NE(whole.find(", filters: Filters { excluded_app_ids: [] }, compiled_rule_cache: "
                       "RuleCache(<empty>) }, sync: SyncSettings { lan: LanSync { enabled: false, "
                       "device_name: \"Desk \\\"A\\\"\""),
            std::string::npos)
      << whole;
}

TEST(PanelShortcutActionKeys, FollowTheFixedActionOrder) {
  EXPECT_EQ(panel_shortcut_action_key(PanelShortcutAction::PasteSelected), "pasteSelected");
  EXPECT_EQ(panel_shortcut_action_key(PanelShortcutAction::OpenPreference), "openPreference");
  EXPECT_EQ(panel_shortcut_action_key(PanelShortcutAction::ClosePreviewFilterWindow),
            "closePreviewFilterWindow");
  // The lookup also works in the other direction, from the stored name to the enumerator.
  EXPECT_EQ(json::enum_from_name<PanelShortcutAction>("navigate"), PanelShortcutAction::Navigate);
  // The label is a different text from the stored name: ControlShift is labelled "Control+Shift"
  // but stored as "controlShift", so the two cannot stand in for each other.
  EXPECT_EQ(quick_paste_modifiers_label(QuickPasteModifiers::ControlShift), "Control+Shift");
  EXPECT_EQ(quick_paste_modifiers_label(QuickPasteModifiers::Control), "Control");
}

}  // namespace
}  // namespace sv::core::settings
