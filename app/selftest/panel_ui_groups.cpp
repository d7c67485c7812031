// The panel self-test's move to a group, as the card menu's submenu does
// it, the panel pin that keeps the panel open on outside clicks, the
// new-group dialog with its editing hand-shake, the group editor's name
// rules and its save into the group bar, and the group manager's saving of
// order and visibility.

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "app/bridge/ui_task.h"
#include "app/clipboard/view/context_menu.h"
#include "app/clipboard/view/group_dialogs.h"
#include "app/clipboard/view/item_operations.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/view/panel_pin.h"
#include "app/clipboard/view/panel_view.h"
#include "app/selftest/panel_harness.h"
#include "core/db/groups.h"
#include "core/text/utf8.h"
#include "ui/modal_layer.h"
#include "ui/overlay.h"
#include "ui/text_input.h"

namespace sv::app::selftest {

namespace cb = sv::app::clipboard;

namespace {

constexpr std::string_view kGroupsTestGroup = "demo-work";

// Runs the submenu's command for the group on the record.
void groups_move(PanelHarness& h, const std::string& id) {
  const cb::ListItemPtr item = h.item_of(id);
  auto* items = h.targets().items.data();
  if (item && items) items->move_to_group(id, cb::move_to_group_target(*item, kGroupsTestGroup));
}

// What the steps of the group dialogs keep between them.
struct GroupsDialogState {
  QPointer<cb::GroupEditor> editor;
  // The editor opened: the editor's steps and the manager's run.
  bool opened = false;
  std::optional<cb::GroupInput> editor_group;
  std::vector<bridge::UiTask> tasks;
};

std::string groups_input_debug(const std::optional<cb::GroupInput>& input) {
  if (!input) return "None";
  return fmt::format("Some(GroupInput {{ name: \"{}\", icon: \"{}\", is_hidden: {} }})",
                     input->name, input->icon, input->is_hidden);
}

std::string groups_list_debug(const std::vector<cb::Group>& groups) {
  std::string text = "[";
  for (const cb::Group& group : groups) {
    if (text.size() > 1) text += ", ";
    text += fmt::format("{}{}", group.id.view(), group.is_hidden ? " (hidden)" : "");
  }
  return text + "]";
}

bool groups_begin_keyboard(const std::optional<panel::PanelCommand>& request) {
  const auto* begin = request ? std::get_if<panel::command::BeginEditing>(&*request) : nullptr;
  return begin != nullptr && begin->mode == panel::EditingMode::Keyboard;
}

// Two blanks, forty characters, two blanks: longer than a group name may
// be, and blank at both ends.
QString groups_long_name() {
  return QStringLiteral("  %1  ").arg(QStringLiteral("分组").repeated(20));
}

void groups_pin_check(PanelHarness& h, std::string_view name, bool want_pinned) {
  h.selftest_press_keys("secondary-p");
  const bool pinned = cb::pin_is_pinned();
  const auto request = h.selftest_last_request();
  const auto* outside =
      request ? std::get_if<panel::command::SetHideOnOutsideClick>(&*request) : nullptr;
  h.selftest_check(name,
                   pinned == want_pinned && outside != nullptr && outside->hide == !want_pinned,
                   fmt::format("pinned {}, request {}", pinned, request_debug(request)));
}

}  // namespace

std::vector<Step> panel_ui_groups_steps(PanelHarness& h) {
  auto target = std::make_shared<std::optional<std::string>>();
  std::vector<Step> steps;
  // 1 to 3. Choosing a group moves the record in; choosing it again takes
  // it out.
  steps.push_back([&h, target](Next next) {
    *target =
        h.pick_row([](const cb::ListItem& item) { return !item.is_pinned && !item.group_id; });
    if (!*target) h.selftest_check("move to group: an ungrouped record", false, "none");
    next();
  });
  steps.push_back([&h, target](Next next) {
    if (!*target || !h.item_of(**target)) return next();
    groups_move(h, **target);
    h.poll(
        [&h, target] {
          const cb::ListItemPtr item = h.item_of(**target);
          return item && item->group_id && item->group_id->view() == kGroupsTestGroup;
        },
        [&h, next](bool ok) {
          h.selftest_check("move to group sets the record's group", ok, "group not set");
          next();
        });
  });
  steps.push_back([&h, target](Next next) {
    if (!*target || !h.item_of(**target)) return next();
    groups_move(h, **target);
    h.poll(
        [&h, target] {
          const cb::ListItemPtr item = h.item_of(**target);
          return item && !item->group_id;
        },
        [&h, next](bool ok) {
          h.selftest_check("picking the current group again removes it", ok, "still grouped");
          next();
        });
  });
  // 4, 5. The pin keeps the panel open on outside clicks, and lets go.
  steps.push_back([&h](Next next) {
    groups_pin_check(h, "mod+p pins the panel and keeps it on outside clicks", true);
    next();
  });
  steps.push_back([&h](Next next) {
    groups_pin_check(h, "mod+p again unpins it", false);
    next();
  });
  auto dialog = std::make_shared<GroupsDialogState>();
  // 6 to 8. The new-group dialog asks for the keyboard, hands it to the
  // name box, and gives it back when it closes.
  steps.push_back([&h](Next next) {
    h.selftest_focus_list();
    h.selftest_press_keys("secondary-n");
    const bool open = h.selftest_dialog_open();
    const auto request = h.selftest_last_request();
    h.selftest_check("mod+n opens the new group dialog and asks for editing",
                     open && groups_begin_keyboard(request),
                     fmt::format("dialog {}, request {}", open, request_debug(request)));
    next();
  });
  steps.push_back([&h](Next next) {
    h.selftest_emit_panel_event(panel::PanelEvent::EditingStarted);
    h.selftest_wait_ms(30, [&h, next] {
      auto* editor = h.context().window->findChild<cb::GroupEditor*>();
      QWidget* focus = h.context().window->focusWidget();
      const bool focused =
          editor != nullptr && focus != nullptr &&
          (focus == editor->name_input() || editor->name_input()->isAncestorOf(focus));
      h.selftest_check("editing focuses the group name box", focused, "name box not focused");
      next();
    });
  });
  steps.push_back([&h](Next next) {
    ui::close_top_dialog(h.context().window);
    h.selftest_wait_ms(30, [&h, next] {
      const bool open = h.selftest_dialog_open();
      const auto request = h.selftest_last_request();
      const bool ended = request && std::holds_alternative<panel::command::EndEditing>(*request);
      h.selftest_check("closing the dialog ends editing", !open && ended,
                       fmt::format("dialog {}, request {}", open, request_debug(request)));
      next();
    });
  });
  // 9. An editor for a new group; without one the editor's rules are not
  // checked.
  steps.push_back([&h, dialog](Next next) {
    h.selftest_emit_panel_event(panel::PanelEvent::EditingEnded);
    h.panel().panel_open_group_editor(std::nullopt);
    dialog->editor = h.context().window->findChild<cb::GroupEditor*>();
    dialog->opened = dialog->editor != nullptr;
    next();
  });
  // 10, 11. An empty name is refused; a long one is trimmed and cut.
  steps.push_back([&h, dialog](Next next) {
    if (!dialog->editor) return next();
    const std::optional<cb::GroupInput> empty = dialog->editor->group_editor_input();
    h.selftest_check("an empty group name is refused", !empty, groups_input_debug(empty));
    dialog->editor->group_editor_selftest_set_name(groups_long_name());
    dialog->editor_group = dialog->editor->group_editor_input();
    const auto& got = dialog->editor_group;
    const bool cut = got && core::text::count_scalars(got->name) <= core::db::kMaxGroupNameChars &&
                     !got->name.empty() && got->name.front() != ' ' &&
                     got->icon == cb::kSelftestGroupIcon;
    h.selftest_check("group names are trimmed and cut to 32 characters", cut,
                     groups_input_debug(got));
    // The cut is said in a toast; the next steps wait until it has gone, so
    // that it lies over no card they point at.
    const ui::Overlays* overlays = ui::window_overlays(h.context().window);
    const bool said =
        overlays != nullptr && std::any_of(overlays->toasts().begin(), overlays->toasts().end(),
                                           [](const ui::ToastEntry& toast) {
                                             return toast.key == QStringLiteral("group-name-cut");
                                           });
    h.selftest_check("a cut group name is said in a toast", said, "no toast");
    h.poll([overlays] { return overlays == nullptr || overlays->toasts().empty(); },
           [next](bool) { next(); });
  });
  // 12. Saving through the editor adds a tab to the group bar.
  steps.push_back([&h, dialog](Next next) {
    if (!dialog->editor) return next();
    const std::size_t before = h.panel().groups().size();
    auto finish = [&h, dialog, before, next](const Result<cb::Group>& saved) {
      ui::close_top_dialog(h.context().window);
      h.selftest_emit_panel_event(panel::PanelEvent::EditingEnded);
      h.panel().reload_groups();
      h.poll([&h, before,
              ok = saved.has_value()] { return ok && h.panel().groups().size() == before + 1; },
             [&h, saved, next](bool ok) {
               h.selftest_check("saving adds the group to the group bar", ok,
                                saved ? fmt::format("Ok({})", saved->id.view())
                                      : fmt::format("Err({})", saved.error().full()));
               next();
             });
    };
    if (!dialog->editor_group) return finish(fail("no input"));
    dialog->tasks.push_back(
        cb::save_group(dialog->editor->source(), *dialog->editor_group, std::nullopt, &h, finish));
  });
  // 13. The manager's order and visibility reach the store.
  steps.push_back([&h, dialog](Next next) {
    if (!dialog->opened) return next();
    const std::vector<cb::Group> groups = h.panel().groups();
    auto manager = std::shared_ptr<cb::GroupManager>(
        cb::group_manager_new(groups, h.selftest_list_source(), [] {}));
    if (manager->rows().size() < 2) {
      h.selftest_check("managing groups saves their order and visibility", false,
                       fmt::format("too few groups {}", groups_list_debug(manager->rows())));
      return next();
    }
    const std::string first = manager->rows().front().id.str();
    manager->group_manager_move_row(0, 1);
    manager->group_manager_set_visible(first, false);
    const cb::GroupLayout layout = manager->group_manager_layout();
    const std::string order = groups_list_debug(manager->rows());
    dialog->tasks.push_back(
        h.selftest_list_source()
            ->update_groups_layout(layout.order, layout.visible)
            .start(&h, [&h, dialog, first, order, manager, next](Result<void> saved) {
              const std::string error = saved ? "Ok" : fmt::format("Err({})", saved.error().full());
              dialog->tasks.push_back(h.selftest_list_source()->list_groups().start(
                  &h,
                  [&h, first, order, error, saved, next](Result<std::vector<cb::Group>> stored) {
                    const bool ok = saved && stored && stored->size() >= 2 &&
                                    (*stored)[1].id.view() == first && (*stored)[1].is_hidden;
                    h.selftest_check(
                        "managing groups saves their order and visibility", ok,
                        fmt::format("{}, order {}, stored {}", error, order,
                                    stored ? groups_list_debug(*stored)
                                           : fmt::format("Err({})", stored.error().full())));
                    h.panel().reload_groups();
                    next();
                  }));
            }));
  });
  return steps;
}

}  // namespace sv::app::selftest
