#pragma once

// Removing the WebView2 data that 1.x left in the base data folder, once per
// data directory: the marker "legacy-webview-removed" in the environment
// folder records that it is done. A failure leaves no marker, so the next
// start tries again.

#include "core/error.h"
#include "core/paths/app_paths.h"

namespace sv::core::root {

inline constexpr std::string_view kLegacyWebViewMarker = "legacy-webview-removed";
inline constexpr std::string_view kLegacyWebViewDir = "EBWebView";

// Blocking; the platform start runs it on the blocking pool and does not wait
// for it. Logs what it did or why it failed.
void remove_legacy_webview_data(const paths::AppPaths& paths);

}  // namespace sv::core::root
