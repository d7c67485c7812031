#pragma once

// The figures of the overview dashboard, worked out from the storage
// overview and the storage-limit setting before anything is drawn: the
// count format, the limit's fraction, percent and status, the usage bars,
// the trend's scale, peak and axis labels, the shares, the average and the
// history span. No widgets here; the dashboard's blocks draw these.

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/retention/overview.h"

namespace sv::app::preferences::view::overview {

// The count with "," before every group of three digits from the right:
// 0, 999, 1,000, 1,234,567.
[[nodiscard]] std::string overview_count_text(std::uint64_t count);
// The same for the store's signed counts, which are never below 0.
[[nodiscard]] QString count_text(std::int64_t count);
// A byte count as the panel writes sizes ("0 B", "1.5 KB").
[[nodiscard]] QString size_text(std::uint64_t bytes);

// ---- the storage card ----

enum class StorageStatus : std::uint8_t { Ok, Warning, Over };
// "ok", "warning", "over": the end of the status text's key.
[[nodiscard]] std::string_view storage_status_name(StorageStatus status);

struct StorageFigures {
  std::uint64_t limit_bytes = 0;
  // used / limit, 0 without a limit.
  double fraction = 0;
  // "<1" above 0 and below 1 percent, else the whole percent.
  std::string percent_text;
  StorageStatus status = StorageStatus::Ok;
  // The bytes a full bar stands for: the larger of limit and use, at least 1.
  std::uint64_t bar_scale = 1;
  // Where the limit marker stands (a fraction of the bar), only while a
  // limit is set and the use passes it.
  std::optional<float> marker_at;
};
[[nodiscard]] StorageFigures storage_figures(std::uint64_t used_bytes, std::uint32_t limit_mb);

// The filled part of a usage bar: a / b, at least 0.02 and at most 1, when
// both are above 0; 0 otherwise.
[[nodiscard]] float overview_bar_fraction(std::uint64_t a, std::uint64_t b);

// The width of one storage segment as a fraction of the bar; none for a
// segment of 0 bytes.
[[nodiscard]] std::optional<float> storage_bar_segment(std::uint64_t bytes,
                                                       std::uint64_t bar_scale);

// ---- the trend ----

// The top of the chart's axis: the largest day below 10 as it is (1 for
// none), else the first of 10, 12, 15, 20, 25, 30, 40, 50, 60, 80, 100 times
// a power of ten that reaches it.
[[nodiscard]] std::uint64_t trend_scale(std::span<const core::retention::TrendDay> trend);
// The day with the highest non-zero count, the later of equal ones; none
// when every day is 0.
[[nodiscard]] std::optional<std::size_t> trend_peak(
    std::span<const core::retention::TrendDay> trend);
// The label under day `index` of `day_count` days: "Today" under the last
// (also when it is the only one), "%m/%d" under every seventh day before
// it, none under the first day and the others.
[[nodiscard]] std::optional<QString> trend_axis_label(std::size_t index,
                                                      const core::retention::TrendDay& day,
                                                      std::size_t day_count);
// "%Y-%m-%d" and "%m/%d" of a day.
[[nodiscard]] QString day_text(int year, unsigned month, unsigned day);
[[nodiscard]] QString month_day_text(unsigned month, unsigned day);

// ---- tiles and shares ----

// "<1%" below one percent, else the whole percent; "0%" when either is 0.
[[nodiscard]] QString share_text(std::uint64_t count, std::uint64_t total);
// The trend's records per day: one decimal below 10, none from there on.
[[nodiscard]] QString average_text(std::uint64_t sum, std::size_t days);

// The history span tile's value and caption: "12 days" and "Since
// 2025-01-02", or "--" and "No records yet" for an empty store.
struct SpanTexts {
  QString value;
  QString caption;
};
[[nodiscard]] SpanTexts span_texts(const std::optional<core::retention::LocalDate>& first,
                                   core::retention::LocalDate today);
// Today as the last trend day has it, else the local date now.
[[nodiscard]] core::retention::LocalDate overview_today(
    std::span<const core::retention::TrendDay> trend);

}  // namespace sv::app::preferences::view::overview
