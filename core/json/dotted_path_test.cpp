/*
 * Runs the path lookup over a table of patches and paths, then once without a patch. The rows
 * cover keys that are found, keys missing at the first or second level, and walks cut short by a
 * value that is not an object, including a root that is a plain number.
 */
#include "core/json/dotted_path.h"

#include <gtest/gtest.h>

namespace sv::core::json {
namespace {

TEST(JsonHasDottedPath, Table) {
  struct Case {
    const char* patch;
    const char* path;
    bool expected;
  };
  const Case cases[] = {
      {R"({"clipboard": {"history": {"maxItems": 5}}})", "clipboard.history", true},
      {R"({"clipboard": {"history": {"maxItems": 5}}})", "clipboard.history.maxItems", true},
      {R"({"clipboard": {"content": {}}})", "clipboard.history", false},
      {R"({"clipboard": null})", "clipboard.history", true},
      {R"({"clipboard": 5})", "clipboard.history", true},
      {R"({"sync": {}})", "clipboard.history", false},
      {R"({"sync": {}})", "sync", true},
      {R"({})", "sync", false},
      {R"(7)", "sync", true},
  };
  for (const auto& c : cases) {
    // The result is dereferenced unchecked, so every patch in the table must be valid JSON.
    const auto patch = *parse_document(c.patch);
    EXPECT_EQ(json_has_dotted_path(&patch, c.path), c.expected) << c.patch << " " << c.path;
  }
  EXPECT_TRUE(json_has_dotted_path(nullptr, "clipboard.history"));
}

}  // namespace
}  // namespace sv::core::json
