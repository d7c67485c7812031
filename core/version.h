#pragma once

// The version of this program, such as "2.0.9".

#include <string_view>

namespace sv::core {

// Defined in core/version.cpp, the one file that holds the version text, in a
// library of its own: a test build of a newer release links its own
// definition in its place and differs from the program only there.
[[nodiscard]] std::string_view program_version();

}  // namespace sv::core
