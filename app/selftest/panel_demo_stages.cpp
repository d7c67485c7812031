#include "app/selftest/panel_demo_stages.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/clipboard/view/context_menu.h"
#include "app/clipboard/view/editing.h"
#include "app/clipboard/view/header.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/view/panel_view.h"
#include "app/selftest/panel_harness.h"
#include "app/viewers/previewing.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"

namespace sv::app::selftest {

namespace cb = sv::app::clipboard;

namespace {

using core::log::target::kClipboardViewSelftest;

// Where the header's group tabs lie, and where the wait before a preview
// lets the list's scrolling settle.
constexpr QPointF kDemoGroupTabPoint{190, 56};
constexpr int kDemoPreviewSettleMs = 1200;
constexpr int kDemoFilesHoldMs = 4000;

// The task: the harness for its input steps, the stage, and the step that
// logs the ready line.
struct DemoTask {
  PanelHarness* h = nullptr;
  std::string stage;
  std::vector<bridge::UiTask> tasks;
};
using DemoTaskPtr = std::shared_ptr<DemoTask>;

cb::ListItemPtr demo_first_row(const PanelHarness& h,
                               const std::function<bool(const cb::ListItem&)>& fits) {
  for (std::uint64_t row = 0; row < h.list().row_count(); ++row) {
    cb::ListItemPtr item = h.row_item(row);
    if (item && fits(*item)) return item;
  }
  return nullptr;
}

std::optional<std::uint64_t> demo_row_of(const PanelHarness& h, std::string_view id) {
  const auto found = cb::list_model_find_by_id(h.list().model(), id);
  if (!found) return std::nullopt;
  return found->first;
}

void demo_make_active(PanelHarness& h, const cb::ListItem& item) {
  h.list().list_focus_item(item.id.str());
}

// Drawn as under the pointer, and measured again as a hovered card is.
void demo_make_hovered(PanelHarness& h, const cb::ListItem& item) {
  h.list().set_card_pointer(item.id.str(), std::nullopt);
}

bool demo_unpinned_text(const cb::ListItem& item) {
  return item.kind == cb::ClipboardKind::Text && !item.is_pinned;
}

bool demo_plain_row(const cb::ListItem& item) { return !item.is_pinned && !item.is_favorite; }

void demo_ready(const DemoTaskPtr& task) {
  core::log::info(kClipboardViewSelftest, "demo stage {} ready", task->stage);
  // The harness goes with the task; the panel stays as the stage left it.
  task->h->deleteLater();
}

// The down presses that lead to the move-to-group entry of the hovered
// item's menu: the first one enters the menu at its first entry, then one
// per entry before it, over all sections in order.
int demo_downs_to_move_to_group(const PanelHarness& h) {
  const auto& hovered = h.list().hovered_id();
  if (!hovered) return 0;
  const cb::ListItemPtr item = h.list().list_item_by_id(*hovered);
  if (!item) return 0;
  const bool has_groups = std::any_of(h.list().groups().begin(), h.list().groups().end(),
                                      [](const cb::Group& group) { return !group.is_hidden; });
  const bool deletable = h.list().list_item_is_deletable(item->is_favorite, item->is_pinned);
  int before = 1;
  for (const auto& section : cb::item_menu_groups(*item, deletable, has_groups)) {
    for (const cb::MenuCommand command : section) {
      if (command == cb::MenuCommand::MoveToGroup) return before;
      ++before;
    }
  }
  return before;
}

void demo_preview(const DemoTaskPtr& task, Next done);

// The card menu of the row under the pointer; `then` runs once it is open
// (or the wait gave up), none when no row got hovered.
void demo_open_card_menu(const DemoTaskPtr& task, std::function<void(bool)> then) {
  PanelHarness& h = *task->h;
  h.selftest_hover_first_card([&h, task, then](cb::ListItemPtr hovered) {
    if (!hovered) return then(false);
    h.selftest_right_click(kCardPoint);
    h.selftest_wait_popup_menu(true, [task, then](bool) {
      task->h->selftest_hover_at(kOffCardPoint);
      task->h->list().list_close_preview();
      then(true);
    });
  });
}

void demo_stage_steps(const DemoTaskPtr& task, Next done) {
  PanelHarness& h = *task->h;
  const std::string& stage = task->stage;
  if (stage == "idle") return done();
  if (stage == "hover") {
    if (const cb::ListItemPtr item = demo_first_row(h, demo_unpinned_text)) {
      demo_make_active(h, *item);
      demo_make_hovered(h, *item);
    }
    return done();
  }
  if (stage == "hints") {
    h.selftest_set_modifier(true);
    return done();
  }
  if (stage == "selection") {
    h.selftest_press_keys("secondary-a");
    h.poll([&h] { return h.checked() > 0; },
           [&h, done](bool) {
             h.selftest_press_keys("secondary-a");
             if (const cb::ListItemPtr item = demo_first_row(h, demo_plain_row)) {
               demo_make_active(h, *item);
             }
             for (const char* key : {"enter", "down", "enter"}) h.selftest_press_keys(key);
             done();
           });
    return;
  }
  if (stage == "search-empty" || stage == "search-typed" || stage == "search-focus") {
    cb::Header& header = *h.panel().header();
    if (stage != "search-empty") {
      header.update();
      // The panel window takes no keyboard until editing begins: the field
      // gets the focus the way Mod+F gives it, through the editing router.
      header.set_search_focused(true);
      editing::editing_log_input(editing::EditingTarget::Search, panel::EditingMode::Keyboard);
      header.header_focus_search();
    }
    if (stage == "search-empty") header.header_set_search_text(QStringLiteral("没有这条"));
    if (stage == "search-typed") header.header_set_search_text(QStringLiteral("hello"));
    return done();
  }
  if (stage == "group" || stage == "group-empty") {
    const std::vector<std::string> keys =
        stage == "group" ? std::vector<std::string>{"tab", "right"}
                         : std::vector<std::string>{"tab", "secondary-q", "left"};
    for (const std::string& key : keys) h.selftest_press_keys(key);
    return done();
  }
  if (stage == "note") {
    if (const cb::ListItemPtr item = demo_first_row(h, demo_unpinned_text)) {
      demo_make_active(h, *item);
    }
    h.selftest_press_keys("secondary-m");
    h.selftest_wait_ms(50, [task, done] {
      task->h->selftest_emit_panel_event(panel::PanelEvent::EditingStarted);
      done();
    });
    return;
  }
  if (stage == "delete") {
    if (const cb::ListItemPtr item = demo_first_row(h, demo_plain_row)) demo_make_active(h, *item);
    h.selftest_press_keys("secondary-backspace");
    return done();
  }
  if (stage == "shortcuts") {
    h.selftest_press_keys("secondary-k");
    return done();
  }
  if (panel_demo_is_preview_stage(stage)) return demo_preview(task, done);
  if (stage == "group-menu") {
    h.selftest_hover_at(kDemoGroupTabPoint);
    h.selftest_right_click(kDemoGroupTabPoint);
    h.selftest_wait_popup_menu(true, [task, done](bool) {
      task->h->list().list_close_preview();
      done();
    });
    return;
  }
  if (stage == "group-new") {
    h.selftest_press_keys("secondary-n");
    h.selftest_emit_panel_event(panel::PanelEvent::EditingStarted);
    return done();
  }
  if (stage == "group-edit") {
    const auto& groups = h.panel().groups();
    h.panel().panel_open_group_editor(groups.empty() ? std::nullopt
                                                     : std::optional(groups.front()));
    h.selftest_emit_panel_event(panel::PanelEvent::EditingStarted);
    return done();
  }
  if (stage == "group-manage") {
    h.panel().panel_open_group_manager();
    return done();
  }
  if (stage == "menu" || stage == "menu-group") {
    demo_open_card_menu(task, [&h, task, done](bool opened) {
      if (!opened || task->stage == "menu") return done();
      h.selftest_hover_at(kOffCardPoint);
      h.selftest_wait_ms(30, [&h, done] {
        for (int i = demo_downs_to_move_to_group(h); i > 0; --i) h.selftest_press_keys("down");
        h.selftest_press_keys("right");
        done();
      });
    });
    return;
  }
  core::log::warn(kClipboardViewSelftest, "unknown demo stage {}", stage);
  done();
}

// The chosen record in view, active and hovered, its preview opened as a
// keyboard preview once the list has settled.
void demo_preview_open(const DemoTaskPtr& task, Next done) {
  PanelHarness& h = *task->h;
  const cb::ListItemPtr item = demo_first_row(
      h, [&task](const cb::ListItem& i) { return panel_demo_preview_fits(task->stage, i); });
  if (!item) {
    core::log::warn(kClipboardViewSelftest, "no record for demo stage {}", task->stage);
    return done();
  }
  demo_make_active(h, *item);
  demo_make_hovered(h, *item);
  const auto kept_scroll = h.list().list_state().scroll_top();
  if (const auto row = demo_row_of(h, item->id.view())) h.list().list_scroll_row_into_view(*row);
  h.selftest_wait_ms(kDemoPreviewSettleMs, [&h, task, item, kept_scroll, done] {
    if (auto* previewing = dynamic_cast<viewers::Previewing*>(h.list().hover_preview())) {
      previewing->previewing_open_preview_window(item->id.str(), viewers::PreviewSource::Key);
    }
    if (task->stage != "preview-files") return done();
    // The file list is long: the list goes back to where it was, under the
    // preview that stays open.
    h.selftest_wait_ms(kDemoFilesHoldMs, [task, kept_scroll, done] {
      cb::ClipboardList& list = task->h->list();
      list.list_drop_scroll_request();
      list.list_state().scroll_to(kept_scroll.row, kept_scroll.offset);
      list.viewport()->update();
      done();
    });
  });
}

void demo_preview(const DemoTaskPtr& task, Next done) {
  if (task->stage != "preview-text") return demo_preview_open(task, done);
  // The text view "plain", stored through the source and read back from it.
  const cb::SourceHandle source = task->h->selftest_list_source();
  task->tasks.push_back(source->set_text_view_mode(cb::TextViewMode::Plain)
                            .start(task->h, [task, source, done](Result<void>) {
                              task->h->list().list_apply_settings(source->settings());
                              demo_preview_open(task, done);
                            }));
}

void demo_run(const DemoTaskPtr& task) {
  PanelHarness& h = *task->h;
  h.poll([&h] { return h.list().model().loaded && h.list().row_count() > 0; },
         [&h, task](bool) {
           const bool preview = panel_demo_is_preview_stage(task->stage);
           // Later pointer moves open no previews.
           if (!preview) {
             core::settings::Settings settings = h.list().display();
             settings.clipboard.preview.hover_enabled = false;
             h.list().list_apply_settings(settings);
           }
           if (preview || task->stage == "idle" || task->stage == "hints" ||
               task->stage == "search-focus") {
             if (const cb::ListItemPtr color = h.item_of("sample-color")) {
               demo_make_hovered(h, *color);
             }
           }
           demo_stage_steps(task, [task] { demo_ready(task); });
         });
}

}  // namespace

bool panel_demo_is_preview_stage(std::string_view stage) {
  return stage == "preview-text" || stage == "preview-words" || stage == "preview-image" ||
         stage == "preview-files" || stage == "preview-html";
}

bool panel_demo_preview_fits(std::string_view stage, const cb::ListItem& item) {
  if (item.is_pinned) return false;
  if (stage == "preview-text" || stage == "preview-words") {
    return item.kind == cb::ClipboardKind::Text && !item.sub_kind && !item.is_sensitive &&
           item.summary && item.summary->view().size() > 40;
  }
  if (stage == "preview-image") return item.kind == cb::ClipboardKind::Image;
  if (stage == "preview-files") {
    return item.kind == cb::ClipboardKind::Files && item.file_entries &&
           item.file_entries->size() > 1;
  }
  if (stage == "preview-html") return item.sub_kind == cb::ClipboardSubKind::Html;
  return false;
}

std::optional<std::string> panel_demo_stage_from_environment() {
  const char* value = std::getenv("SV_PANEL_DEMO");
  if (value == nullptr || !core::text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

void start_panel_demo_stage(PanelUiSelftestParts parts, std::string stage) {
  auto task = std::make_shared<DemoTask>();
  // Requests reach the panel window, so that its dialogs and the search
  // field take the keyboard as they would for a user.
  task->h = new PanelHarness(std::move(parts), PanelHarness::Requests::Delivered);
  task->stage = std::move(stage);
  demo_run(task);
}

}  // namespace sv::app::selftest
