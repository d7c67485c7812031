#pragma once

// The fonts of the user interface. Text is sized in pixels, never in points,
// so that one rem means the same on every screen.
//
// The families are those of the Windows desktop ("Segoe UI", "Consolas") and
// their fallbacks, each followed by the font that stands in for it elsewhere
// (Noto Sans, Noto Sans CJK, Noto Color Emoji, DejaVu); Qt takes the first
// family that is installed and falls back through the rest for characters it
// lacks.

#include <QFont>
#include <QStringList>

namespace sv::ui {

inline constexpr const char* kUiFontFamily = "Segoe UI";
inline constexpr const char* kMonospaceFontFamily = "Consolas";

// "Microsoft YaHei UI", "Segoe UI Emoji", "Segoe UI Symbol": the fallbacks of
// the UI font on Windows.
[[nodiscard]] QStringList ui_font_fallbacks();

// Every family of the UI font, in the order Qt tries them.
[[nodiscard]] QStringList ui_font_families();
// Every family of monospace text: "Consolas", its stand-ins, then the CJK
// fallback "Microsoft YaHei UI" and its stand-in.
[[nodiscard]] QStringList monospace_font_families();

// The UI font at a pixel size (rounded to whole pixels), weight normal.
[[nodiscard]] QFont ui_font(qreal pixel_size);
[[nodiscard]] QFont monospace_font(qreal pixel_size);

}  // namespace sv::ui
