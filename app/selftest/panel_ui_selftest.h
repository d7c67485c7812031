#pragma once

// The panel UI self-test ("--selftest-panel-ui"): drives the real panel in
// the running process on the sample fixture. It sends synthetic keystrokes
// and pointer events to the panel window, lets the panel react on the UI
// thread, reads the panel's state back and records one named check per
// expectation; the process ends with 0 when no check failed, 1 otherwise.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QPointF>

#include <nlohmann/json.hpp>

#include "app/commands/panel_commands.h"

class QWidget;

namespace sv::app::clipboard {
class ClipboardPanel;
}

namespace sv::app::selftest {

// The result of one run: the passed count and "name: detail" per failure.
struct SelftestTally {
  std::uint64_t passed = 0;
  std::vector<std::string> failures;
};

// Counts or records a check and logs it.
void selftest_check(SelftestTally& tally, std::string_view name, bool ok, std::string_view detail);

// A keystroke in the key-binding notation ("secondary-f", "shift-tab",
// "down", "2"): Qt's key and modifiers; none when it does not parse.
struct ParsedKeystroke {
  int key = 0;
  int modifiers = 0;  // Qt::KeyboardModifiers
  std::string text;
};
[[nodiscard]] std::optional<ParsedKeystroke> parse_selftest_keystroke(std::string_view text);

// The accessibility tree of a window as JSON: every node an object with
// "aria" {"role", "label"} and its children in "children", keyed by index.
[[nodiscard]] nlohmann::json accessibility_tree_json(QWidget* window);
// A node whose aria role is "ListBox" with the label "剪贴板历史" or
// "Clipboard history", searched depth first through object members.
[[nodiscard]] bool a11y_has_list_label(const nlohmann::json& tree);
// A node whose aria role is "ListBoxOption" with a label that is not blank.
[[nodiscard]] bool a11y_has_option_label(const nlohmann::json& tree);

struct PanelUiSelftestParts {
  QWidget* window = nullptr;
  clipboard::ClipboardPanel* panel = nullptr;
  panel::PanelEvents* events = nullptr;
  // Ends the process with the exit code, without the orderly shutdown.
  std::function<void(int)> exit_now;
};

// Installs the request log and starts the scenario on the UI thread.
void start_panel_ui_selftest(PanelUiSelftestParts parts);

// One section of the scenario alone, once the fixture has loaded; it ends
// with the same report. For tests on small fixtures.
enum class PanelUiSection : std::uint8_t { Rows, Menus, Groups, Preview, Reorder, Finale };
void start_panel_ui_section(PanelUiSelftestParts parts, PanelUiSection section);

}  // namespace sv::app::selftest
