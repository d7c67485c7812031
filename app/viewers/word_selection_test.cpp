/*
 * Steps WordSelection through pointer-like sequences of press, extend, end_drag and clear,
 * comparing the whole selected set along the way. Each test starts with a fresh selection, so its
 * expectations build on its own earlier calls.
 */
#include "app/viewers/word_selection.h"

#include <set>

#include <gtest/gtest.h>

namespace sv::app::viewers {
namespace {

using Set = std::set<std::size_t>;

TEST(WordSelectionTest, SelectingDragFollowsThePointerBackAndForth) {
  WordSelection selection;
  selection.press(0);
  EXPECT_EQ(selection.selected(), (Set{0}));
  EXPECT_TRUE(selection.dragging());
  selection.extend(4);
  EXPECT_EQ(selection.selected(), (Set{0, 1, 2, 3, 4}));
  selection.extend(0);
  EXPECT_EQ(selection.selected(), (Set{0}));
  selection.end_drag();
  EXPECT_FALSE(selection.dragging());
  selection.extend(3);  // no drag: nothing changes
  EXPECT_EQ(selection.selected(), (Set{0}));
}

TEST(WordSelectionTest, PressOnASelectedWordRemovesFromTheEarlierSet) {
  WordSelection selection;
  selection.press(1);
  selection.extend(6);
  selection.end_drag();
  selection.press(3);  // selected: a removing drag against {1..6}
  EXPECT_EQ(selection.selected(), (Set{1, 2, 4, 5, 6}));
  // The range 3..8 is applied to the set at the press, {1..6}, so 3 to 6 go.
  selection.extend(8);
  EXPECT_EQ(selection.selected(), (Set{1, 2}));
  // Crossing the pressed word makes the range 2..3, so 4 to 6 return.
  selection.extend(2);
  EXPECT_EQ(selection.selected(), (Set{1, 4, 5, 6}));
  selection.clear();
  EXPECT_TRUE(selection.selected().empty());
  EXPECT_FALSE(selection.dragging());
}

}  // namespace
}  // namespace sv::app::viewers
