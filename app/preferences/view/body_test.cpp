// The page body: the search across pages, the fold, the section titles,
// composite sections, anchored page switches, and rows that survive typing.

#include "app/preferences/view/body.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include "app/i18n/i18n.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_test_support.h"
#include "ui/button.h"
#include "ui/scroll_area.h"
#include "ui/text_input.h"

namespace sv::app::preferences::view {
namespace {

using test_support::element;
using test_support::open_view;

// Runs the page body inside a real preferences window and checks what a user would see. Input goes
// in through the search field, mouse clicks and page switches, and the outcome is read back from
// widgets looked up by element id; the matching and filtering functions are also called directly.
// Expected titles are built with the same translation functions as the window's, so they hold in
// whichever language is active. Changes that the body finishes on a later turn of the event loop
// have to be waited for before they are checked.
QString text(std::string_view key) { return QString::fromStdString(i18n::i18n_text(key)); }

TEST(RowMatchesQuery, TrimsAndLowerCasesOnlyAsciiLetters) {
  struct Case {
    const char* query;
    const char* label;
    std::vector<std::string_view> keywords;
    bool matches;
  };
  const Case cases[] = {
      {"", "Anything", {}, true},
      {"  \t ", "Anything", {}, true},
      {"WINDOW", "Clipboard window", {}, true},
      {" tray ", "System startup", {"tray", "system"}, true},
      {"\u3000Window\u3000", "Scroll the window", {}, true},
      {"MENU BAR", "Status Area Icon", {"tray", "menu bar"}, true},
      {"win dow", "Clipboard window", {}, false},
      {"\u00c9T\u00c9", "\u00e9t\u00e9", {}, false},
      {"\u00e9t\u00e9", "\u00c9t\u00e9", {"\u00c9T\u00c9"}, false},
      {"\u00e9t\u00e9", "R\u00e9sum\u00e9 \u00e9t\u00e9", {}, true},
      {"xyz", "Language", {"locale"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row_matches_query(c.query, c.label, c.keywords), c.matches)
        << "'" << c.query << "' in '" << c.label << "'";
  }
}

// GoogleTest constructs a new fixture for each test, so a search, page switch or unfolded page
// never carries over to the next one. The accessors dereference the opened window and are valid
// only after SetUp.
class BodyTest : public ::testing::Test {
 protected:
  void SetUp() override { open_ = open_view(); }
  [[nodiscard]] Preferences& view() const { return *open_.view; }
  [[nodiscard]] QWidget* find(const QString& id) const { return element(*open_.window, id); }
  // Visibility is judged relative to the window, so hidden parents between the two count but the
  // window's own state does not. A missing widget also gives false, which covers a page that is
  // not built yet as well as a hidden row.
  [[nodiscard]] bool shown(const QString& id) const {
    QWidget* widget = find(id);
    return widget != nullptr && widget->isVisibleTo(open_.window.get());
  }
  // Pending events are delivered before returning, so that posted layout work is done when a test
  // compares visibility or positions.
  void search(const QString& query) {
    view().search_input()->setText(query);
    QApplication::processEvents();
  }
  [[nodiscard]] QString title() const { return view().body()->title()->text(); }
  // The fold button of `page`.
  [[nodiscard]] QAbstractButton* fold(const char* page) const {
    // The button is looked up inside its page because its id does not name the page; a search from
    // the window could return another page's button.
    QWidget* widget = find(QStringLiteral("preferences-page-") + QString::fromLatin1(page));
    return widget == nullptr
               ? nullptr
               : element<QAbstractButton>(*widget, QStringLiteral("preferences-more-options"));
  }

  test_support::OpenView open_;
};

TEST_F(BodyTest, BlanksAreNoSearch) {
  search(QStringLiteral("   "));
  EXPECT_FALSE(view().body()->searching());
  EXPECT_EQ(title(), QString::fromStdString(tab_title(PreferenceTab::General)));
  EXPECT_TRUE(fold("general")->isVisibleTo(open_.window.get()));
  // An empty query matches every row, so treating blanks as a search would bring up the other
  // pages too.
  EXPECT_FALSE(shown(QStringLiteral("preferences-page-paste")));
}

TEST_F(BodyTest, ASearchSpansThePagesAndShowsFoldedRowsWithoutTheFold) {
  search(QStringLiteral("WINDOW"));
  EXPECT_EQ(title(), text("preferences:search.title"));
  // Rows of the window page, folded ones among them, and of other pages.
  for (const char* row : {"window.position", "window.scrollToTopOnOpen", "copy.hideWindow"}) {
    EXPECT_TRUE(shown(QStringLiteral("preferences-row-") + QString::fromLatin1(row))) << row;
  }
  EXPECT_FALSE(shown(QStringLiteral("preferences-row-appearance.language")));
  EXPECT_FALSE(fold("window")->isVisibleTo(open_.window.get()));
  const auto* box =
      element<TitledGroupBox>(*open_.window, QStringLiteral("preferences-section-window"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->title()->text(), QString::fromStdString(tab_title(PreferenceTab::Window) + " · " +
                                                         section_title("window")));
  // A folded row stands with its section's other rows, in schema order.
  const QWidget* position = find(QStringLiteral("preferences-row-window.position"));
  const QWidget* scroll_top = find(QStringLiteral("preferences-row-window.scrollToTopOnOpen"));
  // The shared parent is checked first because y() is relative to the parent; the order test below
  // means nothing across two boxes.
  EXPECT_EQ(position->parentWidget(), scroll_top->parentWidget());
  EXPECT_LT(position->y(), scroll_top->y());

  // The search ends: the folded row goes back behind the fold.
  search({});
  EXPECT_EQ(title(), QString::fromStdString(tab_title(PreferenceTab::General)));
  // General is the current page here, so this alone would hold with the row still in the main box.
  // The check after switching to the window page shows that it really went behind the fold.
  EXPECT_FALSE(shown(QStringLiteral("preferences-row-window.scrollToTopOnOpen")));
  view().preferences_select_page(PreferenceTab::Window);
  EXPECT_FALSE(shown(QStringLiteral("preferences-row-window.scrollToTopOnOpen")));
  QTest::mouseClick(fold("window"), Qt::LeftButton);
  EXPECT_TRUE(shown(QStringLiteral("preferences-row-window.scrollToTopOnOpen")));
  EXPECT_TRUE(shown(QStringLiteral("preferences-row-window.position")));
}

TEST_F(BodyTest, ACompositeSectionBecomesOneResultRowThatOpensItsPage) {
  search(QStringLiteral("pair"));
  // While searching, the host itself stays hidden and a plain result row with an open button
  // stands in for it.
  EXPECT_FALSE(shown(QStringLiteral("preferences-sync-anchor")));
  ASSERT_TRUE(shown(QStringLiteral("preferences-row-sync.lan.devices")));
  auto* open = element<ui::Button>(*open_.window, QStringLiteral("search-open-sync.lan.devices"));
  ASSERT_NE(open, nullptr);
  const std::vector<i18n::TranslationArg> tab{{"tab", tab_title(PreferenceTab::Sync)}};
  EXPECT_EQ(open->label(),
            QString::fromStdString(i18n::i18n_text_args("preferences:search.openTab", tab)));
  QTest::mouseClick(open, Qt::LeftButton);
  EXPECT_EQ(view().page(), PreferenceTab::Sync);
  EXPECT_TRUE(view().search_input()->text().isEmpty());
  EXPECT_TRUE(shown(QStringLiteral("preferences-sync-anchor")));
  EXPECT_FALSE(shown(QStringLiteral("preferences-row-sync.lan.devices")));
  // The result row carries the same key in its id, yet the anchor must resolve to the host, since
  // that is what a page switch scrolls to.
  EXPECT_EQ(view().body()->anchor(PreferenceTab::Sync, "sync.lan.devices"),
            find(QStringLiteral("preferences-sync-anchor")));
  // The extension manager's host stands once, on its page.
  view().preferences_select_page(PreferenceTab::Extensions);
  // findChildren searches the whole tree, so a second host under any page would raise the count.
  // The size is asserted because front() needs a non-empty list.
  const auto hosts =
      open_.window->findChildren<QWidget*>(QStringLiteral("preferences-extensions-anchor"));
  ASSERT_EQ(hosts.size(), 1);
  EXPECT_EQ(hosts.front(), view().body()->composite_host(kExtensionsAnchor));
  EXPECT_TRUE(hosts.front()->isVisibleTo(open_.window.get()));
}

TEST_F(BodyTest, AnAnchoredSwitchUnfoldsAndScrollsToTheRow) {
  // A separate 980 by 360 window leaves too little room for the page, so reaching the row takes
  // real scrolling. The local view below hides the fixture's accessor of that name.
  auto small = open_view({}, 980, 360);
  Preferences& view = *small.view;
  // Text is left in the search field on purpose: the switch must clear it, or the results would
  // stay in place of the page.
  view.search_input()->setText(QStringLiteral("storage"));
  view.preferences_select_page(PreferenceTab::Capture, "localData.storageLimit");
  EXPECT_TRUE(view.search_input()->text().isEmpty());
  EXPECT_TRUE(view.expanded_tabs().contains(PreferenceTab::Capture));
  const QWidget* row =
      element(*small.window, QStringLiteral("preferences-row-localData.storageLimit"));
  ASSERT_NE(row, nullptr);
  ui::ScrollArea* scroll = view.body()->scroll();
  // The scroll to the row happens on a later turn of the event loop, so the offset is polled
  // rather than read at once.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return scroll->offset() > 0; }));
  // The row's top left corner is mapped into viewport coordinates; a partly visible row is enough
  // to pass.
  const QRect on_screen(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
  EXPECT_TRUE(scroll->viewport()->rect().intersects(on_screen));

  // The same page again with the anchor: to the top, then to the row.
  view.preferences_select_page(PreferenceTab::Capture, "localData.storageLimit");
  // This must run straight after the switch, with no events processed between, because the jump to
  // the top is immediate and the move to the row follows later.
  EXPECT_EQ(scroll->offset(), 0);
  ASSERT_TRUE(sv::testing::process_events_until([&] { return scroll->offset() > 0; }));
}

TEST_F(BodyTest, NoMatchShowsTheEmptyText) {
  search(QStringLiteral("zzqx"));
  EXPECT_EQ(title(), text("preferences:search.title"));
  EXPECT_TRUE(shown(QStringLiteral("preferences-search-empty")));
  // The index is cast to the enum, so the tabs must be numbered from 0 to kTabCount - 1 without
  // gaps.
  for (std::size_t i = 0; i < kTabCount; ++i) {
    const QString page = QStringLiteral("preferences-page-") +
                         QString::fromUtf8(tab_id(static_cast<PreferenceTab>(i)).data());
    EXPECT_FALSE(shown(page)) << page.toStdString();
  }
  search(QStringLiteral("tray"));
  EXPECT_FALSE(shown(QStringLiteral("preferences-search-empty")));
}

TEST_F(BodyTest, TheCaretStaysInTheSearchFieldAndRowsAreKept) {
  ui::TextInput* field = view().search_input();
  // The pointer is taken before typing and compared afterwards, so a row that was rebuilt under
  // the same id would be noticed.
  QWidget* row = find(QStringLiteral("preferences-row-control.trayIcon"));
  field->setFocus();
  // Focus may arrive only after events are processed, and the checks after each key depend on it.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return field->hasFocus(); }));
  const QString typed = QStringLiteral("tray");
  for (int i = 0; i < typed.size(); ++i) {
    QTest::keyClick(field, typed[i].toLatin1());
    // Checked after each key, since every one changes the results: after "tr" the field must still
    // have focus with the caret at 2.
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(field->cursorPosition(), i + 1);
  }
  EXPECT_EQ(field->text(), typed);
  EXPECT_EQ(find(QStringLiteral("preferences-row-control.trayIcon")), row);
  EXPECT_TRUE(row->isVisibleTo(open_.window.get()));
}

TEST_F(BodyTest, SectionTitlesShowWithTwoSectionsOrMore) {
  // The general page's main pass has one section with unfolded rows.
  const auto* startup =
      element<TitledGroupBox>(*open_.window, QStringLiteral("preferences-section-startup"));
  ASSERT_NE(startup, nullptr);
  EXPECT_FALSE(startup->title()->isVisibleTo(open_.window.get()));
  view().preferences_select_page(PreferenceTab::Paste);
  const auto* click =
      element<TitledGroupBox>(*open_.window, QStringLiteral("preferences-section-click"));
  ASSERT_NE(click, nullptr);
  EXPECT_TRUE(click->title()->isVisibleTo(open_.window.get()));
  // Outside a search the title is the section's alone, without the tab name in front.
  EXPECT_EQ(click->title()->text(), QString::fromStdString(section_title("click")));
  // The first shown row of a box has no divider; the others have one.
  const auto* first =
      element<SettingSectionBox>(*click, QStringLiteral("preferences-row-paste.autoPaste"));
  const auto* second =
      element<SettingSectionBox>(*click, QStringLiteral("preferences-row-paste.middleClick"));
  ASSERT_TRUE(first != nullptr && second != nullptr);
  EXPECT_TRUE(first->first());
  EXPECT_FALSE(second->first());
}

TEST(BodyQueries, VisibleControlsByPass) {
  auto open = open_view();
  // These references point into the view's schema, so the opened window must outlive them. The id
  // is asserted next because the counts below hold only for this section.
  const Tab& general = open.view->schema().front();
  const Section& performance = general.sections.back();
  ASSERT_EQ(performance.id, "performance");
  // Folded rows only in the fold pass; a hidden sub-row in neither.
  EXPECT_TRUE(visible_setting_controls(performance.controls, *open.view, "", false).empty());
  EXPECT_EQ(visible_setting_controls(performance.controls, *open.view, "", true).size(), 2U);
  // The value's path differs from the control's id. Turning it off hides the sub-row that depends
  // on it, so the fold pass drops from two controls to one.
  preferences_set_value(*open.view, "clipboard.window.lightweightMode", Document(false));
  const auto folded = visible_setting_controls(performance.controls, *open.view, "", true);
  ASSERT_EQ(folded.size(), 1U);
  EXPECT_EQ(folded.front()->id, "window.lightweightMode");
  // While searching the pass does not matter.
  EXPECT_EQ(visible_setting_controls(performance.controls, *open.view, "idle", false).size(), 1U);
  EXPECT_TRUE(
      page_has_control_key(open.view->schema(), PreferenceTab::Capture, "history.maxCount"));
  EXPECT_FALSE(
      page_has_control_key(open.view->schema(), PreferenceTab::General, "history.maxCount"));
  EXPECT_TRUE(page_has_any_control(folded, open.view->schema(), PreferenceTab::General));
  EXPECT_FALSE(page_has_any_control(folded, open.view->schema(), PreferenceTab::Data));
}

}  // namespace
}  // namespace sv::app::preferences::view
