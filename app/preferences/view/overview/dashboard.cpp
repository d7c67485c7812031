/*
 * Builds the widgets of a storage dashboard once and then, on each refresh, writes fresh texts,
 * colours and figures into them. The figures come from Preferences as an optional storage overview
 * together with the history settings; set_figures shows a loading row while the overview is absent
 * and otherwise hands it to one show function per card. The build functions must have run before a
 * refresh, since the show functions write straight into the widgets these made. A click on a row's
 * clean-up button goes the other way: a confirm dialog, a clear task on the core, then a toast and
 * a reload of the preferences.
 */
#include "app/preferences/view/overview/dashboard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "app/clipboard/source/core_source.h"
#include "app/clipboard/view/group_dialogs.h"
#include "app/clipboard/list/image_cache.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/data/app_directory.h"
#include "app/preferences/view/controls/badges.h"
#include "app/preferences/view/data/export_parts.h"
#include "app/preferences/view/controls/dialog_bodies.h"
#include "app/preferences/view/overview/figures.h"
#include "app/preferences/settings_values.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/data/storage.h"
#include "app/preferences/view/view_text.h"
#include "core/json/record.h"
#include "core/log/log.h"
#include "core/ops/delete.h"
#include "ui/asset_source.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/icon.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace sv::app::preferences::view::overview {

namespace {

namespace retention = core::retention;

// The number of group rows the organize card makes up front. An overview with more groups shows
// its first six; with fewer, the spare rows are hidden.
constexpr std::size_t kOverviewGroupRows = 6;

// The category names in keys and ids, by index, and their badges.
constexpr std::array<const char*, 9> kOverviewCategoryNames{
    "text", "html", "rtf", "url", "email", "color", "path", "image", "files"};
// Both arrays are indexed by the numeric category of a usage record, so they must keep the same
// order and length. A missing entry in a fixed-size array would compile and be filled with zero.
constexpr std::array<std::uint8_t, 9> kOverviewCategoryBadges{35, 32, 34, 44, 45, 2, 15, 33, 31};

// The key serves twice: it ends the translation key of the row's label and the object name of the
// row widget.
struct OverviewMarkSpec {
  const char* key;
  std::uint8_t badge;
};
// The order is tied to the counts array in show_organize, which is matched to these entries by
// index.
constexpr std::array<OverviewMarkSpec, 5> kOverviewMarks{
    {{"favorites", 46}, {"pinned", 47}, {"noted", 48}, {"sensitive", 49}, {"ungrouped", 50}}};

// The order must match the bytes array in show_storage and the segment colours, because one index
// picks the name, the size, the legend entry and the colour. The strings also end the translation
// keys of the segment names and hints.
constexpr std::array<const char*, 4> kOverviewSegments{"database", "image", "icon", "other"};

// A mark's row: its badge and label, its count against all records.
void mark_usage_row(OverviewCompactRow& row, const OverviewMarkSpec& mark, std::uint64_t count,
                    std::uint64_t total) {
  // The bar is measured against all records, so it reads as a share: 25 pinned of 100 records fill
  // a quarter. Marks are counted independently of one another, so the bars need not add up to a
  // full one. A mark can't be hidden, hence the false.
  row.set_content(ui::icon_asset_path(badge_icon(mark.badge)),
                  tr_key(std::string("preferences:overview.organize.") + mark.key), false, count,
                  total);
}

// A group's row: its own icon and name, the crossed-out eye when hidden,
// its count against the largest group.
void group_usage_row(OverviewCompactRow& row, const retention::GroupUsage& group,
                     std::uint64_t largest) {
  // Measured against the largest group, not all records, so the biggest group fills its bar and
  // small groups stay comparable even when most records are ungrouped. With groups of 40 and 10
  // the bars are 40/40 and 10/40.
  row.set_content(ui::svg_icon_from_path(qs(group.icon)), qs(group.name), group.is_hidden,
                  group.item_count < 0 ? 0 : static_cast<std::uint64_t>(group.item_count), largest);
}

// The overview carries signed counts and sizes while the widgets and text helpers take unsigned
// ones. A negative value becomes 0; a bare cast would turn -1 into 18446744073709551615 and spoil
// every sum and maximum it enters.
std::uint64_t overview_unsigned(std::int64_t value) {
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

// Fills named placeholders without choosing a plural form; texts whose wording depends on a number
// go through overview_count_args_text.
QString overview_args_text(std::string_view key, const std::vector<i18n::TranslationArg>& args) {
  return qs(i18n::i18n_text_args(key, args));
}

// The count here selects the singular or plural form, while the number the user reads is passed
// separately in args, already formatted. Callers must therefore give the same quantity in both
// places.
QString overview_count_args_text(std::string_view key, std::uint64_t count,
                                 const std::vector<i18n::TranslationArg>& args) {
  // The translation call takes a signed count, so larger values are capped at INT64_MAX before the
  // cast; 2^63 would otherwise come out negative.
  const auto signed_count = static_cast<std::int64_t>(
      std::min<std::uint64_t>(count, static_cast<std::uint64_t>(INT64_MAX)));
  return qs(i18n::i18n_text_count(key, signed_count, args));
}

// Makes an empty label; its text and colour are set on refresh, so that a change of language or
// theme reaches it.
QLabel* overview_label(ui::TextSize size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(ui::text_size_font(size));
  // QLabel guesses the format by default and would render text that looks like markup as rich
  // text; plain text shows it literally.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Reads the palette at the time of the call, so each refresh picks up the current theme. Ok leaves
// the switch and gets the success colour, as would a value outside the listed cases.
QColor overview_status_tone(StorageStatus status) {
  const ui::Palette& palette = ui::theme_palette();
  switch (status) {
    case StorageStatus::Warning:
      return palette.warning;
    case StorageStatus::Over:
      return palette.error;
    case StorageStatus::Ok:
      break;
  }
  return palette.success;
}

// The button starts without a label; the refresh supplies it in the current language. The id is
// fixed and independent of the language.
ui::Button* overview_small_button(const char* id, QWidget* parent) {
  auto* button = new ui::Button(QString::fromLatin1(id), {}, parent);
  button->set_size(ui::ButtonSize::XSmall);
  return button;
}

}  // namespace

// Words the body of the confirm dialog. With 10 records of which 7 are clearable, kept is 3 and
// the text that mentions kept records is used; with 5 of 5, kept is 0 and the shorter text is
// used.
QString cleanup_content_text(std::uint64_t count, std::uint64_t clearable) {
  // Compared before subtracting because the values are unsigned: 4 records with 6 clearable must
  // give 0 kept, not a wrapped-around huge number.
  const std::uint64_t kept = count > clearable ? count - clearable : 0;
  const std::vector<i18n::TranslationArg> args{{"value", overview_count_text(clearable)},
                                               {"kept", overview_count_text(kept)}};
  // The plural form follows the clearable count, the number of records the clean-up is about, and
  // not the kept one.
  return overview_count_args_text(kept == 0 ? "preferences:overview.clear.content"
                                            : "preferences:overview.clear.contentWithKept",
                                  clearable, args);
}

// ---- building ----

OverviewDashboard::OverviewDashboard(Preferences& view, QWidget* parent)
    : QWidget(parent), view_(view), cache_(view.image_cache()) {
  // Only structure, ids and click handlers are set up from here on. Texts are left empty on
  // purpose, as refresh writes them all.
  setObjectName(QStringLiteral("overview-dashboard"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // The loading row and the content below share the root column, and set_figures shows one of them
  // at a time. The stretches on both sides keep icon and text centred.
  loading_row_ = new QWidget(this);
  loading_row_->setObjectName(QStringLiteral("overview-loading"));
  auto* loading_line = new QHBoxLayout(loading_row_);
  loading_line->setContentsMargins(0, px(2), 0, px(2));
  loading_line->setSpacing(px(0.5F));
  loading_line->addStretch(1);
  loading_icon_ = badge_element(14, 1.5F, ui::theme_palette().tertiary, loading_row_);
  loading_line->addWidget(loading_icon_);
  loading_text_ = overview_label(ui::TextSize::Small, loading_row_);
  loading_line->addWidget(loading_text_);
  loading_line->addStretch(1);
  root->addWidget(loading_row_);

  content_ = new QWidget(this);
  // This layout has to exist before the build functions are called, because each ends by adding
  // its card through parent->layout(), which would be null otherwise. The order of those calls is
  // the order of the cards from top to bottom.
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(1));
  root->addWidget(content_);

  build_storage_card(content_);
  build_tiles(content_);
  build_trend_card(content_);

  auto* lists = new QWidget(content_);
  auto* list_grid = new QGridLayout(lists);
  list_grid->setContentsMargins(0, 0, 0, 0);
  list_grid->setHorizontalSpacing(px(1));
  // Both list cards share the dashboard's image cache, so an icon file is looked up in one place
  // whichever card draws it.
  categories_ = new OverviewListCard(37, cache_, lists);
  categories_->setObjectName(QStringLiteral("overview-categories"));
  sources_ = new OverviewListCard(38, cache_, lists);
  sources_->setObjectName(QStringLiteral("overview-sources"));
  list_grid->addWidget(categories_, 0, 0);
  list_grid->addWidget(sources_, 0, 1);
  // Equal stretch factors give both cards an equal claim on the width, whatever the length of
  // their names.
  list_grid->setColumnStretch(0, 1);
  list_grid->setColumnStretch(1, 1);
  column->addWidget(lists);

  build_organize_card(content_);
}

OverviewDashboard::~OverviewDashboard() = default;

void OverviewDashboard::build_storage_card(QWidget* parent) {
  auto* card = new OverviewCard(parent);
  card->setObjectName(QStringLiteral("overview-storage"));
  storage_header_ = new OverviewCardHeader(10, card);
  // Made without a parent because set_trailing below makes it a child of the header, which then
  // owns and places it.
  open_directory_ = overview_small_button("storage-open", nullptr);
  open_directory_->set_icon(ui::IconName::FolderOpen);
  open_directory_->set_icon_only(true);
  open_directory_->set_variant(ui::ButtonVariant::Ghost);
  // The handlers in these build functions capture this and use view_, a reference. The buttons are
  // descendants of the dashboard and go with it, but the Preferences object must outlive the
  // dashboard.
  open_directory_->set_on_click([this] { open_app_directory(view_, false); });
  storage_header_->set_trailing(open_directory_);
  card->column()->addWidget(storage_header_);
  card->column()->addSpacing(px(0.75F));

  used_ = overview_label(ui::TextSize::XLarge, card);
  used_->setObjectName(QStringLiteral("overview-used"));
  // Works on a copy of the label's own font so that the size set by overview_label is kept and
  // only the weight changes.
  QFont used_font = used_->font();
  used_font.setWeight(QFont::DemiBold);
  used_->setFont(used_font);
  limit_ = overview_label(ui::TextSize::Small, card);
  limit_->setObjectName(QStringLiteral("overview-limit"));
  auto* figures = new QHBoxLayout();
  figures->setSpacing(px(0.375F));
  // The two labels differ in text size; aligning them on the baseline makes them read as one line.
  figures->addWidget(used_, 0, Qt::AlignBaseline);
  figures->addWidget(limit_, 0, Qt::AlignBaseline);
  figures->addStretch(1);
  card->column()->addLayout(figures);
  card->column()->addSpacing(px(0.5F));

  segment_bar_ = new StorageSegmentBar(card);
  card->column()->addWidget(segment_bar_);
  card->column()->addSpacing(px(0.5F));

  auto* legend = new QHBoxLayout();
  legend->setSpacing(px(1));
  // The index fixes the swatch colour and the name together, so each legend entry matches the bar
  // segment of the same index.
  for (std::size_t i = 0; i < kOverviewSegments.size(); ++i) {
    legend_[i] = new StorageLegendEntry(i, kOverviewSegments[i], card);
    legend->addWidget(legend_[i]);
  }
  legend->addStretch(1);
  card->column()->addLayout(legend);
  card->column()->addSpacing(px(0.75F));

  auto* action_line = new QHBoxLayout();
  action_line->setSpacing(px(0.375F));
  limit_action_icon_ = badge_element(9, 0.875F, ui::theme_palette().tertiary, card);
  // The text beside it can wrap over several lines. Top alignment keeps this icon, and the link
  // button at the other end, level with the first line.
  action_line->addWidget(limit_action_icon_, 0, Qt::AlignTop);
  limit_action_ = overview_label(ui::TextSize::XSmall, card);
  limit_action_->setObjectName(QStringLiteral("overview-limit-action"));
  limit_action_->setWordWrap(true);
  action_line->addWidget(limit_action_, 1);
  adjust_limit_ = overview_small_button("overview-adjust-limit", card);
  adjust_limit_->set_variant(ui::ButtonVariant::Link);
  adjust_limit_->set_on_click([this] { adjust_storage_limit(view_); });
  action_line->addWidget(adjust_limit_, 0, Qt::AlignTop);
  card->column()->addLayout(action_line);
  card->column()->addSpacing(px(0.375F));

  auto* cache_line = new QHBoxLayout();
  cache_line->setSpacing(px(0.375F));
  // The icon stands for a cache with nothing to reclaim and the button at the end of the line for
  // one that has something; show_storage makes one of the two visible.
  cache_clean_icon_ = badge_element(28, 0.875F, ui::theme_palette().tertiary, card);
  cache_line->addWidget(cache_clean_icon_);
  reclaimable_ = overview_label(ui::TextSize::XSmall, card);
  reclaimable_->setObjectName(QStringLiteral("overview-reclaimable"));
  cache_line->addWidget(reclaimable_, 1);
  clean_cache_ = overview_small_button("storage-clean", card);
  clean_cache_->set_on_click([this] { clean_cache(view_); });
  cache_line->addWidget(clean_cache_);
  card->column()->addLayout(cache_line);

  parent->layout()->addWidget(card);
}

void OverviewDashboard::build_tiles(QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* grid = new QGridLayout(row);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(px(1));
  // show_tiles addresses the tiles by position 0 to 3, so reordering this list means reordering
  // the calls there. The keys go into the object names alone.
  constexpr std::array<std::pair<const char*, std::uint8_t>, 4> kTiles{
      {{"total", 6}, {"recent", 41}, {"reuses", 42}, {"span", 43}}};
  for (std::size_t i = 0; i < kTiles.size(); ++i) {
    tiles_[i] = new StatTile(kTiles[i].second, row);
    tiles_[i]->setObjectName(QStringLiteral("overview-tile-") + QLatin1String(kTiles[i].first));
    grid->addWidget(tiles_[i], 0, static_cast<int>(i));
    grid->setColumnStretch(static_cast<int>(i), 1);
  }
  parent->layout()->addWidget(row);
}

void OverviewDashboard::build_trend_card(QWidget* parent) {
  auto* card = new OverviewCard(parent);
  card->setObjectName(QStringLiteral("overview-trend-card"));
  trend_header_ = new OverviewCardHeader(36, card);
  // Parentless for the same reason as the folder button: the header adopts it. Its size changes
  // with its text, which is why show_trend has to tell the header.
  peak_ = overview_label(ui::TextSize::XSmall, nullptr);
  peak_->setObjectName(QStringLiteral("overview-trend-peak"));
  trend_header_->set_trailing(peak_);
  card->column()->addWidget(trend_header_);
  card->column()->addSpacing(px(0.75F));
  chart_ = new TrendChart(card);
  card->column()->addWidget(chart_);
  parent->layout()->addWidget(card);
}

void OverviewDashboard::build_organize_card(QWidget* parent) {
  auto* card = new OverviewCard(parent);
  card->setObjectName(QStringLiteral("overview-organize"));
  organize_header_ = new OverviewCardHeader(40, card);
  card->column()->addWidget(organize_header_);
  card->column()->addSpacing(px(0.75F));

  auto* body = new QGridLayout();
  body->setHorizontalSpacing(px(1.5F));
  body->setVerticalSpacing(0);
  body->setColumnStretch(0, 1);
  body->setColumnStretch(1, 1);

  auto* groups = new QVBoxLayout();
  groups->setSpacing(px(0.25F));
  groups_heading_ = overview_label(ui::TextSize::XSmall, card);
  groups->addWidget(groups_heading_);
  // The row widgets are kept for the dashboard's whole life, and a refresh just shows, hides and
  // refills them. They get their ids from their position, not from the group, so an id can stand
  // for another group after a refresh.
  for (std::size_t i = 0; i < kOverviewGroupRows; ++i) {
    auto* row = new OverviewCompactRow(card);
    row->setObjectName(QStringLiteral("overview-group-") + QString::number(i));
    group_rows_.push_back(row);
    groups->addWidget(row);
  }
  // This text and the button under it take the place of the rows when there are no groups.
  no_groups_ = overview_label(ui::TextSize::Small, card);
  no_groups_->setObjectName(QStringLiteral("overview-no-groups"));
  groups->addWidget(no_groups_);
  manage_ = overview_small_button("overview-manage-groups", card);
  manage_->set_on_click([this] { open_group_manager(view_); });
  groups->addWidget(manage_, 0, Qt::AlignLeft);
  // Takes up the spare height, so that the shorter of the two columns stays at the top instead of
  // spreading its rows.
  groups->addStretch(1);

  auto* marks = new QVBoxLayout();
  marks->setSpacing(px(0.25F));
  marks_heading_ = overview_label(ui::TextSize::XSmall, card);
  marks->addWidget(marks_heading_);
  for (std::size_t i = 0; i < kOverviewMarks.size(); ++i) {
    mark_rows_[i] = new OverviewCompactRow(card);
    mark_rows_[i]->setObjectName(QStringLiteral("overview-mark-") +
                                 QLatin1String(kOverviewMarks[i].key));
    marks->addWidget(mark_rows_[i]);
  }
  marks->addStretch(1);

  body->addLayout(groups, 0, 0);
  body->addLayout(marks, 0, 1);
  card->column()->addLayout(body);
  parent->layout()->addWidget(card);
}

// ---- showing the figures ----

bool OverviewDashboard::loading() const { return !loading_row_->isHidden(); }

// Reads both sources anew each time and keeps no copy of them, so it can be called as often as
// needed and from any of the connected signals.
void OverviewDashboard::refresh() {
  set_figures(view_.storage_overview(), view_.settings().clipboard.history);
}

void OverviewDashboard::set_figures(const std::optional<retention::StorageOverview>& overview,
                                    const core::settings::History& history) {
  // The icons take the theme's colour of the moment.
  for (ui::Icon* icon : {loading_icon_, limit_action_icon_, cache_clean_icon_}) {
    icon->set_color(ui::theme_palette().tertiary);
  }
  // Rewritten on every call, also when the row is about to be hidden, so the next loading phase
  // starts in the current language and colour.
  loading_text_->setText(tr_key("preferences:storage.loading"));
  set_color(loading_text_, QPalette::WindowText, ui::theme_palette().tertiary);
  // loading() asks this row for isHidden(), which reflects the explicit setting made here.
  // isVisible() would also be false when the surrounding page isn't shown.
  loading_row_->setVisible(!overview);
  content_->setVisible(overview.has_value());
  // Without an overview the cards keep their previous contents, out of sight, until the next
  // overview overwrites them.
  if (!overview) return;
  show_storage(*overview, history);
  show_tiles(*overview);
  show_trend(*overview);
  show_categories(*overview);
  show_sources(*overview);
  show_organize(*overview);
}

void OverviewDashboard::show_storage(const retention::StorageOverview& overview,
                                     const core::settings::History& history) {
  const ui::Palette& palette = ui::theme_palette();
  const std::uint64_t used = overview.usage.used_bytes;
  // Status, percentage, limit in bytes, bar scale and marker position all come from this one
  // result, so the header, the bar and the limit text can't disagree.
  const StorageFigures figures = storage_figures(used, history.storage_limit_mb);

  storage_header_->set_title(tr_key("preferences:overview.space.title"));
  const std::vector<i18n::TranslationArg> percent{{"percent", figures.percent_text}};
  // The status name becomes part of the translation key and the status also picks the colour. A
  // new status therefore needs its own text under this prefix and a case in overview_status_tone.
  storage_header_->set_subtitle(
      overview_args_text(std::string("preferences:overview.space.status.") +
                             std::string(storage_status_name(figures.status)),
                         percent),
      overview_status_tone(figures.status));
  const QString open_label = tr_key("preferences:overview.openDirectory");
  open_directory_->set_accessible_label(open_label);
  // The button shows just an icon, so the same text is given both to assistive technology and to
  // the tooltip.
  ui::with_tooltip(open_directory_, open_label);

  used_->setText(size_text(used));
  set_color(used_, QPalette::WindowText, palette.text);
  const std::vector<i18n::TranslationArg> limit{
      {"limit", size_text(figures.limit_bytes).toStdString()}};
  limit_->setText(overview_args_text("preferences:overview.space.limit", limit));
  set_color(limit_, QPalette::WindowText, palette.secondary);

  // In the order of kOverviewSegments. The database part counts the bytes in use.
  const std::array<std::uint64_t, 4> bytes{overview.database_in_use_bytes, overview.images_bytes,
                                           overview.icons_bytes, overview.other_bytes};
  std::array<StorageSegment, 4> segments{};
  for (std::size_t i = 0; i < segments.size(); ++i) {
    segments[i] = {kOverviewSegments[i], bytes[i]};
    const std::string kind(kOverviewSegments[i]);
    legend_[i]->set_content(tr_key("preferences:overview.space.segments." + kind),
                            size_text(bytes[i]),
                            tr_key("preferences:overview.space.hints." + kind));
  }
  // The bar divides each segment by the scale from the figures, not by the sum of the segments,
  // which leaves room for the limit marker on the same scale.
  segment_bar_->set_segments(segments, figures.bar_scale, figures.marker_at);

  // The enum's name completes the translation key, so every limit action needs a text under this
  // prefix.
  limit_action_->setText(tr_key(std::string("preferences:overview.space.limitAction.") +
                                std::string(core::json::enum_name(history.storage_limit_action))));
  set_color(limit_action_, QPalette::WindowText, palette.secondary);
  adjust_limit_->set_label(tr_key("preferences:overview.space.adjustLimit"));

  // Decided by bytes, not files. With something to reclaim, the button appears and the text gives
  // size and file count, its plural form following the files; at 0 bytes the icon and the fixed
  // text appear instead.
  const bool reclaimable = overview.reclaimable_bytes != 0;
  cache_clean_icon_->setVisible(!reclaimable);
  clean_cache_->setVisible(reclaimable);
  clean_cache_->set_label(tr_key("preferences:overview.space.cleanCache"));
  if (reclaimable) {
    const std::vector<i18n::TranslationArg> args{
        {"size", size_text(overview.reclaimable_bytes).toStdString()},
        {"files", overview_count_text(overview.reclaimable_files)}};
    reclaimable_->setText(overview_count_args_text("preferences:overview.space.reclaimable",
                                                   overview.reclaimable_files, args));
  } else {
    reclaimable_->setText(tr_key("preferences:overview.space.cacheClean"));
  }
  set_color(reclaimable_, QPalette::WindowText, palette.secondary);
}

void OverviewDashboard::show_tiles(const retention::StorageOverview& overview) {
  const auto& trend = overview.trend;
  // The last entry of the trend is taken as today, which relies on the days being in ascending
  // order. An empty trend gives 0.
  const std::uint64_t today_count = trend.empty() ? 0 : overview_unsigned(trend.back().item_count);
  // Sums the days of the trend, the period the "recent" tile covers. Daily counts of 2, 0 and 4
  // give a sum of 6, today 4 and an average taken over 3 days; days without records count in the
  // divisor.
  const std::uint64_t sum = std::accumulate(trend.begin(), trend.end(), std::uint64_t{0},
                                            [](std::uint64_t s, const retention::TrendDay& d) {
                                              return s + overview_unsigned(d.item_count);
                                            });

  const std::vector<i18n::TranslationArg> today{{"value", overview_count_text(today_count)}};
  tiles_[0]->set_texts(tr_key("preferences:overview.tiles.total.label"),
                       count_text(overview.totals.total_items),
                       overview_args_text("preferences:overview.tiles.total.today", today));
  // For an empty trend both arguments are 0, so average_text has to cope with a day count of zero.
  const std::vector<i18n::TranslationArg> average{
      {"value", average_text(sum, trend.size()).toStdString()}};
  tiles_[1]->set_texts(tr_key("preferences:overview.tiles.recent.label"),
                       qs(overview_count_text(sum)),
                       overview_args_text("preferences:overview.tiles.recent.average", average));
  tiles_[2]->set_texts(tr_key("preferences:overview.tiles.reuses.label"),
                       count_text(overview.totals.reuses),
                       tr_key("preferences:overview.tiles.reuses.hint"));
  const SpanTexts span = span_texts(overview.totals.first_local_date, overview_today(trend));
  tiles_[3]->set_texts(tr_key("preferences:overview.tiles.span.label"), span.value, span.caption);
}

void OverviewDashboard::show_trend(const retention::StorageOverview& overview) {
  const auto& trend = overview.trend;
  trend_header_->set_title(tr_key("preferences:overview.trend.title"));
  // The number of days is read from the data, so the subtitle stays right if the trend covers
  // another period.
  const std::vector<i18n::TranslationArg> days{{"count", std::to_string(trend.size())}};
  trend_header_->set_subtitle(overview_args_text("preferences:overview.trend.subtitle", days));
  // The peak is an index into the trend, or none when there is no day to name; the label is then
  // hidden instead of showing an empty text.
  if (const auto peak = trend_peak(trend)) {
    const auto& day = trend[*peak];
    const std::vector<i18n::TranslationArg> args{
        {"date", month_day_text(day.month, day.day).toStdString()},
        {"value", overview_count_text(overview_unsigned(day.item_count))}};
    peak_->setText(overview_args_text("preferences:overview.trend.peak", args));
    set_color(peak_, QPalette::WindowText, ui::theme_palette().secondary);
    // The header positions this label itself, outside a layout, so the label must take the size of
    // its new text before the header is told.
    peak_->adjustSize();
    peak_->show();
  } else {
    peak_->hide();
  }
  // Needed after both branches, as the label may have been resized, shown or hidden; the header
  // would otherwise keep the old arrangement.
  trend_header_->trailing_changed();
  chart_->set_trend(trend);
}

// Prepares a row's clean-up button for the record the row shows now. The caller gives the scope
// and title and leaves the content empty. Row widgets are reused, so id, labels, state and handler
// are all set again; anything left out would still belong to the row's previous record.
void OverviewDashboard::overview_clear_button(ui::Button& button, const QString& id,
                                              CleanupRequest request, std::uint64_t count,
                                              std::uint64_t clearable) {
  button.setObjectName(id);
  const QString tooltip = tr_key(clearable == 0 ? "preferences:overview.clear.nothing"
                                                : "preferences:overview.clear.tooltip");
  // The title names the row ("Clean up records from Firefox"); the
  // tooltip says what a click does or why it does nothing.
  button.set_accessible_label(request.title);
  ui::with_tooltip(&button, tooltip);
  button.setAccessibleDescription(tooltip);
  // A row can have records and still nothing to clear, for example 5 records with 0 clearable. The
  // button then stays in place but disabled, and the tooltip gives the reason.
  button.set_disabled(clearable == 0);
  // Has to be filled in before the request is moved into the handler below. The handler owns its
  // copy, so it doesn't depend on the overview, which may be replaced before the click.
  request.content = cleanup_content_text(count, clearable);
  button.set_on_click(
      [this, request = std::move(request)] { overview_cleanup_confirm(view_, request); });
}

void OverviewDashboard::show_categories(const retention::StorageOverview& overview) {
  categories_->header()->set_title(tr_key("preferences:overview.categories.title"));
  categories_->set_empty_text(tr_key("preferences:overview.empty"));
  // Holds pointers into the overview, which is not changed during this call, to sort without
  // copying the records.
  std::vector<const retention::CategoryUsage*> shown;
  std::uint64_t total = 0;
  for (const auto& category : overview.categories) {
    // Adds up every category, also those without a row, because the share in the tooltip refers to
    // all records. With counts of 60, 30 and 10, the second row's share is 30 of 100 while its bar
    // is 30/60.
    total += overview_unsigned(category.item_count);
    // Empty categories get no row. The range check protects the name and badge lookups below,
    // which index fixed arrays with this number.
    if (category.item_count > 0 && category.category < kOverviewCategoryNames.size()) {
      shown.push_back(&category);
    }
  }
  // Largest first; the stable sort keeps categories with equal counts in their given order, so
  // rows don't swap places between refreshes.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const auto* a, const auto* b) { return a->item_count > b->item_count; });
  // Must come before row(i), which throws for a row that hasn't been made yet. A count of 0
  // switches the card to its empty text.
  categories_->show_rows(shown.size());
  // After the sort the front entry is the largest. The 0 for an empty list isn't used, as the loop
  // doesn't run then.
  const std::uint64_t largest = shown.empty() ? 0 : overview_unsigned(shown.front()->item_count);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto& category = *shown[i];
    const std::string name = kOverviewCategoryNames[category.category];
    const std::uint64_t count = overview_unsigned(category.item_count);
    const QString display = tr_key("preferences:overview.categories.names." + name);
    OverviewRow* row = categories_->row(i);
    row->setObjectName(QStringLiteral("overview-category-") + qs(name));
    row->main_part()->set_content(
        {RowLeading::Kind::Badge, kOverviewCategoryBadges[category.category], {}}, display, count,
        largest);
    const std::vector<i18n::TranslationArg> tip{
        {"value", overview_count_text(count)},
        {"size", size_text(overview_unsigned(category.bytes)).toStdString()},
        {"share", share_text(count, total).toStdString()}};
    row->set_tooltip(
        overview_count_args_text("preferences:overview.categories.tooltip", count, tip));
    const std::vector<i18n::TranslationArg> title{{"name", display.toStdString()}};
    // The empty last member is the dialog content, which overview_clear_button writes from the two
    // counts.
    overview_clear_button(*row->clear_button(), QStringLiteral("storage-category-") + qs(name),
                          {retention::clear_scope::Category{
                               static_cast<retention::ContentCategory>(category.category)},
                           overview_args_text("preferences:overview.clear.categoryTitle", title),
                           {}},
                          count, overview_unsigned(category.clearable_items));
  }
  categories_->set_footer(std::nullopt);
}

void OverviewDashboard::show_sources(const retention::StorageOverview& overview) {
  sources_->header()->set_title(tr_key("preferences:overview.sources.title"));
  sources_->set_empty_text(tr_key("preferences:overview.empty"));
  const auto& apps = overview.sources;
  // Rows follow the order of the overview; nothing is sorted here. That is why the maximum below
  // is searched for rather than taken from the first entry.
  sources_->show_rows(apps.size());
  std::uint64_t largest = 0;
  for (const auto& app : apps) largest = std::max(largest, overview_unsigned(app.item_count));
  for (std::size_t i = 0; i < apps.size(); ++i) {
    const auto& app = apps[i];
    // Records without a source application have no merged ids.
    const bool unknown = app.app_ids.empty();
    // The name and the kind of source are decided separately. An application with ids but no name
    // shows the "unknown" text, yet keeps the application icon and is cleared by its ids.
    const QString name = app.name && !app.name->empty()
                             ? qs(*app.name)
                             : tr_key("preferences:overview.sources.unknown");
    const std::uint64_t count = overview_unsigned(app.item_count);
    OverviewRow* row = sources_->row(i);
    // The position serves as the id because application names needn't be unique or suitable as
    // object names.
    const QString index = QString::number(i);
    row->setObjectName(QStringLiteral("overview-source-") + index);
    RowLeading leading{unknown ? RowLeading::Kind::UnknownApp : RowLeading::Kind::AppIcon, 0, {}};
    // Without a path the leading element keeps no icon file, and an application row then falls
    // back to the monitor icon.
    if (app.icon_path) leading.icon_path = app.icon_path->string();
    row->main_part()->set_content(std::move(leading), name, count, largest);
    const std::vector<i18n::TranslationArg> tip{
        {"name", name.toStdString()},
        {"value", overview_count_text(count)},
        {"size", size_text(overview_unsigned(app.bytes)).toStdString()}};
    row->set_tooltip(overview_count_args_text("preferences:overview.sources.tooltip", count, tip));
    const std::vector<i18n::TranslationArg> title{{"name", name.toStdString()}};
    // Starts as the scope of records without a source and is replaced when there are ids. The ids
    // of a merged application go in together, so one clean-up covers all the records its row
    // counts.
    retention::ClearScope scope = retention::clear_scope::NoSourceApp{};
    if (!unknown) scope = retention::clear_scope::SourceApps{app.app_ids};
    overview_clear_button(*row->clear_button(), QStringLiteral("storage-source-") + index,
                          {std::move(scope),
                           overview_args_text("preferences:overview.clear.sourceAppTitle", title),
                           {}},
                          count, overview_unsigned(app.clearable_items));
  }
  std::optional<QString> footer;
  if (overview.other_source_apps > 0) {
    // Both counts take their own singular or plural form.
    const std::uint64_t items = overview_unsigned(overview.other_source_items);
    // Built first and then inserted into the outer sentence as a finished phrase. With 1 other
    // application and 5 records, the inner text takes the plural and the outer one the singular,
    // which a single plural choice couldn't express.
    const QString records =
        overview_count_args_text("preferences:overview.sources.othersRecords", items,
                                 {{"value", overview_count_text(items)}});
    const std::vector<i18n::TranslationArg> args{
        {"apps", overview_count_text(overview_unsigned(overview.other_source_apps))},
        {"value", records.toStdString()}};
    footer = overview_count_args_text("preferences:overview.sources.others",
                                      overview_unsigned(overview.other_source_apps), args);
  }
  // Set on every refresh, also to none, so that a footer from earlier figures disappears once no
  // applications are left over.
  sources_->set_footer(footer);
}

void OverviewDashboard::show_organize(const retention::StorageOverview& overview) {
  const ui::Palette& palette = ui::theme_palette();
  organize_header_->set_title(tr_key("preferences:overview.organize.title"));
  groups_heading_->setText(tr_key("preferences:overview.organize.groups"));
  marks_heading_->setText(tr_key("preferences:overview.organize.marks"));
  for (QLabel* heading : {groups_heading_, marks_heading_}) {
    set_color(heading, QPalette::WindowText, palette.secondary);
  }

  const auto& groups = overview.groups;
  std::uint64_t largest = 0;
  // Looks at all groups, including those beyond the visible rows. If the largest isn't among the
  // first six, no visible bar is full.
  for (const auto& group : groups) largest = std::max(largest, overview_unsigned(group.item_count));
  for (std::size_t i = 0; i < group_rows_.size(); ++i) {
    OverviewCompactRow* row = group_rows_[i];
    row->setVisible(i < groups.size());
    // The row has just been hidden; leaving here also keeps groups[i] within range. With 2 groups,
    // rows 2 to 5 stop at this point.
    if (i >= groups.size()) continue;
    group_usage_row(*row, groups[i], largest);
  }
  no_groups_->setVisible(groups.empty());
  no_groups_->setText(tr_key("preferences:overview.organize.noGroups"));
  set_color(no_groups_, QPalette::WindowText, palette.tertiary);
  // With groups listed the window page's "Custom Groups" row opens the
  // manager; the card offers it while there is nothing to list.
  manage_->setVisible(groups.empty());
  manage_->set_label(tr_key("preferences:overview.organize.manageGroups"));

  const auto& totals = overview.totals;
  const std::uint64_t total = overview_unsigned(totals.total_items);
  // In the order of kOverviewMarks. The last value is derived: 100 records with 30 grouped leave
  // 70 ungrouped. It is held at 0 if the grouped count exceeds the total, as the unsigned
  // subtraction would wrap around.
  const std::array<std::uint64_t, 5> counts{
      overview_unsigned(totals.favorite_items), overview_unsigned(totals.pinned_items),
      overview_unsigned(totals.noted_items), overview_unsigned(totals.sensitive_items),
      total > overview_unsigned(totals.grouped_items)
          ? total - overview_unsigned(totals.grouped_items)
          : 0};
  for (std::size_t i = 0; i < kOverviewMarks.size(); ++i) {
    mark_usage_row(*mark_rows_[i], kOverviewMarks[i], counts[i], total);
  }
}

void overview_dashboard_fill(Preferences& view, QWidget* host) {
  // Runs before the dashboard is created, since that becomes a direct child of the host as well
  // and would be hidden too. The earlier children are hidden, not deleted, so pointers to them
  // stay valid. The host must already have a layout.
  for (QWidget* child : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    child->hide();
  }
  auto* dashboard = new OverviewDashboard(view, host);
  host->layout()->addWidget(dashboard);
  // The dashboard is the context object of this and the next connection, so Qt drops them when it
  // is destroyed and the captured pointer isn't used afterwards.
  QObject::connect(&view, &Preferences::storage_overview_changed, dashboard,
                   [dashboard] { dashboard->refresh(); });
  // The storage limit and the limit action come from the settings, not from the overview, so a
  // settings change alone must also redraw the figures.
  QObject::connect(&view.settings_copy(), &SettingsCopy::changed, dashboard,
                   [dashboard] { dashboard->refresh(); });
  data::follow_language_and_theme(dashboard, [dashboard] { dashboard->refresh(); });
}

// ---- actions ----

void overview_cleanup_confirm(Preferences& view, const CleanupRequest& request) {
  // Without a core there is nothing to clear, so the question isn't asked at all.
  if (!view.core()) return;
  ui::DialogRequest dialog;
  dialog.title = request.title;
  dialog.body = message_detail_body(request.content);
  dialog.ok_label = tr_key("preferences:overview.clear.confirm");
  dialog.cancel_label = tr_key("common:actions.cancel");
  dialog.danger = true;
  // The dialog doesn't block: opening it returns a receiver for the later answer, and the scope is
  // copied along because the request may be gone by then.
  scoped_clear_task(view, ui::open_dialog(view.window(), std::move(dialog)), request.scope);
}

// Waits for the answer, runs the clear on the core's runtime and passes the outcome to
// scoped_clear_finished. The scope is taken by value, as it has to last until the user has
// answered.
void scoped_clear_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                       retention::ClearScope scope) {
  answer.then(&view, [target = &view, scope = std::move(scope)](std::optional<bool> confirmed) {
    // Fetched when the answer arrives, not when the dialog opened, as the core may have changed or
    // gone in between. A missing answer counts as a refusal, just like a false one.
    const auto core = target->core();
    if (!confirmed || !*confirmed || !core) return;
    // Captures nothing and takes its inputs as value parameters. These are stored in the
    // coroutine's own frame, whereas captures would live in this local lambda, which is destroyed
    // before a suspended coroutine resumes.
    auto clear = [](std::shared_ptr<core::root::CoreRoot> on,
                    retention::ClearScope what) -> asio::awaitable<Result<std::uint64_t>> {
      auto summary =
          co_await core::ops::db_clear_items_in_scope_task(std::move(on), std::move(what));
      // Of the summary only the number of cleared records is passed on; an error travels unchanged
      // to the finishing step.
      if (!summary) co_return fail(std::move(summary.error()));
      co_return summary->count;
    };
    bridge::UiTask::start(core->runtime, target, clear(core, scope),
                          [target](Result<std::uint64_t> result) {
                            scoped_clear_finished(*target, std::move(result));
                          });
  });
}

// On failure the log gets the full error and the toast its short message, and the page isn't
// reloaded. On success the toast names the number of cleared records, and the reload that follows
// lets the page catch up with the smaller store.
void scoped_clear_finished(Preferences& view, Result<std::uint64_t> result) {
  if (!result) {
    core::log::warn(kViewTarget, "scoped storage cleanup failed: {}", result.error().full());
    preferences_error_toast(view, "commands:labels.clearClipboardItems", result.error().message());
    return;
  }
  ui::overlays(ui::Toast(ui::ToastKind::Success,
                         overview_count_args_text("preferences:overview.clear.done", *result, {})),
               &view);
  preferences_reload_task(view);
}

// Loads the groups first and opens the dialog once they have arrived. An empty list still opens
// it, which matters because the button is offered when there are no groups; a failed load is
// logged and opens nothing.
void open_group_manager(Preferences& view) {
  const auto core = view.core();
  if (!core) return;
  auto source = std::make_shared<clipboard::CoreSource>(core);
  // The manager works through the same source: its saves, additions and
  // deletions reach the core, whose group events refresh the page.
  source->list_groups().start(
      &view, [target = &view, source](Result<std::vector<clipboard::Group>> groups) {
        if (!groups) {
          core::log::warn(kViewTarget, "could not load groups for preferences");
          return;
        }
        clipboard::open_group_manager_dialog(
            std::move(*groups), source, [] {}, target->window());
      });
}

// Changes no setting itself: it moves the user to the capture page and names the limit's entry
// there.
void adjust_storage_limit(Preferences& view) {
  view.preferences_select_page(PreferenceTab::Capture, "localData.storageLimit");
}

}  // namespace sv::app::preferences::view::overview
