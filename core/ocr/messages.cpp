/*
 * Converts between JSON and the recognition messages in both directions, and does the same for the
 * stored list of text lines. Decoding runs in two stages: json::parse_text builds a node tree,
 * then read_tag picks the variant and record_fields lines up its members, after which small
 * readers convert one value each. The first failure ends the decoding and is returned with a
 * message telling what was expected. Encoding walks the structs the other way and writes members
 * in the order they are assigned. The name tables tie both directions together, since positions in
 * them serve as enum values.
 */
#include "core/ocr/messages.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "core/json/record.h"

namespace sv::core::ocr {
namespace {

using json::Document;
using json::Node;

constexpr std::string_view kTag = "tag";
// The positions matter: decode_response and decode_request_text take index 0 for a probe and the
// other index for a recognition.
constexpr std::array<std::string_view, 2> kMessageNames{"Probe", "Recognize"};
// Listed in the order of Outcome::Kind. read_outcome casts a position to the enum and
// outcome_document indexes with the enum, so the two orders must change together. A numeric tag
// uses these positions as well: 2 means Failed.
constexpr std::array<std::string_view, 3> kOutcomeNames{"Done", "Skipped", "Failed"};
// Bound to the order of OcrSupport::Kind in the same way. Available must also stay first, because
// read_support recognises the variant that carries languages by index 0.
constexpr std::array<std::string_view, 5> kSupportNames{"Available", "MissingLanguage",
                                                        "Unsupported", "NotInstalled", "Disabled"};

// `fields` is empty when a Probe request carries a member beside its tag. There is no name to list
// then, so a fixed phrase takes the place of the expected names.
Error unknown_field(std::string_view key, std::span<const std::string_view> fields,
                    const std::optional<json::Position>& at) {
  const std::string expected =
      fields.empty() ? std::string("there are no fields") : json::expected_names(fields);
  return Error(
      fmt::format("unknown field `{}`, expected {}{}", key, expected, json::position_suffix(at)));
}

// Whether members outside the record's fields fail the record.
enum class Unknown { Fail, Ignore };

// The values of a record's fields, in the order of `fields`, from an object
// (any order; the tag member, when `tagged`, is left to read_tag) or from an
// array (the tag first when `tagged`, then the fields in order).
Result<std::vector<const Node*>> record_fields(const Node& node,
                                               std::span<const std::string_view> fields,
                                               bool tagged, Unknown unknown,
                                               std::string_view expecting) {
  // A null entry means that the field has not been seen yet, which is how repeated and absent
  // fields are found below. The pointers lead into `node`, so the result is usable only while that
  // tree lives.
  std::vector<const Node*> values(fields.size(), nullptr);
  if (node.is_array()) {
    // For a Probe reply this is one field plus the tag, so ["Probe"] fails with length 1. The
    // count is exact even under Unknown::Ignore, since elements have no names by which a surplus
    // one could be told apart.
    const std::size_t wanted = fields.size() + (tagged ? 1 : 0);
    if (node.elements.size() != wanted) {
      return fail(json::invalid_length(
          node.elements.size(), fmt::format("{} with {} elements", expecting, wanted), node.end));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      values[i] = &node.elements[i + (tagged ? 1 : 0)];
    }
    return values;
  }
  if (!node.is_object()) return fail(json::invalid_type(node, expecting));
  // Members are checked as they stand in the text, so of several unknown or repeated members the
  // earliest is reported, and ahead of any missing field.
  for (const Node::Member& member : node.members) {
    if (tagged && member.key == kTag) continue;
    std::size_t index = 0;
    while (index < fields.size() && fields[index] != member.key) ++index;
    if (index == fields.size()) {
      if (unknown == Unknown::Fail) return fail(unknown_field(member.key, fields, member.key_end));
      continue;
    }
    // Under Unknown::Ignore a member outside `fields` has already been skipped here, so it may
    // occur repeatedly; uniqueness is required of the record's own fields.
    if (values[index] != nullptr) return fail(json::duplicate_field(member.key, member.key_end));
    values[index] = &member.value;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (values[i] == nullptr) return fail(json::missing_field(fields[i], node.close));
  }
  return values;
}

// The variant named by the record's tag: the member "tag" of an object, the
// first element of an array. `numbered` also takes the variant's position.
Result<std::size_t> read_tag(const Node& node, std::span<const std::string_view> names,
                             bool numbered, std::string_view expecting) {
  const Node* tag = nullptr;
  if (node.is_array()) {
    if (node.elements.empty()) {
      return fail(json::invalid_length(0, fmt::format("{} with a tag", expecting), node.end));
    }
    tag = &node.elements.front();
  } else if (node.is_object()) {
    // The loop goes on after a match so that a second tag is noticed. record_fields skips tag
    // members and would not catch it.
    for (const Node::Member& member : node.members) {
      if (member.key != kTag) continue;
      if (tag != nullptr) return fail(json::duplicate_field(kTag, member.key_end));
      tag = &member.value;
    }
    if (tag == nullptr) return fail(json::missing_field(kTag, node.close));
  } else {
    return fail(json::invalid_type(node, expecting));
  }
  if (tag->kind == Node::Kind::String) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == tag->text) return i;
    }
    return fail(json::unknown_variant(tag->text, names, *tag));
  }
  // The range is checked on the full value before the cast, so a huge number cannot wrap into a
  // valid index. With the three outcome names, 0 to 2 pass and 3 fails.
  if (numbered && tag->kind == Node::Kind::Unsigned) {
    if (tag->unsigned_value < names.size()) return static_cast<std::size_t>(tag->unsigned_value);
    return fail(json::invalid_value(
        *tag, fmt::format("variant index 0 <= i < {}", static_cast<unsigned>(names.size()))));
  }
  return fail(json::invalid_type(*tag, "variant identifier"));
}

Result<std::string> read_string(const Node& node) {
  if (node.kind != Node::Kind::String) return fail(json::invalid_type(node, "a string"));
  return node.text;
}

// Integers and fractions are both taken and rounded to 32 bits, so 16777217 becomes 16777216. Null
// is NaN for stored lines, where it stands for a value that was not finite, and a type error in
// replies.
Result<float> read_coordinate(const Node& node, bool null_is_nan) {
  switch (node.kind) {
    case Node::Kind::Unsigned:
      return static_cast<float>(node.unsigned_value);
    case Node::Kind::Signed:
      return static_cast<float>(node.signed_value);
    case Node::Kind::Float:
      return static_cast<float>(node.float_value);
    case Node::Kind::Null:
      if (null_is_nan) return std::numeric_limits<float>::quiet_NaN();
      [[fallthrough]];
    default:
      return fail(json::invalid_type(node, "f32"));
  }
}

// Run before the elements are indexed: read_quad uses fixed indexes and relies on the exact count.
template <std::size_t N>
Result<void> expect_array_of(const Node& node) {
  if (!node.is_array()) return fail(json::invalid_type(node, "an array"));
  if (node.elements.size() != N) {
    return fail(json::invalid_length(node.elements.size(), fmt::format("an array of length {}", N),
                                     node.end));
  }
  return {};
}

// The corners keep the order of the input, and their geometry is not checked.
Result<Quad> read_quad(const Node& node, bool null_is_nan) {
  SV_TRY(expect_array_of<4>(node));
  Quad quad{};
  for (std::size_t i = 0; i < 4; ++i) {
    const Node& point = node.elements[i];
    SV_TRY(expect_array_of<2>(point));
    SV_TRY(quad[i][0], read_coordinate(point.elements[0], null_is_nan));
    SV_TRY(quad[i][1], read_coordinate(point.elements[1], null_is_nan));
  }
  return quad;
}

// The numbers in fields[0] and fields[1] follow the order of kFields. A line may also come as a
// two-element array, the text and then the quad.
Result<TextLine> read_text_line(const Node& node, bool null_is_nan) {
  static constexpr std::array<std::string_view, 2> kFields{"text", "quad"};
  SV_TRY(auto fields, record_fields(node, kFields, false, Unknown::Ignore, "struct TextLine"));
  TextLine line;
  SV_TRY(line.text, read_string(*fields[0]));
  SV_TRY(line.quad, read_quad(*fields[1], null_is_nan));
  return line;
}

// One bad line fails the whole list; nothing is dropped silently.
Result<std::vector<TextLine>> read_text_lines(const Node& node, bool null_is_nan) {
  if (!node.is_array()) return fail(json::invalid_type(node, "a sequence"));
  std::vector<TextLine> lines;
  lines.reserve(node.elements.size());
  for (const Node& element : node.elements) {
    SV_TRY(auto line, read_text_line(element, null_is_nan));
    lines.push_back(std::move(line));
  }
  return lines;
}

Result<std::vector<std::string>> read_languages(const Node& node) {
  if (!node.is_array()) return fail(json::invalid_type(node, "a sequence"));
  std::vector<std::string> languages;
  for (const Node& element : node.elements) {
    SV_TRY(auto language, read_string(element));
    languages.push_back(std::move(language));
  }
  return languages;
}

// "Disabled", {"Disabled":null} and {"Disabled":{}} all give the same value. An array is not taken
// at this level, but the content of Available may be one, as in {"Available":[["en-US"]]}.
Result<OcrSupport> read_support(const Node& node) {
  const auto variant_index = [&](const std::string& name) -> Result<std::size_t> {
    for (std::size_t i = 0; i < kSupportNames.size(); ++i) {
      if (kSupportNames[i] == name) return i;
    }
    return fail(json::unknown_variant(name, kSupportNames, node));
  };
  if (node.kind == Node::Kind::String) {
    SV_TRY(auto index, variant_index(node.text));
    // Available needs its languages, which a bare name cannot carry.
    if (index == 0) return fail(json::invalid_type(node, "struct variant OcrSupport::Available"));
    return OcrSupport{static_cast<OcrSupport::Kind>(index), {}};
  }
  if (!node.is_object()) return fail(json::invalid_type(node, "string or map"));
  // The single key is the variant's name, so two keys would name two variants. The check also
  // keeps front() from being called on an empty object.
  if (node.members.size() != 1) return fail(json::invalid_value(node, "map with a single key"));
  const Node::Member& member = node.members.front();
  SV_TRY(auto index, variant_index(member.key));
  if (index == 0) {
    static constexpr std::array<std::string_view, 1> kFields{"languages"};
    SV_TRY(auto fields, record_fields(member.value, kFields, false, Unknown::Ignore,
                                      "struct variant OcrSupport::Available"));
    SV_TRY(auto languages, read_languages(*fields[0]));
    return OcrSupport{OcrSupport::Kind::Available, std::move(languages)};
  }
  const Node& value = member.value;
  const bool empty = value.kind == Node::Kind::Null || (value.is_object() && value.members.empty());
  if (!empty) return fail(json::invalid_type(value, "unit variant"));
  return OcrSupport{static_cast<OcrSupport::Kind>(index), {}};
}

// The same node goes to read_tag and then to record_fields, which passes over the tag because
// `tagged` is true. The fields sit beside the tag, not in an object of their own.
Result<Outcome> read_outcome(const Node& node) {
  SV_TRY(auto index, read_tag(node, kOutcomeNames, true, "internally tagged enum Outcome"));
  Outcome outcome;
  outcome.kind = static_cast<Outcome::Kind>(index);
  if (outcome.kind == Outcome::Kind::Done) {
    static constexpr std::array<std::string_view, 2> kFields{"lines", "language"};
    SV_TRY(auto fields, record_fields(node, kFields, true, Unknown::Fail, "struct variant Done"));
    SV_TRY(outcome.lines, read_text_lines(*fields[0], false));
    SV_TRY(outcome.language, read_string(*fields[1]));
    return outcome;
  }
  // Skipped and Failed share one layout; `lines` and `language` stay empty for both.
  static constexpr std::array<std::string_view, 1> kFields{"reason"};
  SV_TRY(auto fields, record_fields(node, kFields, true, Unknown::Fail, "struct variant"));
  SV_TRY(outcome.reason, read_string(*fields[0]));
  return outcome;
}

Document quad_document(const Quad& quad) {
  Document points = Document::array();
  for (const QuadPoint& point : quad) points.push_back(Document::array({point[0], point[1]}));
  return points;
}

}  // namespace

// The doubled braces are fmt's way to print single ones. Languages are quoted but not escaped, and
// an empty list prints as `[]`.
std::string debug_form(const OcrSupport& support) {
  std::string languages;
  for (const std::string& language : support.languages) {
    if (!languages.empty()) languages += ", ";
    languages += '"' + language + '"';
  }
  return fmt::format("OcrSupport {{ kind: {}, languages: [{}] }}",
                     kSupportNames[static_cast<std::size_t>(support.kind)], languages);
}

namespace {

// The counterpart of read_support. Languages are written for Available alone, as the other kinds
// have no place for them in JSON.
Document support_document(const OcrSupport& support) {
  const std::string name(kSupportNames[static_cast<std::size_t>(support.kind)]);
  if (support.kind != OcrSupport::Kind::Available) return name;
  Document languages = Document::array();
  for (const std::string& language : support.languages) languages.push_back(language);
  Document inner = Document::object();
  inner["languages"] = std::move(languages);
  Document outer = Document::object();
  outer[name] = std::move(inner);
  return outer;
}

// Writes just the members that belong to the kind. An extra one, such as `lines` on a Failed
// outcome, would make read_outcome reject the reply.
Document outcome_document(const Outcome& outcome) {
  Document out = Document::object();
  out["tag"] = std::string(kOutcomeNames[static_cast<std::size_t>(outcome.kind)]);
  if (outcome.kind == Outcome::Kind::Done) {
    Document lines = Document::array();
    for (const TextLine& line : outcome.lines) {
      Document entry = Document::object();
      entry["text"] = line.text;
      entry["quad"] = quad_document(line.quad);
      lines.push_back(std::move(entry));
    }
    out["lines"] = std::move(lines);
    out["language"] = outcome.language;
  } else {
    out["reason"] = outcome.reason;
  }
  return out;
}

// A 32-bit float in its shortest form that reads back exactly, with a
// fraction part for whole numbers ("0.0", "10.5"); null when not finite.
void append_coordinate(std::string& out, float value) {
  // JSON has no notation for infinity or NaN. Since null is read back as NaN, an infinity does not
  // survive the round trip as such.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The argument must stay a float: fmt picks the digits for its type, so 0.1f prints as "0.1",
  // while the same value widened to double would need many more digits.
  const std::string text = fmt::format("{}", value);
  out += text;
  // "4" becomes "4.0". "10.5" already has its point, and "1e+20" must be left alone because
  // "1e+20.0" is not a JSON number.
  if (text.find_first_of(".e") == std::string::npos) out += ".0";
}

}  // namespace

json::Document encode_request(const ExtensionRequest& request) {
  Document out = Document::object();
  if (const auto* recognize = std::get_if<RecognizeRequest>(&request)) {
    out["tag"] = "Recognize";
    out["job_id"] = recognize->job_id;
    out["path"] = recognize->path;
  } else {
    out["tag"] = "Probe";
  }
  return out;
}

// Message tags are taken by name only; a number is refused here, though read_outcome accepts one.
Result<Response> decode_response(const json::Node& node) {
  SV_TRY(auto index, read_tag(node, kMessageNames, false, "internally tagged enum Response"));
  if (index == 0) {
    static constexpr std::array<std::string_view, 1> kFields{"support"};
    SV_TRY(auto fields, record_fields(node, kFields, true, Unknown::Fail, "struct variant Probe"));
    SV_TRY(auto support, read_support(*fields[0]));
    return ProbeResponse{std::move(support)};
  }
  static constexpr std::array<std::string_view, 2> kFields{"job_id", "outcome"};
  SV_TRY(auto fields,
         record_fields(node, kFields, true, Unknown::Fail, "struct variant Recognize"));
  RecognizeResponse reply;
  SV_TRY(reply.job_id, read_string(*fields[0]));
  SV_TRY(reply.outcome, read_outcome(*fields[1]));
  return reply;
}

// The node tree is local to this call, which works because the decoded reply holds strings of its
// own.
Result<Response> decode_response_text(std::string_view body) {
  SV_TRY(auto node, json::parse_text(body));
  return decode_response(node);
}

Result<ExtensionRequest> decode_request_text(std::string_view body) {
  SV_TRY(auto node, json::parse_text(body));
  SV_TRY(auto index,
         read_tag(node, kMessageNames, false, "internally tagged enum ExtensionRequest"));
  if (index == 0) {
    // With no fields allowed, just the tag may be present: {"tag":"Probe"} and ["Probe"] pass, and
    // any further member or element fails.
    SV_TRY(record_fields(node, {}, true, Unknown::Fail, "struct variant Probe"));
    return ProbeRequest{};
  }
  static constexpr std::array<std::string_view, 2> kFields{"job_id", "path"};
  SV_TRY(auto fields,
         record_fields(node, kFields, true, Unknown::Fail, "struct variant Recognize"));
  RecognizeRequest request;
  SV_TRY(request.job_id, read_string(*fields[0]));
  SV_TRY(request.path, read_string(*fields[1]));
  return request;
}

json::Document encode_response(const Response& response) {
  Document out = Document::object();
  if (const auto* recognize = std::get_if<RecognizeResponse>(&response)) {
    out["tag"] = "Recognize";
    out["job_id"] = recognize->job_id;
    out["outcome"] = outcome_document(recognize->outcome);
  } else {
    out["tag"] = "Probe";
    out["support"] = support_document(std::get<ProbeResponse>(response).support);
  }
  return out;
}

// Put together by hand because the coordinates need the format of append_coordinate.
std::string text_lines_json(const std::vector<TextLine>& lines) {
  std::string out = "[";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"text\":";
    // Document supplies the quotes and escapes. With `replace`, invalid UTF-8 in a text turns into
    // U+FFFD; the default handler would throw.
    out += Document(lines[i].text).dump(-1, ' ', false, Document::error_handler_t::replace);
    out += ",\"quad\":[";
    for (std::size_t p = 0; p < 4; ++p) {
      if (p > 0) out += ',';
      out += '[';
      append_coordinate(out, lines[i].quad[p][0]);
      out += ',';
      append_coordinate(out, lines[i].quad[p][1]);
      out += ']';
    }
    out += "]}";
  }
  out += ']';
  return out;
}

Result<std::vector<TextLine>> parse_text_lines_json(std::string_view text) {
  SV_TRY(auto node, json::parse_text(text));
  return read_text_lines(node, true);
}

}  // namespace sv::core::ocr
