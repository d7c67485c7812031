/*
 * Checks that a stored kind order is turned into a full order without repeats, and that each kind
 * is switched by its own flag alone.
 */
#include "core/settings/capture.h"

#include <gtest/gtest.h>

namespace sv::core::settings {
namespace {

TEST(CaptureOrder, EffectiveOrderHoldsEveryKindOnce) {
  using K = CaptureKind;
  // A kind keeps the place of its first mention, and the missing ones follow in the order of the
  // empty case: {Text, Text, Image} loses the second Text and gains Files, Html and Rtf.
  const std::pair<std::vector<K>, std::vector<K>> cases[] = {
      {{}, {K::Files, K::Image, K::Html, K::Rtf, K::Text}},
      {{K::Text}, {K::Text, K::Files, K::Image, K::Html, K::Rtf}},
      {{K::Text, K::Text, K::Image}, {K::Text, K::Image, K::Files, K::Html, K::Rtf}},
      {{K::Rtf, K::Html, K::Text, K::Image, K::Files, K::Rtf},
       {K::Rtf, K::Html, K::Text, K::Image, K::Files}},
  };
  for (const auto& [order, effective] : cases) {
    EXPECT_EQ(merge_unique_kind_bytes(order), effective);
  }
}

TEST(CaptureOrder, EachKindFollowsItsOwnSwitch) {
  const std::pair<CaptureKind, bool Capture::*> switches[] = {
      {CaptureKind::Files, &Capture::files}, {CaptureKind::Image, &Capture::image},
      {CaptureKind::Html, &Capture::html},   {CaptureKind::Rtf, &Capture::rtf},
      {CaptureKind::Text, &Capture::text},
  };
  for (const auto& [kind, off] : switches) {
    // A new record for each kind, because the inner loop expects the other switches to be on.
    Capture capture;
    capture.*off = false;
    for (const auto& [other, unused] : switches) {
      EXPECT_EQ(capture_kind_enabled(capture, other), other != kind);
    }
  }
}

}  // namespace
}  // namespace sv::core::settings
