/*
 * Decides whether self-test switches count: the environment gate is read anew on every call and
 * comes first, so with it shut no argument is recognised. The overloads without a list use the
 * current process's own arguments.
 */
#include "app/selftest/switches.h"

#include <algorithm>
#include <cstdlib>

#include "os/process.h"

namespace sv::app::selftest {

bool selftest_gate_open() {
  const char* gate = std::getenv("SKELVORAN_SELFTEST");
  return gate != nullptr && std::string_view(gate) == "1";
}

bool any_selftest_argument(std::span<const std::string> arguments) {
  // A prefix match, unlike has_selftest_argument, which wants the whole text: "--selftest-seed=5"
  // is not found as "--selftest-seed".
  return selftest_gate_open() &&
         std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& a) { return a.starts_with(kSwitchPrefix); });
}

bool has_selftest_argument(std::span<const std::string> arguments, std::string_view name) {
  return selftest_gate_open() &&
         std::find(arguments.begin(), arguments.end(), name) != arguments.end();
}

bool any_selftest_argument() { return any_selftest_argument(os::current_arguments()); }

bool has_selftest_argument(std::string_view name) {
  return has_selftest_argument(os::current_arguments(), name);
}

}  // namespace sv::app::selftest
