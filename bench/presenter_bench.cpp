// Presenting one list page of 50 rows: texts of several sub-kinds, images,
// file lists of 5 entries and some sensitive texts, with the file-type icon
// cache warm (every icon cached) or cold (cache emptied before each page);
// and the HTML preview of hostile markup at the input limit.

#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/db/db_test_support.h"
#include "core/db/item_writes.h"
#include "core/fs/path_text.h"
#include "core/presenter/html_preview.h"
#include "core/presenter/list_row.h"
#include "testing/temp_dir.h"

namespace {

using namespace sv::core;

// Builds the fixture both page benchmarks share: a migrated database with 50 rows inserted, the
// matching rows in memory, and the options to present them with. Members are destroyed in reverse
// order, so the database closes before its temporary folder goes; `dir` must also stay first
// because the initializer of `db` reads its path.
struct Page {
  sv::testing::TempDir dir;
  std::unique_ptr<SQLite::Database> db =
      db::test_support::migrated_item_connection(dir.path() / "clipboard.db");
  std::vector<db::ClipboardItem> rows;
  presenter::ListPresentOptions options;

  Page() {
    presenter::PresenterContext context{
        .images_dir = dir.path() / "images",
        .app_icons_dir = dir.path() / "app-icons",
        .file_icons = {.dir = dir.path() / "file-icons",
                       .source =
                           [](const std::filesystem::path& path) {
                             // Answers from the extension alone, for example "icon .pdf", so no
                             // platform icon lookup enters the measurement.
                             return std::optional<std::string>(
                                 "icon " + sv::core::fs::path_utf8(path.extension()));
                           }},
        .devices = {}};
    settings::Settings snapshot;
    // Set before the options are derived from the snapshot; it equals the number of files in each
    // file row below.
    snapshot.clipboard.display.file_max_count = 5;
    options = presenter::list_present_options(snapshot, std::move(context));
    static const char* const kExtensions[] = {".txt", ".docx", ".pdf", ".png", ".exe"};
    // The remainder by 5 picks the row's shape, giving ten rows of each; row 7, for instance, is a
    // file list.
    for (int i = 0; i < 50; ++i) {
      db::ClipboardItem row = db::test_support::text_item(
          "r" + std::to_string(i), "see https://example.com/page" + std::to_string(i) +
                                       " or call 555-123-4567 at 10:30, total 42.5");
      switch (i % 5) {
        case 0:
          break;
        case 1:
          row.sub_kind = db::ClipboardSubKind::Url;
          break;
        case 2:
          row.kind = db::ClipboardKind::Files;
          // The paths are appended below, so the starting text has to go first.
          row.content.clear();
          for (int f = 0; f < 5; ++f) {
            const std::filesystem::path file = dir.path() / ("files" + std::to_string(i)) /
                                               ("f" + std::to_string(f) + kExtensions[f]);
            sv::testing::write_file(file, "data");
            row.content += sv::core::fs::path_utf8(file) + "\n";
          }
          break;
        case 3:
          row.kind = db::ClipboardKind::Image;
          row.content = "abc" + std::to_string(i) + ".png";
          row.width = 1920;
          row.height = 1080;
          break;
        case 4:
          row.is_sensitive = true;
          row.content = "api_key = sk_live_" + std::string(32, 'x') + "\nsecond line";
          break;
      }
      // Inserted before the text is cleared, so the database keeps the full content while the
      // in-memory row goes without it.
      if (!db::db_insert_clipboard_item(*db, row)) std::abort();
      if (row.kind == db::ClipboardKind::Text) row.content.clear();  // as listed
      rows.push_back(std::move(row));
    }
  }

  void present(benchmark::State& state) {
    for (const db::ClipboardItem& row : rows) {
      auto item = presenter::present_list_item(*db, row, options);
      // A failure marks the benchmark as skipped but does not leave this loop; the remaining rows
      // are still presented.
      if (!item) state.SkipWithError(item.error().full().c_str());
      benchmark::DoNotOptimize(item);
    }
  }
};

void BM_PresentPageWarmIcons(benchmark::State& state) {
  Page page;
  page.present(state);  // fills the icon cache
  for (auto _ : state) page.present(state);
}
BENCHMARK(BM_PresentPageWarmIcons)->Unit(benchmark::kMicrosecond);

void BM_PresentPageColdIcons(benchmark::State& state) {
  Page page;
  for (auto _ : state) {
    state.PauseTiming();
    // Cached icons live in this table and in the folder handed to the presenter, so both are
    // emptied, with the timer paused.
    page.db->exec("DELETE FROM file_type_icons");
    std::filesystem::remove_all(page.dir.path() / "file-icons");
    state.ResumeTiming();
    page.present(state);
  }
}
BENCHMARK(BM_PresentPageColdIcons)->Unit(benchmark::kMicrosecond);

// Hostile HTML at the input limit: a quarter megabyte of one unclosed tag.
void BM_HtmlPreviewNestedTags(benchmark::State& state, std::string_view tag) {
  // Repeats whole tags without passing the limit: with the 5-byte "<div>" the input ends at most 4
  // bytes short of it.
  std::string html;
  while (html.size() + tag.size() <= presenter::kHtmlInputLimit) html += tag;
  for (auto _ : state) benchmark::DoNotOptimize(presenter::html_to_preview_blocks(html));
}
BENCHMARK_CAPTURE(BM_HtmlPreviewNestedTags, div, std::string_view("<div>"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HtmlPreviewNestedTags, bold, std::string_view("<b>"))
    ->Unit(benchmark::kMillisecond);
// Each 15-byte repeat opens three elements, so this input holds about as many tags as the "<div>"
// one, and "<b>" at 3 bytes holds more than either.
BENCHMARK_CAPTURE(BM_HtmlPreviewNestedTags, table_cell, std::string_view("<table><tr><td>"))
    ->Unit(benchmark::kMillisecond);

}  // namespace
