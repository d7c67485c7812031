/*
 * Exercises the filter code from date cutoffs through toggling, equality and bar normalization to
 * in-memory matching and the core query. The helpers app, at and text_item build the inputs. The
 * cutoff tests fix the time zone because the code reads the process's local time, and they are
 * skipped on Windows. The matching tests mostly set one choice on an otherwise default filter, so
 * a failure points at a single condition.
 */
#include "app/clipboard/model/filter.h"
#include "testing/scoped_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace sv::app::clipboard {
namespace {

using core::time::parse_rfc3339;
using core::time::UtcTime;
using ::testing::ElementsAre;

// Each call allocates its own ids vector, so two entries built from the same ids are equal only
// when compared by value, not by pointer.
SourceApp app(std::vector<std::string> ids, std::string name = "App") {
  return SourceApp{std::make_shared<const std::vector<std::string>>(std::move(ids)),
                   SharedText(std::move(name)), std::nullopt};
}

// The text must parse, because the optional is dereferenced directly.
UtcTime at(std::string_view rfc3339) { return *parse_rfc3339(rfc3339); }

TEST(SinceCutoff, StartsAtLocalMidnightOfTheFirstDay) {
#ifdef _WIN32
  GTEST_SKIP() << "needs the time-zone database: the Windows C runtime reads TZ as an offset "
                  "with the daylight rules of the United States";
#endif
  // Has to stay alive through the last since_cutoff call below, since the conversion uses the zone
  // in force at that moment.
  const sv::testing::ScopedTimeZone zone("Europe/Berlin");
  // Wednesday 2024-05-15 14:30 in Berlin (UTC+2).
  const UtcTime now = at("2024-05-15T12:30:00Z");
  // Midnight on 15 May at UTC+2 is 22:00Z on the 14th.
  EXPECT_EQ(since_cutoff(SinceRange::Today, now), at("2024-05-14T22:00:00Z"));
  // The week starts on the Thursday before.
  EXPECT_EQ(since_cutoff(SinceRange::Week, now), at("2024-05-08T22:00:00Z"));
  // 29 days before 15 May is 16 April, also in summer time, hence 22:00Z on the 15th.
  EXPECT_EQ(since_cutoff(SinceRange::Month, now), at("2024-04-15T22:00:00Z"));
  // Across the spring change: 29 days back lies in winter time (UTC+1).
  const UtcTime april = at("2024-04-10T10:00:00Z");
  // 29 days before 10 April is 12 March, whose midnight at UTC+1 is 23:00Z on the 11th. Using
  // April's offset would give 22:00Z.
  EXPECT_EQ(since_cutoff(SinceRange::Month, april), at("2024-03-11T23:00:00Z"));
}

TEST(SinceCutoff, AMidnightSkippedByTheClockStartsAtTheFirstInstantAfterIt) {
#ifdef _WIN32
  GTEST_SKIP() << "needs the time-zone database: the Windows C runtime reads TZ as an offset "
                  "with the daylight rules of the United States";
#endif
  // Havana jumps from 24:00 to 01:00 on 2024-03-10 and falls back from 01:00
  // to 00:00 on 2024-11-03; Santiago jumps from 24:00 to 01:00 on 2024-09-08.
  struct Case {
    const char* zone;
    const char* now;
    SinceRange range;
    const char* cutoff;
  };
  // Havana is at UTC-5 before the jump, so 24:00 on 9 March is 05:00Z, the same second that shows
  // 01:00 at UTC-4. Santiago's change comes at UTC-4, hence 04:00Z. For the week case, 16 March
  // minus 6 days is again 10 March.
  const Case cases[] = {
      // Local midnight does not exist: the day starts at 01:00 local.
      {"America/Havana", "2024-03-10T15:00:00Z", SinceRange::Today, "2024-03-10T05:00:00Z"},
      {"America/Santiago", "2024-09-08T15:00:00Z", SinceRange::Today, "2024-09-08T04:00:00Z"},
      // The skipped day as the first day of a week.
      {"America/Havana", "2024-03-16T15:00:00Z", SinceRange::Week, "2024-03-10T05:00:00Z"},
      // Local midnight happens twice: the earlier one (still summer time).
      {"America/Havana", "2024-11-03T15:00:00Z", SinceRange::Today, "2024-11-03T04:00:00Z"},
      // An ordinary day in the same zone.
      {"America/Havana", "2024-03-12T15:00:00Z", SinceRange::Today, "2024-03-12T04:00:00Z"},
  };
  for (const Case& c : cases) {
    const sv::testing::ScopedTimeZone zone(c.zone);
    const UtcTime now = at(c.now);
    const UtcTime cutoff = since_cutoff(c.range, now);
    EXPECT_EQ(cutoff, at(c.cutoff)) << c.zone << " " << c.now;
    // since_cutoff returns `now` itself when a conversion fails, so a strictly earlier cutoff
    // shows that this fallback was not taken.
    EXPECT_LT(cutoff, now);
  }
}

TEST(SearchFilters, TogglesAppsByTheirIdsAndKindsByValue) {
  SearchFilters filters;
  EXPECT_TRUE(search_filters_is_empty(filters));
  search_filters_toggle_app(filters, app({"a", "b"}, "First"));
  search_filters_toggle_app(filters, app({"c"}));
  ASSERT_EQ(filters.apps.size(), 2u);
  // Same ids under another name: the entry goes.
  search_filters_toggle_app(filters, app({"a", "b"}, "Renamed"));
  ASSERT_EQ(filters.apps.size(), 1u);
  EXPECT_EQ(*filters.apps.front().ids, std::vector<std::string>{"c"});

  // The return value is the change in the number of chosen kinds. Rich goes in and out again,
  // which leaves Link alone.
  EXPECT_EQ(search_filters_toggle_kind(filters, FilterKind::Rich), +1);
  EXPECT_EQ(search_filters_toggle_kind(filters, FilterKind::Link), +1);
  EXPECT_EQ(search_filters_toggle_kind(filters, FilterKind::Rich), -1);
  EXPECT_THAT(filters.kinds, ElementsAre(FilterKind::Link));
  EXPECT_FALSE(search_filters_is_empty(filters));
  // A time range on its own already counts as an active filter.
  EXPECT_FALSE(search_filters_is_empty(SearchFilters{.since = SinceRange::Week}));
}

TEST(ListFilterEq, ComparesEveryChoice) {
  ListFilter base;
  base.search.apps.push_back(app({"a"}));
  // Lower case on purpose: the first change below sets "X", which must count as different although
  // matching ignores case.
  base.keyword = "x";
  EXPECT_TRUE(list_filter_eq(base, base));
  // Lambdas without captures convert to plain function pointers, so every edit fits one vector. A
  // field added to ListFilter needs an entry here to be covered.
  const std::vector<void (*)(ListFilter&)> changes = {
      [](ListFilter& f) { f.keyword = "X"; },
      [](ListFilter& f) { f.group_id = "g"; },
      [](ListFilter& f) { f.range = ListRange::Favorites; },
      [](ListFilter& f) { f.category = ClipboardKind::Image; },
      [](ListFilter& f) { f.search.since = SinceRange::Today; },
      [](ListFilter& f) { f.search.kinds.push_back(FilterKind::Path); },
      [](ListFilter& f) { f.search.apps.front().name = SharedText("Other"); },
      [](ListFilter& f) { f.search.apps.front().icon_path = SharedText("/i.png"); },
      [](ListFilter& f) {
        f.search.apps.front() = app({"a", "b"});
      },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // A fresh copy for every edit keeps the difference to a single field. The copy shares its ids
    // vector with `base`, so the last edit replaces the whole entry instead of changing the ids.
    ListFilter changed = base;
    changes[i](changed);
    EXPECT_FALSE(list_filter_eq(base, changed)) << "change " << i;
  }
}

TEST(GroupBar, KindTabsAndNormalisation) {
  using E = GroupBarEntry;
  // Files stands before Text here, so the expected result shows that tabs follow the bar's order
  // and that Favorite yields no kind.
  const std::vector<E> bar{E::Files, E::Favorite, E::Text};
  EXPECT_THAT(decode_filter_kinds(bar), ElementsAre(ClipboardKind::Files, ClipboardKind::Text));

  ListFilter filter;
  // Image is not on this bar and is dropped, while the favourites range has its entry and stays.
  filter.category = ClipboardKind::Image;
  filter.range = ListRange::Favorites;
  const ListFilter normal = normalize_query_to_bar(filter, bar);
  EXPECT_FALSE(normal.category.has_value());
  EXPECT_EQ(normal.range, ListRange::Favorites);

  // `filter` still holds the favourites range, because normalize_query_to_bar worked on a copy.
  // This bar has the Text tab but no favourites entry, so now the range falls back and the tab
  // stays.
  filter.category = ClipboardKind::Text;
  const ListFilter without_favorites = normalize_query_to_bar(filter, std::vector<E>{E::Text});
  EXPECT_EQ(without_favorites.category, ClipboardKind::Text);
  EXPECT_EQ(without_favorites.range, ListRange::All);
}

// Created at the current moment, so the item passes every time range unless a test changes the
// date. Group, application and sub-kind stay at their defaults.
ListItem text_item(std::string summary) {
  ListItem item;
  item.id = SharedText("t");
  item.summary = SharedText(std::move(summary));
  item.created_at = core::time::now_utc();
  return item;
}

TEST(ListFilterMatches, AppliesEachChoice) {
  ListItem item = text_item("Hello Straße World");
  item.sub_kind = ClipboardSubKind::Html;
  item.source_app_id = SharedText("b");
  item.group_id = SharedText("g");
  item.note = SharedText("ΣΟΦΙΑ");

  // Captures `item` by reference, so the later change of its creation date is seen by the calls
  // after it.
  const auto matches = [&](void (*edit)(ListFilter&)) {
    ListFilter filter;
    edit(filter);
    return list_filter_matches(filter, item);
  };
  EXPECT_TRUE(matches([](ListFilter&) {}));
  EXPECT_TRUE(matches([](ListFilter& f) { f.category = ClipboardKind::Text; }));
  EXPECT_FALSE(matches([](ListFilter& f) { f.category = ClipboardKind::Image; }));
  EXPECT_TRUE(matches([](ListFilter& f) { f.search.since = SinceRange::Today; }));
  // "b" is the second id of the entry, so every id of an entry has to be looked at, not just the
  // first.
  EXPECT_TRUE(matches([](ListFilter& f) { f.search.apps = {app({"a", "b"})}; }));
  EXPECT_FALSE(matches([](ListFilter& f) { f.search.apps = {app({"a"})}; }));
  // Html belongs to Rich. Link does not fit the item, but one fitting kind among those chosen is
  // enough.
  EXPECT_TRUE(matches([](ListFilter& f) {
    f.search.kinds = {FilterKind::Link, FilterKind::Rich};
  }));
  EXPECT_FALSE(matches([](ListFilter& f) { f.search.kinds = {FilterKind::Link}; }));
  EXPECT_FALSE(matches([](ListFilter& f) { f.range = ListRange::Favorites; }));
  EXPECT_TRUE(matches([](ListFilter& f) { f.group_id = "g"; }));
  EXPECT_FALSE(matches([](ListFilter& f) { f.group_id = "h"; }));
  // Keywords: Unicode lower case on both sides, not trimmed.
  EXPECT_TRUE(matches([](ListFilter& f) { f.keyword = "STRAßE"; }));
  // The ß makes the summary non-ASCII, so even this plain keyword goes through the full Unicode
  // lowering.
  EXPECT_TRUE(matches([](ListFilter& f) { f.keyword = "HELLO"; }));
  // Found in the note, since the summary has no Greek letters.
  EXPECT_TRUE(matches([](ListFilter& f) { f.keyword = "σοφια"; }));
  // "Hello" opens the summary with no space before it, so the leading blank in the keyword
  // prevents a match.
  EXPECT_FALSE(matches([](ListFilter& f) { f.keyword = " hello"; }));

  item.created_at = at("2001-01-01T00:00:00Z");
  EXPECT_FALSE(matches([](ListFilter& f) { f.search.since = SinceRange::Month; }));
}

// Plain ASCII is compared without lowering a copy; text with other
// characters still lowers in full Unicode, where an ASCII letter can come
// from a character outside ASCII (the Kelvin sign lowers to "k").
TEST(ListFilterMatches, KeywordsMatchAsciiAndUnicodeTextAlike) {
  struct Case {
    const char* summary;
    const char* keyword;
    bool matches;
  };
  // '@' and '[' are the ASCII neighbours of 'A' and 'Z', so a wrong bound in the byte-wise
  // lowering would alter them. The two ß cases show that lowering does not fold ß into "ss", in
  // either direction.
  for (const Case& c : {
           Case{"Deploy LOG at noon", "log a", true},
           Case{"Deploy LOG at noon", "LOG AT", true},
           Case{"Deploy LOG at noon", "logs", false},
           Case{"[Z] and @x", "z] AND @", true},
           Case{"\u212a elvin", "k elvin", true},
           Case{"\u212a elvin", "K", true},
           Case{"Straße", "STRASSE", false},
           Case{"strasse", "Straße", false},
       }) {
    SCOPED_TRACE(std::string(c.summary) + " / " + c.keyword);
    ListFilter filter;
    filter.keyword = c.keyword;
    const ListItem item = text_item(c.summary);
    EXPECT_EQ(list_filter_matches(filter, item), c.matches);
    // The one-off function and a matcher built directly must agree on every case.
    EXPECT_EQ(ListFilterMatcher(filter)(item), c.matches);
  }
}

TEST(ListFilterMatches, KeywordsLookAtSummaryNoteAndFileNamesOnly) {
  ListItem plain = text_item("nothing here");
  plain.content = SharedText("full text with secret");  // list pages carry no text content
  ListFilter filter;
  filter.keyword = "secret";
  EXPECT_FALSE(list_filter_matches(filter, plain));

  ListItem files;
  files.kind = ClipboardKind::Files;
  files.created_at = core::time::now_utc();
  files.file_entries =
      std::vector<FileRow>{{.path = SharedText("/x/Report.PDF"), .name = SharedText("Report.PDF")}};
  filter.keyword = "report.pdf";
  EXPECT_TRUE(list_filter_matches(filter, files));
  // The slashes occur only in the entry's path, which is not searched.
  filter.keyword = "/x/";
  EXPECT_FALSE(list_filter_matches(filter, files));

  ListItem untyped = text_item("x");
  // Clears the keyword as well, so the missing sub-kind alone decides the result.
  filter = {};
  filter.search.kinds = {FilterKind::Rich, FilterKind::Path};
  EXPECT_FALSE(list_filter_matches(filter, untyped));
}

TEST(ListQueryToCore, ConvertsFieldByField) {
  ListQuery query;
  query.filter.search.apps = {app({"a1", "a2"}), app({"b1"})};
  query.filter.search.kinds = {FilterKind::Link, FilterKind::Rich};
  query.filter.group_id = "g";
  query.filter.keyword = "find me";
  query.filter.category = ClipboardKind::Image;
  query.offset = 60;
  // The largest unsigned value would become negative in the core's signed field; the last check of
  // this block expects the signed maximum instead.
  query.limit = std::numeric_limits<std::uint64_t>::max();
  query.hide_favorites = true;
  query.sort = SortOrder::UseCountDesc;

  const core::db::ItemQuery core_query = list_query_to_core(query);
  EXPECT_THAT(core_query.source_app_ids, ElementsAre("a1", "a2", "b1"));
  // Link gives one sub-kind and Rich two, in the order in which the kinds were chosen.
  EXPECT_THAT(core_query.sub_kinds,
              ElementsAre(ClipboardSubKind::Url, ClipboardSubKind::Rtf, ClipboardSubKind::Html));
  EXPECT_EQ(core_query.group_id, "g");
  EXPECT_EQ(core_query.search, "find me");
  EXPECT_FALSE(core_query.since.has_value());
  EXPECT_EQ(core_query.kind, ClipboardKind::Image);
  EXPECT_EQ(core_query.category, core::db::ItemCategory::Image);
  EXPECT_EQ(core_query.favorite, false);
  EXPECT_FALSE(core_query.pinned.has_value());
  EXPECT_EQ(core_query.sort, SortOrder::UseCountDesc);
  EXPECT_FALSE(core_query.include_image_text);
  EXPECT_EQ(core_query.offset, 60);
  EXPECT_EQ(core_query.limit, std::numeric_limits<std::int64_t>::max());

  ListQuery plain;
  plain.filter.range = ListRange::Favorites;
  // Set together with the favourites range to show that the range wins over hiding.
  plain.hide_favorites = true;
  plain.filter.search.since = SinceRange::Today;
  const core::db::ItemQuery favorites = list_query_to_core(plain);
  EXPECT_EQ(favorites.favorite, true);  // the favourites range still asks for favourites
  EXPECT_EQ(favorites.category, core::db::ItemCategory::All);
  EXPECT_FALSE(favorites.search.has_value());
  ASSERT_TRUE(favorites.since.has_value());
  // Two separate clock readings can be equal here because the cutoff is the start of the local
  // day, not the moment of the call.
  EXPECT_EQ(*favorites.since, since_cutoff(SinceRange::Today, core::time::now_utc()));

  // With neither the range nor hiding set, the field stays unset and the query asks for both.
  plain.filter.range = ListRange::All;
  plain.hide_favorites = false;
  EXPECT_FALSE(list_query_to_core(plain).favorite.has_value());
}

}  // namespace
}  // namespace sv::app::clipboard
