#pragma once

// The application identifier names the per-user application folder, so every
// identifier has data of its own. Self-test runs use an identifier of their
// own so that their scripts never touch the data of a normal run.

#include <string>
#include <string_view>

#include "core/error.h"

namespace sv::core::paths {

inline constexpr std::string_view kDefaultAppIdentifier = "com.gwenlarch.skelvoran";

// kDefaultAppIdentifier + ".selftest-" + mode. The mode becomes part of a
// folder name, so it must be non-empty and hold only ASCII letters, digits
// and '-'; anything else is refused.
[[nodiscard]] Result<std::string> selftest_app_identifier(std::string_view mode);

}  // namespace sv::core::paths
