// The header: the search delay that coalesces typing, the filter chips with
// their overflow element, Backspace taking back filters in order, the
// popup's choices and entries, the pin button and the update badge.

#include "app/clipboard/view/header.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "app/bridge/ui_integration.h"
#include "app/i18n/i18n.h"
#include "app/platform/update_state.h"
#include "testing/widget_test.h"
#include "ui/button.h"
#include "ui/delay.h"
#include "ui/test_integration.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace sv::app::clipboard {
namespace {

using namespace std::chrono_literals;

// Builds an application with one id. The icon path stays unset unless one is given, and the popup
// asks for an icon only where a path is set.
SourceApp app(const char* id, const char* name, const char* icon = nullptr) {
  SourceApp entry;
  // Each call makes its own id list, so two entries built with the same id match by the id's text
  // and not by sharing the list.
  entry.ids = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{id});
  entry.name = SharedText(name);
  if (icon) entry.icon_path = SharedText(icon);
  return entry;
}

// Labels are looked up in the current language, so the expectations do not depend on which one is
// set.
QString text(std::string_view key) { return QString::fromStdString(i18n::i18n_text(key)); }

// Drives a header on a clock the test moves by hand, so the search delay can be checked to the
// millisecond without real waiting.
class HeaderTest : public ::testing::Test {
 protected:
  // The chips are fitted to the field's width, so the row gets a fixed size before a test picks
  // filters.
  HeaderTest() { header_.resize(360, 48); }

  // Moves the clock and runs what is due.
  void advance(std::chrono::milliseconds by) {
    // The order matters: the scheduler looks at the clock as already moved, so a delay that ends
    // exactly at the new time still runs in this call.
    clock_.advance(by);
    ui::DelayScheduler::instance().run_due();
  }
  void type(const QString& typed) {
    // Fills the field and then reports the edit directly, which takes neither focus nor key
    // events. Both steps are needed where a test looks at the field as well as at the search.
    header_.search_input()->setText(typed);
    header_.header_on_search_input(typed);
  }
  // Reads the chips back from the field's child widgets, told apart by object name. The labels
  // come in child order, which the tests compare with the order expected in the row.
  QStringList chip_labels() const {
    QStringList labels;
    for (QWidget* chip : header_.search_input()->findChildren<QWidget*>()) {
      if (chip->objectName() == QStringLiteral("clipboard-search-filter-chip") ||
          chip->objectName() == QStringLiteral("clipboard-search-filter-more")) {
        labels << chip->accessibleName();
      }
    }
    return labels;
  }
  void choose(FilterChoice choice) { header_.header_choose_filter(choice); }

  // Declared before the header, so the test clock is in place when the header is made and is still
  // there when it is destroyed.
  ui::TestIntegration clock_;
  Header header_;
};

// The edits come at 0 and 150 ms. At 349 ms the first one's own delay would have ended at 200, yet
// nothing may have been sent; at 350 ms, 200 after the second edit, one search arrives with the
// trailing blank cut. The further second shows that the delay does not repeat.
TEST_F(HeaderTest, TypingReachesTheListsOnceThe200MsAfterTheLastEdit) {
  QSignalSpy searches(&header_, &Header::searchChanged);
  type(QStringLiteral("a"));
  advance(150ms);
  type(QStringLiteral("ab "));
  advance(199ms);
  EXPECT_EQ(searches.count(), 0) << "the first letter's search was not replaced";
  EXPECT_TRUE(header_.search_pending());
  advance(1ms);
  ASSERT_EQ(searches.count(), 1);
  EXPECT_EQ(searches[0][0].toString(), QStringLiteral("ab"));
  advance(1000ms);
  EXPECT_EQ(searches.count(), 1);

  // Blanks only: the empty search.
  type(QStringLiteral("   "));
  advance(200ms);
  ASSERT_EQ(searches.count(), 2);
  // Qt compares a null and an empty string as equal, so this accepts either form of the empty
  // search.
  EXPECT_EQ(searches[1][0].toString(), QString());
}

// The clock stands still between the key presses and the call that sets the text, so the last edit
// must replace the search the keys left waiting. One signal with the whole word shows that both
// ways share a single pending delay.
TEST_F(HeaderTest, TypedKeysAndSetSearchTextGoThroughTheSameDelay) {
  QSignalSpy searches(&header_, &Header::searchChanged);
  header_.search_input()->setFocus();
  QTest::keyClicks(header_.search_input(), "ne");
  header_.header_set_search_text(QStringLiteral("needle"));
  advance(200ms);
  ASSERT_EQ(searches.count(), 1);
  EXPECT_EQ(searches[0][0].toString(), QStringLiteral("needle"));
  EXPECT_EQ(header_.search_input()->text(), QStringLiteral("needle"));
}

// The 500 ms are well past the 200 ms delay, so a search that the reset left waiting would show up
// here.
TEST_F(HeaderTest, AResetCancelsThePendingSearchAndTellsNobody) {
  QSignalSpy searches(&header_, &Header::searchChanged);
  QSignalSpy filters(&header_, &Header::filtersChanged);
  choose({.kind = FilterChoice::Kind::Time, .since = SinceRange::Week});
  type(QStringLiteral("pending"));
  header_.header_reset();
  advance(500ms);
  EXPECT_EQ(searches.count(), 0);
  EXPECT_EQ(filters.count(), 1);  // the choice only
  // The signals stay silent, so the reset is checked on the state itself: the filters, the field's
  // text and the chips built from the filters.
  EXPECT_TRUE(search_filters_is_empty(header_.filters()));
  EXPECT_TRUE(header_.search_input()->text().isEmpty());
  EXPECT_TRUE(chip_labels().isEmpty());
}

// Chips are ordered by group, not by when they were picked: the time range chosen third comes
// first, then Terminal and Browser, then Email and Link. Two of the five are shown and the other
// three are counted in "+3".
TEST_F(HeaderTest, FiveFiltersShowTwoChipsAndThePlusThree) {
  choose({.kind = FilterChoice::Kind::Kind, .filter_kind = FilterKind::Email});
  choose({.kind = FilterChoice::Kind::App, .app = app("term", "Terminal")});
  choose({.kind = FilterChoice::Kind::Time, .since = SinceRange::Today});
  choose({.kind = FilterChoice::Kind::App, .app = app("web", "Browser")});
  choose({.kind = FilterChoice::Kind::Kind, .filter_kind = FilterKind::Link});
  // The time range first, then the applications and kinds as picked.
  EXPECT_EQ(chip_labels(), (QStringList{filter_time_label(SinceRange::Today),
                                        QStringLiteral("Terminal"), QStringLiteral("+3")}));
  EXPECT_EQ(header_.search_input()
                ->findChildren<QWidget*>(QStringLiteral("clipboard-search-filter-remove"))
                .size(),
            2);

  // Removing the time chip with its button keeps the others in order.
  auto* remove = header_.search_input()->findChild<QAbstractButton*>(
      QStringLiteral("clipboard-search-filter-remove"));
  // The search gives the first match in child order, which belongs to the time chip because that
  // chip leads the row.
  ASSERT_NE(remove, nullptr);
  QSignalSpy filters(&header_, &Header::filtersChanged);
  remove->click();
  // Waits through the event loop, so the check holds whether the removal happens within the click
  // or in a later event.
  ASSERT_TRUE(testing::process_events_until([&] { return filters.count() == 1; }));
  const std::vector<FilterChip> chips = header_filter_chips(header_.filters());
  ASSERT_EQ(chips.size(), 4u);
  EXPECT_EQ(chips[0], (FilterChip{FilterChip::Kind::App, 0}));
  EXPECT_EQ(header_.filters().apps[0].name, "Terminal");
  EXPECT_EQ(header_.filters().apps[1].name, "Browser");
  EXPECT_EQ(header_.filters().kinds, (std::vector{FilterKind::Email, FilterKind::Link}));
  // Four filters are left, so Browser moves up into the second place and the count drops from "+3"
  // to "+2".
  EXPECT_EQ(chip_labels(), (QStringList{QStringLiteral("Terminal"), QStringLiteral("Browser"),
                                        QStringLiteral("+2")}));
}

// Filters are taken back from the end of the chip order, one for each key press: first the kind,
// then the application, then the time range.
TEST_F(HeaderTest, BackspaceTakesBackTheLastFilterOnlyInTheEmptyField) {
  choose({.kind = FilterChoice::Kind::Time, .since = SinceRange::Month});
  choose({.kind = FilterChoice::Kind::App, .app = app("term", "Terminal")});
  choose({.kind = FilterChoice::Kind::Kind, .filter_kind = FilterKind::Color});
  // Made after the three choices, so it counts only what Backspace changes.
  QSignalSpy filters(&header_, &Header::filtersChanged);
  ui::TextInput* field = header_.search_input();
  field->setFocus();

  // With text in the field Backspace edits the text.
  QTest::keyClicks(field, "ab");
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(field->text(), QStringLiteral("a"));
  // The press that empties the field still belongs to the text. Only a Backspace that finds the
  // field already empty may take a filter, which is why the count below is still zero.
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(field->text(), QString());
  EXPECT_EQ(filters.count(), 0);
  EXPECT_EQ(header_filter_chips(header_.filters()).size(), 3u);

  // Then the kind, the application, the time range; then nothing more.
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_TRUE(header_.filters().kinds.empty());
  EXPECT_EQ(header_.filters().apps.size(), 1u);
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_TRUE(header_.filters().apps.empty());
  EXPECT_EQ(header_.filters().since, SinceRange::Month);
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(header_.filters().since, std::nullopt);
  QTest::keyClick(field, Qt::Key_Backspace);
  // Four presses in the empty field but three signals: with no filter left, the last press must
  // not report a change.
  EXPECT_EQ(filters.count(), 3);
  EXPECT_TRUE(chip_labels().isEmpty());
}

// Runs lists of choices on plain filters, without a header. Choosing the same time range or
// application again takes it back, while another time range replaces the one set. So Terminal,
// Browser, Terminal leaves only Browser.
TEST(FilterChoices, TimeAppsKindsAndClear) {
  // A sequence of choices with the filters expected after the last one. Applications are compared
  // by name and in order.
  struct Case {
    const char* name;
    std::vector<FilterChoice> choices;
    std::optional<SinceRange> since;
    std::vector<std::string> apps;
    std::vector<FilterKind> kinds;
  };
  const FilterChoice week{.kind = FilterChoice::Kind::Time, .since = SinceRange::Week};
  const FilterChoice today{.kind = FilterChoice::Kind::Time, .since = SinceRange::Today};
  const FilterChoice term{.kind = FilterChoice::Kind::App, .app = app("term", "Terminal")};
  const FilterChoice web{.kind = FilterChoice::Kind::App, .app = app("web", "Browser")};
  const FilterChoice link{.kind = FilterChoice::Kind::Kind, .filter_kind = FilterKind::Link};
  const FilterChoice rich{.kind = FilterChoice::Kind::Kind, .filter_kind = FilterKind::Rich};
  const std::vector<Case> cases = {
      {"week twice: no time filter", {week, week}, std::nullopt, {}, {}},
      {"week replaces today", {today, week}, SinceRange::Week, {}, {}},
      {"removing the first application keeps the second",
       {term, web, term},
       std::nullopt,
       {"Browser"},
       {}},
      {"kinds in the order picked",
       {rich, link},
       std::nullopt,
       {},
       {FilterKind::Rich, FilterKind::Link}},
      {"clear empties everything",
       {today, term, link, {.kind = FilterChoice::Kind::Clear}},
       std::nullopt,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchFilters filters;
    // The choices run one after the other on the same filters, since toggling and replacing depend
    // on what the earlier ones left.
    for (const FilterChoice& choice : c.choices) filter_choose(filters, choice);
    EXPECT_EQ(filters.since, c.since);
    std::vector<std::string> names;
    for (const SourceApp& entry : filters.apps) names.emplace_back(entry.name.view());
    EXPECT_EQ(names, c.apps);
    EXPECT_EQ(filters.kinds, c.kinds);
  }
}

// The menu's rows as "label" with "[x]" when checked, "(off)" when
// disabled and "(img)" with an image; "--" for a separator.
std::vector<std::string> rows(const std::vector<ui::MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const ui::MenuEntry& entry : entries) {
    // Separators are handled first because std::get below throws when the entry does not hold an
    // item.
    if (std::holds_alternative<ui::MenuSeparator>(entry.value)) {
      out.emplace_back("--");
      continue;
    }
    const auto& item = std::get<ui::MenuItem>(entry.value);
    std::string row = item.label.toStdString();
    // The marks are added in a fixed order, so a checked row with an image reads "Browser [x]
    // (img)" and can be compared as a whole.
    if (item.checked) row += " [x]";
    if (item.disabled) row += " (off)";
    if (item.image) row += " (img)";
    out.push_back(row);
  }
  return out;
}

// Checks the popup's rows by position. The section titles are entries too, disabled ones, so they
// count: row 0 is the time title and row 1 is today.
TEST(FilterPopup, SectionsChecksAndDisabledEntries) {
  const auto s = [](std::string_view key) { return i18n::i18n_text(key); };
  SearchFilters none;
  // Without applications and filters: the "no applications" entry and a
  // disabled clear.
  EXPECT_EQ(rows(filter_popup_entries(none, {}, {}, {})),
            (std::vector<std::string>{
                s("clipboard:filter.time") + " (off)", s("clipboard:filter.since.today"),
                s("clipboard:filter.since.week"), s("clipboard:filter.since.month"), "--",
                s("clipboard:filter.apps") + " (off)", s("clipboard:filter.noApps") + " (off)",
                "--", s("clipboard:filter.type") + " (off)", s("clipboard:filter.kinds.link"),
                s("clipboard:filter.kinds.email"), s("clipboard:filter.kinds.color"),
                s("clipboard:filter.kinds.path"), s("clipboard:filter.kinds.rich"), "--",
                s("clipboard:filter.clear") + " (off)"}));

  // An application is checked by its ids; only one with an icon path asks
  // for an icon.
  SearchFilters some;
  some.since = SinceRange::Week;
  some.kinds = {FilterKind::Path};
  // Same id as the listed Browser but another name. The row must still be checked, and it shows
  // the name from the list rather than the filter's.
  some.apps = {app("web", "Old name")};
  std::vector<std::string> asked;
  // Reads the path without testing for it, so it relies on being called only for applications that
  // have one. The recorded paths show that Terminal was not asked about.
  const auto icon = [&](const SourceApp& entry) -> std::optional<QImage> {
    asked.emplace_back(entry.icon_path->view());
    return QImage(16, 16, QImage::Format_ARGB32);
  };
  std::vector<FilterChoice> chosen;
  const auto entries =
      filter_popup_entries(some, {app("term", "Terminal"), app("web", "Browser", "/icons/web.png")},
                           icon, [&](const FilterChoice& choice) { chosen.push_back(choice); });
  // Two applications stand where the single "no applications" row was, so every row after them
  // moves down by one: the path kind goes from 12 to 13.
  const std::vector<std::string> got = rows(entries);
  EXPECT_EQ(got[2], s("clipboard:filter.since.week") + " [x]");
  EXPECT_EQ(got[6], "Terminal");
  EXPECT_EQ(got[7], "Browser [x] (img)");
  EXPECT_EQ(got[13], s("clipboard:filter.kinds.path") + " [x]");
  // With filters set the clear entry has no "(off)" mark, unlike in the empty case above.
  EXPECT_EQ(got.back(), s("clipboard:filter.clear"));
  EXPECT_EQ(asked, std::vector<std::string>{"/icons/web.png"});
  // Row 6 is Terminal. Running its action must hand over the whole application, not only its label
  // or place in the list.
  std::get<ui::MenuItem>(entries[6].value).action();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].kind, FilterChoice::Kind::App);
  EXPECT_EQ(chosen[0].app.name, "Terminal");
}

// The entries outlive the header that built them, and so do their actions. An action has to notice
// that its header is gone instead of calling into it. Entry 1 is used because entry 0 is the
// section title.
TEST_F(HeaderTest, APopupChoiceAfterTheHeaderIsGoneDoesNothing) {
  auto header = std::make_unique<Header>();
  std::vector<ui::MenuEntry> entries = header->filter_popup();
  header.reset();
  std::get<ui::MenuItem>(entries[1].value).action();  // today: no crash, no effect
}

// The test plays the panel's part: the click has to give one signal, and the label then follows
// the calls to set_pinned in both directions. The text is read through the button's accessible
// name.
TEST_F(HeaderTest, PinButtonTooltipFollowsThePin) {
  auto* pin = header_.findChild<ui::Button*>(QStringLiteral("clipboard-header-pin"));
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(pin->accessibleName(), text("clipboard:header.pin"));
  QSignalSpy toggles(&header_, &Header::pinToggled);
  QTest::mouseClick(pin, Qt::LeftButton);
  EXPECT_EQ(toggles.count(), 1);
  header_.set_pinned(true);
  EXPECT_EQ(pin->accessibleName(), text("clipboard:header.unpin"));
  header_.set_pinned(false);
  EXPECT_EQ(pin->accessibleName(), text("clipboard:header.pin"));
}

// The badge follows the update state entity: it offers a release only to a
// copy that may be asked to install it (a managed install kind whose prompt
// is allowed), and goes when the release is withdrawn.
TEST_F(HeaderTest, TheUpdateBadgeFollowsTheUpdateStateForAManagedStatusOnly) {
  using sv::updater::InstallKind;
  using sv::updater::UpdateDetails;
  using sv::updater::UpdateStatus;
  // Builds a status for a program at 2.0.0. Without a version the details stay empty, which stands
  // for no release on offer.
  const auto status = [](std::optional<std::string> version, InstallKind kind, bool prompt) {
    UpdateStatus s{.current_version = "2.0.0", .target = kind, .prompt_allowed = prompt};
    if (version) s.details = UpdateDetails{.version = *version};
    return s;
  };
  // An update status and the version the badge should show for it; no version means the badge is
  // hidden.
  struct Case {
    const char* name;
    UpdateStatus status;
    std::optional<std::string> badge;
  };
  const Case cases[] = {
      {"a managed release", status("2.4.0", InstallKind::nsis(), true), "2.4.0"},
      {"a portable release", status("2.4.1", InstallKind::portable(), true), "2.4.1"},
      {"no prompt allowed", status("2.4.0", InstallKind::nsis(), false), std::nullopt},
      {"unmanaged", status("2.4.0", InstallKind::unmanaged(), true), std::nullopt},
      {"unmanaged without prompt", status("2.4.0", InstallKind::unmanaged(), false), std::nullopt},
      {"withdrawn", status(std::nullopt, InstallKind::nsis(), true), std::nullopt},
  };
  {
    // No update state exists yet, so this header has nothing to follow. The inner scope ends its
    // life before the state below is made.
    Header without_state;
    EXPECT_EQ(without_state.header_update_badge_visible(), std::nullopt);
  }
  // Made before the header, which looks for a state to follow as it is constructed. It is also
  // destroyed after the header, being declared first.
  platform::UpdateState state(status(std::nullopt, InstallKind::nsis(), true));
  Header header;
  auto* badge = header.findChild<ui::Button*>(QStringLiteral("clipboard-header-update"));
  ASSERT_NE(badge, nullptr);
  // A Qt widget counts as visible only when its parents are shown too, so without this the badge
  // would be reported hidden in every case.
  header.show();
  // The cases share one state and one header, so each also tests the change from the one before:
  // the badge goes from 2.4.0 to 2.4.1 and then disappears, with no new header in between.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.set_status(c.status);
    EXPECT_EQ(header.header_update_badge_visible(), c.badge);
    EXPECT_EQ(badge->isVisible(), c.badge.has_value());
    if (c.badge) {
      const i18n::TranslationArg args[] = {{"version", *c.badge}};
      EXPECT_EQ(badge->accessibleName(), QString::fromStdString(i18n::i18n_text_args(
                                             "clipboard:header.updateAvailable", args)));
    }
  }
}

TEST_F(HeaderTest, ALanguageChangeUpdatesThePlaceholderAtTheNextPaint) {
  const core::InterfaceLanguage before = i18n::current_language();
  // Picks whichever of the two languages is not current, so the placeholder is sure to need a
  // change.
  const core::InterfaceLanguage other = before == core::InterfaceLanguage::EnUS
                                            ? core::InterfaceLanguage::ZhCN
                                            : core::InterfaceLanguage::EnUS;
  const QString old_text = header_.search_input()->placeholderText();
  i18n::set_current_language(other);
  header_.show();
  // Grabbing renders the widget at once, which runs the paint that updates the placeholder,
  // without waiting for the event loop.
  header_.grab();
  EXPECT_NE(header_.search_input()->placeholderText(), old_text);
  EXPECT_EQ(header_.search_input()->placeholderText(), text("clipboard:header.searchPlaceholder"));
  // The language is shared by the whole process, so it is put back for the tests that run later.
  i18n::set_current_language(before);
}

// The header with five filters and its popup in both themes and languages:
// the chips and "+3" sit inside the search field before its text, and the
// buttons inside the row. SV_UI_SNAPSHOT_DIR writes the pictures.
TEST_F(HeaderTest, TheRowAndThePopupInBothThemesAndLanguages) {
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  ui::install_theme(false);
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      // Theme and language are set before this round's header is built, so that its texts and
      // sizes come from them.
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      const bool en = language == core::InterfaceLanguage::EnUS;
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + (en ? "en" : "zh"));
      // Offers a release so that the update badge takes its place in the row and the narrow layout
      // is tested with all its buttons. It lives for one round and is made before the header that
      // follows it.
      platform::UpdateState offered(
          sv::updater::UpdateStatus{.current_version = "2.0.0",
                                    .details = sv::updater::UpdateDetails{.version = "2.4.0"},
                                    .target = sv::updater::InstallKind::nsis(),
                                    .prompt_allowed = true});
      Header header;
      header.resize(360, 48);
      header.set_filter_apps({app("term", "Terminal"), app("web", "A browser with a long name")});
      header.set_pinned(true);
      for (const FilterChoice& choice :
           {FilterChoice{.kind = FilterChoice::Kind::Time, .since = SinceRange::Week},
            FilterChoice{.kind = FilterChoice::Kind::App,
            .app = app("web", "A browser with a long name")},
            FilterChoice{.kind = FilterChoice::Kind::Kind, .filter_kind = FilterKind::Link},
            FilterChoice{.kind = FilterChoice::Kind::Kind, .filter_kind = FilterKind::Rich},
            FilterChoice{.kind = FilterChoice::Kind::Kind, .filter_kind = FilterKind::Path}}) {
        header.header_choose_filter(choice);
      }
      // The panel paints the row's background.
      header.setAutoFillBackground(true);
      QPalette background = header.palette();
      background.setColor(QPalette::Window, ui::theme_palette().bg_layout);
      header.setPalette(background);
      header.show();
      // The chips are fitted to the field's width once it is laid out.
      testing::process_events_until([] { return false; }, 30);
      // The condition of the wait above is never met, so it keeps handling events until its time
      // is up, which gives the layout a chance to finish before the picture is taken.
      const QImage row = header.grab().toImage();
      ui::TextInput* field = header.search_input();
      // The field's left text margin is where its text starts, so the chips must end by there.
      const int text_left = field->textMargins().left();
      int right = 0;
      for (QWidget* chip : field->findChildren<QWidget*>()) {
        const QString name = chip->objectName();
        if (name != QStringLiteral("clipboard-search-filter-chip") &&
            name != QStringLiteral("clipboard-search-filter-more")) {
          continue;
        }
        // A widget's geometry is given in its parent's coordinates, so it can be compared with the
        // field's own rectangle directly.
        EXPECT_TRUE(field->rect().contains(chip->geometry())) << name.toStdString();
        // QRect's right edge is the last column inside it: a chip at 4 that is 50 wide gives 53.
        right = std::max(right, chip->geometry().right());
      }
      // Guards the next check, which would pass with no chip found at all because the value starts
      // at zero.
      EXPECT_GT(right, 0);
      EXPECT_LE(right, text_left) << "the chips cover the text";
      for (const char* id :
           {"clipboard-search-filter-button", "clipboard-header-update", "clipboard-header-pin"}) {
        auto* button = header.findChild<QWidget*>(QString::fromLatin1(id));
        ASSERT_NE(button, nullptr) << id;
        EXPECT_TRUE(header.rect().contains(button->geometry())) << id;
        // A button narrower than its size hint has been squeezed by the row, even if it still lies
        // inside it.
        EXPECT_GE(button->width(), button->sizeHint().width()) << id;
      }
      // The menu is filled and drawn without being opened, so no popup has to be closed again for
      // the test to go on.
      QMenu menu;
      ui::popup_menu_build_items(menu, header.filter_popup(), std::nullopt, &header);
      menu.adjustSize();
      const QImage popup = menu.grab().toImage();
      // The popup has 14 rows here besides its three separators, so the height of ten rows is a
      // loose lower bound that tells a filled menu from an almost empty one.
      EXPECT_GT(popup.height(), 10 * ui::rems(1.5F));
      if (!dir.isEmpty()) {
        const QDir out(QString::fromLocal8Bit(dir));
        // Creates the folder if needed. Each of the four rounds writes two pictures, such as
        // header-dark-en.png and filter-popup-dark-en.png.
        QDir().mkpath(out.path());
        const QString suffix =
            QStringLiteral("%1-%2.png").arg(dark ? "dark" : "light", en ? "en" : "zh");
        row.save(out.filePath(QStringLiteral("header-") + suffix));
        popup.save(out.filePath(QStringLiteral("filter-popup-") + suffix));
      }
    }
  }
  // Theme and component strings outlast the test, so both are put back once the last round is
  // done.
  ui::uninstall_theme_for_tests();
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

}  // namespace
}  // namespace sv::app::clipboard
