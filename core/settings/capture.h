#pragma once

// "clipboard"."capture": which clipboard formats are captured, their size
// limits and the priority of the formats when one change offers several.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/json/record.h"

namespace sv::core::settings {

// Declared in the default priority order (not the order of the switches).
enum class CaptureKind : std::uint8_t { Files, Image, Html, Rtf, Text };

inline constexpr std::array<CaptureKind, 5> kDefaultCaptureOrder{
    CaptureKind::Files, CaptureKind::Image, CaptureKind::Html, CaptureKind::Rtf, CaptureKind::Text};

struct Capture {
  bool text = true;
  bool html = true;
  bool rtf = true;
  bool image = true;
  bool files = true;
  // In mebibytes; 0 means no limit.
  std::uint32_t max_text_mb = 4;
  std::uint32_t max_image_mb = 100;
  // Stored exactly as given: it may be empty, repeat kinds or lack some.
  // Capture works with merge_unique_kind_bytes(order).
  std::vector<CaptureKind> order{kDefaultCaptureOrder.begin(), kDefaultCaptureOrder.end()};
  friend bool operator==(const Capture&, const Capture&) = default;
};

// The effective capture order: the kinds of `order` at their first
// occurrence, then the kinds it lacks in default order. Every kind appears
// exactly once.
[[nodiscard]] std::vector<CaptureKind> merge_unique_kind_bytes(std::span<const CaptureKind> order);

// The capture switch of a kind.
[[nodiscard]] bool capture_kind_enabled(const Capture& capture, CaptureKind kind);

}  // namespace sv::core::settings

namespace sv::core::json {

template <>
struct EnumNames<settings::CaptureKind> {
  static constexpr std::array<std::string_view, 5> json{"files", "image", "html", "rtf", "text"};
  static constexpr std::array<std::string_view, 5> rendered{"Files", "Image", "Html", "Rtf",
                                                            "Text"};
};

template <>
struct Record<settings::Capture> {
  using R = settings::Capture;
  static constexpr std::string_view name = "Capture";
  static constexpr auto fields = std::tuple{
      field("text", "text", &R::text),
      field("html", "html", &R::html),
      field("rtf", "rtf", &R::rtf),
      field("image", "image", &R::image),
      field("files", "files", &R::files),
      field("maxTextMb", "max_text_mb", &R::max_text_mb),
      field("maxImageMb", "max_image_mb", &R::max_image_mb),
      field("order", "order", &R::order),
  };
};

}  // namespace sv::core::json
