/*
 * Turns the stored capture settings into usable answers: a complete, duplicate-free format order
 * and the switch for one format.
 */
#include "core/settings/capture.h"

#include <algorithm>

namespace sv::core::settings {

std::vector<CaptureKind> merge_unique_kind_bytes(std::span<const CaptureKind> order) {
  std::vector<CaptureKind> out;
  out.reserve(kDefaultCaptureOrder.size());
  const auto add_new = [&](CaptureKind kind) {
    if (std::find(out.begin(), out.end(), kind) == out.end()) out.push_back(kind);
  };
  // Given order goes first, so {Text, Text} yields Text, Files, Image, Html, Rtf.
  for (CaptureKind kind : order) add_new(kind);
  for (CaptureKind kind : kDefaultCaptureOrder) add_new(kind);
  return out;
}

bool capture_kind_enabled(const Capture& capture, CaptureKind kind) {
  switch (kind) {
    case CaptureKind::Files:
      return capture.files;
    case CaptureKind::Image:
      return capture.image;
    case CaptureKind::Html:
      return capture.html;
    case CaptureKind::Rtf:
      return capture.rtf;
    case CaptureKind::Text:
      return capture.text;
  }
  // Reached only by a value outside the enumerators.
  return false;
}

}  // namespace sv::core::settings
