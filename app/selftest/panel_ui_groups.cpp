// The panel self-test's move to a group, as the card menu's submenu does
// it, and the panel pin that keeps the panel open on outside clicks.

#include <fmt/format.h>

#include <memory>

#include "app/clipboard/context_menu.h"
#include "app/clipboard/item_operations.h"
#include "app/clipboard/list.h"
#include "app/clipboard/panel_pin.h"
#include "app/selftest/panel_harness.h"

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
  return steps;
}

}  // namespace sv::app::selftest
