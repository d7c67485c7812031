#pragma once

// Self-test switches: command-line arguments that begin with "--selftest-".
// They are inert unless the self-test gate is open (SKELVORAN_SELFTEST is
// exactly "1"), so a user who passes one by accident gets an ordinary start.

#include <span>
#include <string>
#include <string_view>

namespace sv::app::probe {

inline constexpr std::string_view kSwitchPrefix = "--selftest-";

// SKELVORAN_SELFTEST is set and equals "1"; read on every call.
[[nodiscard]] bool selftest_gate_open();

// The gate is open and some argument of the process begins with "--selftest-".
[[nodiscard]] bool any_selftest_argument();
// The gate is open and some argument of the process equals `name` exactly.
[[nodiscard]] bool has_selftest_argument(std::string_view name);

// The same over a given command line (the program path first).
[[nodiscard]] bool any_selftest_argument(std::span<const std::string> arguments);
[[nodiscard]] bool has_selftest_argument(std::span<const std::string> arguments,
                                         std::string_view name);

// "--selftest-list-bench", "--selftest-list-demo" or "--selftest-panel-ui" is
// present (each behind the gate): the panel runs on a data source of its own.
[[nodiscard]] bool list_selftest_requested();
[[nodiscard]] bool list_selftest_requested(std::span<const std::string> arguments);
// "--selftest-onboarding" is present.
[[nodiscard]] bool is_onboarding_selftest();
// Some self-test switch is present and SV_THEME_GATE is exactly "1": the
// self-test windows stay in their first state for visual checks.
[[nodiscard]] bool theme_gate_from_env();
[[nodiscard]] bool theme_gate_from_env(std::span<const std::string> arguments);

// The application identifier of a process with this command line: the
// default, or, when a self-test switch is present behind an open gate, the
// self-test identifier of its mode. A verb that a second process forwards to a
// running platform self-test gives the mode "platform" before any row of the
// mode table is looked at, so both processes meet under one identifier.
[[nodiscard]] std::string app_identifier_for(std::span<const std::string> arguments);

// This process's application identifier: computed from its own command line
// and environment on the first call (from any thread; later callers wait for
// it) and kept unchanged for the life of the process.
[[nodiscard]] const std::string& app_identifier();

}  // namespace sv::app::probe
