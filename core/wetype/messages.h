#pragma once

// The messages between the core and the WeType companion extension, one per
// frame (core/extensions/frame.h) with the limit kWeTypeFrameLimit both ways.
// Every record is a JSON object tagged by its member "tag". The protocol has
// no request ids: a reply is matched to its command by its variant.
//
// Commands are written compact, "tag" first and then the fields in a fixed
// order. Events are read strictly where it matters (a field given twice, a
// missing required field, an unknown tag and a wrong type fail the whole
// frame) and leniently where newer extensions may add things (members that
// are no field are ignored).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json/node.h"

namespace sv::core::wetype {

// Commands (core to extension).
struct PairCommand {
  std::string code;         // as the user typed it
  std::string device_name;  // how the phone shows this computer
  friend bool operator==(const PairCommand&, const PairCommand&) = default;
};
struct UnpairCommand {
  friend bool operator==(const UnpairCommand&, const UnpairCommand&) = default;
};
struct SendTextCommand {
  std::string text;
  friend bool operator==(const SendTextCommand&, const SendTextCommand&) = default;
};
struct SendImageCommand {
  std::string path;  // absolute path of a full-size PNG of the item store
  friend bool operator==(const SendImageCommand&, const SendImageCommand&) = default;
};
struct AcknowledgeCommand {
  friend bool operator==(const AcknowledgeCommand&, const AcknowledgeCommand&) = default;
};
using WeTypeCommand =
    std::variant<PairCommand, UnpairCommand, SendTextCommand, SendImageCommand, AcknowledgeCommand>;

// A phone of the pairing group.
struct WeTypeDevice {
  std::string name;
  std::uint64_t uin = 0;
  friend bool operator==(const WeTypeDevice&, const WeTypeDevice&) = default;
};

// What the phone sent.
struct TextContent {
  std::string text;
  friend bool operator==(const TextContent&, const TextContent&) = default;
};
struct ImageContent {
  std::string path;  // a file the extension wrote into the inbox
  friend bool operator==(const ImageContent&, const ImageContent&) = default;
};
using WeTypeContent = std::variant<TextContent, ImageContent>;

// Events (extension to core).
struct StateEvent {
  bool paired = false;
  std::string self_name;
  std::vector<WeTypeDevice> devices;
  std::optional<std::string> error;  // absent and null both mean none
  friend bool operator==(const StateEvent&, const StateEvent&) = default;
};
struct PairResultEvent {
  bool ok = false;
  std::optional<std::string> error;
  friend bool operator==(const PairResultEvent&, const PairResultEvent&) = default;
};
struct ReceivedEvent {
  std::uint64_t from_uin = 0;
  std::string from_name;
  WeTypeContent content;
  friend bool operator==(const ReceivedEvent&, const ReceivedEvent&) = default;
};
struct SendResultEvent {
  bool ok = false;
  std::optional<std::string> error;
  friend bool operator==(const SendResultEvent&, const SendResultEvent&) = default;
};
using WeTypeEvent = std::variant<StateEvent, PairResultEvent, ReceivedEvent, SendResultEvent>;

// The limits of what crosses the pipe.
inline constexpr std::size_t kWeTypeTextLimit = 1'048'576;
inline constexpr std::uint64_t kWeTypeImageLimit = 16'777'216;

// The command as it is written into a frame.
[[nodiscard]] json::Document encode_wetype_command(const WeTypeCommand& command);

// One frame body as an event: one JSON object (white space around it, at
// most 128 levels deep), decoded as a whole or not at all.
[[nodiscard]] Result<WeTypeEvent> decode_wetype_event(std::string_view body);

}  // namespace sv::core::wetype
