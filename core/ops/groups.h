#pragma once

// The group operations of the core: listing, creating, updating and
// deleting groups and saving the bar's layout. Every successful change sends
// GroupsUpdated; deleting a group also drops the auto-group rules that
// pointed at it from the settings.

#include <asio/awaitable.hpp>
#include <memory>
#include <string>
#include <vector>

#include "core/db/groups.h"
#include "core/db/models.h"
#include "core/error.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

[[nodiscard]] asio::awaitable<Result<std::vector<db::ClipboardGroupRow>>> ops_list_groups_task(
    std::shared_ptr<root::CoreRoot> root);

[[nodiscard]] asio::awaitable<Result<db::ClipboardGroupRow>> ops_create_group_task(
    std::shared_ptr<root::CoreRoot> root, db::GroupInput input);

[[nodiscard]] asio::awaitable<Result<void>> ops_update_group_task(
    std::shared_ptr<root::CoreRoot> root, std::string id, db::GroupInput input);

// Hides the group from the bar; nothing else of it changes, so a rename that
// happened since the caller read the group is kept.
[[nodiscard]] asio::awaitable<Result<void>> ops_hide_group_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);

// The group's items stay, ungrouped. A failure to store the changed rules is
// the delete's failure (the group is gone by then).
[[nodiscard]] asio::awaitable<Result<void>> ops_delete_group_task(
    std::shared_ptr<root::CoreRoot> root, std::string id);

// Orders the listed groups as given and hides those not among the visible.
[[nodiscard]] asio::awaitable<Result<void>> ops_update_groups_layout_task(
    std::shared_ptr<root::CoreRoot> root, std::vector<std::string> ordered_ids,
    std::vector<std::string> visible_ids);

}  // namespace sv::core::ops
