#pragma once

// "clipboard"."history": how long the history keeps its items. Retention and
// RetentionRule are shared with the history clean-up and the preference
// pages. Every combination of values is stored as given; the limits on the
// rule list (count, unique ids) belong to validation.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"

namespace sv::core::settings {

enum class RetentionUnit : std::uint8_t { Minutes, Hours, Days, Weeks, Months, Forever };

// A kind of clipboard item that a retention rule covers.
enum class RetentionCategory : std::uint8_t {
  Text,  // text items without a sub-kind
  Html,
  Rtf,
  Url,
  Email,
  Color,
  Path,
  Image,
  Files,
};

enum class StorageLimitAction : std::uint8_t { Remind, Cleanup };

// A period: no limit when the unit is Forever or the value is 0.
struct Retention {
  std::uint32_t value = 0;
  RetentionUnit unit = RetentionUnit::Forever;
  friend bool operator==(const Retention&, const Retention&) = default;
};

// A rule covers an item only when every condition it sets holds; empty lists
// and a zero size set no condition.
struct RetentionRule {
  std::string id;
  bool enabled = true;
  std::vector<RetentionCategory> categories;
  std::uint32_t min_size_kb = 0;
  std::vector<std::string> source_app_ids;
  bool sensitive_only = false;
  bool unused_only = false;
  Retention keep;
  friend bool operator==(const RetentionRule&, const RetentionRule&) = default;
};

struct History {
  Retention retention;
  std::vector<RetentionRule> rules;  // order set by the user, significant
  std::uint32_t max_count = 0;
  std::uint32_t storage_limit_mb = 1024;
  StorageLimitAction storage_limit_action = StorageLimitAction::Remind;
  friend bool operator==(const History&, const History&) = default;
};

// The span of a keep period: nothing (no limit) for the unit Forever or the
// value 0, and nothing when the span would not fit the time type of the
// clean-up (time::UtcTime, about 292 years); otherwise value times 60,
// 3600, 86400, 604800 or 2592000 seconds (a month counts as 30 days).
[[nodiscard]] std::optional<std::chrono::seconds> retention_seconds(const Retention& retention);

}  // namespace sv::core::settings

namespace sv::core::json {

template <>
struct EnumNames<settings::RetentionUnit> {
  static constexpr std::array<std::string_view, 6> json{"minutes", "hours",  "days",
                                                        "weeks",   "months", "forever"};
  static constexpr std::array<std::string_view, 6> rendered{"Minutes", "Hours",  "Days",
                                                            "Weeks",   "Months", "Forever"};
};

template <>
struct EnumNames<settings::RetentionCategory> {
  static constexpr std::array<std::string_view, 9> json{"text",  "html", "rtf",   "url",  "email",
                                                        "color", "path", "image", "files"};
  static constexpr std::array<std::string_view, 9> rendered{
      "Text", "Html", "Rtf", "Url", "Email", "Color", "Path", "Image", "Files"};
};

template <>
struct EnumNames<settings::StorageLimitAction> {
  static constexpr std::array<std::string_view, 2> json{"remind", "cleanup"};
  static constexpr std::array<std::string_view, 2> rendered{"Remind", "Cleanup"};
};

template <>
struct Record<settings::Retention> {
  using R = settings::Retention;
  static constexpr std::string_view name = "Retention";
  static constexpr auto fields =
      std::tuple{field("value", "value", &R::value), field("unit", "unit", &R::unit)};
};

template <>
struct Record<settings::RetentionRule> {
  using R = settings::RetentionRule;
  static constexpr std::string_view name = "RetentionRule";
  static constexpr auto fields = std::tuple{
      field("id", "id", &R::id),
      field("enabled", "enabled", &R::enabled),
      field("categories", "categories", &R::categories),
      field("minSizeKb", "min_size_kb", &R::min_size_kb),
      field("sourceAppIds", "source_app_ids", &R::source_app_ids),
      field("sensitiveOnly", "sensitive_only", &R::sensitive_only),
      field("unusedOnly", "unused_only", &R::unused_only),
      field("keep", "keep", &R::keep),
  };
};

template <>
struct Record<settings::History> {
  using R = settings::History;
  static constexpr std::string_view name = "History";
  static constexpr auto fields = std::tuple{
      field("retention", "retention", &R::retention),
      field("rules", "rules", &R::rules),
      field("maxCount", "max_count", &R::max_count),
      field("storageLimitMb", "storage_limit_mb", &R::storage_limit_mb),
      field("storageLimitAction", "storage_limit_action", &R::storage_limit_action),
  };
};

}  // namespace sv::core::json
