#pragma once

// The wire payload of a feedback report: compact JSON, compressed as one
// gzip member, within the size limits of the service.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "updater/feedback/errors.h"
#include "updater/feedback/report.h"

namespace sv::updater::feedback {

// The payload before serialisation; its JSON keys stand in the order of the
// members.
struct Payload {
  struct App {
    std::string version;
    bool official = true;
    std::string platform;
    std::string os_version;
    std::string arch;
    std::string language;
  };
  std::uint8_t schema = FEEDBACK_SCHEMA;
  std::string description;
  std::string email;
  App app;
  nlohmann::ordered_json diagnostics;
  nlohmann::ordered_json settings;
  std::vector<Attachment> logs;
};

// The compact JSON of the payload; fails (with nothing more to say) when a
// text is not valid UTF-8.
[[nodiscard]] tl::expected<std::string, FeedbackErrorKind> payload_json(const Payload& payload);

// `data` as one gzip member: the header 1F 8B 08 00 00 00 00 00 00 FF (no
// flags, no time, operating system unknown), deflate at level 6, then the
// CRC-32 and the length. Compression in memory does not fail.
[[nodiscard]] std::string gzip_member(std::string_view data);

// What a build did, for the benchmark: the serialise-and-compress passes.
struct PayloadStats {
  int passes = 0;
};

// The gzip body of the report with the typed texts: the texts trimmed and
// checked (descriptionLength, email); the schema, the diagnostics (an
// object of at most DIAGNOSTICS_JSON_LIMIT compact bytes), the settings
// (null or an object), at most MAX_ATTACHMENTS attachments with names of at
// most ATTACHMENT_NAME_LIMIT characters (tooLarge otherwise); each text cut
// to its last ATTACHMENT_TEXT_LIMIT bytes. While the body is above
// FEEDBACK_UPLOAD_LIMIT or the JSON above FEEDBACK_JSON_LIMIT, the previous
// log generation is dropped, then the current log is halved to its newest
// half pass by pass; tooLarge when nothing is left to shrink.
[[nodiscard]] tl::expected<std::string, FeedbackErrorKind> build_feedback_payload(
    FeedbackReport report, std::string_view description, std::string_view email,
    PayloadStats* stats = nullptr);

}  // namespace sv::updater::feedback
