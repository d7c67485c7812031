#pragma once

// The prepared feedback report, its limits and the checks of what the user
// types.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "updater/feedback/errors.h"

namespace sv::updater::feedback {

inline constexpr std::uint8_t FEEDBACK_SCHEMA = 1;
// The compact JSON of the diagnostics value.
inline constexpr std::size_t DIAGNOSTICS_JSON_LIMIT = 262'144;
inline constexpr std::size_t MAX_ATTACHMENTS = 4;
// Characters (Unicode scalar values) of one attachment name.
inline constexpr std::size_t ATTACHMENT_NAME_LIMIT = 64;
// Bytes of one attachment text; a longer text keeps its tail.
inline constexpr std::size_t ATTACHMENT_TEXT_LIMIT = 1'048'576;
// The uncompressed payload JSON.
inline constexpr std::size_t FEEDBACK_JSON_LIMIT = 4'194'304;
// The gzip-compressed payload.
inline constexpr std::size_t FEEDBACK_UPLOAD_LIMIT = 1'048'576;
// The service's answer body.
inline constexpr std::size_t RECEIPT_BODY_LIMIT = 4'096;
inline constexpr std::chrono::milliseconds FEEDBACK_CONNECT_TIMEOUT{5'000};
inline constexpr std::chrono::milliseconds FEEDBACK_REQUEST_TIMEOUT{30'000};

// The limits of what the user types.
inline constexpr std::size_t kDescriptionMaxChars = 5'000;
inline constexpr std::size_t kEmailMaxChars = 254;

// The two log generations a report carries.
inline constexpr std::string_view kCurrentLogName = "Skelvoran.log";
inline constexpr std::string_view kRotatedLogName = "Skelvoran.log.1";

struct Attachment {
  std::string name;
  std::string text;
  friend bool operator==(const Attachment&, const Attachment&) = default;
};

struct FeedbackReport {
  // Empty when prepared; sending and saving put the typed texts in.
  std::string description;
  std::string email;
  std::string version;
  std::string platform;
  std::string os_version;
  std::string arch;
  std::string language;
  bool official = true;
  std::vector<Attachment> logs;
  nlohmann::ordered_json diagnostics = nlohmann::ordered_json::object();
  nlohmann::ordered_json settings;  // an object, or null
  std::uint8_t schema = FEEDBACK_SCHEMA;
};

// The check of the typed description and e-mail address: descriptionLength
// when the trimmed description holds no character or more than 5,000
// (scalar values); email when a non-empty trimmed address is longer than
// 254 characters, holds white space or a control character, has nothing
// before its first "@" or no "@" at all, or a part after it that holds
// another "@", holds no "." or begins or ends with "."; nothing when both
// pass.
[[nodiscard]] std::optional<FeedbackErrorKind> feedback_description_valid(
    std::string_view description, std::string_view email);

// False only for the exact name "Skelvoran.log.1", the previous log
// generation.
[[nodiscard]] bool is_not_rotated_log(std::string_view name);

}  // namespace sv::updater::feedback
