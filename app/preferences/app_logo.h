#pragma once

// The program's logo as the preferences sidebar and the onboarding window
// show it: the drawing "icons/app-logo.svg" rendered once into a 192 x 192
// image, kept for the life of the process.

#include <QImage>

namespace sv::app::preferences {

inline constexpr int kAppLogoSize = 192;

// Built on the first call, on the UI thread.
[[nodiscard]] const QImage& app_logo_image();

}  // namespace sv::app::preferences
