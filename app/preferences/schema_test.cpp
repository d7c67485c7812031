/*
 * Checks the schema through its public functions: which tabs, sections and controls it builds,
 * when a control is folded or hidden, and which texts its ids and settings keys lead to. The tests
 * build the schema as plain data, pick controls out of it by id and compare results with literal
 * English texts or with lookups in the i18n bundles. The current interface language is shared
 * state: the fixture sets it before each test, since the title, description and label functions
 * answer in that language. Cases that differ only in input and result sit in local tables walked
 * by a loop.
 */
#include "app/preferences/schema.h"

#include <gtest/gtest.h>

#include <set>

#include "app/i18n/i18n.h"
#include "app/preferences/about_links.h"

namespace sv::app::preferences {
namespace {

// Keeps the page's section order, so comparing the result with a list checks order as well as
// presence. The views copy no text.
std::vector<std::string_view> section_ids(const Tab& tab) {
  std::vector<std::string_view> ids;
  for (const Section& section : tab.sections) ids.push_back(section.id);
  return ids;
}

// The result refers into the given tabs, so these must outlive it; the tests pass the fixture's
// member rather than a temporary. An unknown id throws, which fails the calling test instead of
// handing back a substitute control.
const Control& find(const std::vector<Tab>& tabs, std::string_view id) {
  for (const Tab& tab : tabs) {
    for (const Section& section : tab.sections) {
      for (const Control& control : section.controls) {
        if (control.id == id) return control;
      }
    }
  }
  throw std::runtime_error("no control " + std::string(id));
}

// The default scope is not portable and has the Windows facilities, so the permissions section and
// the material control are present in the shared copy. It is built with the fixture object, before
// SetUp chooses English; texts are fetched only when a test asks for them.
class Schema : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_current_language(core::InterfaceLanguage::EnUS); }
  // The language outlives the fixture, so one fixed value is put in place whatever the test body
  // switched to.
  void TearDown() override { i18n::set_current_language(core::InterfaceLanguage::ZhCN); }
  const std::vector<Tab> tabs_ = preferences_schema_rows({});
};

TEST_F(Schema, TabsInOrderWithUniqueControlIds) {
  ASSERT_EQ(tabs_.size(), kTabCount);
  std::set<std::string_view> ids;
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    // A tab's position equals its enum value. Other tests rely on this when they index the tabs
    // directly: 0 is General and 2 is Appearance.
    EXPECT_EQ(static_cast<std::size_t>(tabs_[i].tab), i);
    EXPECT_EQ(tab_of_id(tab_id(tabs_[i].tab)), tabs_[i].tab);
    for (const Section& section : tabs_[i].sections) {
      for (const Control& control : section.controls) {
        // Insertion reports false for an id already seen, on this page or an earlier one. A
        // duplicate would make lookup by id ambiguous and give two controls the same text keys.
        EXPECT_TRUE(ids.insert(control.id).second) << control.id;
      }
    }
  }
  EXPECT_EQ(tab_title(PreferenceTab::Window), "Clipboard Window");
  // Ids match by exact case: "sync" names the page, "Sync" names none.
  EXPECT_EQ(tab_of_id("Sync"), std::nullopt);
}

// Portable mode drops only the permissions section here, while missing Windows facilities drop the
// material control as well. That is why the second case still expects the material and the third
// does not.
TEST_F(Schema, WhatTheScopeLeavesOut) {
  struct Case {
    const char* what;
    SchemaScope scope;
    std::vector<std::string_view> general;
    bool material;
  };
  const Case cases[] = {
      {"windows",
       {.portable = false, .windows_facilities = true},
       {"startup", "permissions", "performance"},
       true},
      {"portable",
       {.portable = true, .windows_facilities = true},
       {"startup", "performance"},
       true},
      {"no windows facilities",
       {.portable = false, .windows_facilities = false},
       {"startup", "performance"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto tabs = preferences_schema_rows(c.scope);
    EXPECT_EQ(section_ids(tabs[0]), c.general);
    bool material = false;
    // Looks only in the first section of the Appearance page, so moving the material control to
    // another section would fail the first two cases.
    for (const Control& control : tabs[2].sections[0].controls) {
      material = material || control.id == "appearance.material";
    }
    EXPECT_EQ(material, c.material);
  }
}

TEST_F(Schema, FoldingAndHiddenSubRows) {
  // Both rows are folded with no retention rules. One rule is enough to unfold "history.rules",
  // while "history.maxCount" ignores the count.
  const Control& rules = find(tabs_, "history.rules");
  const Control& max_count = find(tabs_, "history.maxCount");
  EXPECT_TRUE(control_is_folded(rules, 0));
  EXPECT_FALSE(control_is_folded(rules, 1));
  EXPECT_TRUE(control_is_folded(max_count, 0));
  EXPECT_TRUE(control_is_folded(max_count, 1));
  EXPECT_FALSE(control_is_folded(find(tabs_, "control.trayIcon"), 0));

  auto settings = core::settings::settings_default();
  settings.clipboard.display.density = core::settings::ListDensity::Custom;
  settings.clipboard.display.list_style = core::settings::ListStyle::Seamless;
  EXPECT_TRUE(control_is_hidden(find(tabs_, "appearance.itemGap"), settings));
  EXPECT_FALSE(control_is_hidden(find(tabs_, "appearance.headerRow"), settings));
  EXPECT_FALSE(control_is_hidden(find(tabs_, "appearance.itemPadding"), settings));
  // Only the list style changes between the two item gap checks, so it alone decides: Seamless
  // hides the gap, Card shows it, with the density left at Custom.
  settings.clipboard.display.list_style = core::settings::ListStyle::Card;
  EXPECT_FALSE(control_is_hidden(find(tabs_, "appearance.itemGap"), settings));
  settings.general.tray_icon = false;
  EXPECT_TRUE(control_is_hidden(find(tabs_, "control.trayClick"), settings));
  // Only a control with a parent can be hidden.
  EXPECT_FALSE(control_is_hidden(find(tabs_, "control.trayIcon"), settings));
}

TEST_F(Schema, ThePlatformVariantsAreWindowsOnly) {
  using core::db::Platform;
  // An empty title_key means the plain key is used, and an empty description means the bundles
  // have no text for it. The tray icon's title reads the same on both platforms, so the key
  // comparison is what tells the variant from the plain text there.
  struct Case {
    std::string_view control;
    Platform platform;
    std::optional<std::string> title_key;
    std::string title;
    std::optional<std::string> description;
  };
  const Case cases[] = {
      {"control.trayIcon", Platform::Windows,
       "preferences:schema.settings.control.trayIcon.windows.title", "System Tray Icon",
       "Show the icon in the notification area of the taskbar."},
      {"control.trayIcon", Platform::Linux, std::nullopt, "System Tray Icon",
       "Show the icon in the system tray."},
      {"control.autoStart", Platform::Windows,
       "preferences:schema.settings.control.autoStart.windows.title", "Launch at Startup",
       "Start Skelvoran when you sign in to Windows."},
      {"control.autoStart", Platform::Linux, std::nullopt, "Launch at Startup",
       "Start Skelvoran when you sign in."},
      {"appearance.theme", Platform::Windows, std::nullopt, "Theme", std::nullopt},
      {"appearance.theme", Platform::Linux, std::nullopt, "Theme", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) +
                 (c.platform == Platform::Windows ? " windows" : " linux"));
    const Control& control = find(tabs_, c.control);
    EXPECT_EQ(platform_variant_key(control, "title", c.platform), c.title_key);
    EXPECT_EQ(control_title(control, c.platform), c.title);
    EXPECT_EQ(control_description(control, c.platform), c.description);
  }
  // This build is worded for Linux.
  EXPECT_EQ(control_title(find(tabs_, "control.trayIcon")), "System Tray Icon");
}

TEST_F(Schema, TextsComeFromTheBundles) {
  EXPECT_EQ(control_option_label(find(tabs_, "appearance.theme"), "auto"), "Follow system");
  EXPECT_EQ(control_option_label(find(tabs_, "appearance.itemGap"), "12"), "12 px");

  // Built by hand with no options listed: the label is found from the control's id and the value,
  // here "control" giving "Ctrl".
  Control double_tap;
  double_tap.kind = ControlKind::Choice;
  double_tap.id = "shortcuts.doubleTap";
  EXPECT_EQ(control_option_label(double_tap, "control"), "Ctrl");

  // A description without a text is none, never the key.
  Control bare;
  bare.id = "no.such.control";
  EXPECT_EQ(control_description(bare), std::nullopt);
  EXPECT_EQ(translate_or_none("preferences:no.such.key"), std::nullopt);
  EXPECT_EQ(control_description(find(tabs_, "about.website")), std::string(kWebsiteAddress));

  const auto labels = control_option_labels(find(tabs_, "search.sort"));
  // Stops the test on a wrong size, so that reading the first element below stays in range.
  ASSERT_EQ(labels.size(), 3U);
  EXPECT_EQ(labels[0].first, "createdAtDesc");
  EXPECT_TRUE(control_option_labels(find(tabs_, "control.trayIcon")).empty());
}

// Asks the bundles for a named language instead of the current one, and passes the platform
// explicitly, so both wordings are checked on whichever system runs the test. For
// "control.trayIcon" the Windows pass looks up the key ending in ".windows.title" and the Linux
// pass falls back to the one ending in ".title".
TEST_F(Schema, EveryTitleAndOptionHasATextInBothLanguages) {
  for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
    for (const auto platform : {core::db::Platform::Windows, core::db::Platform::Linux}) {
      for (const Tab& tab : preferences_schema_rows({})) {
        EXPECT_TRUE(i18n::i18n_lookup(
            language, "preferences:schema.tabs." + std::string(tab_id(tab.tab)) + ".title"));
        for (const Section& section : tab.sections) {
          EXPECT_TRUE(i18n::i18n_lookup(
              language, "preferences:schema.sections." + std::string(section.id) + ".title"))
              << section.id;
          for (const Control& control : section.controls) {
            const std::string base = "preferences:schema.settings." + std::string(control.id);
            EXPECT_TRUE(i18n::i18n_lookup(
                language,
                platform_variant_key(control, "title", platform).value_or(base + ".title")))
                << control.id;
            for (const std::string_view value : control.options) {
              // The values of this kind need no option text under the control's own key, so they
              // are exempt.
              if (control.kind == ControlKind::CaptureKinds) continue;
              EXPECT_TRUE(i18n::i18n_lookup(language, base + ".options." + std::string(value)))
                  << control.id << " " << value;
            }
          }
        }
      }
    }
  }
}

// The settings of a backup that fell back are named as the preferences
// label them, whatever their place in the file: the row that holds the
// place, a page's own row, the page of a whole part, and one word for the
// places no page shows; each name once.
TEST_F(Schema, SettingLabelsNameThePlacesAsThePreferencesDo) {
  struct Case {
    std::vector<std::string> places;
    std::vector<std::string> labels;
  };
  // Row titles follow the order of the places, but the catch-all label goes last:
  // "onboarding.lastStep" comes first in its case, yet its label follows "System Tray Icon". The
  // same case gives "general.trayIcon" twice and expects one title, and "update.skipped" shares
  // the catch-all label. No places give no labels.
  const Case cases[] = {
      {{"general.trayClick"}, {"Tray Icon Click Opens"}},
      // A list's item is named by its list; the longest key that holds the
      // place names it.
      {{"clipboard.capture.order[1]", "clipboard.capture.maxTextMb", "clipboard.capture.rtf"},
       {"Capture Order", "Maximum Text Capture Size", "Content Types to Save"}},
      {{"clipboard.customRules[0].pattern"}, {"Text matching rules"}},
      // The shortcut rows of the shortcuts' own pages.
      {{"shortcuts.doubleTap.side", "shortcuts.mouseTrigger"}, {"Key side", "Mouse button"}},
      // The sync page's rows.
      {{"sync.lan.deviceName", "sync.lan.maxImageMb"}, {"Device Name", "Maximum Image Size"}},
      // Whole parts: their pages, in the sidebar's order.
      {{"general"}, {"settings on the General page"}},
      {{"clipboard.window"},
       {"settings on the General page", "settings on the Appearance page",
        "settings on the Clipboard Window page"}},
      {{"sync"}, {"settings on the Sync page"}},
      {{"shortcuts.panelKeys"}, {"settings on the Shortcuts page"}},
      // The rest once, last; a name twice once.
      {{"onboarding.lastStep", "general.trayIcon", "update.skipped", "general.trayIcon"},
       {"System Tray Icon", "settings that Preferences does not show"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(setting_labels(c.places), c.labels) << ::testing::PrintToString(c.places);
  }
  // Labels are worded at the time of the call, so switching the language midway is enough. The row
  // title is compared with the bundle's own text, the page phrase with a literal that shows the
  // page name set into the sentence.
  i18n::set_current_language(core::InterfaceLanguage::ZhCN);
  const std::vector<std::string> places = {"general.trayClick", "sync"};
  EXPECT_EQ(setting_labels(places),
            (std::vector<std::string>{
                *i18n::i18n_lookup(core::InterfaceLanguage::ZhCN,
                                   "preferences:schema.settings.control.trayClick.title"),
                "“同步”页的设置"}));
}

}  // namespace
}  // namespace sv::app::preferences
