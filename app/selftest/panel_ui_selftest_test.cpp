/*
 * Runs the panel self-test inside the test process on tiny fixtures and reads its outcome from the
 * captured log. The section tests build a real panel, let one section play to its end and compare
 * the failures it logged. Most of those failures are wanted: the fixtures lack what a check needs,
 * and the check has to say so instead of passing. The keystroke parser and the JSON searches are
 * tested directly. Editing state outlives a single test, so it is reset before and after each
 * panel run.
 */
#include "app/selftest/panel_ui_selftest.h"

#include <QApplication>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/clipboard/view/editing.h"
#include "app/clipboard/source/fixture_source.h"
#include "app/clipboard/source/host.h"
#include "app/clipboard/keys/panel_actions.h"
#include "app/clipboard/view/panel_view.h"
#include "testing/captured_log.h"
#include "testing/widget_test.h"
#include "ui/keymap.h"

namespace sv::app::selftest {
namespace {

namespace cb = sv::app::clipboard;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A host that answers every request at once, so that pastes and drags
// reach the panel's intents.
class SectionTestHost final : public cb::ClipboardHost {
 public:
  // Like the other overrides, it ignores its arguments and returns a finished task, so no request
  // touches the system clipboard. What was asked for can be told only from the panel's intents.
  cb::HostTask paste_item(const cb::SharedText&, bool,
                          std::optional<cb::SelectionContext>) const override {
    return cb::HostTask::succeeded();
  }
  cb::HostTask paste_image_file(const cb::SharedText&) const override {
    return cb::HostTask::succeeded();
  }
  cb::HostTask paste_action_text(const cb::SharedText&,
                                 core::ops::ActionTextSource) const override {
    return cb::HostTask::succeeded();
  }
  cb::HostTask copy_item(const cb::SharedText&, bool,
                         std::optional<cb::SelectionContext>) const override {
    return cb::HostTask::succeeded();
  }
  cb::HostTask copy_action_text(const cb::SharedText&, core::ops::ActionTextSource) const override {
    return cb::HostTask::succeeded();
  }
  // Reports success without running a platform drag, so the scenario's steps carry on straight
  // away.
  cb::HostTask drag_out(const cb::SharedText&, std::optional<cb::SelectionContext>,
                        QObject*) const override {
    return cb::HostTask::succeeded();
  }
};

// Builds a record with only the fields the sections need; id "b" gets the summary "text of b". It
// marks no favorite and adds no quick snippets, and the tests below count on both being absent.
cb::ListItemPtr section_record(const char* id, bool pinned = false) {
  auto item = std::make_shared<cb::ListItem>();
  item->id = cb::SharedText(id);
  item->summary = cb::SharedText(std::string("text of ") + id);
  item->is_pinned = pinned;
  using A = cb::ListItemAction;
  item->available_actions = {A::Paste,    A::Copy,   A::ToggleFavorite, A::TogglePinned,
                             A::EditNote, A::Select, A::Delete};
  return item;
}

// Runs one section on the records in a 360 x 600 panel and answers the
// failures it recorded.
std::vector<std::string> run_section_on(std::vector<cb::ListItemPtr> records,
                                        PanelUiSection section) {
  // Clears editing state that an earlier test in the same process may have left, which would
  // change how the panel treats keys and focus.
  editing::editing_reset_for_tests();
  sv::testing::CapturedLog log(core::log::Level::Info);
  // The keymap is one instance for the whole process. The actions and bindings set here, together
  // with watch() on the root below, let the synthetic keystrokes reach the panel's actions.
  ui::Keymap& keymap = ui::Keymap::instance();
  cb::register_panel_actions(keymap);
  cb::panel_key_bindings({}, keymap);
  // Declared before root and therefore destroyed after it, since the panel inside root is given a
  // pointer to it.
  panel::PanelEvents events;
  cb::FixtureContent content;
  content.records = std::move(records);
  auto source = std::make_shared<cb::FixtureSource>(std::move(content), std::filesystem::path());
  cb::PanelRoot root;
  auto* view = new cb::ClipboardPanel(source, std::make_shared<SectionTestHost>(), &events);
  root.set_content(view);
  root.resize(360, 600);
  keymap.watch(&root);
  root.show();
  // A section run alone skips the navigation steps, which send Shown in the full scenario, so the
  // event is sent here.
  events.emit_event(panel::PanelEvent::Shown);
  // exit_now stores the code here instead of ending the process, and a value in it is the sign
  // that the run is over.
  std::optional<int> code;
  start_panel_ui_section(
      {.window = &root, .panel = view, .events = &events, .exit_now = [&](int c) { code = c; }},
      section);
  // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. After a
  // timeout the failures found so far are still returned.
  EXPECT_TRUE(sv::testing::process_events_until([&] { return code.has_value(); }, 120000));
  std::vector<std::string> failures;
  const std::string marker = "panel ui selftest FAILED: ";
  // Keeps what follows the marker, so a line ending in "FAILED: a: b" yields "a: b". The line
  // logged when the check ran reads "selftest: FAIL" and does not contain the marker, so each
  // failure is taken once, from the final report.
  for (const auto& line : log.lines()) {
    if (const auto at = line.find(marker); at != std::string::npos) {
      failures.push_back(line.substr(at + marker.size()));
    }
  }
  editing::editing_reset_for_tests();
  return failures;
}

TEST(PanelUiSelftest, AnEmptyFixtureFailsTheFirstCheckAndStops) {
  editing::editing_reset_for_tests();
  sv::testing::CapturedLog log(core::log::Level::Info);
  panel::PanelEvents events;
  auto source = std::make_shared<cb::FixtureSource>(cb::FixtureContent{}, std::filesystem::path());
  cb::PanelRoot root;
  // A null host is enough here, since the run ends before anything is pasted or dragged.
  auto* view = new cb::ClipboardPanel(source, nullptr, &events);
  root.set_content(view);
  root.resize(360, 600);
  root.show();
  std::optional<int> code;
  start_panel_ui_selftest(
      {.window = &root, .panel = view, .events = &events, .exit_now = [&](int c) { code = c; }});
  // The run ends only after the first step's poll has given up waiting for rows, so this limit has
  // to be longer than that poll's own.
  ASSERT_TRUE(sv::testing::process_events_until([&] { return code.has_value(); }, 8000));
  EXPECT_EQ(*code, 1);
  std::vector<std::string> selftest_lines;
  for (const auto& line : log.lines()) {
    // The panel writes to the same log, so only lines with the self-test's target are kept. The
    // one failure then gives two error lines, from the check and from the report, followed by the
    // totals.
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

// The last three cases have to be refused for different reasons: "hyper-" is no known prefix and
// stays in the text, a capital "F" is outside the accepted range, and an empty text has no key at
// all.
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
      {"space", {{Qt::Key_Space, Qt::NoModifier}}},
      {"secondary-space", {{Qt::Key_Space, Qt::ControlModifier}}},
      {"hyper-x", std::nullopt},
      {"F", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_selftest_keystroke(c.text);
    // ASSERT ends the test on a mismatch, so the comparisons below do not read an expected key
    // that is not there.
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
  // The list node sits under "children", "0", "children", "3", the nesting the export produces.
  // The outer objects have no "aria" of their own and still have to be passed through.
  EXPECT_TRUE(a11y_has_list_label({{"children", {{"0", {{"children", {{"3", list}}}}}}}}));
  EXPECT_FALSE(a11y_has_list_label(other_list));
  // Arrays are not searched.
  EXPECT_FALSE(a11y_has_list_label({{"nodes", json::array({list})}}));
  // The blank option comes first in key order, so the search has to go on past an option that does
  // not match. With the blank one alone there is nothing to find.
  EXPECT_TRUE(a11y_has_option_label({{"a", blank}, {"b", option}}));
  EXPECT_FALSE(a11y_has_option_label({{"a", blank}}));
}

// One pinned record and no favorites leave both reorder drags without a pair of cards. The
// expected list is exact and in order, so another failing check in this section would break the
// test.
TEST(PanelUiSections, ReorderWithOnePinnedCardAndNoFavoriteSkipsTheDrags) {
  const auto failures = run_section_on(
      {section_record("only-pinned", true), section_record("b"), section_record("c")},
      PanelUiSection::Reorder);
  // The cancel checks need two pinned cards: they record nothing. The
  // click check runs in the empty favourites range and has no card to
  // click, which it says instead of passing.
  EXPECT_THAT(failures,
              ElementsAre("dragging a pinned card reorders in place: fixture has fewer than two "
                          "pinned cards",
                          "dragging a favorite reorders in Favorite: fixture has fewer than two "
                          "non-pinned favorites",
                          "a click without crossing the threshold is not drag-out: no card to "
                          "click"));
}

TEST(PanelUiSections, MenusWithoutQuickSnippetsSayThereAreNone) {
  // Contains is used because other menu checks may fail on so small a fixture without mattering
  // here. The second expectation shows that the click check is not recorded at all when there is
  // no snippet to click.
  const auto failures = run_section_on(
      {section_record("a"), section_record("b"), section_record("c")}, PanelUiSection::Menus);
  EXPECT_THAT(failures, Contains("a record with quick snippets: none"));
  EXPECT_THAT(failures, Not(Contains(HasSubstr("clicking a quick snippet"))));
}

TEST(PanelUiSections, FinaleWithoutACardUnderTheCardPointFailsTheDragOutChecks) {
  // One short card at the top: nothing lies under (180, 360).
  const auto failures = run_section_on({section_record("alone")}, PanelUiSection::Finale);
  // The panel is 360 pixels wide, so x = 180 is its middle, and a single card at the top does not
  // reach down to y = 360.
  EXPECT_THAT(failures, Contains("dragging a card past the threshold drags that card out, a "
                                 "nudge does not: no hovered card"));
  EXPECT_THAT(failures, Contains("dragging a checked card drags the selection and keeps it "
                                 "checked: no hovered card"));
}

// A panel whose previews never open: Escape has no preview to close and
// the wheel none to close either, so both checks fail instead of passing
// on a preview that was never there; with every row pinned the scenario
// ends after its first check.
TEST(PanelUiSections, PreviewChecksFailWhenNoPreviewEverOpened) {
  const auto failures = run_section_on(
      {section_record("a"), section_record("b"), section_record("c")}, PanelUiSection::Preview);
  EXPECT_THAT(failures, Contains(HasSubstr("escape closes the preview before anything else: "
                                           "open before false")));
  EXPECT_THAT(failures, Contains("scrolling closes a hover preview: never opened"));
  // The second run gets a panel, event source and log of its own, so nothing from the first can
  // appear in its failures. ElementsAre shows that no check after the first one failed.
  const auto pinned = run_section_on({section_record("a", true), section_record("b", true)},
                                     PanelUiSection::Preview);
  EXPECT_THAT(pinned, ElementsAre("preview: a card under the pointer: nothing hovered"));
}

}  // namespace
}  // namespace sv::app::selftest
