#pragma once

// The filter steps that the panel, its dialogs and the preference pages
// walk their records with (app/clipboard/model/step.h): the image sequence of
// the viewer, the cards of a reorder section, range selection, rendered rows, the non-blank lines
// of a card, the snippets found in a text, ids in a set and rule deletion. The kinds of the group
// bar's entries are decoded by decode_filter_kind (app/clipboard/model/filter.h),
// and the key bindings that are not the panel's are kept by
// keymap_foreign_bindings (app/clipboard/keys/panel_actions.h).

#include <QRectF>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/clipboard/list/list.h"
#include "app/clipboard/model/list_model.h"
#include "app/clipboard/model/row_parts.h"
#include "app/clipboard/model/step.h"

namespace sv::app::clipboard {

// A selected item as range selection records it.
struct SelectionEntry {
  SharedText id;
  bool favorite = false;
  bool pinned = false;
  friend bool operator==(const SelectionEntry&, const SelectionEntry&) = default;
};

// One image row handed to the viewer: its id and, when the item carries
// both, its size in pixels.
struct ViewerImageEntry {
  SharedText id;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  // The stored image's file name, whose thumbnail the viewer paints until
  // the original is decoded; empty for none.
  SharedText file_name;
  friend bool operator==(const ViewerImageEntry&, const ViewerImageEntry&) = default;
};

// Where a snippet's text first occurs in an item's text, in bytes.
struct SnippetSpan {
  std::string text;
  std::size_t start = 0;
  std::size_t end = 0;
  SnippetKind kind = SnippetKind::Number;
  friend bool operator==(const SnippetSpan&, const SnippetSpan&) = default;
};

// The image rows among `rows`, in their order.
[[nodiscard]] inline auto image_items_of_rows(const ListModel& model,
                                              std::span<const std::uint64_t> rows) {
  return filter_step(rows, [&model](std::uint64_t row) -> std::optional<ViewerImageEntry> {
    const ListItemPtr item = list_model_item_at(model, row);
    if (!item || item->kind != ClipboardKind::Image) return std::nullopt;
    ViewerImageEntry entry{.id = item->id, .width = {}, .height = {}, .file_name = item->content};
    if (item->width && item->height) {
      entry.width = item->width;
      entry.height = item->height;
    }
    return entry;
  });
}

// The cards of a reorder section (0 pinned, 1 favourites).
[[nodiscard]] inline auto cards_in_section(std::span<const HitMap::Row> cards,
                                           std::uint8_t section) {
  return filter_step(cards, [section](const HitMap::Row& card) -> std::optional<HitMap::Row> {
    if (card.partition != section) return std::nullopt;
    return card;
  });
}

// The same without the card of `except_id`.
[[nodiscard]] inline auto cards_in_section_except(std::span<const HitMap::Row> cards,
                                                  std::uint8_t section,
                                                  std::string_view except_id) {
  return filter_step(cards,
                     [section, except_id](const HitMap::Row& card) -> std::optional<HitMap::Row> {
                       if (card.partition != section || card.id == except_id) return std::nullopt;
                       return card;
                     });
}

// The same, only the cards that overlap the viewport (a card that merely
// touches its edge does not); none without a viewport.
[[nodiscard]] inline auto visible_cards_in_section_except(std::span<const HitMap::Row> cards,
                                                          std::uint8_t section,
                                                          std::string_view except_id,
                                                          std::optional<QRectF> viewport) {
  return filter_step(
      cards, [section, except_id, viewport](const HitMap::Row& card) -> std::optional<HitMap::Row> {
        if (card.partition != section || !viewport) return std::nullopt;
        const QRectF& b = card.bounds;
        if (!(b.y() < viewport->y() + viewport->height() && b.y() + b.height() > viewport->y())) {
          return std::nullopt;
        }
        if (card.id == except_id) return std::nullopt;
        return card;
      });
}

// The rows from `first` to `last` (both included) as selection entries. The
// step ends at the first row the model holds no item for and raises
// `missing`.
class RangeSelectionRefs {
 public:
  using Value = SelectionEntry;
  RangeSelectionRefs(const ListModel& model, std::uint64_t first, std::uint64_t last, bool& missing)
      : model_(model), next_(first), last_(last), missing_(missing) {}

  std::optional<SelectionEntry> next();

 private:
  const ListModel& model_;
  std::uint64_t next_;
  std::uint64_t last_;
  bool& missing_;
  bool ended_ = false;
};
[[nodiscard]] inline RangeSelectionRefs range_selection_refs(const ListModel& model,
                                                             std::uint64_t first,
                                                             std::uint64_t last, bool& missing) {
  return {model, first, last, missing};
}

// Rows with their value, as (item id, value); rows without an item are
// skipped.
[[nodiscard]] inline auto rendered_row_ids(const ListModel& model,
                                           std::span<const std::pair<std::uint64_t, float>> rows) {
  return filter_step(rows,
                     [&model](const std::pair<std::uint64_t, float>& row)
                         -> std::optional<std::pair<SharedText, float>> {
                       const ListItemPtr item = list_model_item_at(model, row.first);
                       if (!item) return std::nullopt;
                       return std::pair{item->id, row.second};
                     });
}

// The items of `rows` but the row `except`.
[[nodiscard]] inline auto items_except_row(const ListModel& model,
                                           std::span<const std::uint64_t> rows,
                                           std::uint64_t except) {
  return filter_step(rows, [&model, except](std::uint64_t row) -> std::optional<ListItemPtr> {
    if (row == except) return std::nullopt;
    ListItemPtr item = list_model_item_at(model, row);
    if (!item) return std::nullopt;
    return item;
  });
}

// The lines of a text (split at each line feed), trimmed of Unicode white
// space at both ends; blank lines are left out.
[[nodiscard]] std::vector<std::string> nonblank_lines(std::string_view text);

// The first occurrence of each snippet in `text` (bytes, exact).
[[nodiscard]] std::vector<SnippetSpan> find_snippet_spans(std::string_view text,
                                                          std::span<const QuickSnippet> snippets);

// The ids that are members of `set`, in their order.
[[nodiscard]] inline auto ids_in_set(std::span<const SharedText> ids,
                                     const std::unordered_set<std::string>& set) {
  return filter_step(ids, [&set](const SharedText& id) -> std::optional<SharedText> {
    if (!set.contains(std::string(id.view()))) return std::nullopt;
    return id;
  });
}

// A list of rules (custom, auto-group or retention rules) without the rule
// `id`, to be written back.
template <class Rule>
[[nodiscard]] auto rules_except_id(std::span<const Rule> rules, std::string_view id) {
  return filter_step(rules, [id](const Rule& rule) -> std::optional<Rule> {
    if (rule.id == id) return std::nullopt;
    return rule;
  });
}

}  // namespace sv::app::clipboard
