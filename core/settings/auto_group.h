#pragma once

// An auto-group rule puts items from the listed source applications into a
// user group. No constraint applies: empty or repeated ids and group ids that
// name no group are stored as given.

#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"

namespace sv::core::settings {

struct AutoGroupRule {
  std::string id;
  bool enabled = true;
  std::string group_id;
  std::vector<std::string> app_ids;
  friend bool operator==(const AutoGroupRule&, const AutoGroupRule&) = default;
};

}  // namespace sv::core::settings

namespace sv::core::json {

template <>
struct Record<settings::AutoGroupRule> {
  using R = settings::AutoGroupRule;
  static constexpr std::string_view name = "AutoGroupRule";
  static constexpr auto fields = std::tuple{
      field("id", "id", &R::id),
      field("enabled", "enabled", &R::enabled),
      field("groupId", "group_id", &R::group_id),
      field("appIds", "app_ids", &R::app_ids),
  };
};

}  // namespace sv::core::json
