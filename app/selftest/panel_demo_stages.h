#pragma once

// The demo stages of the list demo ("--selftest-list-demo" with
// SV_PANEL_DEMO): the open panel is put into one named visual state, as a
// user would reach it where that is possible (keys and pointer through the
// panel window), then "demo stage {name} ready" is logged. The stage names
// are the keys of `kPanelDemoStages`; another name logs a warning and
// leaves the panel as it opened.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/clipboard/model/list_item.h"
#include "app/selftest/panel_ui_selftest.h"

namespace sv::app::selftest {

inline constexpr std::array<std::string_view, 23> kPanelDemoStages = {
    "idle",          "hover",        "hints",        "selection",     "search-empty",
    "search-focus",  "search-typed", "group",        "group-empty",   "note",
    "delete",        "shortcuts",    "preview-text", "preview-words", "preview-image",
    "preview-files", "preview-html", "group-menu",   "group-new",     "group-edit",
    "group-manage",  "menu",         "menu-group"};

// "preview-text" and the other stages that open a preview.
[[nodiscard]] bool panel_demo_is_preview_stage(std::string_view stage);

// Whether a row's item is the one a preview stage shows (the first such
// unpinned row is taken): a long plain text, an image, several files, an
// HTML text.
[[nodiscard]] bool panel_demo_preview_fits(std::string_view stage, const clipboard::ListItem& item);

// SV_PANEL_DEMO; none when it is unset or not valid UTF-8.
[[nodiscard]] std::optional<std::string> panel_demo_stage_from_environment();

// Starts the stage task on the UI thread; it lives until its ready line.
void start_panel_demo_stage(PanelUiSelftestParts parts, std::string stage);

}  // namespace sv::app::selftest
