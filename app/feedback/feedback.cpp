/*
 * Gathers facts about the running program into a masked report, then sends that report or writes
 * it to disk. prepare_feedback counts the items first and then runs collect_feedback_report on the
 * blocking pool, because the collection reads files. One masker, built from the user's profile
 * folder and name, covers the diagnostics, the settings file and the logs, and the preview is made
 * from the masked values. send_feedback and save_feedback_file take the finished report by value
 * together with the description and email. The three coroutines preset a failure and replace it
 * only when their task was joined, so a task that broke off still ends in a logged error kind.
 */
#include "app/feedback/feedback.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <initializer_list>
#include <system_error>

#include "app/feedback/process_start.h"
#include "core/feedback/privacy_mask.h"
#include "core/feedback/settings_diff.h"
#include "core/fs/atomic_file.h"
#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/interface_language.h"
#include "core/json/node.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/ops/items.h"
#include "core/paths/app_paths.h"
#include "core/retention/storage_usage.h"
#include "core/text/utf8.h"
#include "updater/feedback/payload.h"
#include "updater/feedback/submit.h"

namespace sv::app::feedback {

namespace {

namespace log = core::log;
using core::feedback::PrivacyMasker;
using sv::updater::feedback::feedback_error_message;

constexpr std::string_view kArch = "x86_64";
// Serves both as the name of the file to read and as the name of its preview entry.
constexpr std::string_view kSettingsFileName = "settings.json";
// Far above what two generations of the program's log hold.
constexpr std::uint64_t kMaxLogFileBytes = std::uint64_t{256} * 1024 * 1024;

// A text of the system as valid UTF-8, or null.
Json text_or_null(const std::optional<std::string>& text) {
  // The bytes are repaired because nlohmann's dump throws on text that is not valid UTF-8, and one
  // such string would fail the whole report.
  return text ? Json(core::text::utf8_with_replacements(*text)) : Json(nullptr);
}

// For numbers and booleans. A string passed here would skip the UTF-8 repair that text_or_null
// does.
template <class T>
Json value_or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json path_text(const std::filesystem::path& path) {
  // A Linux path may hold bytes that are not UTF-8, so a path's text needs the same repair as
  // other system text.
  return Json(core::text::utf8_with_replacements(core::fs::path_utf8(path)));
}

// The folder paths go in as they are, user name included; collect_feedback_report masks them later
// together with the rest of the diagnostics.
Json app_object(const core::root::CoreRoot& root, const FeedbackEnvironment& environment) {
  const auto data_dir = core::paths::resolve_data_dir(root.paths);
  // Pairs that start with a string make nlohmann build an object, and ordered_json keeps the
  // members in the order written here.
  return {
      {"version", environment.version},
      {"official", true},
      {"portable", root.paths.portable_dir.has_value()},
      {"environment", root.paths.production ? "prod" : "dev"},
      {"dataDir", data_dir ? path_text(*data_dir) : Json(nullptr)},
      {"logDir", path_text(core::retention::logs_dir(root.paths))},
      {"uptimeSeconds", value_or_null(environment.uptime_seconds())},
  };
}

Json system_object(const os::SystemInfo& info, const std::string& language) {
  // Null means the system gave no list, while an empty list stays []. The display scales below
  // follow the same rule.
  Json gpus = nullptr;
  if (info.gpus) {
    gpus = Json::array();
    for (const std::string& gpu : *info.gpus)
      gpus.push_back(core::text::utf8_with_replacements(gpu));
  }
  Json scales = nullptr;
  if (info.display_scales) {
    scales = Json::array();
    // A single monitor's scale may be unknown too: {1.5, nullopt} becomes [1.5,null], so the
    // positions still match the monitors.
    for (const auto& scale : *info.display_scales) scales.push_back(value_or_null(scale));
  }
  return {
      {"platform", std::string(os::system_platform_name())},
      {"osName", text_or_null(info.os_name)},
      {"osVersion", text_or_null(info.os_version)},
      {"arch", std::string(kArch)},
      {"language", language},
      {"model", text_or_null(info.model)},
      {"cpu", text_or_null(info.cpu)},
      {"cpuThreads", value_or_null(info.cpu_threads)},
      {"memoryBytes", value_or_null(info.memory_bytes)},
      {"gpus", std::move(gpus)},
      {"displayScales", std::move(scales)},
      {"elevated", value_or_null(info.elevated)},
  };
}

Json clipboard_object(const core::root::CoreRoot& root, std::optional<std::int64_t> item_count) {
  Json database_bytes = nullptr;
  if (const auto db = core::paths::db_file_path(root.paths)) {
    // With the error code, a missing or inaccessible database file leaves the size null instead of
    // throwing.
    std::error_code ec;
    const auto size = std::filesystem::file_size(*db, ec);
    if (!ec) database_bytes = size;
  }
  return {
      {"watcherRunning", root.watcher_running.load()},
      {"paused", root.capture_paused.load()},
      {"itemCount", value_or_null(item_count)},
      {"databaseBytes", std::move(database_bytes)},
  };
}

Json extensions_array(const core::root::CoreRoot& root) {
  // Starts as an array so that a program without extensions reports [] and not null.
  Json extensions = Json::array();
  // The map is ordered by id.
  for (const auto& [id, installed] : root.extensions.installed_map()) {
    extensions.push_back({{"id", id}, {"version", installed.version}});
  }
  return extensions;
}

// Follows the keys downwards through nested objects: {"shortcuts", "doubleTap", "side"} takes
// three steps. A missing key or a value on the way that is not an object gives null, and an empty
// path gives the whole value.
Json member_or_null(const Json& value, std::initializer_list<std::string_view> path) {
  const Json* at = &value;
  for (const std::string_view key : path) {
    if (!at->is_object()) return nullptr;
    // find is used because operator[] on a const object must not be called with a missing key.
    const auto found = at->find(std::string(key));
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  // The walk moves a pointer, so only the member finally reached is copied.
  return *at;
}

// The settings file as a masked object; null when it is missing, unreadable,
// not JSON or not an object.
Json settings_file_value(const core::root::CoreRoot& root, const PrivacyMasker& masker) {
  const auto config_dir = core::paths::config_dir_path(root.paths);
  if (!config_dir) return nullptr;
  const auto text = core::fs::read_guarded_file_if_present(*config_dir / kSettingsFileName,
                                                           core::fs::kMaxStateFileBytes);
  // Two layers are checked: the outer one fails when the read failed, the inner one is empty when
  // there is no file. Here both end as null.
  if (!text || !*text) return nullptr;
  auto value = core::json::parse_document(**text);
  if (!value || !value->is_object()) return nullptr;
  // Masking works on the parsed strings, not the file's raw text, so JSON escapes such as doubled
  // backslashes cannot hide a path from it.
  core::feedback::mask_json_strings(masker, *value);
  return std::move(*value);
}

// Pretty JSON of a preview entry; nothing when a text cannot be written.
std::optional<std::string> pretty(const Json& value) {
  // dump throws on invalid UTF-8. The callers' hotkeys, triggers and hooks are not repaired in
  // this file, so this can still happen.
  try {
    return value.dump(2);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<std::optional<double>> ui_display_scales() {
  std::vector<std::optional<double>> scales;
  for (const QScreen* screen : QGuiApplication::screens()) {
    scales.emplace_back(screen->devicePixelRatio());
  }
  return scales;
}

FeedbackResult<PreparedFeedback> collect_feedback_report(const core::root::CoreRoot& root,
                                                         const core::settings::Settings& settings,
                                                         Json hotkeys, Json triggers, Json hooks,
                                                         std::optional<std::int64_t> item_count,
                                                         const FeedbackEnvironment& environment) {
  os::SystemInfo info = environment.system_info();
  // The system's own scales win; those of the environment fill in only when it reported none.
  if (!info.display_scales) info.display_scales = environment.display_scales;
  const std::string language(core::language_tag(settings.appearance.language));
  // Current and default settings pass through the same conversion, so the diff below compares
  // values of the same shape.
  const Json current = core::settings::settings_to_value(settings);
  const Json defaults = core::settings::settings_to_value(core::settings::settings_default());

  Json diagnostics = {
      {"app", app_object(root, environment)},
      {"system", system_object(info, language)},
      {"hotkeys", std::move(hotkeys)},
      {"triggers", std::move(triggers)},
      {"hooks", std::move(hooks)},
      {"foreground",
       {{"exe", text_or_null(info.foreground.exe)},
        {"privilege", text_or_null(info.foreground.privilege)}}},
      {"clipboard", clipboard_object(root, item_count)},
      {"extensions", extensions_array(root)},
      {"settingsChanged", core::feedback::settings_changed_diff(current, defaults)},
      {"quickPaste", member_or_null(current, {"shortcuts", "quickPaste"})},
      {"doubleTapSide", member_or_null(current, {"shortcuts", "doubleTap", "side"})},
  };

  // Masking waits until the object is complete, so one pass also covers the hotkeys, triggers and
  // hooks handed in. For the user "ann" the program "ann-tool.exe" becomes "<user>-tool.exe".
  // Without a masker the function returns before it opens the settings or log files.
  const os::UserIdentity user = environment.user_identity();
  auto masker = core::feedback::build_privacy_masker(user.profile_dir, user.user_name);
  if (!masker) return tl::unexpected(FeedbackErrorKind::Collect);
  core::feedback::mask_json_strings(*masker, diagnostics);

  PreparedFeedback prepared;
  FeedbackReport& report = prepared.report;
  report.settings = settings_file_value(root, *masker);

  const std::filesystem::path logs = core::retention::logs_dir(root.paths);
  for (const std::string_view name :
       {sv::updater::feedback::kCurrentLogName, sv::updater::feedback::kRotatedLogName}) {
    auto bytes = core::fs::read_guarded_file_if_present(logs / std::string(name), kMaxLogFileBytes);
    // A failed read is logged and leaves out just this log; a log that does not exist is skipped
    // below without a message.
    if (!bytes) {
      log::warn(core::log::target::kPlatformFeedback, "feedback log attachment is unreadable: {}",
                name);
      continue;
    }
    if (!*bytes) continue;
    // Repair comes before masking, so the masker's patterns see valid UTF-8.
    std::string text =
        core::feedback::mask_text(*masker, core::text::utf8_with_replacements(**bytes));
    // The preview takes its copy first, because the next line moves the text away.
    prepared.preview.push_back({std::string(name), text});
    report.logs.push_back({std::string(name), std::move(text)});
  }

  // Missing settings are a null value here, which previews as the text "null"; that is not a
  // failure.
  auto settings_preview = pretty(report.settings);
  auto diagnostics_preview = pretty(diagnostics);
  if (!settings_preview || !diagnostics_preview) return tl::unexpected(FeedbackErrorKind::Collect);
  prepared.preview.push_back({std::string(kSettingsFileName), std::move(*settings_preview)});
  prepared.preview.push_back({"diagnostics.json", std::move(*diagnostics_preview)});

  report.version = environment.version;
  report.platform = std::string(os::system_platform_name());
  // Taken from the masked diagnostics, and before they are moved into the report below; the
  // reference must not be used after that move.
  const Json& os_version = diagnostics["system"]["osVersion"];
  report.os_version = os_version.is_string() ? os_version.get<std::string>() : "unknown";
  report.arch = std::string(kArch);
  report.language = language;
  report.official = true;
  report.diagnostics = std::move(diagnostics);
  report.schema = sv::updater::feedback::FEEDBACK_SCHEMA;
  return prepared;
}

asio::awaitable<FeedbackResult<PreparedFeedback>> prepare_feedback(
    core::settings::Settings settings, Json hotkeys, Json triggers, Json hooks,
    std::shared_ptr<core::root::CoreRoot> root, FeedbackEnvironment environment) {
  auto counting = root->runtime.spawn(core::ops::root_count_items_task(root));
  const Result<std::int64_t> count = co_await counting.join();
  // A failed count does not stop the report; itemCount is then null.
  const std::optional<std::int64_t> item_count = count ? std::optional(*count) : std::nullopt;
  // The lambda refers to this coroutine's own parameters, which stay alive because the call is
  // awaited right below. It moves the JSON values out, so it can run only once.
  auto collect = [&]() -> Result<FeedbackResult<PreparedFeedback>> {
    return collect_feedback_report(*root, settings, std::move(hotkeys), std::move(triggers),
                                   std::move(hooks), item_count, environment);
  };
  Result<FeedbackResult<PreparedFeedback>> prepared =
      co_await root->runtime.spawn_blocking(std::move(collect));
  // The outer result tells whether the task ran to its end, the inner one how the collection went.
  // Collect stands when the outer one failed.
  FeedbackResult<PreparedFeedback> outcome = tl::unexpected(FeedbackErrorKind::Collect);
  if (prepared) outcome = std::move(*prepared);
  if (!outcome) {
    log::warn(core::log::target::kPlatformFeedback, "feedback preparation did not complete: {}",
              feedback_error_message(outcome.error()));
  }
  co_return outcome;
}

asio::awaitable<FeedbackResult<std::string>> send_feedback(core::runtime::RuntimeHandle runtime,
                                                           sv::updater::UpdaterConfig config,
                                                           FeedbackReport report,
                                                           std::string description,
                                                           std::string email) {
  // Adds the outer Result layer around the submission's own result. It captures nothing on
  // purpose: a coroutine's parameters live in its frame, whereas captures would live in the lambda
  // object.
  auto submission = [](core::runtime::RuntimeHandle on, sv::updater::UpdaterConfig c,
                       FeedbackReport r, std::string d,
                       std::string e) -> asio::awaitable<Result<FeedbackResult<std::string>>> {
    co_return co_await sv::updater::feedback::submit_feedback(
        std::move(on), std::move(c), std::move(r), std::move(d), std::move(e));
  };
  auto task = runtime.spawn(submission(runtime, std::move(config), std::move(report),
                                       std::move(description), std::move(email)));
  Result<FeedbackResult<std::string>> joined = co_await task.join();
  // Stands when the join fails; otherwise the submission's own error kind is passed on unchanged.
  FeedbackResult<std::string> outcome = tl::unexpected(FeedbackErrorKind::Unavailable);
  if (joined) outcome = std::move(*joined);
  if (outcome) {
    log::info(core::log::target::kPlatformFeedback, "feedback sent: {}", *outcome);
  } else {
    log::warn(core::log::target::kPlatformFeedback, "feedback was not sent: {}",
              feedback_error_message(outcome.error()));
  }
  co_return outcome;
}

asio::awaitable<FeedbackResult<void>> save_feedback_file(core::runtime::RuntimeHandle runtime,
                                                         FeedbackReport report,
                                                         std::string description, std::string email,
                                                         std::filesystem::path path) {
  // Building the body and writing it both run on the blocking pool. The references stay valid
  // because the coroutine awaits the call below.
  auto save = [&]() -> Result<FeedbackResult<void>> {
    auto body =
        sv::updater::feedback::build_feedback_payload(std::move(report), description, email);
    // An error from building the payload keeps its kind, such as DescriptionLength, and returns
    // before the target path is touched.
    if (!body) return FeedbackResult<void>(tl::unexpected(body.error()));
    if (!core::fs::write_file_atomically(path, *body)) {
      return FeedbackResult<void>(tl::unexpected(FeedbackErrorKind::Save));
    }
    return FeedbackResult<void>();
  };
  Result<FeedbackResult<void>> saved = co_await runtime.spawn_blocking(std::move(save));
  // Save is also the answer when the blocking task itself did not complete.
  FeedbackResult<void> outcome = tl::unexpected(FeedbackErrorKind::Save);
  if (saved) outcome = std::move(*saved);
  if (!outcome) {
    log::warn(core::log::target::kPlatformFeedback, "feedback file was not saved: {}",
              feedback_error_message(outcome.error()));
  }
  co_return outcome;
}

}  // namespace sv::app::feedback
