/*
 * Translates between the active search filters and the two places that show them, the header chips
 * and the filter popup. A chip is only a position in the filters: header_filter_chips hands out
 * the positions, and filter_chip_label and filter_remove_chip look them up again. A popup entry
 * instead carries a whole FilterChoice, passed to the caller's callback when picked; filter_choose
 * applies such a choice. Nothing is stored here, so chips and entries describe the filters they
 * were built from and have to be built anew after a change.
 */
#include "app/clipboard/view/filter_popup.h"

#include <algorithm>
#include <array>

#include "app/i18n/i18n.h"

namespace sv::app::clipboard {
namespace {

QString text(std::string_view key) { return QString::fromStdString(i18n::i18n_text(key)); }
// The length is passed along because a string_view need not end in a null character.
QString qtext(const SharedText& value) {
  const std::string_view view = value.view();
  return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

// Applications are the same when their id lists match, order included; name and icon do not count.
// A missing list is taken as an empty one. The conditional yields a temporary, which the const
// reference keeps alive until the return.
bool same_ids(const SourceApp& a, const SourceApp& b) {
  const auto& x = a.ids ? *a.ids : std::vector<std::string>{};
  const auto& y = b.ids ? *b.ids : std::vector<std::string>{};
  return x == y;
}

// The order of these two arrays is the order of the popup's rows; a value left out here gets no
// row.
constexpr std::array kTimes{SinceRange::Today, SinceRange::Week, SinceRange::Month};
constexpr std::array kKinds{FilterKind::Link, FilterKind::Email, FilterKind::Color,
                            FilterKind::Path, FilterKind::Rich};

// A section's caption: a disabled entry with the section's icon.
ui::MenuEntry caption(std::string_view key, ui::IconName icon) {
  return std::move(ui::MenuEntry::item(text(key), {})).icon(icon).disabled();
}

}  // namespace

// Indexes start at 0 within each list: a time range, two applications and one kind give Time 0,
// App 0, App 1, Kind 0.
std::vector<FilterChip> header_filter_chips(const SearchFilters& filters) {
  std::vector<FilterChip> chips;
  if (filters.since) chips.push_back({FilterChip::Kind::Time, 0});
  for (std::size_t i = 0; i < filters.apps.size(); ++i) chips.push_back({FilterChip::Kind::App, i});
  for (std::size_t i = 0; i < filters.kinds.size(); ++i) {
    chips.push_back({FilterChip::Kind::Kind, i});
  }
  return chips;
}

// Erasing moves the later filters down. With applications A, B and C, removing App 0 makes App 1
// mean C, so chips built before the removal must not be used after it. The bounds checks only
// catch an index past the end.
void filter_remove_chip(SearchFilters& filters, const FilterChip& chip) {
  switch (chip.kind) {
    case FilterChip::Kind::Time:
      filters.since.reset();
      break;
    case FilterChip::Kind::App:
      if (chip.index < filters.apps.size()) {
        filters.apps.erase(filters.apps.begin() + static_cast<std::ptrdiff_t>(chip.index));
      }
      break;
    case FilterChip::Kind::Kind:
      if (chip.index < filters.kinds.size()) {
        filters.kinds.erase(filters.kinds.begin() + static_cast<std::ptrdiff_t>(chip.index));
      }
      break;
  }
}

QString filter_time_label(SinceRange range) {
  switch (range) {
    case SinceRange::Today:
      return text("clipboard:filter.since.today");
    case SinceRange::Week:
      return text("clipboard:filter.since.week");
    case SinceRange::Month:
      break;
  }
  // Month leaves the switch to end here, so a value outside the enum also gets a label.
  return text("clipboard:filter.since.month");
}

QString filter_kind_label(FilterKind kind) {
  switch (kind) {
    case FilterKind::Link:
      return text("clipboard:filter.kinds.link");
    case FilterKind::Email:
      return text("clipboard:filter.kinds.email");
    case FilterKind::Color:
      return text("clipboard:filter.kinds.color");
    case FilterKind::Path:
      return text("clipboard:filter.kinds.path");
    case FilterKind::Rich:
      break;
  }
  return text("clipboard:filter.kinds.rich");
}

// A chip whose filter is gone gets an empty label rather than a read past the end of the list.
QString filter_chip_label(const SearchFilters& filters, const FilterChip& chip) {
  switch (chip.kind) {
    case FilterChip::Kind::Time:
      return filters.since ? filter_time_label(*filters.since) : QString();
    case FilterChip::Kind::App:
      return chip.index < filters.apps.size() ? qtext(filters.apps[chip.index].name) : QString();
    case FilterChip::Kind::Kind:
      break;
  }
  return chip.index < filters.kinds.size() ? filter_kind_label(filters.kinds[chip.index])
                                           : QString();
}

bool search_filters_has_app(const SearchFilters& filters, const SourceApp& app) {
  return std::any_of(filters.apps.begin(), filters.apps.end(),
                     [&](const SourceApp& entry) { return same_ids(entry, app); });
}

void filter_choose(SearchFilters& filters, const FilterChoice& choice) {
  switch (choice.kind) {
    case FilterChoice::Kind::Time:
      // An unset range equals no choice, so the first pick sets it. With Today active, Today
      // clears it and Week replaces it.
      if (filters.since == choice.since) {
        filters.since.reset();
      } else {
        filters.since = choice.since;
      }
      break;
    case FilterChoice::Kind::App:
      search_filters_toggle_app(filters, choice.app);
      break;
    case FilterChoice::Kind::Kind:
      static_cast<void>(search_filters_toggle_kind(filters, choice.filter_kind));
      break;
    case FilterChoice::Kind::Clear:
      // Assigns a default-made value, so each field of the filters is reset, not just the three
      // lists of chips.
      filters = {};
      break;
  }
}

std::vector<ui::MenuEntry> filter_popup_entries(
    const SearchFilters& filters, const std::vector<SourceApp>& apps,
    const std::function<std::optional<QImage>(const SourceApp&)>& icon,
    const std::function<void(const FilterChoice&)>& choose) {
  std::vector<ui::MenuEntry> entries;
  // The entries run long after this function has returned, so each closure owns a copy of the
  // callback and of its choice; a reference to `choose` would dangle by then.
  const auto pick = [&choose](FilterChoice choice) {
    return [choose, choice = std::move(choice)] { choose(choice); };
  };

  entries.push_back(caption("clipboard:filter.time", ui::IconName::Clock));
  for (const SinceRange range : kTimes) {
    // Without an active time range the comparison is false for all three rows, and none is
    // checked.
    entries.push_back(
        std::move(ui::MenuEntry::item(filter_time_label(range),
                                      pick({.kind = FilterChoice::Kind::Time, .since = range})))
            .checked(filters.since == range));
  }
  entries.push_back(ui::MenuEntry::separator());

  entries.push_back(caption("clipboard:filter.apps", ui::IconName::AppWindow));
  if (apps.empty()) {
    entries.push_back(
        std::move(ui::MenuEntry::item(text("clipboard:filter.noApps"), {})).disabled());
  }
  for (const SourceApp& app : apps) {
    ui::MenuEntry entry =
        std::move(ui::MenuEntry::item(qtext(app.name),
                                      pick({.kind = FilterChoice::Kind::App, .app = app})))
            .checked(search_filters_has_app(filters, app));
    // The callback may be empty, and calling an empty std::function throws, so it is tested first.
    // An application without an icon path is not asked about, and one whose icon is not available
    // keeps a plain entry.
    if (app.icon_path && icon) {
      if (std::optional<QImage> image = icon(app)) entry = std::move(entry).image(*image);
    }
    entries.push_back(std::move(entry));
  }
  entries.push_back(ui::MenuEntry::separator());

  entries.push_back(caption("clipboard:filter.type", ui::IconName::Shapes));
  for (const FilterKind kind : kKinds) {
    const bool checked =
        std::find(filters.kinds.begin(), filters.kinds.end(), kind) != filters.kinds.end();
    entries.push_back(std::move(ui::MenuEntry::item(
                                    filter_kind_label(kind),
                                    pick({.kind = FilterChoice::Kind::Kind, .filter_kind = kind})))
                          .checked(checked));
  }
  entries.push_back(ui::MenuEntry::separator());
  // For Clear only the kind of the choice matters; filter_choose reads none of its other fields.
  entries.push_back(std::move(ui::MenuEntry::item(text("clipboard:filter.clear"),
                                                  pick({.kind = FilterChoice::Kind::Clear})))
                        .icon(ui::IconName::FilterX)
                        .disabled(search_filters_is_empty(filters)));
  return entries;
}

}  // namespace sv::app::clipboard
