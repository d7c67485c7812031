/*
 * Turns a Message into the JSON text of its header and back. Writing puts the kind's text under
 * "type" and then visits the variant to add that kind's members to the same object. Reading parses
 * the text, checks that it is an object, takes "type" from it and fills the matching kind member
 * by member, where the first failure ends the read and becomes the result. A type or intent that
 * is not known reads as Unknown and is no error. Both directions rely on the text tables following
 * the order of the variant and the enum.
 */
#include "core/sync/wire.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/json/node.h"
#include "core/json/record.h"

namespace sv::core::sync {

namespace {

using json::Document;
using json::Node;

// In the order of the kinds of Message::kind.
constexpr std::array<std::string_view, 12> kKindTexts{
    "hello", "welcome", "pairChallenge", "pairConfirm", "pairDone", "reject",
    "ping",  "push",    "catchUp",       "catchUpPage", "unpair",   "unknown"};
// Indexed by the same variant index as kKindTexts, so a new kind needs an entry at the same
// position in both tables.
constexpr std::array<std::string_view, 12> kKindNames{
    "Hello", "Welcome", "PairChallenge", "PairConfirm", "PairDone", "Reject",
    "Ping",  "Push",    "CatchUp",       "CatchUpPage", "Unpair",   "Unknown"};
// Compares the number of entries, not their order: two swapped texts would still compile and send
// the wrong type.
static_assert(kKindTexts.size() == std::variant_size_v<decltype(Message::kind)>);

// In the order of RejectReason.
constexpr std::array<std::string_view, 5> kReasonTexts{"notPaired", "pairingUnavailable",
                                                       "wrongCode", "incompatible", "unknown"};

// ---- Writing ---------------------------------------------------------------

Document write(const VersionRange& range) {
  Document out = Document::object();
  out["min"] = range.min;
  out["max"] = range.max;
  return out;
}

Document write(const DeviceInfo& device) {
  Document out = Document::object();
  out["name"] = device.name;
  out["platform"] = std::string(json::enum_name(device.platform));
  out["appVersion"] = device.app_version;
  out["protocol"] = write(device.protocol);
  out["listenPort"] = device.listen_port;
  out["maxAttachmentBytes"] = device.max_attachment_bytes;
  return out;
}

Document write(const Intent& intent) {
  Document out = Document::object();
  // Only a pair intent carries "spake". An Unknown intent is written as "unknown", which reads
  // back as Unknown.
  if (const auto* pair = std::get_if<Intent::Pair>(&intent.kind)) {
    out["kind"] = "pair";
    out["spake"] = pair->spake;
  } else {
    out["kind"] = std::holds_alternative<Intent::Sync>(intent.kind) ? "sync" : "unknown";
  }
  return out;
}

template <class T>
Document write_or_null(const std::optional<T>& value) {
  // An absent value is written as null, so the key is still present. The optional members in
  // MemberWriter are left out instead; Members::optional accepts both forms.
  if (!value) return nullptr;
  if constexpr (std::is_enum_v<T>) {
    return std::string(json::enum_name(*value));
  } else {
    return *value;
  }
}

Document write(const WireItem& item) {
  Document out = Document::object();
  out["kind"] = std::string(json::enum_name(item.kind));
  out["subKind"] = write_or_null(item.sub_kind);
  out["content"] = item.content;
  out["searchText"] = write_or_null(item.search_text);
  out["summary"] = write_or_null(item.summary);
  out["width"] = write_or_null(item.width);
  out["height"] = write_or_null(item.height);
  return out;
}

// Adds the members of each kind after "type".
struct MemberWriter {
  // Refers to the caller's object, which already holds "type", and must not outlive it.
  Document& out;
  void operator()(const Message::Hello& m) const {
    out["device"] = write(m.device);
    out["intent"] = write(m.intent);
  }
  void operator()(const Message::Welcome& m) const {
    out["device"] = write(m.device);
    out["protocol"] = m.protocol;
  }
  void operator()(const Message::PairChallenge& m) const {
    out["device"] = write(m.device);
    out["protocol"] = m.protocol;
    out["spake"] = m.spake;
  }
  void operator()(const Message::PairConfirm& m) const { out["mac"] = m.mac; }
  void operator()(const Message::PairDone& m) const {
    out["mac"] = m.mac;
    if (m.device) out["device"] = write(*m.device);
  }
  void operator()(const Message::Reject& m) const {
    // The reason's numeric value is the index, so RejectReason and kReasonTexts have to keep the
    // same order and count.
    out["reason"] = std::string(kReasonTexts[static_cast<std::size_t>(m.reason)]);
    if (m.supported) out["supported"] = write(*m.supported);
  }
  void operator()(const Message::Push& m) const {
    out["item"] = write(m.item);
    out["live"] = m.live;
  }
  void operator()(const Message::CatchUp& m) const {
    out["after"] = m.after;
    if (m.epoch) out["epoch"] = *m.epoch;
  }
  void operator()(const Message::CatchUpPage& m) const {
    out["until"] = m.until;
    out["more"] = m.more;
    out["epoch"] = m.epoch;
  }
  // These kinds have no members, but std::visit needs an overload for each alternative.
  void operator()(const Message::Ping&) const {}
  void operator()(const Message::Unpair&) const {}
  void operator()(const Message::Unknown&) const {}
};

// ---- Reading ---------------------------------------------------------------

Result<void> read_value(const Node& node, VersionRange& out);
Result<void> read_value(const Node& node, DeviceInfo& out);
Result<void> read_value(const Node& node, Intent& out);
Result<void> read_value(const Node& node, RejectReason& out);
Result<void> read_value(const Node& node, WireItem& out);

// Scalars read through the project's JSON codecs.
template <class T>
Result<void> read_value(const Node& node, T& out) {
  // The records and RejectReason have non-template overloads, which win over this one. They are
  // declared ahead of the templates so that calls made from Members see them.
  SV_TRY(out, json::read_node<T>(node));
  return {};
}

// Platforms, kinds and sub-kinds only as their texts.
template <json::NamedEnum E>
Result<void> read_value(const Node& node, E& out) {
  // Checked before the codec is asked, so that a node of another kind is refused with a message
  // naming a string. Being constrained, this template is preferred to the general one for named
  // enums.
  if (node.kind != Node::Kind::String) return fail(json::invalid_type(node, "a string"));
  SV_TRY(out, json::read_node<E>(node));
  return {};
}

// The members of one JSON object, looked up by name. A member nobody asks
// for is skipped; one that is asked for must occur at most once.
class Members {
 public:
  // Keeps a reference to the node, so the parsed tree must outlive this object.
  explicit Members(const Node& object) : object_(object) {}

  // The member's value, or null when the object does not have it.
  Result<const Node*> find(std::string_view key) const {
    // Goes on after a match in order to notice a second one: {"min":1,"min":2} fails, with the
    // error placed at the second key.
    const Node* found = nullptr;
    for (const auto& member : object_.members) {
      if (member.key != key) continue;
      if (found != nullptr) return fail(json::duplicate_field(key, member.key_end));
      found = &member.value;
    }
    return found;
  }

  template <class T>
  Result<void> required(std::string_view key, T& out) const {
    SV_TRY(const Node* value, find(key));
    // A missing member is reported at the end of the object, where it is certain that it does not
    // come. A null counts as present here and is left to read_value to judge.
    if (value == nullptr) return fail(json::missing_field(key, object_.close));
    return read_value(*value, out);
  }

  // A member given as null counts as absent.
  template <class T>
  Result<void> optional(std::string_view key, std::optional<T>& out) const {
    SV_TRY(const Node* value, find(key));
    if (value == nullptr || value->kind == Node::Kind::Null) {
      out.reset();
      return {};
    }
    // Read into a local first, so that a failure leaves `out` as it was.
    T read{};
    SV_TRY(read_value(*value, read));
    out = std::move(read);
    return {};
  }

 private:
  const Node& object_;
};

Result<Members> members_of(const Node& node, std::string_view record) {
  // The record's name serves the error text alone.
  if (!node.is_object()) return fail(json::invalid_type(node, fmt::format("struct {}", record)));
  return Members(node);
}

// The text of a tag member ("type", "kind"): present once, and a string.
Result<std::string_view> tag_of(const Node& object, const Members& members, std::string_view key) {
  SV_TRY(const Node* tag, members.find(key));
  if (tag == nullptr) return fail(json::missing_field(key, object.close));
  if (tag->kind != Node::Kind::String) return fail(json::invalid_type(*tag, "a string"));
  // A view into the node's own text, valid for as long as the node is.
  return std::string_view(tag->text);
}

Result<void> read_value(const Node& node, VersionRange& out) {
  // Members are read in a fixed order, so with several faults the first in this order is reported.
  // That min is not above max is not checked; agree_protocol_version copes with it.
  SV_TRY(const Members m, members_of(node, "VersionRange"));
  SV_TRY(m.required("min", out.min));
  return m.required("max", out.max);
}

Result<void> read_value(const Node& node, DeviceInfo& out) {
  SV_TRY(const Members m, members_of(node, "DeviceInfo"));
  SV_TRY(m.required("name", out.name));
  SV_TRY(m.required("platform", out.platform));
  SV_TRY(m.required("appVersion", out.app_version));
  SV_TRY(m.required("protocol", out.protocol));
  SV_TRY(m.required("listenPort", out.listen_port));
  return m.required("maxAttachmentBytes", out.max_attachment_bytes);
}

Result<void> read_value(const Node& node, Intent& out) {
  SV_TRY(const Members m, members_of(node, "Intent"));
  SV_TRY(const std::string_view kind, tag_of(node, m, "kind"));
  if (kind == "sync") {
    out.kind = Intent::Sync{};
  } else if (kind == "pair") {
    Intent::Pair pair;
    SV_TRY(m.required("spake", pair.spake));
    out.kind = std::move(pair);
  } else {
    // Members of an intent of another kind are not looked at, so such an intent can have any
    // shape.
    out.kind = Intent::Unknown{};
  }
  return {};
}

Result<void> read_value(const Node& node, RejectReason& out) {
  if (node.kind != Node::Kind::String) return fail(json::invalid_type(node, "a string"));
  // The loop leaves out the last text, so "unknown" and texts not in the table both stay Unknown.
  // "wrongCode" matches at index 2 and becomes the reason with that value.
  out = RejectReason::Unknown;
  for (std::size_t i = 0; i + 1 < kReasonTexts.size(); ++i) {
    if (node.text == kReasonTexts[i]) out = static_cast<RejectReason>(i);
  }
  return {};
}

Result<void> read_value(const Node& node, WireItem& out) {
  SV_TRY(const Members m, members_of(node, "WireItem"));
  SV_TRY(m.required("kind", out.kind));
  SV_TRY(m.optional("subKind", out.sub_kind));
  SV_TRY(m.required("content", out.content));
  SV_TRY(m.optional("searchText", out.search_text));
  SV_TRY(m.optional("summary", out.summary));
  SV_TRY(m.optional("width", out.width));
  return m.optional("height", out.height);
}

// Reads the members of the kind named `type`; other texts give Unknown.
Result<Message> read_kind(std::string_view type, const Members& m) {
  // Each branch fills a local value and wraps it once its members are read, so a failure returns
  // no half-filled message.
  if (type == "hello") {
    Message::Hello v;
    SV_TRY(m.required("device", v.device));
    SV_TRY(m.required("intent", v.intent));
    return Message{std::move(v)};
  }
  if (type == "welcome") {
    Message::Welcome v;
    SV_TRY(m.required("device", v.device));
    SV_TRY(m.required("protocol", v.protocol));
    return Message{std::move(v)};
  }
  if (type == "pairChallenge") {
    Message::PairChallenge v;
    SV_TRY(m.required("device", v.device));
    SV_TRY(m.required("protocol", v.protocol));
    SV_TRY(m.required("spake", v.spake));
    return Message{std::move(v)};
  }
  if (type == "pairConfirm") {
    Message::PairConfirm v;
    SV_TRY(m.required("mac", v.mac));
    return Message{std::move(v)};
  }
  if (type == "pairDone") {
    Message::PairDone v;
    SV_TRY(m.required("mac", v.mac));
    SV_TRY(m.optional("device", v.device));
    return Message{std::move(v)};
  }
  if (type == "reject") {
    Message::Reject v;
    SV_TRY(m.required("reason", v.reason));
    SV_TRY(m.optional("supported", v.supported));
    return Message{std::move(v)};
  }
  // Nothing is looked up for a kind without members, so extra ones in the object are ignored.
  if (type == "ping") return Message{Message::Ping{}};
  if (type == "push") {
    Message::Push v;
    SV_TRY(m.required("item", v.item));
    SV_TRY(m.required("live", v.live));
    return Message{std::move(v)};
  }
  if (type == "catchUp") {
    Message::CatchUp v;
    SV_TRY(m.required("after", v.after));
    SV_TRY(m.optional("epoch", v.epoch));
    return Message{std::move(v)};
  }
  if (type == "catchUpPage") {
    Message::CatchUpPage v;
    SV_TRY(m.required("until", v.until));
    SV_TRY(m.required("more", v.more));
    SV_TRY(m.required("epoch", v.epoch));
    return Message{std::move(v)};
  }
  if (type == "unpair") return Message{Message::Unpair{}};
  // Reached by a readable object with an unfamiliar type. A known type with a bad member fails
  // instead.
  return Message{Message::Unknown{}};
}

}  // namespace

std::string_view message_kind_name(const Message& message) {
  return kKindNames[message.kind.index()];
}

std::optional<std::uint16_t> agree_protocol_version(const VersionRange& local,
                                                    const VersionRange& peer) {
  // The ranges overlap from the higher minimum to the lower maximum, and the newest common version
  // wins: 1-3 with 2-5 gives 3. For 1-2 with 3-4 low is 3 and high 2, so there is none; a range
  // whose min exceeds its max ends the same way.
  const auto low = std::max(local.min, peer.min);
  const auto high = std::min(local.max, peer.max);
  if (low > high) return std::nullopt;
  return high;
}

std::string serialize_sync_message(const Message& message) {
  Document out = Document::object();
  out["type"] = std::string(kKindTexts[message.kind.index()]);
  std::visit(MemberWriter{out}, message.kind);
  // Texts from the store are UTF-8; should one not be, its bad bytes become
  // U+FFFD rather than failing the write.
  return out.dump(-1, ' ', false, Document::error_handler_t::replace);
}

Result<Message> deserialize_sync_message(std::string_view header) {
  // `m` and `type` both point into root, which therefore stays alive until read_kind has returned.
  SV_TRY(const Node root, json::parse_text(header));
  SV_TRY(const Members m, members_of(root, "Message"));
  SV_TRY(const std::string_view type, tag_of(root, m, "type"));
  return read_kind(type, m);
}

}  // namespace sv::core::sync
