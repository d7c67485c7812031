#pragma once

// The messages between the core and the text-recognition extension, each the
// body of one frame (core/extensions/frame.h): the core asks (`ExtensionRequest`)
// and the extension answers each request with exactly one `Response`.
//
// Requests are written compact with their members in a fixed order; the probe
// is exactly {"tag":"Probe"}. Replies are read strictly: every field is
// required and given once, a member that is not a field of its variant fails
// the whole reply (except inside "Available" and inside a text line, where
// further members are ignored), and wherever an object is expected an array
// holding the tag (where there is one) and then the fields in order is
// accepted too. Anything that fails makes the whole frame invalid, with the
// decoder's message.

#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json/node.h"

namespace sv::core::ocr {

// The corners of a line's box in the image, as the extension gives them; the
// core only carries them.
using QuadPoint = std::array<float, 2>;
using Quad = std::array<QuadPoint, 4>;

struct TextLine {
  std::string text;
  Quad quad{};
  friend bool operator==(const TextLine&, const TextLine&) = default;
};

// Whether, and in which languages (BCP 47 tags), the extension can read text.
struct OcrSupport {
  enum class Kind { Available, MissingLanguage, Unsupported, NotInstalled, Disabled };
  Kind kind = Kind::Unsupported;
  std::vector<std::string> languages;  // Available only
  friend bool operator==(const OcrSupport&, const OcrSupport&) = default;
};

// "OcrSupport { kind: Available, languages: [\"en-US\"] }", for error texts.
[[nodiscard]] std::string debug_form(const OcrSupport& support);

// The result of recognising one image. An empty `lines` of a Done outcome
// means that no text was found.
struct Outcome {
  enum class Kind { Done, Skipped, Failed };
  Kind kind = Kind::Failed;
  std::vector<TextLine> lines;  // Done
  std::string language;         // Done
  std::string reason;           // Skipped, Failed: free text
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

struct ProbeRequest {
  friend bool operator==(const ProbeRequest&, const ProbeRequest&) = default;
};
struct RecognizeRequest {
  std::string job_id;  // echoed by the reply
  std::string path;    // the image file
  friend bool operator==(const RecognizeRequest&, const RecognizeRequest&) = default;
};
using ExtensionRequest = std::variant<ProbeRequest, RecognizeRequest>;

struct ProbeResponse {
  OcrSupport support;
  friend bool operator==(const ProbeResponse&, const ProbeResponse&) = default;
};
struct RecognizeResponse {
  std::string job_id;
  Outcome outcome;
  friend bool operator==(const RecognizeResponse&, const RecognizeResponse&) = default;
};
using Response = std::variant<ProbeResponse, RecognizeResponse>;

// The request as the core writes it.
[[nodiscard]] json::Document encode_request(const ExtensionRequest& request);

// A reply body: parsed strictly (a second JSON value after it fails; white
// space does not), then decoded.
[[nodiscard]] Result<Response> decode_response_text(std::string_view body);
[[nodiscard]] Result<Response> decode_response(const json::Node& node);

// The extension's side: requests are read by the same rules, replies are
// written as objects, "support" as a name or {"Available":{"languages":[..]}}.
[[nodiscard]] Result<ExtensionRequest> decode_request_text(std::string_view body);
[[nodiscard]] json::Document encode_response(const Response& response);

// The stored form of recognised lines: a compact JSON array of objects with
// "text" and then "quad", numbers in their shortest exact decimal form (a
// value that is not finite as null).
[[nodiscard]] std::string text_lines_json(const std::vector<TextLine>& lines);
// Reads the stored form back; null coordinates read as NaN.
[[nodiscard]] Result<std::vector<TextLine>> parse_text_lines_json(std::string_view text);

}  // namespace sv::core::ocr
