#pragma once

// The daily anonymous usage report: at most one post a day (a second one
// when the program's version changed since the day's accepted report) to the
// usage endpoint, carrying a random identifier of the UTC day, versions,
// platform, language, dates and the installed extensions, nothing else.
//
// Reports are made only when the core's data paths are those of the
// production environment and the build configures an API base; test and
// development builds therefore never send one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "core/json/record.h"
#include "updater/config.h"

namespace sv::updater {
class Updater;
}

namespace sv::updater::usage {

inline constexpr std::string_view kUsagePath = "/api/v2/usage";

struct ExtensionUsage {
  std::string id;
  std::string version;  // the installed version
  bool enabled = false;
  friend bool operator==(const ExtensionUsage&, const ExtensionUsage&) = default;
};

// The posted body.
struct Payload {
  std::string daily_id;
  std::string kind;  // "first" or "active"
  std::string version;
  std::string system;
  std::string arch;
  std::string language;  // "en-US" or "zh-CN"
  std::optional<std::int64_t> days_since_last;
  std::optional<std::string> install_week;
  std::optional<std::string> previous_version;
  std::vector<ExtensionUsage> extensions;  // in ascending order of id
  friend bool operator==(const Payload&, const Payload&) = default;
};

// The usage endpoint of the configuration: the API base followed by
// kUsagePath; none without an API base.
[[nodiscard]] std::optional<std::string> usage_endpoint(const UpdaterConfig& config);

// One report, holding the updater's `usage_lock` throughout: chooses the
// day's state in "update-usage.json" of the environment folder (a new
// identifier on a new day), posts the payload when the state says one is due
// and records an accepted one (status 204). Any failure is logged at DEBUG,
// "update usage report skipped: " with the error and its causes, and
// answered; nothing is retried. Outside the production environment or
// without a usage endpoint it reads, writes and sends nothing.
asio::awaitable<Result<void>> usage_report_task(std::shared_ptr<Updater> updater);

// Starts usage_report_task on the core runtime and returns at once; nothing
// outside the production environment or without a usage endpoint.
void spawn_usage_report(const std::shared_ptr<Updater>& updater);

}  // namespace sv::updater::usage

namespace sv::core::json {
template <>
struct Record<updater::usage::ExtensionUsage> {
  using R = updater::usage::ExtensionUsage;
  static constexpr std::string_view name = "ExtensionUsage";
  static constexpr auto fields =
      std::tuple{field("id", "id", &R::id), field("version", "version", &R::version),
                 field("enabled", "enabled", &R::enabled)};
};

template <>
struct Record<updater::usage::Payload> {
  using R = updater::usage::Payload;
  static constexpr std::string_view name = "Payload";
  static constexpr auto fields =
      std::tuple{field("dailyId", "daily_id", &R::daily_id),
                 field("kind", "kind", &R::kind),
                 field("version", "version", &R::version),
                 field("system", "system", &R::system),
                 field("arch", "arch", &R::arch),
                 field("language", "language", &R::language),
                 field("daysSinceLast", "days_since_last", &R::days_since_last),
                 field("installWeek", "install_week", &R::install_week),
                 field("previousVersion", "previous_version", &R::previous_version),
                 field("extensions", "extensions", &R::extensions)};
};
}  // namespace sv::core::json
