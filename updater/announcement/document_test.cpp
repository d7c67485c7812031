// The announcement document: the item checks, one source's reading, and the
// rules of matching, being due and the choice.

#include "updater/announcement/document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/node.h"
#include "testing/captured_log.h"

namespace sv::updater::announcement {
namespace {

using nlohmann::json;

// Entries are lower case, because a link's host is lowered before it is compared. An entry also
// admits its sub-domains: "code.example" lets "docs.code.example" through.
const std::vector<std::string> kAnnouncementTestHosts = {"skelvoran.example", "code.example"};

// Builds a passing item from the required keys alone, so a test that changes one thing knows that
// this change decides the result. The platform is the one this build answers to, and there is no
// action, so no link is checked until with_action adds one.
json valid_announcement_item() {
  return {{"id", "spring-2"},
          {"level", "info"},
          {"title", {{"zh-CN", "新版本"}, {"en-US", "New release"}}},
          {"body", {{"zh-CN", "正文"}, {"en-US", "Body"}}},
          {"match", {{"platforms", {std::string(kAnnouncementPlatform)}}}},
          {"repeat", "once"}};
}

// Works on its own copy of the item, so the caller must take the returned value. An action already
// present is replaced as a whole, label and link together.
json with_action(json item, const std::string& url) {
  item["action"] = {{"label", {{"zh-CN", "详情"}, {"en-US", "Details"}}}, {"url", url}};
  return item;
}

// Counts pieces, not bytes. "公" takes three bytes in UTF-8, so 40 copies make 120 bytes but 40
// characters, which shows that the text limits count characters.
std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Writes the item out as text and parses it again with the project's own reader, since the checks
// take that reader's Node and not an nlohmann value.
Result<Announcement> check_item_json(const json& item) {
  auto node = core::json::parse_text(item.dump());
  EXPECT_TRUE(node) << item;
  return check_announcement_item(*node, kAnnouncementTestHosts);
}

struct ItemCase {
  std::string name;
  // Edits a valid item in place, and may replace the whole value, as the "not an object" row does.
  std::function<void(json&)> change;
  std::string error;  // empty: the item passes
};

// Every row starts from a new valid item and makes one change, so an expected error can be traced
// to that change and rows cannot affect each other.
TEST(AnnouncementItemChecks, EachCheckRejectsWithItsMessage) {
  // The returned function keeps the key as a bare pointer, which holds because the keys are string
  // literals. The value is copied into it.
  const auto set = [](const char* key, json value) {
    return [key, value](json& item) { item[key] = value; };
  };
  // Changes the English title and leaves the Chinese one valid, so an error here shows that the
  // second language is checked too.
  const auto title_en = [](std::string text) {
    return [text](json& item) { item["title"]["en-US"] = text; };
  };
  const auto action_url = [](std::string url) {
    return [url](json& item) { item = with_action(item, url); };
  };
  // Limits are tested on both sides where it matters: a 40-character title passes and 41 fails.
  // Trimming comes before counting, so two blanks, 40 letters, U+3000 and a blank still count as
  // 40. "evilskelvoran.example" fails because no dot precedes the allowed name. Some odd values
  // pass on purpose: a capitalised platform is accepted here and simply fails to match later, a
  // bad updatedAt costs the item nothing but that time, a null end counts as none, and unknown
  // keys are ignored.
  const std::vector<ItemCase> cases = {
      {"valid", [](json&) {}, ""},
      {"not an object", [](json& item) { item = "text"; }, "unexpected announcement shape"},
      {"no match", [](json& item) { item.erase("match"); }, "unexpected announcement shape"},
      {"id of one digit", set("id", "7"), ""},
      {"id of letters, hyphen, digit", set("id", "ab-3"), ""},
      {"id of 40 letters", set("id", repeated("a", 40)), ""},
      {"id of 41 letters", set("id", repeated("a", 41)), "invalid id"},
      {"id starting with a hyphen", set("id", "-ab"), "invalid id"},
      {"id with an upper-case letter", set("id", "aB"), "invalid id"},
      {"empty id", set("id", ""), "invalid id"},
      {"id with a blank", set("id", "a b"), "invalid id"},
      {"level of another word", set("level", "urgent"), "unknown level"},
      {"level in capitals", set("level", "Info"), "unknown level"},
      {"repeat of another word", set("repeat", "weekly"), "unknown repeat"},
      {"title of 40 Chinese characters",
       [](json& item) { item["title"]["zh-CN"] = repeated("公", 40); }, ""},
      {"title of 41 Chinese characters",
       [](json& item) { item["title"]["zh-CN"] = repeated("公", 41); },
       "text is empty or too long"},
      {"blanks around a 40-character title", title_en("  " + repeated("x", 40) + "\u3000 "), ""},
      {"title of white space only", title_en(" \u3000\t "), "text is empty or too long"},
      {"line break in the title", title_en("one\ntwo"), "text contains control characters"},
      {"line break in the body", [](json& item) { item["body"]["en-US"] = "one\ntwo"; }, ""},
      {"tab in the body", [](json& item) { item["body"]["en-US"] = "one\ttwo"; },
       "text contains control characters"},
      {"C1 control in the body", [](json& item) { item["body"]["zh-CN"] = "a\u0085b"; },
       "text contains control characters"},
      {"body of 301 characters", [](json& item) { item["body"]["en-US"] = repeated("b", 301); },
       "text is empty or too long"},
      {"label of 13 characters",
       [](json& item) {
         // The valid item has no action, so one is added before its label is lengthened. The link
         // is an allowed one, which leaves the label as the sole cause of the error.
         item = with_action(item, "https://skelvoran.example/a");
         item["action"]["label"]["en-US"] = repeated("l", 13);
       },
       "text is empty or too long"},
      {"link to an allowed host", action_url("https://skelvoran.example/news"), ""},
      {"link to a sub-domain", action_url("https://docs.code.example/x?y=1"), ""},
      {"link with a written 443", action_url("https://skelvoran.example:443/a"), ""},
      {"link in capitals", action_url("https://SKELVORAN.example/a"), ""},
      {"http link", action_url("http://skelvoran.example/a"), "link is not allowed"},
      {"other scheme", action_url("ftp://skelvoran.example/a"), "link is not allowed"},
      {"host merely ending with the name", action_url("https://evilskelvoran.example/a"),
       "link is not allowed"},
      {"host with the name in front", action_url("https://skelvoran.example.evil.test/"),
       "link is not allowed"},
      {"other port", action_url("https://skelvoran.example:8443/a"), "link is not allowed"},
      {"user name", action_url("https://user@skelvoran.example/a"), "link is not allowed"},
      {"user and password", action_url("https://u:p@skelvoran.example/a"), "link is not allowed"},
      {"no URL at all", action_url("see our site"), "link is not allowed"},
      {"empty platforms", [](json& item) { item["match"]["platforms"] = json::array(); },
       "no platforms"},
      {"platform in capitals", [](json& item) { item["match"]["platforms"] = {"Windows"}; }, ""},
      {"minimum version", [](json& item) { item["match"]["minAppVersion"] = "2.0.0-rc.1"; }, ""},
      {"bad minimum version", [](json& item) { item["match"]["minAppVersion"] = "2.0"; },
       "invalid app version"},
      {"bad maximum version", [](json& item) { item["match"]["maxAppVersion"] = "v2.0.0"; },
       "invalid app version"},
      {"macOS version", [](json& item) { item["match"]["minMacos"] = " 13.4 "; }, ""},
      {"bad macOS version", [](json& item) { item["match"]["minMacos"] = "13.4.1.2"; },
       "invalid macOS version"},
      {"negative build", [](json& item) { item["match"]["minWindowsBuild"] = -1; },
       "unexpected announcement shape"},
      {"start with an offset", set("startsAt", "2026-03-01T08:00:00+08:00"), ""},
      {"start without an offset", set("startsAt", "2026-03-01T08:00:00"), "invalid timestamp"},
      {"bad end", set("endsAt", "tomorrow"), "invalid timestamp"},
      {"null end", set("endsAt", nullptr), ""},
      {"bad updated time", set("updatedAt", "yesterday"), ""},
      {"unknown key", set("colour", 5), ""},
  };
  for (const ItemCase& c : cases) {
    json item = valid_announcement_item();
    c.change(item);
    const Result<Announcement> checked = check_item_json(item);
    if (c.error.empty()) {
      // GoogleTest evaluates the streamed text when the assertion fails, so error() is not called
      // on a result that holds a value.
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().full();
    } else {
      // An assertion that ends the test, because the next line reads error(), which needs a failed
      // result. Rows after a wrongly accepted one therefore do not run.
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().message(), c.error) << c.name << ": " << checked.error().full();
    }
  }
}

TEST(AnnouncementItemChecks, KeepsTheCheckedValues) {
  // The host has capitals and the default port is written out, so the link compared below differs
  // from the input in both places if it was normalised.
  json item = with_action(valid_announcement_item(), "https://Docs.Code.example:443/a?b=1");
  item["level"] = "important";
  item["repeat"] = "daily";
  item["startsAt"] = "2026-03-01T08:00:00+08:00";
  item["updatedAt"] = "not a time";
  const Result<Announcement> checked = check_item_json(item);
  ASSERT_TRUE(checked) << checked.error().full();
  EXPECT_TRUE(checked->important);
  EXPECT_TRUE(checked->daily);
  ASSERT_TRUE(checked->action);
  EXPECT_EQ(checked->action->url, "https://docs.code.example/a?b=1");
  // 08:00 at offset +08:00 is 00:00 UTC on the same day.
  EXPECT_EQ(core::time::format_rfc3339(*checked->starts), "2026-03-01T00:00:00Z");
  // The unreadable updatedAt was dropped and the item kept, so it ranks like an item that never
  // had an updated time.
  EXPECT_FALSE(checked->updated);

  // The array form holds the ten values in order.
  const json array = {"arr-1",      "info",  item["title"],
                      item["body"], nullptr, {{std::string(kAnnouncementPlatform)}},
                      nullptr,      nullptr, "once",
                      nullptr};
  // Positions follow the field order in Record<RawItem>, with null for an optional field that is
  // absent. Moving or inserting a field there changes what each position means and breaks this
  // form.
  const Result<Announcement> positional = check_item_json(array);
  ASSERT_TRUE(positional) << positional.error().full();
  EXPECT_EQ(positional->id, "arr-1");
}

TEST(AnnouncementDocument, ReadsSchemaOneAndSkipsBadItemsAlone) {
  json bad_level = valid_announcement_item();
  // A valid id, so the item gets past the id check and fails on its level, the message looked for
  // in the log. It stands between two good items to show that reading goes on after it and keeps
  // their order.
  bad_level["id"] = "bad";
  bad_level["level"] = "urgent";
  json second = valid_announcement_item();
  second["id"] = "second";
  const json document = {{"schema", 1}, {"items", {valid_announcement_item(), bad_level, second}}};

  // Created before the read, so that the line logged for the skipped item is captured.
  sv::testing::CapturedLog log;
  const auto read = read_announcements(document.dump(), kAnnouncementTestHosts);
  ASSERT_TRUE(read) << read.error().full();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].id, "spring-2");
  EXPECT_EQ((*read)[1].id, "second");
  EXPECT_TRUE(
      log.has_line("DEBUG skelvoran_updater::announcement skip announcement: unknown level"));

  // The array form of the document.
  const auto positional =
      read_announcements(json::array({1, {valid_announcement_item()}}).dump(), {});
  // The allowed host list is empty here, yet the item passes: hosts matter just for an item with
  // an action.
  ASSERT_TRUE(positional) << positional.error().full();
  EXPECT_EQ(positional->size(), 1u);

  // Another schema: nothing, without looking at the items.
  const auto later = read_announcements(R"({"schema": 2, "items": [5]})", {});
  ASSERT_TRUE(later) << later.error().full();
  EXPECT_TRUE(later->empty());
  // "items" is not a required field, so a document without it is readable and gives an empty list.
  const auto no_items = read_announcements(R"({"schema": 1})", {});
  ASSERT_TRUE(no_items);
  EXPECT_TRUE(no_items->empty());

  // In turn: no schema, a repeated key, a schema given as text, text after the document, an empty
  // body, and an array too short to hold the schema. Unlike a bad item, each of these fails the
  // whole read.
  for (const std::string body : {R"({"items": []})", R"({"schema": 1, "schema": 1})",
                                 R"({"schema": "1"})", R"({"schema": 1} x)", "", "[]"}) {
    const auto unreadable = read_announcements(body, {});
    ASSERT_FALSE(unreadable) << body;
    EXPECT_EQ(unreadable.error().message(), "parse announcements") << body;
  }
}

// Dereferences the parse result unchecked, so pass it valid RFC 3339 literals only.
core::time::UtcTime announcement_test_time(const char* text) {
  return *core::time::parse_rfc3339(text);
}

// Makes a checked item directly, without the item checks. Its optional fields stay empty, which
// means no bound, so it matches this build's platform at any time and version, and it is neither
// important nor daily.
Announcement plain_announcement(std::string id) {
  Announcement item;
  item.id = std::move(id);
  item.platforms = {std::string(kAnnouncementPlatform)};
  return item;
}

TEST(AnnouncementMatching, PlatformWindowVersionsAndBuild) {
  const core::text::SemVer running = *core::text::parse_semver("2.0.9");
  const core::time::UtcTime now = announcement_test_time("2026-03-01T12:00:00Z");
  struct MatchCase {
    std::string name;
    std::function<void(Announcement&)> change;
    bool matches;
  };
  const auto version = [](const char* text) { return *core::text::parse_semver(text); };
  // The time window includes its start and excludes its end. 20:00:01 at +08:00 is 12:00:01 UTC,
  // one second after now, so that item still matches. Both version bounds are inclusive and follow
  // semantic version order: 2.0.10 is above 2.0.9 although it sorts lower as text, 2.0.9-rc.1 is
  // below 2.0.9, and build metadata does not count.
  const std::vector<MatchCase> cases = {
      {"plain", [](Announcement&) {}, true},
      {"another platform", [](Announcement& a) { a.platforms = {"macos"}; }, false},
      {"capitalised platform",
       [](Announcement& a) {
         // Names both platforms in capitals, so the row expects no match on either build: the
         // comparison respects case.
         a.platforms = {"Windows", "Linux"};
       },
       false},
      {"start equal to now", [&](Announcement& a) { a.starts = now; }, true},
      {"start after now", [&](Announcement& a) { a.starts = now + std::chrono::nanoseconds(1); },
       false},
      {"end equal to now", [&](Announcement& a) { a.ends = now; }, false},
      {"end after now, written with an offset",
       [&](Announcement& a) { a.ends = announcement_test_time("2026-03-01T20:00:01+08:00"); },
       true},
      {"both bounds equal to the running version",
       [&](Announcement& a) {
         a.min_app_version = version("2.0.9");
         a.max_app_version = version("2.0.9");
       },
       true},
      {"minimum a patch above", [&](Announcement& a) { a.min_app_version = version("2.0.10"); },
       false},
      {"maximum below", [&](Announcement& a) { a.max_app_version = version("2.0.9-rc.1"); }, false},
      {"maximum equal but for build metadata",
       [&](Announcement& a) { a.max_app_version = version("2.0.9+b.1"); }, true},
      {"macOS minimum",
       [](Announcement& a) {
         // A minimum far out of reach still matches, because a macOS bound is checked for its form
         // but takes no part in matching.
         a.min_macos = MacosVersion{99, 0, 0};
       },
       true},
  };
  for (const MatchCase& c : cases) {
    Announcement item = plain_announcement("m");
    c.change(item);
    // No row sets a minimum Windows build, so passing no build number does not influence these
    // results.
    EXPECT_EQ(announcement_matches(item, now, running, std::nullopt), c.matches) << c.name;
  }

  Announcement build = plain_announcement("b");
  build.min_windows_build = 22000;
#ifdef _WIN32
  // When the running build is unknown, an item that demands a minimum is held back rather than
  // shown.
  EXPECT_FALSE(announcement_matches(build, now, running, std::nullopt));
  EXPECT_FALSE(announcement_matches(build, now, running, 19045));
  // The minimum is inclusive: 22000 meets 22000.
  EXPECT_TRUE(announcement_matches(build, now, running, 22000));
#else
  // The minimum Windows build takes no part off Windows.
  EXPECT_TRUE(announcement_matches(build, now, running, std::nullopt));
#endif
}

TEST(AnnouncementDue, OnceDailyAndDismissed) {
  Remembered state;
  state.shown = {
      {"once-old", "2026-02-27"}, {"daily-old", "2026-02-27"}, {"daily-today", "2026-03-01"}};
  // "gone" is dismissed but absent from the shown days, so its row can fail to be due through the
  // dismissal alone.
  state.dismissed = {"gone"};
  const Day today = "2026-03-01";
  struct DueCase {
    std::string id;
    bool daily;
    bool due;
  };
  // A once item is finished after any earlier showing, while a daily one returns when its last day
  // differs from today: 2026-02-27 is due again, 2026-03-01 is not. Dismissal outranks daily. Ids
  // are compared with case, so "Gone" is not the dismissed "gone".
  for (const DueCase& c : std::vector<DueCase>{{"new", false, true},
                                               {"once-old", false, false},
                                               {"daily-old", true, true},
                                               {"daily-today", true, false},
                                               {"gone", true, false},
                                               {"Gone", true, true}}) {
    Announcement item = plain_announcement(c.id);
    item.daily = c.daily;
    EXPECT_EQ(announcement_due(item, state, today), c.due) << c.id;
  }
}

TEST(AnnouncementChoice, RanksAndTies) {
  // Copies the id into the English title, which is what the test compares. A null time leaves the
  // item without an updated time.
  const auto item = [](std::string id, bool important, const char* updated) {
    Announcement a = plain_announcement(std::move(id));
    a.important = important;
    if (updated != nullptr) a.updated = announcement_test_time(updated);
    a.title.en_us = a.id;
    return a;
  };
  struct ChoiceCase {
    std::string name;
    std::vector<Announcement> items;
    std::string chosen;  // empty: none
  };
  const char* early = "2026-02-01T00:00:00Z";
  const char* late = "2026-02-02T00:00:00Z";
  // The twins share id, level and lack of a time, so they rank equal. Their titles differ to show
  // which one was picked.
  Announcement twin_a = item("twin", false, nullptr);
  Announcement twin_b = item("twin", false, nullptr);
  twin_b.title.en_us = "second twin";
  // Rows go down the ranking one step at a time: level beats any time, a time beats none, the
  // later time beats the smaller id, and the id decides when the times are equal. The last row
  // gives the dismissed item the higher rank, proving that items are filtered before they are
  // ranked.
  const std::vector<ChoiceCase> cases = {
      {"nothing", {}, ""},
      {"important without time over info with time",
       {item("info", false, late), item("imp", true, nullptr)},
       "imp"},
      {"a time over none", {item("a", false, nullptr), item("b", false, early)}, "b"},
      {"the later time", {item("a", false, late), item("b", false, early)}, "a"},
      {"the smaller id", {item("b", false, early), item("a", false, early)}, "a"},
      {"same id and rank: the later one", {twin_a, twin_b}, "second twin"},
      {"dismissed are left out", {item("gone", true, late), item("kept", false, nullptr)}, "kept"},
  };
  // Nothing is recorded as shown, so every item but the dismissed one is due and the day passed
  // below has no effect.
  Remembered state;
  state.dismissed = {"gone"};
  for (const ChoiceCase& c : cases) {
    // The result is a pointer and not a copy, so the list must outlive its use; here the table of
    // cases keeps it alive.
    const Announcement* chosen = choose_announcement(c.items, state, "2026-03-01");
    // An empty expected title stands for no choice at all, which is reported as a null pointer.
    if (c.chosen.empty()) {
      EXPECT_EQ(chosen, nullptr) << c.name;
    } else {
      ASSERT_NE(chosen, nullptr) << c.name;
      EXPECT_EQ(chosen->title.en_us, c.chosen) << c.name;
    }
  }
}

}  // namespace
}  // namespace sv::updater::announcement
