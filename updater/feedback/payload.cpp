/*
 * Turns a prepared report and the typed texts into the gzip body that is posted. The typed texts
 * are trimmed and checked first, then the fixed limits, and only then is the report moved into a
 * Payload. A loop serialises the payload, compresses it and measures both sizes; after a miss it
 * shrinks the logs in place and starts again from the JSON. It ends with a body that fits, or with
 * an error once no log can give up more text.
 */
#include "updater/feedback/payload.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "core/text/utf8.h"

namespace sv::updater::feedback {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::array<unsigned char, 10> kGzipHeader = {0x1F, 0x8B, 0x08, 0x00, 0x00,
                                                       0x00, 0x00, 0x00, 0x00, 0xFF};
constexpr int kDeflateLevel = 6;

// Lowest byte first, the order gzip wants in its trailer: 0x01020304 is appended as 04 03 02 01.
void append_le32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Nothing when the value cannot be serialised (a text that is not UTF-8).
std::optional<std::string> compact(const Json& value) {
  // dump() throws on a string that is not valid UTF-8; catching it here lets callers treat such
  // text as an ordinary failure.
  try {
    return value.dump();
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// Step 3 of the build: the structure and the fixed limits.
bool within_fixed_limits(const FeedbackReport& report) {
  // The type checks come before the size check, so the diagnostics are serialised only when they
  // are an object. Log texts are not looked at here: long ones are cut later, and bad UTF-8 in
  // them surfaces in payload_json.
  if (report.schema != FEEDBACK_SCHEMA || !report.diagnostics.is_object()) return false;
  if (!report.settings.is_null() && !report.settings.is_object()) return false;
  const auto diagnostics = compact(report.diagnostics);
  if (!diagnostics || diagnostics->size() > DIAGNOSTICS_JSON_LIMIT) return false;
  if (report.logs.size() > MAX_ATTACHMENTS) return false;
  return std::all_of(report.logs.begin(), report.logs.end(), [](const Attachment& a) {
    return core::text::count_scalars(a.name) <= ATTACHMENT_NAME_LIMIT;
  });
}

// One pass of the shrinking loop; false when nothing is left to shrink.
bool shrink(std::vector<Attachment>& logs) {
  const auto rotated = [](const Attachment& a) { return !is_not_rotated_log(a.name); };
  // Every attachment with the rotated name goes in a single pass, and the current log stays whole
  // in that pass, so the newer text is touched only if dropping the older was not enough.
  if (std::any_of(logs.begin(), logs.end(), rotated)) {
    std::erase_if(logs, rotated);
    return true;
  }
  // Empty texts are passed over, which ends the loop: a text of one byte is cut to 1 / 2 = 0 bytes
  // and no longer matches. With two current logs the first is worn down to nothing before the
  // second is touched.
  const auto current = std::find_if(logs.begin(), logs.end(), [](const Attachment& a) {
    return a.name == kCurrentLogName && !a.text.empty();
  });
  if (current == logs.end()) return false;
  current->text = std::string(core::text::log_text_tail(current->text, current->text.size() / 2));
  return true;
}

}  // namespace

tl::expected<std::string, FeedbackErrorKind> payload_json(const Payload& payload) {
  // An explicit array, so that a report without logs is written as [] and not as null.
  Json logs = Json::array();
  for (const Attachment& log : payload.logs)
    logs.push_back({{"name", log.name}, {"text", log.text}});
  Json value = {
      {"schema", payload.schema},
      {"description", payload.description},
      {"email", payload.email},
      {"app",
       {{"version", payload.app.version},
        {"official", payload.app.official},
        {"platform", payload.app.platform},
        {"osVersion", payload.app.os_version},
        {"arch", payload.app.arch},
        {"language", payload.app.language}}},
      {"diagnostics", payload.diagnostics},
      {"settings", payload.settings},
      {"logs", std::move(logs)},
  };
  // Bad UTF-8 in a text has no kind of its own and is reported as TooLarge, whose message also
  // covers malformed attachments.
  auto text = compact(value);
  if (!text) return tl::unexpected(FeedbackErrorKind::TooLarge);
  return std::move(*text);
}

std::string gzip_member(std::string_view data) {
  std::string out(reinterpret_cast<const char*>(kGzipHeader.data()), kGzipHeader.size());
  z_stream stream{};
  // Negative window bits: raw deflate, the header and trailer are ours.
  deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  const std::size_t header = out.size();
  // deflateBound gives the worst-case size for this stream's settings, so it needs the initialised
  // stream; with that much room one deflate call with Z_FINISH completes the output.
  out.resize(header + deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data() + header);
  stream.avail_out = static_cast<uInt>(out.size() - header);
  deflate(&stream, Z_FINISH);
  // total_out counts only the deflate bytes, so the ten header bytes are added back before the
  // unused room is cut off.
  out.resize(header + stream.total_out);
  deflateEnd(&stream);
  // The checksum and the length in the trailer describe the uncompressed data, not the deflate
  // output.
  const uLong crc =
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  append_le32(out, static_cast<std::uint32_t>(crc));
  append_le32(out, static_cast<std::uint32_t>(data.size() & 0xFFFFFFFFu));
  return out;
}

tl::expected<std::string, FeedbackErrorKind> build_feedback_payload(FeedbackReport report,
                                                                    std::string_view description,
                                                                    std::string_view email,
                                                                    PayloadStats* stats) {
  // The trimmed texts are stored back because they, not the typed ones, go into the payload. Their
  // errors come before any size error.
  report.description = std::string(core::text::trim_unicode_whitespace(description));
  report.email = std::string(core::text::trim_unicode_whitespace(email));
  if (auto invalid = feedback_description_valid(report.description, report.email)) {
    return tl::unexpected(*invalid);
  }
  if (!within_fixed_limits(report)) return tl::unexpected(FeedbackErrorKind::TooLarge);
  // Cutting each log up front bounds the work of the loop: from 1,048,576 bytes a current log is
  // empty after at most 21 halvings.
  for (Attachment& log : report.logs) {
    if (log.text.size() > ATTACHMENT_TEXT_LIMIT) {
      log.text = std::string(core::text::log_text_tail(log.text, ATTACHMENT_TEXT_LIMIT));
    }
  }
  Payload payload{
      .schema = report.schema,
      .description = std::move(report.description),
      .email = std::move(report.email),
      .app = {.version = std::move(report.version),
              .official = report.official,
              .platform = std::move(report.platform),
              .os_version = std::move(report.os_version),
              .arch = std::move(report.arch),
              .language = std::move(report.language)},
      .diagnostics = std::move(report.diagnostics),
      .settings = std::move(report.settings),
      .logs = std::move(report.logs),
  };
  while (true) {
    // Counted before the work, so a pass that fails or comes out too large counts as well. The
    // counter is added to, not reset.
    if (stats != nullptr) ++stats->passes;
    auto json = payload_json(payload);
    if (!json) return tl::unexpected(json.error());
    // The JSON size is checked first, which spares compressing a text that is over its limit
    // anyway.
    if (json->size() <= FEEDBACK_JSON_LIMIT) {
      std::string body = gzip_member(*json);
      if (body.size() <= FEEDBACK_UPLOAD_LIMIT) return body;
    }
    if (!shrink(payload.logs)) return tl::unexpected(FeedbackErrorKind::TooLarge);
  }
}

}  // namespace sv::updater::feedback
