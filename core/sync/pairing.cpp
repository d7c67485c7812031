/*
 * Holds the steps of pairing by code that need no network traffic. A typed code is reduced to its
 * six digits one code point at a time, the SPAKE2 key is turned into one confirmation value per
 * role, and the value received from the other side is compared with the expected one. A peer that
 * passed becomes a record, which is then written to the peer table. Only that last step touches
 * shared data, and it does so under the table's lock.
 */
#include "core/sync/pairing.h"

#include <blake3.h>
#include <sodium.h>

#include <algorithm>

#include "core/sync/hex.h"
#include "core/sync/identity.h"
#include "core/sync/labels.h"
#include "core/sync/socket_address.h"

namespace sv::core::sync {
namespace {

// The code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// The next code point of UTF-8 text and its length; a malformed byte stands
// for itself (and is no white space).
std::pair<char32_t, std::size_t> next_code_point(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xe  ? 3
                       : (lead >> 3) == 0x1e ? 4
                                             : 1;
  // A sequence cut off by the end of the text counts as one byte, so the loop below stays within
  // the text and the caller's remove_prefix does too.
  if (length > text.size()) length = 1;
  if (length == 1) return {lead, 1};
  // The mask keeps the lead byte's payload bits. For E2 80 89 the length is 3 and the mask 0x0f,
  // which gives 0x2009, a thin space that the caller skips.
  char32_t c = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xc0) != 0x80) return {0xfffd, 1};
    c = (c << 6) | (next & 0x3f);
  }
  return {c, length};
}

}  // namespace

ConfirmationMac pairing_confirmation_mac(const noise::SecretKey& spake_key, PairingRole role,
                                         const noise::HandshakeHash& handshake_hash,
                                         const noise::PublicKey& dialer_key,
                                         const noise::PublicKey& listener_key) {
  const std::string context(kPairingConfirmContext);
  noise::SecretKey confirm_key;
  blake3_hasher hasher;
  blake3_hasher_init_derive_key(&hasher, context.c_str());
  blake3_hasher_update(&hasher, spake_key.bytes().data(), spake_key.bytes().size());
  blake3_hasher_finalize(&hasher, confirm_key.data(), noise::kKeyLen);

  // Both sides hash the dialer's key before the listener's whatever their own role, so they arrive
  // at the same bytes; the role word alone separates the two values.
  const auto word = role == PairingRole::Dialer ? kConfirmRoleDialer : kConfirmRoleListener;
  blake3_hasher_init_keyed(&hasher, confirm_key.bytes().data());
  blake3_hasher_update(&hasher, word.data(), word.size());
  blake3_hasher_update(&hasher, handshake_hash.data(), handshake_hash.size());
  blake3_hasher_update(&hasher, dialer_key.data(), dialer_key.size());
  blake3_hasher_update(&hasher, listener_key.data(), listener_key.size());
  ConfirmationMac mac{};
  blake3_hasher_finalize(&hasher, mac.data(), mac.size());
  // The hasher still holds state made from the secret key, so it is wiped before the stack memory
  // is reused.
  sodium_memzero(&hasher, sizeof hasher);
  return mac;
}

bool mac_matches_hex(const ConfirmationMac& expected, std::string_view text) {
  const auto received = decode_hex(text);
  if (!received || received->size() != expected.size()) return false;
  return sodium_memcmp(received->data(), expected.data(), expected.size()) == 0;
}

std::optional<std::string> normalize_pairing_code(std::string_view typed) {
  std::string code;
  while (!typed.empty()) {
    const auto [c, length] = next_code_point(typed);
    if (c != U'-' && !is_white_space(c)) {
      // A seventh digit is refused here. Digits of other scripts lie above U'9', so the cast to
      // char loses nothing.
      if (c < U'0' || c > U'9' || code.size() == 6) return std::nullopt;
      code += static_cast<char>(c);
    }
    typed.remove_prefix(length);
  }
  if (code.size() != 6) return std::nullopt;
  return code;
}

TrustedPeer paired_peer_record(const noise::PublicKey& peer_key, const DeviceInfo& device,
                               const asio::ip::tcp::endpoint& connection_address) {
  auto address = connection_address;
  // The connection's port may be the temporary one the peer dialed from, which nobody can dial
  // later.
  address.port(device.listen_port);
  const auto now = time::now_utc();
  return TrustedPeer{
      .device_id = derive_device_id(peer_key),
      .public_key = to_hex(peer_key),
      .name = device.name,
      .platform = device.platform,
      .address = format_socket_address(address),
      .paired_at = now,
      .last_seen_at = now,
      .watermark = 0,
      .epoch = std::nullopt,
  };
}

void record_trusted_peer(PeerTable& table, TrustedPeer peer) {
  auto locked = lock_trusted_peers(table);
  auto& contents = locked.contents();
  // Removal, insertion and saving share one lock, so no other holder of it sees the device twice,
  // or as trusted and former at once.
  std::erase_if(contents.former,
                [&](const FormerPeer& former) { return former.device_id == peer.device_id; });
  std::erase_if(contents.peers,
                [&](const TrustedPeer& other) { return other.device_id == peer.device_id; });
  contents.peers.push_back(std::move(peer));
  save_peers_file(locked);
}

}  // namespace sv::core::sync
