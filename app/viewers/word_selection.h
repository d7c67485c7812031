#pragma once

// The words a person picks in the preview's words view: a press on a word
// starts a drag that adds (the word was not picked) or removes (it was) the
// range from the pressed word to the word under the pointer, against the
// selection as it was at the press.

#include <cstddef>
#include <set>

#include "app/clipboard/model/viewer_text.h"

namespace sv::app::viewers {

class WordSelection {
 public:
  void press(std::size_t word) {
    using Mode = clipboard::RangeSelection::Mode;
    range_.base = range_.selected;
    range_.mode = range_.selected.contains(word) ? Mode::Deselect : Mode::Select;
    range_.anchor = word;
    apply(word);
  }
  // Only while a drag is active.
  void extend(std::size_t word) { apply(word); }
  void apply(std::size_t word) { clipboard::range_selection_drag_to(range_, word); }
  void end_drag() { range_.mode = clipboard::RangeSelection::Mode::None; }
  void clear() { clipboard::range_selection_clear(range_); }

  [[nodiscard]] const std::set<std::size_t>& selected() const { return range_.selected; }
  [[nodiscard]] bool dragging() const {
    return range_.mode != clipboard::RangeSelection::Mode::None;
  }

 private:
  clipboard::RangeSelection range_;
};

}  // namespace sv::app::viewers
