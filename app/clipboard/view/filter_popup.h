#pragma once

// The header's filter chips and the filter popup: which chips the active
// filters give, what removing one does, the popup's choices and the menu
// the filter button opens. The header owns the filters; these functions
// change a copy it hands over.

#include <QImage>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/clipboard/model/filter.h"
#include "ui/popup_menu.h"

namespace sv::app::clipboard {

// One chip of the header: the time range, an application (by its index in
// the filters' applications) or a kind (by its index in the kinds).
struct FilterChip {
  enum class Kind : std::uint8_t { Time, App, Kind };
  Kind kind = Kind::Time;
  std::size_t index = 0;
  friend bool operator==(const FilterChip&, const FilterChip&) = default;
};

// The time range first, then the applications and the kinds in the order
// they were picked.
[[nodiscard]] std::vector<FilterChip> header_filter_chips(const SearchFilters& filters);
// Removes the filter the chip stands for; a chip that no longer matches the
// filters changes nothing.
void filter_remove_chip(SearchFilters& filters, const FilterChip& chip);
// How many chips the header shows before the overflow chip "+N".
inline constexpr std::size_t kShownChips = 2;

[[nodiscard]] QString filter_time_label(SinceRange range);
[[nodiscard]] QString filter_kind_label(FilterKind kind);
[[nodiscard]] QString filter_chip_label(const SearchFilters& filters, const FilterChip& chip);

// A choice of the popup.
struct FilterChoice {
  enum class Kind : std::uint8_t { Time, App, Kind, Clear };
  Kind kind = Kind::Clear;
  SinceRange since = SinceRange::Today;
  FilterKind filter_kind = FilterKind::Link;
  SourceApp app;
};
// Choosing the active time range again turns it off; an application or a
// kind is added at the end or removed; clear empties everything.
void filter_choose(SearchFilters& filters, const FilterChoice& choice);

[[nodiscard]] bool search_filters_has_app(const SearchFilters& filters, const SourceApp& app);

// The popup, rebuilt each time it opens: the time section, the
// applications section (a disabled "no applications" entry without any),
// the kinds section, a separator and "clear" (disabled with no filter).
// `icon` answers the decoded icon of an application, or none; `choose`
// runs when an entry is picked.
[[nodiscard]] std::vector<ui::MenuEntry> filter_popup_entries(
    const SearchFilters& filters, const std::vector<SourceApp>& apps,
    const std::function<std::optional<QImage>(const SourceApp&)>& icon,
    const std::function<void(const FilterChoice&)>& choose);

}  // namespace sv::app::clipboard
