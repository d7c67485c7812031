/*
 * Hands out the version text that the build defines as SV_PROGRAM_VERSION.
 */
#include "core/version.h"

namespace sv::core {

std::string_view program_version() { return SV_PROGRAM_VERSION; }

}  // namespace sv::core
