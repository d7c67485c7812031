#pragma once

// User groups: named, ordered, optionally hidden buckets with an icon, shown
// as the panel's group bar. This is their table side: the checks of names and
// icons, listing, creating, updating, deleting and saving the layout. The
// core raises GroupsUpdated after each successful change and, after a delete,
// stores the settings patch of group_deletion_settings_patch.
//
// The check messages exist in Chinese only and are the whole error text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/db/models.h"
#include "core/error.h"
#include "core/json/record.h"
#include "core/settings/settings.h"

namespace sv::core::db {

inline constexpr std::string_view kDefaultGroupIcon = "i-lets-icons:folder";
inline constexpr std::size_t kMaxGroupNameChars = 32;  // Unicode scalar values
inline constexpr std::size_t kMaxGroupIconBytes = 262144;

// The refusals of group names and icons.
inline constexpr std::string_view kNameEmpty = "分组名称不能为空";
inline constexpr std::string_view kNameTooLong = "分组名称不能超过 32 个字符";
inline constexpr std::string_view kIconTooLarge = "SVG 图标不能超过 256 KB";
inline constexpr std::string_view kNotAnSvg = "请选择有效的 SVG 图标";
inline constexpr std::string_view kScriptOrForeignObject = "SVG 图标不能包含脚本或 foreignObject";
inline constexpr std::string_view kNotPlainDrawing = "SVG 图标只能包含基本的矢量图形";
// The refusals of an icon file; a read error follows the unreadable text.
inline constexpr std::string_view kNotAnSvgFile = "请选择 SVG 文件";
inline constexpr std::string_view kSvgFileUnreadable = "无法读取 SVG 文件：";
inline constexpr std::string_view kSvgFileTooLarge = "SVG 文件不能超过 256 KB";
inline constexpr std::string_view kSvgFileNotUtf8 = "SVG 文件必须是 UTF-8 文本";

// What the user edits of a group. The icon is an SVG document (text starting
// with "<svg") or the name of a built-in icon.
struct GroupInput {
  std::string name;
  std::string icon;
  bool is_hidden = false;
};

// The name without white space around it; empty or longer than
// kMaxGroupNameChars fails.
[[nodiscard]] Result<std::string> validate_group_name(std::string_view name);

// The icon to store: trimmed, kDefaultGroupIcon when empty, at most
// kMaxGroupIconBytes, an SVG only when it passes validate_svg_icon_text.
[[nodiscard]] Result<std::string> validate_group_icon(std::string_view icon);

// An SVG document (leading white space allowed) with no script and no
// foreignObject, made only of plain vector drawing (core/db/svg_icon.h).
[[nodiscard]] Result<void> validate_svg_icon_text(std::string_view svg);

// Every group by ascending sort order, equal orders oldest first.
[[nodiscard]] Result<std::vector<ClipboardGroupRow>> db_list_groups(SQLite::Database& db);

// Checks the input and adds the group at the end of the bar, with a new id.
[[nodiscard]] Result<ClipboardGroupRow> db_create_group(SQLite::Database& db,
                                                        const GroupInput& input);

// Checks the input and changes name, icon and visibility; the order stays.
// An id that names no group changes nothing and succeeds.
[[nodiscard]] Result<void> db_update_group(SQLite::Database& db, std::string_view id,
                                           const GroupInput& input);

// Sets the group's hidden flag alone; its name, icon and order stay as
// stored. An id that names no group changes nothing and succeeds.
[[nodiscard]] Result<void> db_set_group_hidden(SQLite::Database& db, std::string_view id,
                                               bool hidden);

// Deletes the group; its items stay in the history, ungrouped.
[[nodiscard]] Result<void> db_delete_group(SQLite::Database& db, std::string_view id);

// Gives each listed group its position in `ordered_ids` as sort order and
// hides those not in `visible_ids`, all in one transaction: a failure leaves
// every group as it was. Unlisted groups keep their order and visibility.
[[nodiscard]] Result<void> db_update_groups_layout(SQLite::Database& db,
                                                   const std::vector<std::string>& ordered_ids,
                                                   const std::vector<std::string>& visible_ids);

// After deleting group `group_id`: the settings patch
// {"clipboard": {"autoGroupRules": [...]}} that keeps the other auto-group
// rules in their order, or none when no rule pointed at the group.
[[nodiscard]] std::optional<json::Document> group_deletion_settings_patch(
    const settings::Settings& settings, std::string_view group_id);

}  // namespace sv::core::db
