#pragma once

// The feedback report in the running program: its preparation (masked
// diagnostics, settings file and logs; the clipboard history is never read,
// only its item count and the database file's size), its sending and its
// saving as a file. Nothing here shows text: the form turns the failure
// kinds into the user's language.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "app/feedback/process_start.h"
#include "core/root/core_root.h"
#include "core/settings/settings.h"
#include "core/version.h"
#include "os/system_info.h"
#include "updater/config.h"
#include "updater/feedback/errors.h"
#include "updater/feedback/report.h"

namespace sv::app::feedback {

using sv::updater::feedback::FeedbackErrorKind;
using sv::updater::feedback::FeedbackReport;
template <class T>
using FeedbackResult = tl::expected<T, FeedbackErrorKind>;
using Json = nlohmann::ordered_json;

// A file the report includes, as the form's preview shows it.
struct PreviewEntry {
  std::string name;
  std::string content;
};

struct PreparedFeedback {
  // "Skelvoran.log" and "Skelvoran.log.1" as far as they were read, then
  // "settings.json" and "diagnostics.json".
  std::vector<PreviewEntry> preview;
  FeedbackReport report;
};

// What the collection asks of the system; tests bring their own.
struct FeedbackEnvironment {
  std::function<os::SystemInfo()> system_info = [] { return os::read_system_info(); };
  std::function<os::UserIdentity()> user_identity = [] { return os::read_user_identity(); };
  std::function<std::optional<std::uint64_t>()> uptime_seconds = [] {
    return seconds_since_process_start();
  };
  // The monitors' scales where the system information has none (Linux: the
  // UI's screens, read on the UI thread before the preparation starts).
  std::optional<std::vector<std::optional<double>>> display_scales;
  std::string version = std::string(core::program_version());
};

// The scales of the UI's screens (device pixels per logical pixel); call on
// the UI thread.
[[nodiscard]] std::vector<std::optional<double>> ui_display_scales();

// Gathers the diagnostics, the settings file and the log files, masks every
// text in them and builds the report with its preview. Fails with collect
// only when a masking pattern does not compile or a preview entry cannot be
// written; everything else that cannot be read is null or left out.
[[nodiscard]] FeedbackResult<PreparedFeedback> collect_feedback_report(
    const core::root::CoreRoot& root, const core::settings::Settings& settings, Json hotkeys,
    Json triggers, Json hooks, std::optional<std::int64_t> item_count,
    const FeedbackEnvironment& environment = {});

// Counts the items on the core runtime, then collects on its blocking pool;
// a failure is logged "feedback preparation did not complete: ...".
[[nodiscard]] asio::awaitable<FeedbackResult<PreparedFeedback>> prepare_feedback(
    core::settings::Settings settings, Json hotkeys, Json triggers, Json hooks,
    std::shared_ptr<core::root::CoreRoot> root, FeedbackEnvironment environment = {});

// Runs submit_feedback as a task on the runtime and logs the outcome
// ("feedback sent: FB-…" or "feedback was not sent: …"); a task that ends
// abnormally is unavailable.
[[nodiscard]] asio::awaitable<FeedbackResult<std::string>> send_feedback(
    core::runtime::RuntimeHandle runtime, sv::updater::UpdaterConfig config, FeedbackReport report,
    std::string description, std::string email);

// Writes the body a send would post to `path` (through a temporary sibling
// that replaces it); a failure is logged "feedback file was not saved: …",
// and a failed write is save.
[[nodiscard]] asio::awaitable<FeedbackResult<void>> save_feedback_file(
    core::runtime::RuntimeHandle runtime, FeedbackReport report, std::string description,
    std::string email, std::filesystem::path path);

}  // namespace sv::app::feedback
