/*
 * Checks that ticks_between subtracts modulo 2^32, so a span across the counter's wrap still comes
 * out right.
 */
#include "os/idle.h"

#include <gtest/gtest.h>

namespace sv::os {
namespace {

TEST(TicksBetween, CountsAcrossTheWrapOfThe32BitCounter) {
  struct Case {
    std::uint32_t then;
    std::uint32_t now;
    std::uint32_t expected;
  };
  // From 0xFFFFFF00, 0x100 ticks reach zero and 0x10 more make 0x110.
  const Case cases[] = {
      {1'000, 601'000, 600'000},
      {0xFFFF'FF00U, 0x0000'0010U, 0x110U},
      {0xFFFF'FFFFU, 0U, 1U},
      {5, 5, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ticks_between(c.then, c.now), c.expected) << c.then << " -> " << c.now;
  }
}

}  // namespace
}  // namespace sv::os
