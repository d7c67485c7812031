#pragma once

// The application-wide reduce-motion flag, set from the system's animation
// setting: while it is set, toasts appear and vanish without animation and
// tooltips are not faded in.

namespace sv::ui {

[[nodiscard]] bool reduce_motion();
void set_reduce_motion(bool reduce);

}  // namespace sv::ui
