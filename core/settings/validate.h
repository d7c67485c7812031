#pragma once

// Whether a whole Settings record may be stored: the checks that the types of
// the members do not make. Run on the merged record of every settings patch
// and on a backup's settings before they are restored; never on the file read
// at start-up. Validation only reads the record and reports the first rule
// that fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/error.h"
#include "core/settings/custom_rules.h"
#include "core/settings/settings.h"

namespace sv::core::settings {

inline constexpr std::size_t kMaxCleanupRules = 32;
inline constexpr std::size_t kMaxDeviceNameChars = 40;  // Unicode scalar values
inline constexpr std::uint32_t kMinSyncImageMb = 1;
inline constexpr std::uint32_t kMaxSyncImageMb = 100;

// Success, or the message of the first failing rule, in this order: the
// group selected on opening, the cleanup rules (count, then ids), the custom
// rules (in the record's interface language), the LAN-sync device name and
// image size limit, the panel entries, the uniqueness of the panel strokes in
// force, the uniqueness of the global hotkeys.
[[nodiscard]] Result<void> settings_validate(const Settings& settings);

// The first refusal of a custom-rule list, or nothing when every rule is
// sound: TooMany before any rule is looked at, then rule by rule its id
// (blank, or equal to an earlier rule's id as written), its name (blank) and
// its pattern (compile_custom_rule).
[[nodiscard]] std::optional<CustomRuleError> check_custom_rules(std::span<const CustomRule> rules);

}  // namespace sv::core::settings
