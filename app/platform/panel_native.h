#pragma once

// The native panel glue of this build's desktop: the window layer's
// operations on the Qt window that holds the panel. CMake compiles one
// implementation (panel_x11.cpp on Linux).

#include <QWidget>
#include <memory>

#include "app/clipboard/panel_window.h"
#include "core/error.h"

namespace sv::app::platform {

// Fails when the window is not one of this desktop's native windows ("the
// panel is not an X11 window").
[[nodiscard]] Result<std::unique_ptr<panel::PanelNativeOps>> make_panel_native_ops(
    QWidget* window, std::function<void(std::function<void(std::int64_t)>)> on_next_frame,
    std::function<void(bool)> set_transparent);

}  // namespace sv::app::platform
