/*
 * Works out the overview dashboard's figures as plain values and texts. The functions share no
 * state and can be called in any order, but translated texts are in the language current at the
 * call and must be asked for again after it changes. overview_count_text does the digit grouping
 * for the other texts. Thresholds are compared before rounding, so a shown percent can look higher
 * than its status, and each division keeps its divisor above zero.
 */
#include "app/preferences/view/overview/figures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "app/clipboard/model/display_helpers.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/view_text.h"
#include "core/time/rfc3339.h"

namespace sv::app::preferences::view::overview {

namespace {

constexpr std::uint64_t kOverviewMegabyte = 1'048'576;

// The size formatter takes a signed number; a value above its range would turn negative without
// the cap.
std::int64_t overview_clamped_signed(std::uint64_t value) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(value, kMax));
}

}  // namespace

std::string overview_count_text(std::uint64_t count) {
  std::string digits = std::to_string(count);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits still to come make whole groups: 1234567 gets one before the 2
    // and one before the 5. The test for 0 keeps 999 from starting with a comma.
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// A negative count is shown as 0, since the cast would turn it into a huge number.
QString count_text(std::int64_t count) {
  return qs(overview_count_text(count < 0 ? 0 : static_cast<std::uint64_t>(count)));
}

QString size_text(std::uint64_t bytes) {
  return qs(clipboard::format_byte_size(overview_clamped_signed(bytes)));
}

std::string_view storage_status_name(StorageStatus status) {
  switch (status) {
    case StorageStatus::Warning:
      return "warning";
    case StorageStatus::Over:
      return "over";
    case StorageStatus::Ok:
      break;
  }
  return "ok";
}

StorageFigures storage_figures(std::uint64_t used_bytes, std::uint32_t limit_mb) {
  StorageFigures figures;
  // Widened before multiplying: in 32 bits a limit of 4096 MB would wrap to 0.
  figures.limit_bytes = std::uint64_t{limit_mb} * kOverviewMegabyte;
  if (limit_mb != 0) {
    figures.fraction = static_cast<double>(used_bytes) / static_cast<double>(figures.limit_bytes);
  }
  const double percent = figures.fraction * 100.0;
  figures.percent_text =
      percent > 0 && percent < 1 ? std::string("<1") : fmt::format("{}", std::llround(percent));
  // The exact fraction decides, so 79.6 percent reads "80" and stays Ok, and a store filled
  // exactly to its limit is a Warning.
  if (figures.fraction > 1.0) {
    figures.status = StorageStatus::Over;
  } else if (figures.fraction >= 0.8) {
    figures.status = StorageStatus::Warning;
  }
  figures.bar_scale = std::max({figures.limit_bytes, used_bytes, std::uint64_t{1}});
  if (limit_mb != 0 && used_bytes > figures.limit_bytes) {
    // For 3 MB used of 2 MB the bar stands for 3 MB and the marker lies at two thirds.
    figures.marker_at =
        static_cast<float>(figures.limit_bytes) / static_cast<float>(figures.bar_scale);
  }
  return figures;
}

float overview_bar_fraction(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return std::clamp(static_cast<float>(a) / static_cast<float>(b), 0.02F, 1.0F);
}

// Unlike overview_bar_fraction this has no smallest width, so segments side by side keep their
// true proportions.
std::optional<float> storage_bar_segment(std::uint64_t bytes, std::uint64_t bar_scale) {
  if (bytes == 0) return std::nullopt;
  return static_cast<float>(bytes) / static_cast<float>(std::max<std::uint64_t>(bar_scale, 1));
}

// ---- the trend ----

std::uint64_t trend_scale(std::span<const core::retention::TrendDay> trend) {
  std::uint64_t most = 0;
  for (const auto& day : trend) {
    most = std::max(most, static_cast<std::uint64_t>(std::max<std::int64_t>(day.item_count, 0)));
  }
  if (most < 10) return most == 0 ? 1 : most;
  // Ends as the largest power of ten not above the peak. Dividing the peak, not multiplying the
  // power, keeps the test from overflowing.
  std::uint64_t power = 10;
  while (power <= most / 10) power *= 10;
  // For a peak of 1,234 the power is 1,000, and the tops tried are 1,000, 1,200 and 1,500, which
  // is taken.
  static constexpr std::array<std::uint64_t, 11> kSteps{10, 12, 15, 20, 25, 30,
                                                        40, 50, 60, 80, 100};
  for (const std::uint64_t step : kSteps) {
    // power / 10 * step, kept exact for a power of 10.
    const std::uint64_t top = power / 10 * step;
    if (top >= most) return top;
  }
  return power * 10;
}

std::optional<std::size_t> trend_peak(std::span<const core::retention::TrendDay> trend) {
  std::optional<std::size_t> peak;
  for (std::size_t i = 0; i < trend.size(); ++i) {
    if (trend[i].item_count <= 0) continue;
    // >= and not >, so the later of equal days wins.
    if (!peak || trend[i].item_count >= trend[*peak].item_count) peak = i;
  }
  return peak;
}

QString day_text(int year, unsigned month, unsigned day) {
  return qs(fmt::format("{:04}-{:02}-{:02}", year, month, day));
}

QString month_day_text(unsigned month, unsigned day) {
  return qs(fmt::format("{:02}/{:02}", month, day));
}

std::optional<QString> trend_axis_label(std::size_t index, const core::retention::TrendDay& day,
                                        std::size_t day_count) {
  // No days are treated as one, or the subtraction would wrap around.
  const std::size_t last = std::max<std::size_t>(day_count, 1) - 1;
  // The range is tested first, because last - index would wrap for an index past the end.
  if (index > last || (last - index) % 7 != 0) return std::nullopt;
  if (index == last) return tr_key("preferences:overview.trend.today");
  // The first column's label would stand cut at the chart's left edge.
  if (index == 0) return std::nullopt;
  return month_day_text(day.month, day.day);
}

// ---- tiles and shares ----

QString share_text(std::uint64_t count, std::uint64_t total) {
  if (count == 0 || total == 0) return QStringLiteral("0%");
  const double share = static_cast<double>(count) / static_cast<double>(total) * 100.0;
  if (share < 1) return QStringLiteral("<1%");
  return QString::number(std::llround(share)) + QLatin1Char('%');
}

QString average_text(std::uint64_t sum, std::size_t days) {
  const double average =
      static_cast<double>(sum) / static_cast<double>(std::max<std::size_t>(days, 1));
  // Decided before rounding: 9.96 is below 10 and prints as "10.0".
  if (average < 10) return qs(fmt::format("{:.1f}", average));
  return qs(overview_count_text(static_cast<std::uint64_t>(std::llround(average))));
}

SpanTexts span_texts(const std::optional<core::retention::LocalDate>& first,
                     core::retention::LocalDate today) {
  if (!first) {
    return {QStringLiteral("--"), tr_key("preferences:overview.tiles.span.empty")};
  }
  const std::int64_t days = core::retention::history_span_days(*first, today);
  const std::vector<i18n::TranslationArg> value_args{
      {"days", overview_count_text(static_cast<std::uint64_t>(days))}};
  const std::vector<i18n::TranslationArg> since_args{
      {"date", day_text(first->year, first->month, first->day).toStdString()}};
  // The plain number picks the singular or plural form, while the grouped text from value_args is
  // what is shown.
  return {qs(i18n::i18n_text_count("preferences:overview.tiles.span.value", days, value_args)),
          qs(i18n::i18n_text_args("preferences:overview.tiles.span.since", since_args))};
}

core::retention::LocalDate overview_today(std::span<const core::retention::TrendDay> trend) {
  // Taking the trend's own last day keeps the tiles in step with the chart when midnight passes
  // after the figures were read.
  if (!trend.empty()) return {trend.back().year, trend.back().month, trend.back().day};
  return core::retention::local_calendar_date(core::time::now_utc());
}

}  // namespace sv::app::preferences::view::overview
