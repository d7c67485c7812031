#pragma once

// The multi-choice value lists of the preference pages: the chosen values of
// one setting, each a small enumeration value, kept in the order chosen.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sv::app::preferences {

// Turns `value` on (appended once, a value already chosen keeps its place)
// or off (every copy removed, the others keep their order), then redraws
// the view, whether or not the list changed.
template <class View>
void byte_set_toggle(std::vector<std::uint8_t>& values, std::uint8_t value, bool on, View& view) {
  if (!on) {
    std::erase(values, value);
  } else if (std::find(values.begin(), values.end(), value) == values.end()) {
    values.push_back(value);
  }
  view.update();
}

}  // namespace sv::app::preferences
