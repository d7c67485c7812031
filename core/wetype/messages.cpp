/*
 * Turns WeType commands into JSON and JSON events into typed values. Encoding visits the command
 * and writes its tag and fields. Decoding parses the body into a tree of nodes, reads the tag to
 * choose the variant, gathers that variant's fields by name and then converts them one by one; the
 * first failure ends it with an error and no partial event. Because fields are gathered before
 * they are converted, their order in the text does not matter. The helpers pass pointers into the
 * tree, which must outlive them.
 */
#include "core/wetype/messages.h"

#include <array>
#include <span>

#include "core/json/record.h"

namespace sv::core::wetype {
namespace {

using json::Document;
using json::Node;

constexpr std::string_view kTag = "tag";
// The order counts: read_event switches on the position of the name in this array.
constexpr std::array<std::string_view, 4> kEventNames{"State", "PairResult", "Received",
                                                      "SendResult"};
// The order is also part of the accepted input, since content may give its tag as a number: 0 for
// Text, 1 for Image.
constexpr std::array<std::string_view, 2> kContentNames{"Text", "Image"};

// The variant named by the object's "tag" member; `numbered` also takes the
// variant's position as an integer.
Result<std::size_t> read_tag(const Node& node, std::span<const std::string_view> names,
                             bool numbered, std::string_view expecting) {
  if (!node.is_object()) return fail(json::invalid_type(node, expecting));
  const Node* tag = nullptr;
  // The loop runs through all members instead of stopping at the first tag, so that a second one
  // is noticed; the tag may stand anywhere in the object.
  for (const Node::Member& member : node.members) {
    if (member.key != kTag) continue;
    if (tag != nullptr) return fail(json::duplicate_field(kTag, member.key_end));
    tag = &member.value;
  }
  if (tag == nullptr) return fail(json::missing_field(kTag, node.close));
  if (tag->kind == Node::Kind::String) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == tag->text) return i;
    }
    return fail(json::unknown_variant(tag->text, names, *tag));
  }
  if (numbered && tag->kind == Node::Kind::Unsigned) {
    // With the two content names, a tag of 1 gives Image and a tag of 2 fails with "variant index
    // 0 <= i < 2".
    if (tag->unsigned_value < names.size()) return static_cast<std::size_t>(tag->unsigned_value);
    return fail(json::invalid_value(
        *tag, fmt::format("variant index 0 <= i < {}", static_cast<unsigned>(names.size()))));
  }
  // An event with a numeric tag ends here too, because read_event does not allow numbers.
  return fail(json::invalid_type(*tag, "variant identifier"));
}

// The members of a tagged object that are fields of its variant, in the
// order of `fields`; a field may be absent (null pointer), other members are
// ignored, a field given twice fails.
Result<std::vector<const Node*>> variant_fields(const Node& node,
                                                std::span<const std::string_view> fields) {
  // One slot for each field, in the order of `fields`. The pointers refer to the node's own
  // members, so the node has to stay alive while they are used.
  std::vector<const Node*> values(fields.size(), nullptr);
  for (const Node::Member& member : node.members) {
    if (member.key == kTag) continue;
    std::size_t index = 0;
    while (index < fields.size() && fields[index] != member.key) ++index;
    if (index == fields.size()) continue;
    // A slot is taken once its member was seen, whatever the value: a field given first as null
    // and then as a string is still a duplicate.
    if (values[index] != nullptr) return fail(json::duplicate_field(member.key, member.key_end));
    values[index] = &member.value;
  }
  return values;
}

// Tests only that the member is there. A JSON null passes and is then refused by the typed reader,
// with a different message.
Result<const Node*> required(const Node& object, const Node* value, std::string_view name) {
  if (value == nullptr) return fail(json::missing_field(name, object.close));
  return value;
}

Result<std::string> read_string(const Node& node) {
  if (node.kind != Node::Kind::String) return fail(json::invalid_type(node, "a string"));
  return node.text;
}

Result<bool> read_bool(const Node& node) {
  if (node.kind != Node::Kind::Boolean) return fail(json::invalid_type(node, "a boolean"));
  return node.boolean;
}

// A uin has to be a JSON number: the string "10" is refused here, although the keys of the device
// file are strings.
Result<std::uint64_t> read_u64(const Node& node) {
  if (node.kind != Node::Kind::Unsigned) return fail(json::invalid_type(node, "u64"));
  return node.unsigned_value;
}

// Absent and null both mean no error.
Result<std::optional<std::string>> read_error(const Node* node) {
  // The pointer is tested first, as an absent field has no node to look at.
  if (node == nullptr || node->kind == Node::Kind::Null) return std::optional<std::string>();
  SV_TRY(auto text, read_string(*node));
  return std::optional<std::string>(std::move(text));
}

Result<WeTypeDevice> read_device(const Node& node) {
  if (!node.is_object()) return fail(json::invalid_type(node, "struct WeTypeDevice"));
  static constexpr std::array<std::string_view, 2> kFields{"uin", "name"};
  SV_TRY(auto values, variant_fields(node, kFields));
  WeTypeDevice device;
  // Each field is checked and converted before the next, so a device without either field is
  // reported as missing its uin.
  SV_TRY(const Node* uin, required(node, values[0], kFields[0]));
  SV_TRY(device.uin, read_u64(*uin));
  SV_TRY(const Node* name, required(node, values[1], kFields[1]));
  SV_TRY(device.name, read_string(*name));
  return device;
}

// One malformed device fails the whole list, and with it the State event that carries it. An empty
// array is accepted.
Result<std::vector<WeTypeDevice>> read_devices(const Node& node) {
  if (!node.is_array()) return fail(json::invalid_type(node, "a sequence"));
  std::vector<WeTypeDevice> devices;
  devices.reserve(node.elements.size());
  for (const Node& element : node.elements) {
    SV_TRY(auto device, read_device(element));
    devices.push_back(std::move(device));
  }
  return devices;
}

// {"tag":"Text","text":"hi"} and {"tag":0,"text":"hi"} give the same content. There are two names,
// so an index other than 0 is Image. Its path is taken as plain text; the file is not looked at
// here.
Result<WeTypeContent> read_content(const Node& node) {
  SV_TRY(auto index, read_tag(node, kContentNames, true, "internally tagged enum WeTypeContent"));
  if (index == 0) {
    static constexpr std::array<std::string_view, 1> kFields{"text"};
    SV_TRY(auto values, variant_fields(node, kFields));
    SV_TRY(const Node* text, required(node, values[0], kFields[0]));
    SV_TRY(auto value, read_string(*text));
    return WeTypeContent(TextContent{std::move(value)});
  }
  static constexpr std::array<std::string_view, 1> kFields{"path"};
  SV_TRY(auto values, variant_fields(node, kFields));
  SV_TRY(const Node* path, required(node, values[0], kFields[0]));
  SV_TRY(auto value, read_string(*path));
  return WeTypeContent(ImageContent{std::move(value)});
}

// PairResult and SendResult share their fields.
template <class Event>
Result<WeTypeEvent> read_outcome(const Node& node) {
  // `ok` must be present, while `error` may be missing. The two are not compared: a true `ok` with
  // an error text decodes with both kept.
  static constexpr std::array<std::string_view, 2> kFields{"ok", "error"};
  SV_TRY(auto values, variant_fields(node, kFields));
  Event event;
  SV_TRY(const Node* ok, required(node, values[0], kFields[0]));
  SV_TRY(event.ok, read_bool(*ok));
  SV_TRY(event.error, read_error(values[1]));
  return WeTypeEvent(std::move(event));
}

// For example, {"tag":"PairResult","ok":false,"error":"x"} gives index 1 and goes on to
// read_outcome, which fills a PairResultEvent with false and "x".
Result<WeTypeEvent> read_event(const Node& node) {
  SV_TRY(auto index, read_tag(node, kEventNames, false, "internally tagged enum WeTypeEvent"));
  switch (index) {
    case 0: {
      static constexpr std::array<std::string_view, 4> kFields{"paired", "self_name", "devices",
                                                               "error"};
      SV_TRY(auto values, variant_fields(node, kFields));
      StateEvent event;
      SV_TRY(const Node* paired, required(node, values[0], kFields[0]));
      SV_TRY(event.paired, read_bool(*paired));
      SV_TRY(const Node* self_name, required(node, values[1], kFields[1]));
      SV_TRY(event.self_name, read_string(*self_name));
      SV_TRY(const Node* devices, required(node, values[2], kFields[2]));
      SV_TRY(event.devices, read_devices(*devices));
      SV_TRY(event.error, read_error(values[3]));
      return WeTypeEvent(std::move(event));
    }
    case 1:
      return read_outcome<PairResultEvent>(node);
    case 2: {
      static constexpr std::array<std::string_view, 3> kFields{"from_uin", "from_name", "content"};
      SV_TRY(auto values, variant_fields(node, kFields));
      ReceivedEvent event;
      SV_TRY(const Node* uin, required(node, values[0], kFields[0]));
      SV_TRY(event.from_uin, read_u64(*uin));
      SV_TRY(const Node* name, required(node, values[1], kFields[1]));
      SV_TRY(event.from_name, read_string(*name));
      SV_TRY(const Node* content, required(node, values[2], kFields[2]));
      // Content is an object with a tag of its own, so it goes through read_tag a second time, now
      // with the content names.
      SV_TRY(event.content, read_content(*content));
      return WeTypeEvent(std::move(event));
    }
    // Index 3, SendResult. A name added to kEventNames without its own case would also arrive here
    // and be decoded as a SendResult.
    default:
      return read_outcome<SendResultEvent>(node);
  }
}

// std::visit needs a call for every alternative of the command, so a new command type without an
// overload here does not compile. The tags are written out by hand and have to match what the
// receiver expects.
struct CommandWriter {
  Document operator()(const PairCommand& c) const {
    return Document{{"tag", "Pair"}, {"code", c.code}, {"device_name", c.device_name}};
  }
  // A command without fields is its tag alone: {"tag":"Unpair"}.
  Document operator()(const UnpairCommand&) const { return Document{{"tag", "Unpair"}}; }
  Document operator()(const SendTextCommand& c) const {
    return Document{{"tag", "SendText"}, {"text", c.text}};
  }
  Document operator()(const SendImageCommand& c) const {
    return Document{{"tag", "SendImage"}, {"path", c.path}};
  }
  Document operator()(const AcknowledgeCommand&) const { return Document{{"tag", "Acknowledge"}}; }
};

}  // namespace

Document encode_wetype_command(const WeTypeCommand& command) {
  return std::visit(CommandWriter{}, command);
}

Result<WeTypeEvent> decode_wetype_event(std::string_view body) {
  // Text that is not valid JSON fails here, before a tag is looked for. The tree lives until the
  // return, which covers all the pointers used by read_event.
  SV_TRY(auto node, json::parse_text(body));
  return read_event(node);
}

}  // namespace sv::core::wetype
