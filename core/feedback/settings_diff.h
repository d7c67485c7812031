#pragma once

// The settings that differ from their defaults, for the diagnostics of a
// feedback report.

#include "core/json/node.h"

namespace sv::core::feedback {

// An object from JSON Pointer (RFC 6901) to the current value, for every
// value of `current` that differs from `defaults`, in `current`'s order:
// objects are compared member by member (members only the defaults have are
// not recorded), arrays element by element, and an array shorter than its
// default is recorded whole as well; scalars, empty arrays and empty objects
// that differ are recorded as they are.
[[nodiscard]] json::Document settings_changed_diff(const json::Document& current,
                                                   const json::Document& defaults);

}  // namespace sv::core::feedback
