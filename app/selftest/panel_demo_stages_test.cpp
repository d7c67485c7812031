// The demo stages on the sample fixture in an offscreen panel.

#include "app/selftest/panel_demo_stages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/clipboard/view/editing.h"
#include "app/clipboard/source/fixture_source.h"
#include "app/clipboard/view/header.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/keys/panel_actions.h"
#include "app/clipboard/view/panel_view.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "ui/keymap.h"
#include "ui/modal_layer.h"
#include "ui/text_input.h"

namespace sv::app::selftest {
namespace {

namespace cb = sv::app::clipboard;
using ::testing::Contains;

struct DemoRun {
  std::vector<std::string> log;
  std::optional<std::string> active;
  core::settings::PreviewTextView text_view{};
  // The header counts the search field as focused and the field holds the
  // keyboard focus.
  bool search_flag = false;
  bool search_has_focus = false;
};

// Runs one stage in a 360 x 600 panel over the sample fixture until its
// ready line.
DemoRun run_demo_stage(const std::string& stage) {
  editing::editing_reset_for_tests();
  sv::testing::CapturedLog log(core::log::Level::Info);
  sv::testing::TempDir temp;
  EXPECT_TRUE(cb::prepare_sample_assets(temp.path()).has_value());
  ui::Keymap& keymap = ui::Keymap::instance();
  cb::register_panel_actions(keymap);
  cb::panel_key_bindings({}, keymap);
  panel::PanelEvents events;
  auto source =
      std::make_shared<cb::FixtureSource>(cb::sample_fixture_or_empty(temp.path()), temp.path());
  DemoRun run;
  {
    cb::PanelRoot root;
    auto* view = new cb::ClipboardPanel(source, nullptr, &events);
    root.set_content(view);
    root.resize(360, 600);
    keymap.watch(&root);
    root.show();
    events.emit_event(panel::PanelEvent::Shown);
    start_panel_demo_stage({.window = &root, .panel = view, .events = &events}, stage);
    const std::string ready = "demo stage " + stage + " ready";
    EXPECT_TRUE(sv::testing::process_events_until(
        [&] {
          for (const auto& line : log.lines()) {
            if (line.find(ready) != std::string::npos) return true;
          }
          return false;
        },
        20000))
        << stage;
    run.active = view->list()->focus().focused_id;
    run.search_flag = view->header()->search_focused();
    run.search_has_focus = view->header()->search_input()->hasFocus();
    while (ui::dialog_is_open(&root)) ui::close_top_dialog(&root);
  }
  run.log = log.lines();
  run.text_view = source->settings().clipboard.preview.text_view;
  editing::editing_reset_for_tests();
  return run;
}

// Each stage runs once: the stages that pick a row never take a pinned one,
// the preview stages take the record of their table, and only
// "preview-text" stores a text view.
TEST(PanelDemoStages, RowStagesTakeTheirRecordsAndNeverAPinnedOne) {
  using core::settings::PreviewTextView;
  const PreviewTextView default_view =
      core::settings::settings_default().clipboard.preview.text_view;
  ASSERT_NE(default_view, PreviewTextView::Plain);
  struct Case {
    const char* stage;
    std::optional<std::string> record;  // none: any row that is not pinned
    PreviewTextView text_view;
  };
  const Case cases[] = {
      {"hover", std::nullopt, default_view},
      {"note", std::nullopt, default_view},
      {"delete", std::nullopt, default_view},
      {"selection", std::nullopt, default_view},
      {"preview-text", "sample-text-multiline", PreviewTextView::Plain},
      {"preview-words", "sample-text-multiline", default_view},
      {"preview-image", "sample-image-wide", default_view},
      {"preview-files", "sample-files", default_view},
      {"preview-html", "sample-html-note", default_view},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    const DemoRun run = run_demo_stage(c.stage);
    ASSERT_TRUE(run.active.has_value());
    EXPECT_NE(*run.active, "sample-text-pinned");
    EXPECT_NE(*run.active, "sample-url-pinned");
    if (c.record) {
      EXPECT_EQ(*run.active, *c.record);
    }
    EXPECT_EQ(run.text_view, c.text_view);
  }
}

// The search stages that focus the field leave the caret in it; the stage
// that only searches leaves the keyboard with the list.
TEST(PanelDemoStages, TheSearchFocusStagesGiveTheFieldTheKeyboard) {
  for (const auto& [stage, focused] :
       {std::pair{"search-focus", true}, std::pair{"search-typed", true},
        std::pair{"search-empty", false}}) {
    SCOPED_TRACE(stage);
    const DemoRun run = run_demo_stage(stage);
    EXPECT_EQ(run.search_flag, focused);
    EXPECT_EQ(run.search_has_focus, focused);
  }
}

TEST(PanelDemoStages, AnUnknownStageWarnsAndIsStillReady) {
  const DemoRun run = run_demo_stage("Idle");
  EXPECT_THAT(run.log,
              Contains("WARN Skelvoran::clipboard::view::selftest unknown demo stage Idle"));
  EXPECT_THAT(run.log, Contains("INFO Skelvoran::clipboard::view::selftest demo stage Idle ready"));
}

}  // namespace
}  // namespace sv::app::selftest
