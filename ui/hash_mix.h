#pragma once

// hash_mix: folds a value into a running hash, the way boost's
// hash_combine does (with the 64-bit golden-ratio constant). The caches and
// paint fingerprints of the widgets key on hashes built this way.

#include <cstdint>

namespace sv::ui {

constexpr void hash_mix(std::uint64_t& seed, std::uint64_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace sv::ui
