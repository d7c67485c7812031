#include "app/selftest/panel_ui_selftest.h"

#include <QApplication>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/clipboard/editing.h"
#include "app/clipboard/fixture_source.h"
#include "app/clipboard/panel_actions.h"
#include "app/clipboard/panel_view.h"
#include "testing/captured_log.h"
#include "testing/widget_test.h"
#include "ui/keymap.h"

namespace sv::app::selftest {
namespace {

namespace cb = sv::app::clipboard;
using ::testing::Contains;
using ::testing::ElementsAre;

TEST(PanelUiSelftest, AnEmptyFixtureFailsTheFirstCheckAndStops) {
  editing::editing_reset_for_tests();
  sv::testing::CapturedLog log(core::log::Level::Info);
  panel::PanelEvents events;
  auto source = std::make_shared<cb::FixtureSource>(cb::FixtureContent{}, std::filesystem::path());
  cb::PanelRoot root;
  auto* view = new cb::ClipboardPanel(source, nullptr, &events);
  root.set_content(view);
  root.resize(360, 600);
  root.show();
  std::optional<int> code;
  start_panel_ui_selftest(
      {.window = &root, .panel = view, .events = &events, .exit_now = [&](int c) { code = c; }});
  ASSERT_TRUE(sv::testing::process_events_until([&] { return code.has_value(); }, 8000));
  EXPECT_EQ(*code, 1);
  std::vector<std::string> selftest_lines;
  for (const auto& line : log.lines()) {
    if (line.find("Skelvoran::clipboard::view::selftest") != std::string::npos) {
      selftest_lines.push_back(line);
    }
  }
  // Nothing after the first check runs, the accessibility step included.
  EXPECT_THAT(
      selftest_lines,
      ElementsAre(
          "ERROR Skelvoran::clipboard::view::selftest panel ui selftest: FAIL loads the sample "
          "fixture: no rows",
          "ERROR Skelvoran::clipboard::view::selftest panel ui selftest FAILED: loads the sample "
          "fixture: no rows",
          "INFO Skelvoran::clipboard::view::selftest panel ui selftest: 0 passed, 1 failed"));
  editing::editing_reset_for_tests();
}

TEST(PanelUiSelftest, KeystrokeNotation) {
  struct Case {
    const char* text;
    std::optional<std::pair<int, int>> key;  // key, modifiers
  };
  const std::vector<Case> cases = {
      {"down", {{Qt::Key_Down, Qt::NoModifier}}},
      {"secondary-f", {{Qt::Key_F, Qt::ControlModifier}}},
      {"shift-tab", {{Qt::Key_Backtab, Qt::ShiftModifier}}},
      {"secondary-2", {{Qt::Key_2, Qt::ControlModifier}}},
      {"escape", {{Qt::Key_Escape, Qt::NoModifier}}},
      {"hyper-x", std::nullopt},
      {"F", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_selftest_keystroke(c.text);
    ASSERT_EQ(parsed.has_value(), c.key.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->key, c.key->first) << c.text;
      EXPECT_EQ(parsed->modifiers, c.key->second) << c.text;
    }
  }
}

TEST(PanelUiSelftest, AccessibilityLabelsAreFoundDepthFirstThroughObjects) {
  using nlohmann::json;
  const json list = {{"aria", {{"role", "ListBox"}, {"label", "Clipboard history"}}}};
  const json option = {{"aria", {{"role", "ListBoxOption"}, {"label", " 第一条 "}}}};
  const json blank = {{"aria", {{"role", "ListBoxOption"}, {"label", "  "}}}};
  const json other_list = {{"aria", {{"role", "ListBox"}, {"label", "History"}}}};
  EXPECT_TRUE(a11y_has_list_label({{"children", {{"0", {{"children", {{"3", list}}}}}}}}));
  EXPECT_FALSE(a11y_has_list_label(other_list));
  // Arrays are not searched.
  EXPECT_FALSE(a11y_has_list_label({{"nodes", json::array({list})}}));
  EXPECT_TRUE(a11y_has_option_label({{"a", blank}, {"b", option}}));
  EXPECT_FALSE(a11y_has_option_label({{"a", blank}}));
}

}  // namespace
}  // namespace sv::app::selftest
