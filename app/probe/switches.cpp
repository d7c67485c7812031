/*
 * Decides from the command line and the environment whether the process runs as a self-test, and
 * which application identifier it uses. The switch queries pass through one gate variable, so
 * without it self-test switches have no effect on them. The functions without an argument list
 * read the process's own arguments and hand them to the forms that take a list. The identifier
 * follows from the self-test mode, which is chosen by fixed precedence and not by the order of the
 * arguments.
 */
#include "app/probe/switches.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/paths/app_identifier.h"
#include "os/process.h"

namespace sv::app::probe {

namespace {

// Commands that a second process forwards to a running platform self-test.
constexpr std::array<std::string_view, 18> kPlatformVerbs = {
    "--selftest-count",          "--selftest-vsync-dead", "--selftest-display-sleep",
    "--selftest-watchdog",       "--selftest-platform",   "--selftest-panel-invariants",
    "--selftest-dragout",        "--selftest-show",       "--selftest-hide",
    "--selftest-toggle",         "--selftest-quit",       "--selftest-edit",
    "--selftest-end-edit",       "--selftest-ime-state",  "--selftest-ime-native",
    "--selftest-real-clipboard", "--selftest-read-now",   "--selftest-update-check",
};
// Forwarded commands that carry their value after the equals sign.
constexpr std::array<std::string_view, 10> kPlatformVerbPrefixes = {
    "--selftest-settings=",    "--selftest-copy-item=",    "--selftest-handoff=",
    "--selftest-panic=",       "--selftest-drag-payload=", "--selftest-seed=",
    "--selftest-device-lost=", "--selftest-async-frame=",  "--selftest-element=",
    "--selftest-idle=",
};

// The self-tests that run the panel on a data source of their own.
constexpr std::array<std::string_view, 3> kListSwitches = {
    "--selftest-list-bench", "--selftest-list-demo", "--selftest-panel-ui"};

// A switch and the mode name it selects; the name becomes part of the self-test's application
// identifier.
struct ModeRow {
  std::string_view switch_text;
  std::string_view mode;
};
// In order of precedence: the first row whose switch is present wins.
constexpr std::array<ModeRow, 13> kModeTable = {{
    {"--selftest-smoke", "smoke"},
    {"--selftest-gallery", "gallery"},
    {"--selftest-list-bench", "list-bench"},
    {"--selftest-list-demo", "list-demo"},
    {"--selftest-core-list", "core-list"},
    {"--selftest-ocr-demo", "ocr-demo"},
    {"--selftest-panel-ui", "panel-ui"},
    {"--selftest-preferences", "preferences"},
    {"--selftest-onboarding", "onboarding"},
    {"--selftest-update-e2e", "update-e2e"},
    {"--selftest-updater-ui", "updater-ui"},
    {"--selftest-announcement", "announcement"},
    {"--selftest-crash-gave-up", "crash-gave-up"},
}};

// Plain verbs must match whole, the others by their beginning: "--selftest-idle=5" is a platform
// verb, "--selftest-show=1" is not.
bool is_platform_verb(std::string_view argument) {
  return std::find(kPlatformVerbs.begin(), kPlatformVerbs.end(), argument) !=
             kPlatformVerbs.end() ||
         std::any_of(kPlatformVerbPrefixes.begin(), kPlatformVerbPrefixes.end(),
                     [&](std::string_view prefix) { return argument.starts_with(prefix); });
}

// Platform verbs are looked for first and beat every row of the table: "--selftest-gallery" with
// "--selftest-idle=5" gives "platform". As "--selftest-platform" is itself a verb, a process
// started with it and one that forwards a command to it get the same mode, and so the same
// identifier.
std::string_view selftest_mode(std::span<const std::string> arguments) {
  if (std::any_of(arguments.begin(), arguments.end(),
                  [](const std::string& a) { return is_platform_verb(a); })) {
    return "platform";
  }
  // The table's order decides: "--selftest-gallery --selftest-smoke" gives "smoke". A switch with
  // a value attached, such as "--selftest-gallery=1", matches no row and falls through to "other".
  for (const auto& row : kModeTable) {
    if (has_selftest_argument(arguments, row.switch_text)) return row.mode;
  }
  return "other";
}

}  // namespace

// Only the exact value "1" opens the gate; unset, empty or "true" keeps it closed. The variable is
// read anew at each call.
bool selftest_gate_open() {
  const char* gate = std::getenv("SKELVORAN_SELFTEST");
  return gate != nullptr && std::string_view(gate) == "1";
}

bool any_selftest_argument(std::span<const std::string> arguments) {
  return selftest_gate_open() &&
         std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& a) { return a.starts_with(kSwitchPrefix); });
}

// Compares whole arguments, so a switch that carries a value is not found by its bare name:
// "--selftest-idle=5" does not match "--selftest-idle".
bool has_selftest_argument(std::span<const std::string> arguments, std::string_view name) {
  return selftest_gate_open() &&
         std::find(arguments.begin(), arguments.end(), name) != arguments.end();
}

bool any_selftest_argument() { return any_selftest_argument(os::current_arguments()); }

bool has_selftest_argument(std::string_view name) {
  return has_selftest_argument(os::current_arguments(), name);
}

// Needs no gate check of its own, because each lookup makes one; with the gate closed the result
// is false.
bool list_selftest_requested(std::span<const std::string> arguments) {
  return std::any_of(kListSwitches.begin(), kListSwitches.end(),
                     [&](std::string_view name) { return has_selftest_argument(arguments, name); });
}

bool list_selftest_requested() { return list_selftest_requested(os::current_arguments()); }

bool is_onboarding_selftest() { return has_selftest_argument("--selftest-onboarding"); }

// Needs three things at once: the open self-test gate, a self-test switch and SV_THEME_GATE set to
// "1". The null test must stay before the comparison, as a string_view cannot be made from a null
// pointer.
bool theme_gate_from_env(std::span<const std::string> arguments) {
  const char* gate = std::getenv("SV_THEME_GATE");
  return any_selftest_argument(arguments) && gate != nullptr && std::string_view(gate) == "1";
}

bool theme_gate_from_env() { return theme_gate_from_env(os::current_arguments()); }

std::string app_identifier_for(std::span<const std::string> arguments) {
  // With the gate closed a self-test switch changes nothing here, and the process keeps the
  // default identifier. With it open, "--selftest-smoke" leads to the identifier made for "smoke".
  if (!any_selftest_argument(arguments)) return std::string(core::paths::kDefaultAppIdentifier);
  // Every mode name is made of letters, digits and '-', which the identifier
  // accepts.
  return core::paths::selftest_app_identifier(selftest_mode(arguments)).value();
}

const std::string& app_identifier() {
  // A function-local static is initialised exactly once; concurrent first
  // callers wait for it.
  static const std::string identifier = app_identifier_for(os::current_arguments());
  // The first call fixes the identifier for the rest of the run. A later change of the gate
  // variable still affects the switch queries, but no longer this value.
  return identifier;
}

}  // namespace sv::app::probe
