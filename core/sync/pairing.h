#pragma once

// Pairing by code, the parts both sides share: the typed code's normal
// form, the confirmation values that prove both sides derived the same
// SPAKE2 key on this very connection, and the trusted-peer record a
// successful pairing stores.
//
// A confirmation is BLAKE3 keyed with the key that BLAKE3's key derivation
// makes of the SPAKE2 key under the pairing context, over the confirming
// side's role word, the Noise handshake hash, the dialer's static key and
// the listener's static key. Binding the handshake hash and both keys ties
// the code to this connection: a relay that runs two handshakes cannot
// forward a confirmation from one to the other.

#include <array>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/sync/noise.h"
#include "core/sync/peers.h"
#include "core/sync/wire.h"

namespace sv::core::sync {

enum class PairingRole { Dialer, Listener };

using ConfirmationMac = std::array<std::uint8_t, 32>;

[[nodiscard]] ConfirmationMac pairing_confirmation_mac(const noise::SecretKey& spake_key,
                                                       PairingRole role,
                                                       const noise::HandshakeHash& handshake_hash,
                                                       const noise::PublicKey& dialer_key,
                                                       const noise::PublicKey& listener_key);

// Whether `text` is the hex of exactly `expected`; all 32 bytes are
// compared in time that does not depend on where they differ. Bad hex and
// another length are no match.
[[nodiscard]] bool mac_matches_hex(const ConfirmationMac& expected, std::string_view text);

// The typed code without white space (every Unicode White_Space character)
// and hyphen-minus signs, when six ASCII digits remain; nothing otherwise.
[[nodiscard]] std::optional<std::string> normalize_pairing_code(std::string_view typed);

// The record of a peer that just paired: its id from its key, its name and
// platform from `device`, and as address the connection's IP address with
// the port the peer listens on.
[[nodiscard]] TrustedPeer paired_peer_record(const noise::PublicKey& peer_key,
                                             const DeviceInfo& device,
                                             const asio::ip::tcp::endpoint& connection_address);

// Stores `peer` as the one record of its device id, in place of an earlier
// record and of a former-peer entry, and saves the file.
void record_trusted_peer(PeerTable& table, TrustedPeer peer);

}  // namespace sv::core::sync
