/*
 * Checks the catalogue parser from the outside, by feeding it JSON text and looking at the kept
 * entries or the error message. The helpers build a valid entry, alter one member of it and wrap
 * the entries in a document, so that a failing case differs from a good one in a single respect.
 * One test runs a table of such documents; the other reads back the fields of one entry and tries
 * a repeated member.
 */
#include "updater/extensions/catalog.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace sv::updater::extensions {
namespace {

using nlohmann::json;

// The defaults pass every check as long as the id and protocol are a known row, so a case spells
// out just what it is about.
json entry(const std::string& id, std::uint32_t protocol, std::uint64_t size = 1000) {
  return {{"id", id},          {"version", "1.1.0"},  {"protocol", protocol},
          {"size", size},      {"signature", "c2ln"}, {"url", "https://dl.test/" + id},
          {"notesZh", "更快"}, {"notesEn", "Faster"}, {"publishedAt", "2026-03-01T10:00:00Z"}};
}

// The value is taken by copy, so the caller's entry stays as it was.
json without(json value, const std::string& key) {
  value.erase(key);
  return value;
}

// Replaces the member if it exists and adds it otherwise; a nullptr argument becomes a JSON null,
// which differs from leaving the member out.
json with(json value, const std::string& key, json member) {
  value[key] = std::move(member);
  return value;
}

// The extra "generatedAt" member makes each document built here also show that unknown top-level
// members do not disturb the parse.
std::string catalog(const std::vector<json>& entries) {
  return json{{"extensions", entries}, {"generatedAt", "ignored"}}.dump();
}

TEST(ExtensionCatalog, KeepsCompatibleEntriesAndRefusesBadOnes) {
  // `error` empty: the parse succeeds and keeps `kept`; otherwise it fails
  // with a message that starts with `error`.
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> kept;
    std::string error;
  };
  // Rows with both kept and error empty expect a successful parse with no entries: "ocr" with
  // protocol 3 and size 0 is skipped before its size is looked at. The size limit is tested on
  // both sides, 268435456 accepted and 268435457 refused. The positional row has eight values,
  // which shows that the optional ninth may be left off the end.
  const Case cases[] = {
      {"unknown id and another protocol are skipped",
       catalog({entry("ocr", 3), entry("spellcheck", 1)}),
       {},
       ""},
      {"entries keep document order",
       catalog({entry("wetype", 1), entry("ocr", 2)}),
       {"wetype", "ocr"},
       ""},
      {"size 0", catalog({entry("wetype", 1, 0)}), {}, "invalid extension size"},
      {"size 256 MiB", catalog({entry("wetype", 1, 268'435'456)}), {"wetype"}, ""},
      {"size one byte over 256 MiB",
       catalog({entry("wetype", 1, 268'435'457)}),
       {},
       "invalid extension size"},
      {"an incompatible entry is not checked", catalog({entry("ocr", 3, 0)}), {}, ""},
      {"duplicate compatible entries",
       catalog({entry("ocr-small", 2), entry("ocr-small", 2)}),
       {},
       "duplicate compatible extension entry"},
      {"a second entry of another protocol is skipped",
       catalog({entry("ocr-small", 2), entry("ocr-small", 3)}),
       {"ocr-small"},
       ""},
      {"no publishedAt", catalog({without(entry("ocr", 2), "publishedAt")}), {"ocr"}, ""},
      {"a null publishedAt", catalog({with(entry("ocr", 2), "publishedAt", nullptr)}), {"ocr"}, ""},
      {"no notesEn", catalog({without(entry("ocr", 2), "notesEn")}), {}, "missing field `notesEn`"},
      {"an http URL",
       catalog({with(entry("ocr", 2), "url", "http://dl.test/ocr")}),
       {},
       "extension download URL must use HTTPS"},
      {"a version that is not semantic",
       catalog({with(entry("ocr", 2), "version", "1.2")}),
       {},
       "unexpected end of input while parsing patch version number"},
      {"the positional form",
       catalog({json::array({"ocr", "1.1.0", 2, 10, "c2ln", "https://dl.test/ocr", "z", "e"})}),
       {"ocr"},
       ""},
      {"no extensions member",
       json{{"items", json::array()}}.dump(),
       {},
       "missing field `extensions`"},
      {"not JSON", "{\"extensions\": [", {}, "EOF while parsing"},
  };
  for (const Case& c : cases) {
    // Adds the case's name to any failure reported in this round of the loop.
    SCOPED_TRACE(c.name);
    const auto parsed = parse_extension_catalog(c.body);
    if (c.error.empty()) {
      // Has to be an ASSERT, since the lines below dereference the result.
      ASSERT_TRUE(parsed) << parsed.error().full();
      std::vector<std::string> ids;
      for (const CatalogEntry& kept : *parsed) ids.push_back(kept.id);
      // Comparing the lists in sequence checks the order of the entries as well as which were
      // kept.
      EXPECT_EQ(ids, c.kept);
    } else {
      ASSERT_FALSE(parsed);
      // Compares the start of the message alone, so a row need not repeat details that may follow,
      // such as a position in the text.
      EXPECT_TRUE(parsed.error().message().starts_with(c.error)) << parsed.error().full();
    }
  }
}

TEST(ExtensionCatalog, ReadsEveryFieldAndRefusesAMemberGivenTwice) {
  // A size of 4096 instead of the helper's default of 1000 shows that the value comes from the
  // document.
  const auto parsed = parse_extension_catalog(catalog({entry("ocr-tiny", 2, 4096)}));
  ASSERT_TRUE(parsed) << parsed.error().full();
  // Stops the test before front(), which is undefined on an empty vector.
  ASSERT_EQ(parsed->size(), 1U);
  const CatalogEntry& read = parsed->front();
  EXPECT_EQ(read.version, "1.1.0");
  EXPECT_EQ(read.protocol, 2U);
  EXPECT_EQ(read.size, 4096U);
  EXPECT_EQ(read.signature, "c2ln");
  EXPECT_EQ(read.url.text(), "https://dl.test/ocr-tiny");
  EXPECT_EQ(read.notes_zh, "更快");
  EXPECT_EQ(read.notes_en, "Faster");
  EXPECT_EQ(read.published_at, "2026-03-01T10:00:00Z");

  // Written as raw text because a json object holds one value per key and could not express the
  // second "version". The id and protocol are compatible, so the entry reaches the strict read; an
  // incompatible one would be skipped with its repetition unnoticed.
  const std::string twice =
      R"({"extensions": [{"id": "ocr", "protocol": 2, "version": "1.0.0", "version": "1.1.0",
          "size": 1, "signature": "s", "url": "https://dl.test/a", "notesZh": "", "notesEn": ""}]})";
  const auto refused = parse_extension_catalog(twice);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("duplicate field `version`"))
      << refused.error().full();
}

}  // namespace
}  // namespace sv::updater::extensions
