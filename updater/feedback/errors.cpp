/*
 * Turns a failure kind into its short name or its English log text, both read from one table that
 * the two lookups share.
 */
#include "updater/feedback/errors.h"

#include <array>
#include <utility>

namespace sv::updater::feedback {

namespace {

// Indexed by the kind's value.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kKinds = {{
    {"descriptionLength", "description must be 1-5000 characters"},
    {"email", "email address is malformed"},
    {"tooLarge", "attachments are malformed or too large"},
    {"noEndpoint", "no feedback endpoint is configured"},
    {"timeout", "feedback request timed out"},
    {"offline", "feedback service is unreachable"},
    {"rejected", "feedback was rejected"},
    {"rateLimited", "too many feedback reports today"},
    {"unavailable", "feedback service is unavailable"},
    {"badResponse", "unexpected feedback response"},
    {"collect", "diagnostics could not be collected"},
    {"save", "feedback file could not be written"},
}};

}  // namespace

// The kind's value is the row number, so the rows must stay in the order of the enum: RateLimited
// is 7 and reads the eighth row. A value past 11 makes at() throw std::out_of_range rather than
// read beyond the table.
std::string_view feedback_error_name(FeedbackErrorKind kind) {
  return kKinds.at(static_cast<std::size_t>(kind)).first;
}

std::string_view feedback_error_message(FeedbackErrorKind kind) {
  return kKinds.at(static_cast<std::size_t>(kind)).second;
}

}  // namespace sv::updater::feedback
