#pragma once

// The messages two devices exchange over a sync connection. Every message is
// one JSON document, its header, written compactly with the members in the
// order of the records below; an image travels beside it as the message's
// attachment (core/sync/transport.h), never inside the JSON.
//
// Reading is strict: a member that a kind does not have is skipped, but a
// member it has must occur once, with the right type and within its width,
// and every required member must be there. A document that breaks a rule is
// unreadable as a whole; the transport hands it on as Message::Unknown. A
// "type" text that names no kind also reads as Message::Unknown, an intent
// "kind" that names none as Intent::Unknown, and a reject reason outside the
// list as RejectReason::Unknown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/db/item_kinds_json.h"
#include "core/error.h"
#include "core/json/record.h"

namespace sv::core::sync {

// The range of sync protocol versions a device speaks.
struct VersionRange {
  std::uint16_t min = 0;
  std::uint16_t max = 0;
  friend bool operator==(const VersionRange&, const VersionRange&) = default;
};

// The version both ranges speak, the highest of their overlap; nothing when
// they do not overlap.
[[nodiscard]] std::optional<std::uint16_t> agree_protocol_version(const VersionRange& local,
                                                                  const VersionRange& peer);

// A device's description of itself, sent by the dialer in its hello and by
// the listener in its answer.
struct DeviceInfo {
  std::string name;
  // A Linux build sends "linux"; readers accept "windows", "macos" and "linux".
  db::Platform platform = db::Platform::Linux;
  std::string app_version;
  VersionRange protocol;  // the sync protocol versions the device speaks
  std::uint16_t listen_port = 0;
  // The largest attachment the device accepts; 0 accepts none.
  std::uint64_t max_attachment_bytes = 0;
  friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

// What a hello is for.
struct Intent {
  struct Sync {
    friend bool operator==(const Sync&, const Sync&) = default;
  };
  struct Pair {
    std::string spake;  // the dialer's SPAKE2 message, hex of 33 bytes
    friend bool operator==(const Pair&, const Pair&) = default;
  };
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  std::variant<Sync, Pair, Unknown> kind;
  friend bool operator==(const Intent&, const Intent&) = default;
};

enum class RejectReason : std::uint8_t {
  NotPaired,
  PairingUnavailable,
  WrongCode,
  Incompatible,
  Unknown
};

// One clipboard item on the wire: a text item's stored texts, or an image
// item's size (its bytes are the message's attachment).
struct WireItem {
  db::ClipboardKind kind = db::ClipboardKind::Text;
  std::optional<db::ClipboardSubKind> sub_kind;
  std::string content;  // empty for an image
  std::optional<std::string> search_text;
  std::optional<std::string> summary;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  friend bool operator==(const WireItem&, const WireItem&) = default;
};

struct Message {
  // The dialer's first message on every connection.
  struct Hello {
    DeviceInfo device;
    Intent intent;
    friend bool operator==(const Hello&, const Hello&) = default;
  };
  // The listener's acceptance of a sync hello, with the protocol version of
  // the connection.
  struct Welcome {
    DeviceInfo device;
    std::uint16_t protocol = 0;
    friend bool operator==(const Welcome&, const Welcome&) = default;
  };
  // The listener's answer to a pair hello, with its SPAKE2 message.
  struct PairChallenge {
    DeviceInfo device;
    std::uint16_t protocol = 0;
    std::string spake;  // hex of 33 bytes
    friend bool operator==(const PairChallenge&, const PairChallenge&) = default;
  };
  // The dialer's pairing confirmation value.
  struct PairConfirm {
    std::string mac;  // hex of 32 bytes
    friend bool operator==(const PairConfirm&, const PairConfirm&) = default;
  };
  // The listener's pairing confirmation value, closing the pairing.
  struct PairDone {
    std::string mac;  // hex of 32 bytes
    // The listener's own description, sent only now that the dialer has
    // proved the code: the challenge before it names no host and no version.
    // Readers that do not know the member skip it.
    std::optional<DeviceInfo> device;
    friend bool operator==(const PairDone&, const PairDone&) = default;
  };
  // The listener's refusal of a hello or a pairing; it carries its own range
  // of versions with the reason Incompatible only.
  struct Reject {
    RejectReason reason = RejectReason::Unknown;
    std::optional<VersionRange> supported;
    friend bool operator==(const Reject&, const Reject&) = default;
  };
  struct Ping {
    friend bool operator==(const Ping&, const Ping&) = default;
  };
  // One item; `live` when sent at capture time, not in answer to a catch-up.
  struct Push {
    WireItem item;
    bool live = false;
    friend bool operator==(const Push&, const Push&) = default;
  };
  // Asks for the peer's items with a capture sequence number above `after`
  // in the epoch `epoch`.
  struct CatchUp {
    std::uint64_t after = 0;
    std::optional<std::string> epoch;
    friend bool operator==(const CatchUp&, const CatchUp&) = default;
  };
  // Closes one page of a catch-up answer.
  struct CatchUpPage {
    std::uint64_t until = 0;
    bool more = false;
    std::string epoch;
    friend bool operator==(const CatchUpPage&, const CatchUpPage&) = default;
  };
  // Tells the receiver that the sender no longer trusts it.
  struct Unpair {
    friend bool operator==(const Unpair&, const Unpair&) = default;
  };
  // What the reader makes of a kind it does not know or a document it
  // cannot read.
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };

  std::variant<Hello, Welcome, PairChallenge, PairConfirm, PairDone, Reject, Ping, Push, CatchUp,
               CatchUpPage, Unpair, Unknown>
      kind;
  friend bool operator==(const Message&, const Message&) = default;
};

// The printed name of a message's kind ("Hello", "CatchUpPage"), with which
// its diagnostic form begins.
[[nodiscard]] std::string_view message_kind_name(const Message& message);

// The header of a message: compact UTF-8 JSON. It does not fail.
[[nodiscard]] std::string serialize_sync_message(const Message& message);

// Reads one header; the error says which rule the document breaks.
[[nodiscard]] Result<Message> deserialize_sync_message(std::string_view header);

}  // namespace sv::core::sync

namespace sv::core::json {

template <>
struct Record<sync::VersionRange> {
  static constexpr std::string_view name = "VersionRange";
  static constexpr auto fields = std::tuple{field("min", "min", &sync::VersionRange::min),
                                            field("max", "max", &sync::VersionRange::max)};
};

}  // namespace sv::core::json
