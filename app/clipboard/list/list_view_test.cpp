// The list's view tree: the empty state's message for each kind of query,
// the footer, the selection bar and the empty list's look.

#include "app/clipboard/list/list_view.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>

#include "app/bridge/ui_integration.h"
#include "app/clipboard/source/fixture_source.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/list/list_test_support.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "ui/chip_button.h"
#include "ui/theme.h"

namespace sv::app::clipboard {
namespace {

using sv::testing::process_events_until;

class ListViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bridge::install_ui_integration(); }
  void SetUp() override {
    ui::install_theme(false);
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  }
  void TearDown() override { ui::uninstall_theme_for_tests(); }

  static ui::ChipButton* chip(QWidget& root, const char* id) {
    return root.findChild<ui::ChipButton*>(QString::fromLatin1(id));
  }
  static bool shown(QWidget& root, const char* id) {
    ui::ChipButton* button = chip(root, id);
    return button && button->isVisibleTo(&root);
  }
};

TEST_F(ListViewTest, EmptyStateMessages) {
  const std::vector<Group> groups{{SharedText("g1"), SharedText("Work"), SharedText("")}};
  struct Case {
    ListFilter query;
    QString text;
  };
  ListFilter filtered;
  filtered.search.kinds = {FilterKind::Link};
  const Case cases[] = {
      {{}, "Nothing copied yet. Copy something and it shows up here."},
      {{.category = ClipboardKind::Image}, "No images in the history yet."},
      {{.range = ListRange::Favorites}, "No favorites yet."},
      {{.group_id = "g1"}, "The group “Work” is empty."},
      // A group deleted meanwhile is named by the fallback.
      {{.group_id = "gone"}, "The group “this group” is empty."},
      {{.keyword = "abc"}, "Nothing matches “abc”."},
      {{.keyword = "abc",
        .group_id = "g1",
        .range = ListRange::Favorites,
        .category = ClipboardKind::Files},
       "No favorite files in “Work” matches “abc”."},
      {filtered, "Nothing matches the filters."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(empty_state_text(c.query, groups), c.text) << c.text.toStdString();
  }
  bridge::component_strings_refresh(core::InterfaceLanguage::ZhCN);
  EXPECT_EQ(empty_state_text({.category = ClipboardKind::Files}, groups), "历史中还没有文件。");
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

TEST_F(ListViewTest, FooterAndSelectionBar) {
  ListBottomBar bar;
  bar.set_state({.total = 120, .focus_row = 0});
  EXPECT_EQ(bar.text(), "1 of 120 items");
  EXPECT_TRUE(shown(bar, "footer-select"));
  EXPECT_TRUE(chip(bar, "footer-select")->isEnabled());
  EXPECT_TRUE(shown(bar, "footer-shortcuts"));
  EXPECT_TRUE(shown(bar, "footer-preferences"));
  EXPECT_FALSE(shown(bar, "selection-exit"));

  bar.set_state({.total = 0});
  EXPECT_EQ(bar.text(), "0 items");
  EXPECT_FALSE(chip(bar, "footer-select")->isEnabled());

  // A secondary list keeps only the select chip on the right.
  bar.set_state({.total = 5, .focus_row = 4, .secondary = true});
  EXPECT_EQ(bar.text(), "5 of 5 items");
  EXPECT_TRUE(shown(bar, "footer-select"));
  EXPECT_FALSE(shown(bar, "footer-shortcuts"));
  EXPECT_FALSE(shown(bar, "footer-preferences"));

  bar.set_state({.total = 5, .selecting = true});
  EXPECT_EQ(bar.text(), "Choose the items to paste or delete");
  EXPECT_FALSE(shown(bar, "footer-select"));
  for (const char* id :
       {"selection-toggle-all", "selection-paste", "selection-delete", "selection-exit"}) {
    EXPECT_TRUE(shown(bar, id)) << id;
  }
  EXPECT_FALSE(chip(bar, "selection-paste")->isEnabled());
  EXPECT_FALSE(chip(bar, "selection-delete")->isEnabled());
  EXPECT_EQ(chip(bar, "selection-toggle-all")->text(), "Select all");

  bar.set_state({.total = 5, .selecting = true, .checked = 5, .all_checked = true});
  EXPECT_EQ(bar.text(), "5 selected");
  EXPECT_EQ(chip(bar, "selection-toggle-all")->text(), "Clear");
  EXPECT_TRUE(chip(bar, "selection-delete")->isEnabled());

  // While every id is being fetched only exit stays usable.
  bar.set_state({.total = 5, .selecting = true, .checked = 2, .select_all_loading = true});
  for (const char* id : {"selection-toggle-all", "selection-paste", "selection-delete"}) {
    EXPECT_FALSE(chip(bar, id)->isEnabled()) << id;
  }
  EXPECT_TRUE(chip(bar, "selection-exit")->isEnabled());

  int exits = 0;
  QObject::connect(&bar, &ListBottomBar::exit_requested, [&] { ++exits; });
  chip(bar, "selection-exit")->click();
  EXPECT_EQ(exits, 1);
}

// The bar's text and chips share its width. On a narrow bar the chips' key
// hints give way, the rightmost first, while that lets the whole text show
// (the selection bar's count in English at the panel's width); a text that
// would not fit even then keeps every hint and is cut with an ellipsis, or
// left out when the cut would leave only its first letters.
TEST_F(ListViewTest, KeyHintsGiveWayForTheWholeTextElseTheTextIsCut) {
  // A child, as in the panel: a window could not be made narrower than its
  // layout's minimum.
  QWidget host;
  host.resize(1000, 100);
  auto& bar = *new ListBottomBar(&host);
  const auto* label = bar.findChild<QLabel*>(QStringLiteral("clipboard-list-bar-text"));
  ASSERT_NE(label, nullptr);
  host.show();
  // Laid out at a width, with the hints that stay.
  const auto at_width = [&](int width) {
    bar.resize(width, bar.sizeHint().height());
    QCoreApplication::processEvents();
    return bar.shown_hints();
  };
  const ListBarState two_checked{.total = 5, .selecting = true, .checked = 2};
  bar.set_state(two_checked);
  const std::vector<QString> every = at_width(900);
  ASSERT_EQ(every.size(), 3U);  // select all, delete, exit
  EXPECT_EQ(label->text(), "2 selected");

  // Just too narrow for the count beside every hint: the last hint goes.
  const int fits_all =
      bar.minimumSizeHint().width() + QFontMetrics(label->font()).horizontalAdvance(bar.text()) + 8;
  const std::vector<QString> fewer = at_width(fits_all - 12);
  EXPECT_EQ(fewer, std::vector<QString>(every.begin(), every.end() - 1));
  EXPECT_EQ(label->text(), bar.text());

  // Too narrow for the count even without hints: every hint stays and the
  // count is cut (to nothing at all here).
  EXPECT_EQ(at_width(fits_all - 200), every);
  EXPECT_NE(label->text(), bar.text());

  // The long hint of an empty selection never fits the panel's width: the
  // hints stay, and the hint is cut only where some words of it remain;
  // cut to its first letters it is left out.
  bar.set_state({.total = 5, .selecting = true});
  EXPECT_EQ(at_width(360), every);
  EXPECT_EQ(label->text(), QString());
  for (int width = 300; width <= 700; width += 10) {
    at_width(width);
    const QString shown = label->text();
    EXPECT_TRUE(shown.isEmpty() || shown == bar.text() ||
                (shown.endsWith(QChar(0x2026)) && shown.size() > 6))
        << width << " " << shown.toStdString();
  }

  // Wide again: every hint is back and the text is whole.
  bar.set_state(two_checked);
  EXPECT_EQ(at_width(900), every);
  EXPECT_TRUE(process_events_until([&] { return label->text() == bar.text(); }));
}

TEST_F(ListViewTest, TheBarFollowsTheListsFocusAndSelection) {
  sv::testing::TempDir temp;
  ASSERT_TRUE(prepare_sample_assets(temp.path()));
  auto content = load_sample_fixture(temp.path());
  ASSERT_TRUE(content);
  ClipboardListView view(std::make_shared<FixtureSource>(std::move(*content), temp.path()));
  view.resize(420, 600);
  view.show();
  ASSERT_TRUE(process_events_until([&] { return view.list().model().loaded; }));
  view.list().viewport()->grab();
  EXPECT_EQ(view.bar().text(), "1 of 17 items");
  view.list().list_move_focus(1);
  view.list().viewport()->grab();
  EXPECT_EQ(view.bar().text(), "2 of 17 items");
  view.list().selection().active = true;
  view.list().selection().checked.emplace("sample-color", std::pair(false, false));
  view.list().viewport()->grab();
  EXPECT_EQ(view.bar().text(), "1 selected");
  EXPECT_TRUE(shown(view, "selection-exit"));
  EXPECT_FALSE(shown(view, "footer-select"));
}

// The selection bar in a panel 360 px wide, in both themes and languages,
// with nothing checked and with two items checked: every chip has the room
// of its label and lies inside the bar, and the text is whole, left out, or
// cut where some words of it remain. With SV_UI_SNAPSHOT_DIR set the views
// are written there.
TEST_F(ListViewTest, TheSelectionBarAtThePanelsWidth) {
  sv::testing::TempDir temp;
  ASSERT_TRUE(prepare_sample_assets(temp.path()));
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      auto content = load_sample_fixture(temp.path());
      ASSERT_TRUE(content);
      ClipboardListView view(std::make_shared<FixtureSource>(std::move(*content), temp.path()));
      view.resize(360, 480);
      view.show();
      ASSERT_TRUE(process_events_until([&] { return view.list().model().loaded; }));
      view.list().selection().active = true;
      for (const int checked : {0, 2}) {
        if (checked == 2) {
          view.list().selection().checked.emplace("sample-color", std::pair(false, false));
          view.list().selection().checked.emplace("sample-email", std::pair(false, false));
        }
        view.list().viewport()->grab();
        QCoreApplication::processEvents();
        const std::string what = std::string(dark ? "dark-" : "light-") +
                                 (language == core::InterfaceLanguage::EnUS ? "en-" : "zh-") +
                                 std::to_string(checked);
        ListBottomBar& bar = view.bar();
        for (const char* id :
             {"selection-toggle-all", "selection-paste", "selection-delete", "selection-exit"}) {
          ui::ChipButton* button = chip(bar, id);
          ASSERT_TRUE(button->isVisibleTo(&view)) << what << " " << id;
          EXPECT_GE(button->width(), button->sizeHint().width()) << what << " " << id;
          EXPECT_TRUE(bar.rect().contains(button->geometry())) << what << " " << id;
        }
        const auto* label = bar.findChild<QLabel*>(QStringLiteral("clipboard-list-bar-text"));
        const QString shown = label->text();
        EXPECT_TRUE(shown.isEmpty() || shown == bar.text() ||
                    (shown.endsWith(QChar(0x2026)) && shown.size() > 6))
            << what << " " << shown.toStdString();
        if (checked == 2) {
          EXPECT_EQ(shown, bar.text()) << what;
        }
        if (!dir.isEmpty()) {
          QDir().mkpath(QString::fromLocal8Bit(dir));
          view.grab().save(QDir(QString::fromLocal8Bit(dir))
                               .filePath(QStringLiteral("selection-bar-360-%1.png")
                                             .arg(QString::fromStdString(what))));
        }
      }
    }
  }
  ui::theme_set_mode(ui::ThemeMode::Light);
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

// The footer's total follows each query as its pages and count arrive, also
// when no row repaints: the view is never shown, so nothing paints at all.
TEST_F(ListViewTest, TheFooterTotalFollowsEachQueryWithoutAPaint) {
  auto source = std::make_shared<list_testing::LateSource>();
  ClipboardListView view(source);
  view.resize(420, 600);
  struct Step {
    const char* keyword;
    ItemPage page;
    std::optional<std::uint64_t> count;
    QString while_counting;
    QString settled;
  };
  const Step steps[] = {
      {"", list_testing::page_of(0, 30, 10000), {}, {}, "1 of 10000 items"},
      // While a count runs the bar keeps the last total.
      {"jazz", list_testing::uncounted_page_of(0, 3, false), 3, "1 of 10000 items", "1 of 3 items"},
      {"", list_testing::page_of(0, 30, 10000), {}, {}, "1 of 10000 items"},
      {"the", list_testing::uncounted_page_of(0, 30, true), 540, "1 of 10000 items",
       "1 of 540 items"},
      {"the quick", list_testing::uncounted_page_of(0, 30, true), 540, "1 of 540 items",
       "1 of 540 items"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keyword);
    view.list().list_apply_query({.keyword = step.keyword});
    ASSERT_EQ(source->pages.size(), 1u);
    source->take().slot->answer(step.page);
    QCoreApplication::processEvents();
    if (step.count) {
      EXPECT_EQ(view.bar().text(), step.while_counting);
      ASSERT_EQ(source->counts.size(), 1u);
      source->counts.front().slot->answer(*step.count);
      source->counts.pop_front();
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(view.bar().text(), step.settled);
  }
}

TEST_F(ListViewTest, TheViewFollowsTheListAndShowsTheEmptyState) {
  sv::testing::TempDir temp;
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      ClipboardListView view(std::make_shared<FixtureSource>(FixtureContent{}, temp.path()));
      view.resize(420, 360);
      view.show();
      ASSERT_TRUE(process_events_until([&] { return view.list().model().loaded; }));
      const QImage image = view.grab().toImage();
      const bool en = language == core::InterfaceLanguage::EnUS;
      EXPECT_EQ(view.bar().text(), en ? "0 items" : "共 0 项");
      EXPECT_FALSE(chip(view, "footer-select")->isEnabled());
      // The icon and the message sit in the middle of the empty list.
      const ui::Palette& p = ui::theme_palette();
      int ink = 0;
      for (int y = 100; y < 260; ++y) {
        for (int x = 60; x < 360; ++x) ink += image.pixelColor(x, y) != p.bg_container ? 1 : 0;
      }
      EXPECT_GT(ink, 100);
      // Every chip is wide enough for its label and hint.
      for (auto* button : view.findChildren<ui::ChipButton*>()) {
        if (button->isVisibleTo(&view)) {
          EXPECT_GE(button->width(), button->sizeHint().width())
              << button->objectName().toStdString();
        }
      }
      if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        image.save(QDir(QString::fromLocal8Bit(dir))
                       .filePath(QStringLiteral("list-empty-%1-%2.png")
                                     .arg(dark ? "dark" : "light", en ? "en" : "zh")));
      }
    }
  }
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

}  // namespace
}  // namespace sv::app::clipboard
