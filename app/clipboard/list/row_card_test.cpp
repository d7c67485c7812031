// The row cards of the item list over the 17-record sample page: each
// kind's body by geometry and pixels, the labels, the thumbnails' states,
// the cards' own pointer targets and the kept text layouts. With
// SV_UI_SNAPSHOT_DIR set the pages are written there for a look.

#include "app/clipboard/list/row_card.h"

#include <functional>

#include <gtest/gtest.h>

#include <set>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>

#include "app/bridge/ui_integration.h"
#include "app/clipboard/source/fixture_source.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/list/row_card_input.h"
#include "app/i18n/i18n.h"
#include "core/presenter/list_row.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "ui/animation.h"
#include "ui/delay.h"
#include "ui/overlay.h"
#include "ui/test_integration.h"
#include "ui/theme.h"
#include "ui/tooltip.h"

namespace sv::app::clipboard {
namespace {

using sv::testing::process_events_until;

class RowCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge::install_ui_integration();
    ui::install_theme(false);
    ui::theme_set_mode(ui::ThemeMode::Light);
    bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
    ASSERT_TRUE(prepare_sample_assets(temp_.path()));
    auto content = load_sample_fixture(temp_.path());
    ASSERT_TRUE(content) << content.error().full();
    source_ = std::make_shared<FixtureSource>(std::move(*content), temp_.path());
  }
  void TearDown() override {
    list_.reset();
    ui::uninstall_theme_for_tests();
  }

  ClipboardList& open(int width = 420, int height = 2000) {
    list_ = std::make_unique<ClipboardList>(source_);
    list_->resize(width, height);
    list_->show();
    EXPECT_TRUE(process_events_until([&] { return list_->model().loaded; }));
    list_->run_frame();
    return *list_;
  }

  std::size_t row_of(std::string_view id) const {
    return *list_model_row_of_id(list_->model(), std::string(id));
  }
  ListItemPtr item(std::string_view id) const {
    return list_model_item_at(list_->model(), row_of(id));
  }
  // The card of a row in viewport coordinates.
  RowCardLayout layout_of(std::string_view id) {
    const std::size_t row = row_of(id);
    RowCardLayout layout = *list_->row_card_layout(row);
    const float top = list_->list_state().bounds(row)->top;
    auto move = [&](QRectF& rect) { rect.translate(0, top); };
    move(layout.card);
    move(layout.body);
    move(layout.thumbnail);
    for (CardHit& hit : layout.hits) move(hit.rect);
    return layout;
  }
  // Grabs until no thumbnail or icon is still decoding.
  QImage settle() {
    QImage image;
    process_events_until([&] {
      image = list_->viewport()->grab().toImage();
      QCoreApplication::processEvents();
      const CacheStats stats = list_->thumbnail_cache().stats();
      return stats.entries > 0 && stats.decoded + stats.failed >= stats.entries;
    });
    QCoreApplication::processEvents();
    return list_->viewport()->grab().toImage();
  }
  void move_to(QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, list_->viewport()->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list_->viewport(), &move);
  }
  void click(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF global = list_->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(list_->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, button, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(list_->viewport(), &release);
  }

  sv::testing::TempDir temp_;
  std::shared_ptr<FixtureSource> source_;
  std::unique_ptr<ClipboardList> list_;
};

// The distinct colours inside a rectangle of an image.
std::size_t colours_in(const QImage& image, const QRectF& rect) {
  std::set<QRgb> seen;
  const QRect r = rect.toAlignedRect().intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) seen.insert(image.pixel(x, y));
  }
  return seen.size();
}

bool colours_near(QColor a, QColor b, int tolerance = 12) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST_F(RowCardTest, EachKindDrawsItsBody) {
  open();
  const QImage page = settle();
  const ui::Palette& p = ui::theme_palette();
  const RowMetrics metrics = row_metrics_from_display(source_->settings().clipboard.display);

  // Text: the summary's three lines of the multi-line record, nothing more.
  const RowCardLayout multiline = layout_of("sample-text-multiline");
  EXPECT_FLOAT_EQ(multiline.body.height(), 20.0F * metrics.text_lines);
  EXPECT_GT(colours_in(page, multiline.body), 4U);

  // Image: a thumbnail box of the fitted size, holding the picture.
  const RowCardLayout wide = layout_of("sample-image-wide");
  const auto [w, h] = image_display_size(1920, 1080, metrics.image_height);
  EXPECT_FLOAT_EQ(wide.thumbnail.width(), w);
  EXPECT_FLOAT_EQ(wide.thumbnail.height(), h);
  EXPECT_GT(colours_in(page, wide.thumbnail.adjusted(2, 2, -2, -2)), 20U);

  // Files shown as an image preview: the first entry's picture.
  const RowCardLayout photo = layout_of("sample-files-image");
  EXPECT_FALSE(photo.thumbnail.isEmpty());
  EXPECT_GT(colours_in(page, photo.thumbnail.adjusted(2, 2, -2, -2)), 20U);

  // Files as a list: one 20 px line per entry, 4 px apart.
  const RowCardLayout files = layout_of("sample-files");
  const std::size_t entries =
      std::min<std::size_t>(item("sample-files")->file_entries->size(),
                            source_->settings().clipboard.display.file_max_count);
  EXPECT_FLOAT_EQ(files.body.height(), 20.0F * entries + 4.0F * (entries - 1));
  EXPECT_TRUE(files.thumbnail.isEmpty());

  // Colour: a 16 px swatch of the parsed colour at the start of the body.
  const RowCardLayout color = layout_of("sample-color");
  const QPoint swatch = (color.body.topLeft() + QPointF(8, 10)).toPoint();
  EXPECT_TRUE(colours_near(page.pixelColor(swatch), QColor(255, 136, 0), 3))
      << page.pixelColor(swatch).name().toStdString();

  // Note: the note's line instead of the content, after the note icon in
  // the link colour.
  const RowCardLayout note = layout_of("sample-html-note");
  EXPECT_FLOAT_EQ(note.body.height(), 20.0F);
  bool link_ink = false;
  const QRect icon = QRectF(note.body.topLeft(), QSizeF(14, 20)).toAlignedRect();
  for (int y = icon.top(); y <= icon.bottom(); ++y) {
    for (int x = icon.left(); x <= icon.right(); ++x)
      link_ink |= colours_near(page.pixelColor(x, y), p.link, 40);
  }
  EXPECT_TRUE(link_ink);

  // Pinned records carry the pin mark in the primary colour at the right.
  const RowCardLayout pinned = layout_of("sample-url-pinned");
  const QRectF marks(pinned.card.right() - 40, pinned.card.top(), 40, 30);
  bool pin_ink = false;
  const QRect m = marks.toAlignedRect();
  for (int y = m.top(); y <= m.bottom(); ++y) {
    for (int x = m.left(); x <= m.right(); ++x)
      pin_ink |= colours_near(page.pixelColor(x, y), p.primary, 40);
  }
  EXPECT_TRUE(pin_ink);

  // No card offers its link or chips without the row's handlers.
  for (const CardHit& hit : layout_of("sample-email").hits) {
    EXPECT_NE(hit.kind, CardHit::Kind::Link);
  }
}

TEST_F(RowCardTest, ABrokenImageGoesFromLoadingToFailed) {
  // Answers come late enough to see the loading state.
  source_->set_delay(std::chrono::milliseconds(100));
  ClipboardList& list = open();
  const ListItemPtr broken = item("sample-image-broken");
  const QSize box(20, 30);
  // The first paint asked the source for its thumbnail; it is still coming.
  EXPECT_EQ(list.list_row_thumbnail(*broken, box).state, ImageState::Loading);
  ASSERT_TRUE(process_events_until(
      [&] { return list.list_row_thumbnail(*broken, box).state == ImageState::Failed; }));
  const QImage page = settle();
  const RowCardLayout layout = layout_of("sample-image-broken");
  // The failed box: a flat fill with the image-off icon in the muted colour
  // (its smoothed edges give a few dozen shades, Windows' rasteriser more).
  const QRectF inside = layout.thumbnail.adjusted(1, 1, -1, -1);
  EXPECT_GT(colours_in(page, inside), 2U);
  EXPECT_LT(colours_in(page, inside), 64U);
}

TEST_F(RowCardTest, AccessibleLabels) {
  ClipboardList& list = open();
  const std::tm now = core::presenter::local_time(core::time::now_utc());
  auto time_of = [&](std::string_view id) {
    return QString::fromStdString(
        core::presenter::format_list_time(core::presenter::local_time(item(id)->created_at), now));
  };
  struct Case {
    const char* id;
    QString label;
  };
  const Case cases[] = {
      {"sample-text-multiline", "Text · cmake -S . -B build -G Ninja · "},
      {"sample-url-pinned",
       "Link · https://docs.example.com/docs/getting-started?from=clipboard · "},
      {"sample-image-wide", "Image · sample-wide.png · "},
      {"sample-files", "Files · 项目计划书_final_v3.docx · "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.row_accessible_label(row_of(c.id)), c.label + time_of(c.id)) << c.id;
  }
  // The tree: a list whose options are the rows, each named by its card.
  QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&list);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->role(), QAccessible::List);
  EXPECT_EQ(tree->childCount(), static_cast<int>(list.model().total));
  QAccessibleInterface* third = tree->child(2);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->role(), QAccessible::ListItem);
  EXPECT_EQ(third->text(QAccessible::Name), list.row_accessible_label(2));
  EXPECT_EQ(third->text(QAccessible::Description), "3 / 17");
  EXPECT_EQ(tree->indexOfChild(third), 2);
  EXPECT_EQ(third->parent(), tree);
  // Rows not loaded yet still have a name.
  EXPECT_FALSE(list.row_accessible_label(500).isEmpty());

  bridge::component_strings_refresh(core::InterfaceLanguage::ZhCN);
  EXPECT_EQ(list.row_accessible_label(row_of("sample-image-wide")),
            "图片 · sample-wide.png · " + time_of("sample-image-wide"));
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

TEST_F(RowCardTest, PressesOnButtonsAndChipsNeverReachTheRow) {
  ClipboardList& list = open();
  settle();
  std::vector<std::pair<QString, ItemAction>> actions;
  std::vector<std::pair<QString, std::size_t>> snippets;
  QObject::connect(&list.card_input(), &RowCardInput::action_clicked,
                   [&](const QString& id, ItemAction action) { actions.emplace_back(id, action); });
  QObject::connect(
      &list.card_input(), &RowCardInput::snippet_clicked,
      [&](const QString& id, std::size_t index, bool) { snippets.emplace_back(id, index); });

  // Hovering the image row shows its strip; an image never offers
  // copy-as-plain and the default strip has copy, star, pin and delete.
  const RowCardLayout plain = layout_of("sample-image-wide");
  move_to(plain.body.center());
  const RowCardLayout hovered = layout_of("sample-image-wide");
  std::vector<std::string> ids;
  for (const CardHit& hit : hovered.hits) ids.push_back(hit.element_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"copy", "star", "pin-item", "delete"}));

  // A press on the body reaches the row, which takes the focus; one on a
  // button does not, and its click runs the action.
  click(hovered.body.center());
  EXPECT_EQ(list.focus().focused_id, "sample-image-wide");
  const CardHit& star = hovered.hits[1];
  move_to(star.rect.center());
  list.list_focus_item("elsewhere");  // the hover moved it
  click(star.rect.center());
  click(star.rect.center(), Qt::MiddleButton);
  EXPECT_EQ(list.focus().focused_id, "elsewhere");
  EXPECT_EQ(actions,
            (std::vector<std::pair<QString, ItemAction>>{{"sample-image-wide", ItemAction::Star}}));

  // The pinned text's snippet chips take their presses too.
  move_to(layout_of("sample-text-pinned").body.center());
  const RowCardLayout chips = layout_of("sample-text-pinned");
  const auto chip = std::find_if(chips.hits.begin(), chips.hits.end(), [](const CardHit& hit) {
    return hit.kind == CardHit::Kind::Snippet;
  });
  ASSERT_NE(chip, chips.hits.end());
  move_to(chip->rect.center());
  list.list_focus_item("elsewhere");
  click(chip->rect.center());
  EXPECT_EQ(list.focus().focused_id, "elsewhere");
  EXPECT_EQ(snippets, (std::vector<std::pair<QString, std::size_t>>{{"sample-text-pinned", 0}}));
}

TEST_F(RowCardTest, TheCopyMarkShowsOnlyOnTheMatchingAction) {
  ClipboardList& list = open();
  settle();
  const ui::Palette& p = ui::theme_palette();
  auto copy_button_has = [&](std::string_view id, const QColor& color) {
    move_to(layout_of(id).body.center());
    const RowCardLayout layout = layout_of(id);
    const QImage page = list.viewport()->grab().toImage();
    const QRect r = layout.hits.front().rect.toAlignedRect();
    EXPECT_EQ(layout.hits.front().element_id, "copy");
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.right(); ++x) {
        if (colours_near(page.pixelColor(x, y), color, 30)) return true;
      }
    }
    return false;
  };
  list.set_copy_feedback(CopyFeedback{"sample-color", ItemAction::Copy});
  EXPECT_TRUE(copy_button_has("sample-color", p.success));
  EXPECT_FALSE(copy_button_has("sample-path", p.success));
  list.set_copy_feedback(CopyFeedback{"sample-color", ItemAction::CopyPlain});
  EXPECT_FALSE(copy_button_has("sample-color", p.success));
}

TEST_F(RowCardTest, MultiSelectShowsCheckboxesAndNoStrip) {
  ClipboardList& list = open();
  settle();
  ListSelection& selection = list.selection();
  selection.active = true;
  selection.checked.emplace("sample-color", std::pair(false, false));
  move_to(layout_of("sample-color").body.center());
  const QImage page = settle();
  // The hovered row offers no strip in multi-select mode.
  EXPECT_TRUE(layout_of("sample-color").hits.empty());
  const ui::Palette& p = ui::theme_palette();
  auto checkbox_fill = [&](std::string_view id) {
    const RowCardLayout layout = layout_of(id);
    const QRectF corner(layout.card.right() - 30, layout.card.top(), 30, 30);
    int count = 0;
    const QRect r = corner.toAlignedRect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.right(); ++x)
        count += colours_near(page.pixelColor(x, y), p.primary, 8);
    }
    return count;
  };
  EXPECT_GT(checkbox_fill("sample-color"), 50);
  EXPECT_LT(checkbox_fill("sample-path"), 10);
}

TEST_F(RowCardTest, AHoveredNoteShowsItsContentInARowOfItsHeight) {
  ClipboardList& list = open();
  settle();
  const std::size_t row = row_of("sample-html-note");
  const float before = list.list_state().bounds(row)->height;
  move_to(layout_of("sample-html-note").body.center());
  list.run_frame();
  const RowCardLayout hovered = *list.row_card_layout(row);
  EXPECT_GT(hovered.height, before);
  EXPECT_FLOAT_EQ(list.list_state().bounds(row)->height, hovered.height);
  move_to(layout_of("sample-path").body.center());
  list.run_frame();
  EXPECT_FLOAT_EQ(list.list_state().bounds(row)->height, before);
}

TEST_F(RowCardTest, AFrameReLaysOnlyWhatChanged) {
  ClipboardList& list = open();
  settle();
  const std::uint64_t built = list.row_cards().layouts_built();
  EXPECT_GT(built, 0U);
  list.viewport()->grab();
  list.viewport()->grab();
  EXPECT_EQ(list.row_cards().layouts_built(), built);
  list.resize(380, 2000);
  list.viewport()->grab();
  EXPECT_GT(list.row_cards().layouts_built(), built);
}

// Tooltips of the painted pieces go through the window's overlay host.
TEST_F(RowCardTest, ButtonsAndLongChipsShowTooltips) {
  ui::TestIntegration integration;  // texts are their keys; the clock moves when told
  auto content = load_sample_fixture(temp_.path());
  ASSERT_TRUE(content);
  auto first = std::make_shared<ListItem>(*content->records.front());
  const std::string long_snippet = "https://docs.example.com/a/very/long/path";
  first->quick_snippets = {{long_snippet, SnippetKind::Link}};
  content->records.front() = first;
  source_ = std::make_shared<FixtureSource>(std::move(*content), temp_.path());

  QWidget window;
  window.resize(420, 600);
  ui::Overlays* host = ui::Overlays::install(&window);
  list_ = std::make_unique<ClipboardList>(source_, &window);
  list_->resize(420, 600);
  window.show();
  ASSERT_TRUE(process_events_until([&] { return list_->model().loaded; }));
  list_->run_frame();
  auto settle_tooltip = [&] {
    integration.advance(std::chrono::milliseconds(600));
    ui::DelayScheduler::instance().run_due();
    ui::AnimationDriver::instance().tick();
  };

  move_to(layout_of("sample-text-pinned").body.center());
  const RowCardLayout card = layout_of("sample-text-pinned");
  const auto chip = std::find_if(card.hits.begin(), card.hits.end(), [](const CardHit& hit) {
    return hit.kind == CardHit::Kind::Snippet;
  });
  ASSERT_NE(chip, card.hits.end());
  move_to(chip->rect.center());
  settle_tooltip();
  EXPECT_TRUE(host->tooltip_overlay().visible());
  EXPECT_EQ(host->tooltip_overlay().bubble()->text(), QString::fromStdString(long_snippet));

  const CardHit& copy = card.hits.front();
  ASSERT_EQ(copy.element_id, "copy");
  move_to(copy.rect.center());
  settle_tooltip();
  EXPECT_EQ(host->tooltip_overlay().bubble()->text(), "clipboard:quickActions.copy");
  list_.reset();
}

TEST(RowCardParts, ChipTooltipsAndHiddenSnippets) {
  RowCards cards;
  RowCardContext context;
  context.colors = &ui::theme_colors();
  context.metrics = row_metrics_from_display({});
  auto item = std::make_shared<ListItem>();
  item->id = SharedText("t");
  item->summary = SharedText("text");
  item->quick_snippets = {{std::string(31, 'a'), SnippetKind::Number},
                          {std::string(32, 'b'), SnippetKind::Number}};
  RowCardOptions options;
  options.snippet_handler = true;
  auto tooltips = [&](const ListItemPtr& record) {
    std::vector<std::optional<std::string>> out;
    for (const CardHit& hit : cards.render(context, record, options, 2000).hits) {
      if (hit.kind == CardHit::Kind::Snippet) out.push_back(hit.tooltip);
    }
    return out;
  };
  EXPECT_EQ(tooltips(item),
            (std::vector<std::optional<std::string>>{std::nullopt, std::string(32, 'b')}));
  // A sensitive item's snippets are neither chips nor tooltips.
  auto secret = std::make_shared<ListItem>(*item);
  secret->is_sensitive = true;
  EXPECT_TRUE(tooltips(secret).empty());
}

// The sample page as a person sees it: both themes, both languages, the
// first row hovered. Every card's pieces stay inside the card.
TEST_F(RowCardTest, TheSamplePageInBothThemesAndLanguages) {
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      ClipboardList& list = open(420, 2000);
      list.set_quick_paste_hints(true);
      settle();
      move_to(layout_of("sample-url-pinned").body.center());
      const QImage page = settle();
      for (std::size_t row = 0; row < list.model().total; ++row) {
        const RowCardLayout layout = *list.row_card_layout(row);
        EXPECT_LE(layout.body.right(), layout.card.right() + 0.01) << row;
        EXPECT_LE(layout.body.bottom(), layout.card.bottom() + 0.01) << row;
        for (const CardHit& hit : layout.hits) {
          EXPECT_TRUE(layout.card.contains(hit.rect)) << row << " " << hit.element_id;
        }
      }
      if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        page.save(QDir(QString::fromLocal8Bit(dir))
                      .filePath(QStringLiteral("row-cards-%1-%2.png")
                                    .arg(dark ? "dark" : "light",
                                         language == core::InterfaceLanguage::EnUS ? "en" : "zh")));
      }
    }
  }
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
}

// Without the header row (compact) and without card frames (seamless): the
// source icon sits beside the body, the strip floats at the top right.
TEST_F(RowCardTest, TheCompactSeamlessPage) {
  qputenv("SV_LIST_DENSITY", "compact");
  qputenv("SV_LIST_STYLE", "seamless");
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  for (const bool dark : {false, true}) {
    ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
    ClipboardList& list = open(420, 1400);
    settle();
    move_to(layout_of("sample-text-multiline").body.center());
    const QImage page = settle();
    const RowCardLayout hovered = layout_of("sample-text-multiline");
    ASSERT_FALSE(hovered.hits.empty());
    // The strip's buttons lie in the card's top right corner, over the body.
    EXPECT_GT(hovered.hits.front().rect.left(), hovered.card.center().x());
    EXPECT_LT(hovered.hits.front().rect.top(), hovered.body.top() + 10);
    for (std::size_t row = 0; row < list.model().total; ++row) {
      const RowCardLayout layout = *list.row_card_layout(row);
      EXPECT_GE(layout.body.left(), 16 + 8) << row;  // after the source block
      EXPECT_LE(layout.body.bottom(), layout.card.bottom()) << row;
    }
    if (!dir.isEmpty()) {
      QDir().mkpath(QString::fromLocal8Bit(dir));
      page.save(
          QDir(QString::fromLocal8Bit(dir))
              .filePath(QStringLiteral("row-cards-compact-%1.png").arg(dark ? "dark" : "light")));
    }
  }
  qunsetenv("SV_LIST_DENSITY");
  qunsetenv("SV_LIST_STYLE");
}

// A frame moves the rows it painted before and paints only what scrolled
// into view or changed: it looks exactly as a paint of every row there.
TEST_F(RowCardTest, AScrolledFrameLooksAsAPaintOfEveryRow) {
  ClipboardList& list = open(420, 600);
  settle();
  // Grabs until the list stands still and every image has arrived.
  auto still = [&] {
    process_events_until([&] {
      (void)list.viewport()->grab();
      return !list.motion_pending();
    });
    return settle();
  };
  struct Step {
    const char* name;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"down by whole pixels", [&] { list.list_state().scroll_by(37); }},
      {"down by a fraction", [&] { list.list_state().scroll_by(10.4F); }},
      {"up past a row", [&] { list.list_state().scroll_by(-120.3F); }},
      {"further than the viewport", [&] { list.list_state().scroll_by(900); }},
      {"back to the top", [&] { list.list_state().scroll_to(0, 0); }},
      {"a row hovered", [&] { move_to(layout_of("sample-url-pinned").body.center()); }},
      {"scrolled under the pointer", [&] { list.list_state().scroll_by(6); }},
      {"the keyboard focus moves", [&] { list.list_move_focus(1); }},
      {"quick-paste hints", [&] { list.set_quick_paste_hints(true); }},
      {"the dark theme", [&] { ui::theme_set_mode(ui::ThemeMode::Dark); }},
      {"a narrower list", [&] { list.resize(380, 600); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    const QImage moved = still();
    // Every row painted in place.
    list.set_row_pictures(false);
    const QImage painted = list.viewport()->grab().toImage();
    list.set_row_pictures(true);
    list.forget_painted_rows();
    EXPECT_TRUE(moved == painted);
  }
}

// Between the frames of a scroll the rows of the next frame are painted
// ahead, with the keyboard's highlight on the top row that frame will have.
// Each frame of a scroll looks as the same place in a list that paints
// every row in place: with rows at whole pixels, and with rows between
// pixels at a text scale of 1.1.
TEST_F(RowCardTest, RowsPaintedAheadLookAsRowsPaintedInPlace) {
  for (const float scale : {1.0F, 1.1F}) {
    SCOPED_TRACE(scale);
    ui::theme_set_text_scale(scale);
    ClipboardList& list = open(420, 600);
    ClipboardList in_place(source_);
    in_place.set_row_pictures(false);
    in_place.resize(420, 600);
    in_place.show();
    ASSERT_TRUE(process_events_until([&] { return in_place.model().loaded; }));
    // Both lists see every row once and decode its images, so that no
    // placeholder stands in for one of them.
    for (ClipboardList* each : {&list, &in_place}) {
      for (int page = 0; page < 40; ++page) {
        each->list_state().scroll_by(page == 0 ? -1e6F : 300);
        process_events_until([&] {
          (void)each->viewport()->grab();
          const CacheStats stats = each->thumbnail_cache().stats();
          return stats.decoded + stats.failed >= stats.entries;
        });
      }
      each->list_state().scroll_to(0, 0);
      (void)each->viewport()->grab();
    }
    for (const float distance :
         {97.0F, 97.0F, 97.0F, 40.5F, 40.5F, 120.0F, -83.0F, -83.0F, -83.0F, -31.25F, -31.25F}) {
      SCOPED_TRACE(distance);
      list.list_state().scroll_by(distance);
      const QImage moved = list.viewport()->grab().toImage();
      QCoreApplication::processEvents();  // the rows of the next frame are painted ahead
      const auto top = list.list_state().scroll_top();
      in_place.list_state().scroll_to(top.row, top.offset);
      EXPECT_TRUE(in_place.viewport()->grab().toImage() == moved);
    }
  }
}

TEST(RowCardParts, TheMultiSelectCheckbox) {
  RowCards cards;
  RowCardContext context;
  context.colors = &ui::theme_colors();
  context.metrics = row_metrics_from_display({});
  auto item = std::make_shared<ListItem>();
  item->id = SharedText("t");
  item->summary = SharedText("text");
  const ui::Palette& p = ui::theme_palette();
  auto primary_pixels = [&](std::optional<bool> checked, bool protect) {
    RowCardOptions options;
    options.checkbox = checked;
    options.checkbox_protected = protect;
    QImage image(400, 80, QImage::Format_ARGB32);
    image.fill(p.bg_container);
    QPainter painter(&image);
    cards.render(context, item, options, 400, &painter);
    painter.end();
    int count = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 360; x < 400; ++x) count += image.pixelColor(x, y) == p.primary ? 1 : 0;
    }
    return count;
  };
  EXPECT_EQ(primary_pixels(std::nullopt, false), 0);
  EXPECT_EQ(primary_pixels(false, false), 0);
  EXPECT_GT(primary_pixels(true, false), 50);
  // A protected item's box is dimmed.
  EXPECT_EQ(primary_pixels(true, true), 0);
}

}  // namespace
}  // namespace sv::app::clipboard
