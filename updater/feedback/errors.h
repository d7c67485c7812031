#pragma once

// The failure kinds of a feedback report. The form shows the translation of
// "preferences:feedback.errors." + the kind's name; the logs carry the
// English message. No text from the network or the file system travels with
// a kind.

#include <cstdint>
#include <string_view>

namespace sv::updater::feedback {

enum class FeedbackErrorKind : std::uint8_t {
  DescriptionLength = 0,
  Email = 1,
  TooLarge = 2,
  NoEndpoint = 3,
  Timeout = 4,
  Offline = 5,
  Rejected = 6,
  RateLimited = 7,
  Unavailable = 8,
  BadResponse = 9,
  Collect = 10,
  Save = 11,
};

// "descriptionLength", "email", "tooLarge", ...: the suffix of the kind's
// translation key.
[[nodiscard]] std::string_view feedback_error_name(FeedbackErrorKind kind);

// "description must be 1-5000 characters", ...: what the logs carry.
[[nodiscard]] std::string_view feedback_error_message(FeedbackErrorKind kind);

}  // namespace sv::updater::feedback
