// The fixture store over the sample fixture, and the fixture source's
// calling model: answers at once without a delay, from a thread of their own
// with one.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <QElapsedTimer>
#include <QObject>

#include "app/clipboard/source/fixture_source.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/scoped_env.h"

namespace sv::app::clipboard {
namespace {

std::vector<std::string> ids(const std::vector<ListItemPtr>& records) {
  std::vector<std::string> out;
  for (const ListItemPtr& r : records) out.push_back(r->id.str());
  return out;
}

class SampleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto content = load_sample_fixture(temp_.path());
    ASSERT_TRUE(content.has_value()) << content.error().full();
    store_ = FixtureStore(std::move(*content));
  }

  [[nodiscard]] std::size_t position(std::string_view id) const {
    return store_.find_record(id).value().second;
  }

  sv::testing::TempDir temp_;
  FixtureStore store_;
};

TEST_F(SampleFixture, PagesSliceTheSeventeenRecords) {
  ListQuery query;
  query.limit = 256;
  const ItemPage all = store_.query(query);
  EXPECT_EQ(all.total, 17U);
  ASSERT_EQ(all.items.size(), 17U);
  EXPECT_EQ(all.items.front()->id, "sample-text-pinned");
  EXPECT_EQ(all.items.back()->id, "sample-last-year");
  EXPECT_EQ(all.items[11]->content, temp_.path().generic_string() + "/originals/sample-photo.png");
  query.offset = 17;
  EXPECT_TRUE(store_.query(query).items.empty());
  EXPECT_EQ(store_.query(query).total, 17U);
  query.offset = 0;
  query.limit = 0;
  EXPECT_TRUE(store_.query(query).items.empty());

  query.limit = 256;
  query.filter.range = ListRange::Favorites;
  const ItemPage favourites = store_.query(query);
  EXPECT_EQ(ids(favourites.items),
            (std::vector<std::string>{"sample-text-pinned", "sample-html-note"}));
  EXPECT_EQ(favourites.total, 2U);
}

// A filtered page tests the records only as far as it needs: it comes
// uncounted, saying whether more match, and the count follows on its own.
TEST_F(SampleFixture, FilteredPagesComeUncountedAndTheCountFollows) {
  struct Case {
    std::uint64_t offset;
    std::uint64_t limit;
    std::vector<std::string> ids;
    bool more;
  };
  ListQuery query;
  query.filter.range = ListRange::Favorites;
  for (const Case& c : {
           Case{0, 1, {"sample-text-pinned"}, true},
           Case{1, 1, {"sample-html-note"}, false},
           Case{0, 2, {"sample-text-pinned", "sample-html-note"}, false},
           Case{2, 5, {}, false},
       }) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.limit));
    query.offset = c.offset;
    query.limit = c.limit;
    const ItemPage page = store_.query(query);
    EXPECT_FALSE(page.counted);
    EXPECT_EQ(ids(page.items), c.ids);
    EXPECT_EQ(page.more, c.more);
    EXPECT_EQ(page.total, c.offset + c.ids.size());
  }
  const auto never = [] { return false; };
  EXPECT_EQ(count_matches(store_.records(), query.filter, never), 2U);
  EXPECT_EQ(count_matches(store_.records(), ListFilter{}, never), 17U);
  EXPECT_EQ(count_matches(store_.records(), query.filter, [] { return true; }), std::nullopt);

  sv::testing::TempDir temp;
  FixtureSource source(sample_fixture_or_empty(temp.path()), temp.path());
  EXPECT_EQ(source.count_items(query).wait(), 2U);
  // Two counts of one filter both answer; a count of another filter may
  // replace one still running, and answers itself.
  auto first = source.count_items(query);
  auto same = source.count_items(query);
  EXPECT_EQ(std::move(same).wait(), 2U);
  EXPECT_EQ(std::move(first).wait(), 2U);
  auto older = source.count_items(query);
  ListQuery other = query;
  other.filter.range = ListRange::All;
  EXPECT_EQ(source.count_items(other).wait(), 17U);
  const auto replaced = std::move(older).wait();
  EXPECT_TRUE(!replaced || *replaced == 2U);
}

TEST_F(SampleFixture, TogglesMoveRecordsToTheirPartitions) {
  EXPECT_EQ(position("sample-color"), 5U);
  EXPECT_TRUE(*store_.toggle_favorite("sample-color"));
  EXPECT_EQ(position("sample-color"), 3U);
  EXPECT_EQ(position("sample-html-note"), 4U);
  EXPECT_FALSE(*store_.toggle_favorite("sample-html-note"));
  EXPECT_EQ(position("sample-html-note"), 4U);

  EXPECT_TRUE(*store_.toggle_pinned("sample-color"));
  EXPECT_EQ(position("sample-color"), 0U);
  EXPECT_FALSE(*store_.toggle_pinned("sample-text-pinned"));
  EXPECT_EQ(position("sample-text-pinned"), position("sample-url-pinned") + 1);
  EXPECT_EQ(store_.toggle_pinned("nope").error().full(), "clipboard item not found: nope");
}

TEST_F(SampleFixture, ReordersStayInsideTheSortablePartition) {
  ASSERT_TRUE(store_.reorder_item("sample-url-pinned", "sample-text-pinned",
                                  ReorderPlacement::Before, false));
  EXPECT_EQ(position("sample-url-pinned"), 0U);
  EXPECT_EQ(position("sample-text-pinned"), 1U);
  const auto refused =
      store_.reorder_item("sample-color", "sample-text-pinned", ReorderPlacement::Before, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().full(), "记录不在可排序分区中");
  EXPECT_EQ(position("sample-color"), 5U);
}

TEST_F(SampleFixture, NotesGroupsAndOpening) {
  EXPECT_EQ(*store_.set_note("sample-color", "  周报  "), std::optional<std::string>("周报"));
  EXPECT_EQ(*store_.set_note("sample-color", "   "), std::nullopt);

  EXPECT_EQ(store_.create_group({"新组", "i-lets-icons:box", false})->id, "fixture-group-4");
  store_.set_groups_layout({"demo-code", "demo-work"}, {"demo-code"});
  std::vector<std::string> order;
  for (const Group& g : store_.groups()) order.push_back(g.id.str() + (g.is_hidden ? "-" : "+"));
  EXPECT_EQ(order, (std::vector<std::string>{"demo-code+", "demo-work-", "demo-hidden-",
                                             "fixture-group-4-"}));
  ASSERT_TRUE(store_.delete_group("demo-work"));
  for (const ListItemPtr& r : store_.records())
    EXPECT_NE(r->group_id, std::optional<SharedText>(SharedText(std::string("demo-work"))));
  EXPECT_EQ(store_.delete_group("demo-work").error().full(), "group not found: demo-work");

  EXPECT_TRUE(store_.open_item("sample-email", OpenMode::Email)->value().starts_with("mailto:"));
  EXPECT_EQ(*store_.open_item("sample-files", OpenMode::Reveal),
            std::optional<std::string>("C:/Users/demo/Desktop/项目计划书_final_v3.docx"));
  EXPECT_EQ(*store_.open_item("sample-image-wide", OpenMode::Link), std::nullopt);
}

TEST_F(SampleFixture, PreviewsComeFromTheRecord) {
  const auto broken = store_.preview_item("sample-image-broken", TextViewMode::Plain, temp_.path());
  ASSERT_TRUE(broken.has_value());
  EXPECT_FALSE(broken->preview.image_path.has_value());
  const auto secret = store_.preview_item("sample-secret", TextViewMode::Words, temp_.path());
  ASSERT_TRUE(secret.has_value());
  EXPECT_TRUE(secret->preview.word_spans.empty());
  EXPECT_EQ(std::get<core::presenter::LinesView>(secret->layout).rows, 2U);
  EXPECT_FALSE(store_.preview_item("nope", TextViewMode::Plain, temp_.path()).has_value());
}

TEST_F(SampleFixture, DeletingEverythingKeepsFavouritesAndPins) {
  std::vector<std::string> every;
  for (const ListItemPtr& r : store_.records()) every.push_back(r->id.str());
  EXPECT_EQ(store_.delete_items(every, false, false), 14U);
  EXPECT_EQ(
      ids(store_.records()),
      (std::vector<std::string>{"sample-text-pinned", "sample-url-pinned", "sample-html-note"}));
}

TEST(FixtureSource, PreparedAssetsGiveThumbnailsAndImagePreviews) {
  sv::testing::TempDir temp;
  ASSERT_TRUE(prepare_sample_assets(temp.path()).has_value());
  FixtureSource source(sample_fixture_or_empty(temp.path()), temp.path());
  const auto thumbnail = source.ensure_thumbnail(SharedText(std::string("sample-wide.png"))).wait();
  ASSERT_TRUE(thumbnail.has_value()) << thumbnail.error().full();
  EXPECT_EQ(*thumbnail, temp.path() / "thumbs" / "sample-wide.png");
  const auto shown = source.item_preview(SharedText(std::string("sample-image-wide"))).wait();
  ASSERT_TRUE(shown.has_value() && shown->has_value());
  EXPECT_TRUE((*shown)->content.image_exists);
  EXPECT_EQ(std::get<core::presenter::ImageView>((*shown)->layout).width, 1920);
  // Recognised text comes only from the core.
  EXPECT_EQ(*source.image_text_preview(SharedText(std::string("sample-image-wide"))).wait(),
            std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "icons" / "app-10.png"));
}

TEST(FixtureSource, WithoutADelayTheAnswerIsThereAtOnce) {
  sv::testing::TempDir temp;
  FixtureSource source(sample_fixture_or_empty(temp.path()), temp.path());
  ListQuery query;
  query.limit = 30;
  auto page = source.list_page(query);
  EXPECT_TRUE(page.is_ready());
  EXPECT_EQ(std::move(page).wait()->total, 17U);
  EXPECT_EQ(source.copy_item(SharedText(std::string("sample-color")), true).wait(), false);
  EXPECT_EQ(source.copy_item(SharedText(std::string("x")), false).wait().error().full(),
            "clipboard item not found: x");
  EXPECT_EQ(source.edit_text(SharedText(std::string("sample-color")), "t").wait().error().full(),
            "Content editing requires the core data source");
  EXPECT_EQ(source.restore_original(SharedText(std::string("sample-color"))).wait().error().full(),
            "Content editing requires the core data source");
  EXPECT_EQ(
      source.copy_image_text(SharedText(std::string("sample-image-wide"))).wait().error().full(),
      "image text is unavailable for this source");
  EXPECT_EQ(source.ensure_thumbnail(SharedText(std::string("missing-1.png"))).wait().error().full(),
            "no thumbnail for missing-1.png");
  EXPECT_EQ(source.ensure_thumbnail(SharedText(std::string("../secret.png"))).wait().error().full(),
            "no thumbnail for ../secret.png");
}

TEST(FixtureSource, ADelayedAnswerComesNoSoonerThanTheDelayOnTheUiThread) {
  sv::testing::TempDir temp;
  auto source = std::make_shared<FixtureSource>(sample_fixture_or_empty(temp.path()), temp.path());
  source->set_delay(std::chrono::milliseconds(60));
  QObject context;
  QElapsedTimer timer;
  timer.start();
  std::optional<Result<bool>> got;
  qint64 elapsed = 0;
  auto future = source->toggle_favorite(SharedText(std::string("sample-color")));
  EXPECT_FALSE(future.is_ready());
  const bridge::UiTask task = std::move(future).start(&context, [&](Result<bool> r) {
    elapsed = timer.elapsed();
    got.emplace(std::move(r));
  });
  ASSERT_TRUE(sv::testing::process_events_until([&] { return got.has_value(); }));
  EXPECT_GE(elapsed, 60);
  EXPECT_TRUE(**got);
}

TEST(FixtureSource, SettingsFollowTheTextViewAndTheListOverrides) {
  sv::testing::TempDir temp;
  FixtureSource source({}, temp.path());
  ASSERT_TRUE(source.set_text_view_mode(TextViewMode::Words).wait().has_value());
  EXPECT_EQ(source.settings().clipboard.preview.text_view, TextViewMode::Words);
  const auto style = [&](const char* value) {
    sv::testing::set_env("SV_LIST_STYLE", value);
    const auto got = source.settings().clipboard.display.list_style;
    sv::testing::set_env("SV_LIST_STYLE", nullptr);
    return got;
  };
  EXPECT_EQ(style("seamless"), core::settings::ListStyle::Seamless);
  EXPECT_EQ(style("Seamless"), core::settings::ListStyle::Card);
  EXPECT_EQ(style("flat"), core::settings::ListStyle::Card);
}

TEST(FixtureSource, IconFilesNeedTheSvgExtensionAndAnSvgStart) {
  sv::testing::TempDir temp;
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(temp.path() / name, std::ios::binary) << text;
    return temp.path() / name;
  };
  FixtureSource source({}, temp.path());
  EXPECT_EQ(*source.import_group_icon(write("icon.SVG", "\n<svg/>")).wait(), "\n<svg/>");
  EXPECT_EQ(source.import_group_icon(write("icon.png", "<svg/>")).wait().error().full(),
            "请选择 SVG 文件");
  EXPECT_EQ(source.import_group_icon(write("decl.svg", "<?xml?><svg/>")).wait().error().full(),
            "请选择有效的 SVG 图标");
  // Read on the caller's thread without a delay, so never more than the limit.
  const std::string huge = "<svg>" + std::string(kMaxGroupIconFileBytes, ' ') + "</svg>";
  EXPECT_EQ(source.import_group_icon(write("huge.svg", huge)).wait().error().full(),
            "SVG 文件不能超过 256 KB");
  std::filesystem::create_directory(temp.path() / "dir.svg");
  EXPECT_EQ(source.import_group_icon(temp.path() / "dir.svg").wait().error().full(),
            "not a regular file");
}

}  // namespace
}  // namespace sv::app::clipboard
