#pragma once

// The opener of the panel's window: the top-level window with its native
// operations, before the shell puts the panel's views (or the probe view)
// into it.

#include <memory>

#include "app/clipboard/desktop/panel_native.h"
#include "app/clipboard/view/panel_view.h"
#include "app/commands/panel_commands.h"
#include "core/error.h"

namespace sv::app::clipboard {

struct PanelWindow {
  std::unique_ptr<clipboard::PanelRoot> root;
  std::unique_ptr<panel::PanelNativeOps> ops;
};

// A frameless tool window titled "Skelvoran" that stays on top, never takes
// the focus and shows without activating, at the size of `options`. Fails
// when the window is not one of this desktop's native windows.
[[nodiscard]] Result<PanelWindow> open_panel_window(const panel::PanelWindowOptions& options);

}  // namespace sv::app::clipboard
