#pragma once

// The environment a build belongs to: "prod" for release builds, "dev" for
// development builds. It names the environment folder of the data directory
// and is recorded in storage manifests and identity files, so that a data
// directory of one environment is never used by a build of the other.

#include <string_view>

namespace sv::core::paths {

inline constexpr std::string_view kProductionEnvironment = "prod";
inline constexpr std::string_view kDevelopmentEnvironment = "dev";

// The environment this build was compiled for.
[[nodiscard]] std::string_view build_environment();

// Whether this build is a release ("prod") build.
[[nodiscard]] bool production_build();

// "prod" when `production` is set, "dev" otherwise.
[[nodiscard]] std::string_view environment_text(bool production);

}  // namespace sv::core::paths
