/*
 * Checks the environment name set by the build and answers from that one constant.
 */
#include "core/paths/environment.h"

namespace sv::core::paths {

namespace {

// Set by the build (core/CMakeLists.txt) from the build type.
constexpr std::string_view kBuildEnvironment = SV_ENVIRONMENT;
// Without this check a misspelt value such as "Prod" would compile, and production_build() would
// quietly report false.
static_assert(kBuildEnvironment == kProductionEnvironment ||
                  kBuildEnvironment == kDevelopmentEnvironment,
              "SV_ENVIRONMENT must be \"prod\" or \"dev\"");

}  // namespace

std::string_view build_environment() { return kBuildEnvironment; }

bool production_build() { return kBuildEnvironment == kProductionEnvironment; }

std::string_view environment_text(bool production) {
  return production ? kProductionEnvironment : kDevelopmentEnvironment;
}

}  // namespace sv::core::paths
