#include "app/preferences/value_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sv::app::preferences {
namespace {

using ::testing::ElementsAre;

struct CountingView {
  int redraws = 0;
  void update() { ++redraws; }
};

TEST(ByteSetToggle, OnAppendsOnceAndOffDropsEveryCopyInOrder) {
  CountingView view;
  std::vector<std::uint8_t> values{3, 1};
  byte_set_toggle(values, 2, true, view);
  EXPECT_THAT(values, ElementsAre(3, 1, 2));
  // Again: the list stays as it is, and the view still redraws.
  byte_set_toggle(values, 3, true, view);
  EXPECT_THAT(values, ElementsAre(3, 1, 2));
  EXPECT_EQ(view.redraws, 2);

  // A list that holds a value twice (read from the settings file) loses both.
  values = {1, 4, 2, 4, 5};
  byte_set_toggle(values, 4, false, view);
  EXPECT_THAT(values, ElementsAre(1, 2, 5));
  byte_set_toggle(values, 9, false, view);
  EXPECT_THAT(values, ElementsAre(1, 2, 5));
  EXPECT_EQ(view.redraws, 4);
}

}  // namespace
}  // namespace sv::app::preferences
