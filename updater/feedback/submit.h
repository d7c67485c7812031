#pragma once

// The submission of a feedback report to the service's "/api/v1/feedback"
// and the service's answer.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "core/runtime/runtime.h"
#include "updater/config.h"
#include "updater/feedback/errors.h"
#include "updater/feedback/report.h"

namespace sv::updater::feedback {

inline constexpr std::string_view kFeedbackPath = "/api/v1/feedback";

// The feedback endpoint of the configuration: the API host's base address
// followed by "/api/v1/feedback"; nothing when the build has no API host.
[[nodiscard]] std::optional<std::string> feedback_endpoint(const UpdaterConfig& config);

// The kind of an answer's status; nothing for 201, which carries the
// receipt.
[[nodiscard]] std::optional<FeedbackErrorKind> feedback_status_kind(long status);

// The reference code of a receipt body: a JSON object with "id" and "code"
// (both strings, each exactly once, other keys ignored) or an array
// [id, code]; the id must not be empty and the code must be "FB-" and six of
// "0123456789ABCDEFGHJKMNPQRSTVWXYZ". Nothing for anything else.
[[nodiscard]] std::optional<std::string> parse_feedback_receipt(std::string_view body);

struct FeedbackTimeouts {
  std::chrono::milliseconds connect = FEEDBACK_CONNECT_TIMEOUT;
  std::chrono::milliseconds request = FEEDBACK_REQUEST_TIMEOUT;
};

// Builds the payload and posts it with Content-Type "application/json" and
// Content-Encoding "gzip" on a client of its own (no redirects followed);
// answers the receipt's code or the failure's kind.
[[nodiscard]] asio::awaitable<tl::expected<std::string, FeedbackErrorKind>> submit_feedback(
    core::runtime::RuntimeHandle runtime, UpdaterConfig config, FeedbackReport report,
    std::string description, std::string email, FeedbackTimeouts timeouts = {});

}  // namespace sv::updater::feedback
