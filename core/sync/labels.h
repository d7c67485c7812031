#pragma once

// The fixed labels of LAN sync. Two devices only understand each other when
// they use the same texts, so these never change once released: changing one
// cuts this device off from every installed one.

#include <string_view>

namespace sv::core::sync {

// The Noise protocol of every sync connection.
inline constexpr std::string_view kNoiseProtocolName = "Noise_XX_25519_ChaChaPoly_BLAKE2s";

// Mixed into every Noise handshake: devices with another prologue fail the
// handshake instead of talking past each other.
inline constexpr std::string_view kNoisePrologue = "skelvoran/lan-sync";
static_assert(kNoisePrologue.size() == 18);

// Pairing by code: the SPAKE2 identities of the dialing and the listening
// side, the key-derivation context of the confirmation key, and the role
// words that begin each side's confirmation value.
inline constexpr std::string_view kSpakeIdentityDialer = "skelvoran-lan-dialer";
inline constexpr std::string_view kSpakeIdentityListener = "skelvoran-lan-listener";
inline constexpr std::string_view kPairingConfirmContext = "skelvoran lan-sync pairing confirm v1";
inline constexpr std::string_view kConfirmRoleDialer = "dialer";
inline constexpr std::string_view kConfirmRoleListener = "listener";
static_assert(kSpakeIdentityDialer.size() == 20);
static_assert(kSpakeIdentityListener.size() == 22);
static_assert(kPairingConfirmContext.size() == 37);
static_assert(kConfirmRoleDialer.size() == 6);
static_assert(kConfirmRoleListener.size() == 8);

// The BLAKE3 key-derivation context of the machine tag in "identity.json".
// Another text would make every stored identity look as if it came from
// another machine, and each device would replace its own.
inline constexpr std::string_view kMachineTagContext = "skelvoran lan-sync machine tag v1";
static_assert(kMachineTagContext.size() == 33);

}  // namespace sv::core::sync
