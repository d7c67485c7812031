/*
 * Checks the group name rule, the answers a FixtureSource gives about recognised text, and the
 * debug line written for a core event. Source calls are finished with wait(), which blocks the
 * test thread, so the tests need no UI event loop. The logger test reads what CapturedLog
 * collected while in scope.
 */
#include <gtest/gtest.h>

#include "app/clipboard/source/fixture_source.h"
#include "app/clipboard/source/source.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace sv::app::clipboard {
namespace {

std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(GroupNameCheck, CountsCharactersNotBytes) {
  struct Case {
    std::string name;
    std::string expected;  // the name, or the error
  };
  // 组 takes three bytes in UTF-8, so 32 of them are 96 bytes and still pass, while a 33rd brings
  // the error.
  const std::vector<Case> cases = {
      {"  工作  ", "工作"},
      {" \t ", "分组名称不能为空"},
      {repeat("组", 32), repeat("组", 32)},
      {repeat("组", 33), "分组名称不能超过 32 个字符"},
  };
  for (const Case& c : cases) {
    const auto checked = group_name_check(c.name);
    EXPECT_EQ(checked ? checked->str() : checked.error().full(), c.expected) << c.name;
  }
}

TEST(ClipboardSourceDefaults, OfferNoRecognisedText) {
  sv::testing::TempDir temp;
  const FixtureSource source({}, temp.path());
  for (const char* id : {"any", ""}) {
    EXPECT_EQ(source.copy_image_text(SharedText(std::string(id))).wait().error().full(),
              "image text is unavailable for this source");
    // The dereference opens the Result, so the expected answer is a success holding nothing, not
    // an error.
    EXPECT_EQ(*source.item_fragments(SharedText(std::string(id))).wait(), std::nullopt);
    EXPECT_EQ(source.image_text_lines(SharedText(std::string(id))).wait()->has_value(), false);
  }
}

TEST(SourceEventLogger, WritesOneDebugLinePerEvent) {
  const auto sink = source_event_logger();
  {
    // At Info level the debug line is dropped; the inner scope ends this capture before the next
    // begins.
    sv::testing::CapturedLog log(core::log::Level::Info);
    sink->post(core::root::core_event::GroupsUpdated{});
    EXPECT_TRUE(log.lines().empty());
  }
  sv::testing::CapturedLog log;
  sink->post(core::root::core_event::ClipboardUpserted{"a1", core::db::ClipboardKind::Image, true});
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "DEBUG Skelvoran::clipboard::source::core_source selftest core event: "
                             "ClipboardUpserted { id: \"a1\", kind: Image, deduplicated: true }"});
}

}  // namespace
}  // namespace sv::app::clipboard
