/*
 * Forms the identifier of a self-test run and rejects a mode that could not stand in a folder
 * name.
 */
#include "core/paths/app_identifier.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/json/render.h"

namespace sv::core::paths {

namespace {

bool is_folder_safe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

Result<std::string> selftest_app_identifier(std::string_view mode) {
  // The empty test is needed because all_of is true for an empty range. "ci-2" passes, "a/b"
  // fails.
  if (mode.empty() || !std::all_of(mode.begin(), mode.end(), is_folder_safe)) {
    return fail(fmt::format("self-test name {} may hold only letters, digits and '-'",
                            json::render_text(mode)));
  }
  return fmt::format("{}.selftest-{}", kDefaultAppIdentifier, mode);
}

}  // namespace sv::core::paths
