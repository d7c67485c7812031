/*
 * Builds the application lists for the settings and the history filter, and edits lists of
 * application ids. For the source list, the running applications come from the host on a blocking
 * task, refresh the registry, and are merged with the stored rows before each row becomes a UI
 * entry with a resolved icon path. The history list needs the database alone, and recording a
 * picked executable goes through the host and then the registry. Ids are compared in normalised
 * form throughout, yet entries keep the id as it was given.
 */
#include "core/ops/apps.h"

#include <algorithm>
#include <map>
#include <utility>

#include <unicode/stringoptions.h>
#include <unicode/unistr.h>

#include "core/clipboard/app_id.h"
#include "core/db/apps.h"
#include "core/presenter/file_icons.h"
#include "core/root/apps_registry.h"
#include "core/root/core_root.h"
#include "core/text/utf8.h"

namespace sv::core::ops {
namespace {

// The applications a self-test lists, whatever runs and whatever is stored.
std::vector<SourceAppEntry> fixture_source_apps() {
  // Already in name order: the self-test returns this list directly, without the sorting in
  // merge_source_apps.
  constexpr std::pair<std::string_view, std::string_view> kFixtures[] = {
      {R"(C:\Skelvoran\fixture-browser.exe)", "Fixture Browser"},
      {R"(C:\Skelvoran\fixture-editor.exe)", "Fixture Editor"},
      {R"(C:\Skelvoran\fixture-mail.exe)", "Fixture Mail"},
      {R"(C:\Skelvoran\fixture-notes.exe)", "Fixture Notes"},
      {R"(C:\Skelvoran\fixture-terminal.exe)", "Fixture Terminal"},
      {R"(C:\Skelvoran\fixture-writer.exe)", "Fixture Writer"},
  };
  // A fixed time for both fields keeps the entries identical from run to run.
  const time::UtcTime epoch{};
  std::vector<SourceAppEntry> entries;
  for (const auto& [id, name] : kFixtures) {
    entries.push_back(SourceAppEntry{std::string(id), std::string(name), std::nullopt, std::nullopt,
                                     epoch, epoch, db::Platform::Windows});
  }
  return entries;
}

// Whether `candidate` wins over `held` among rows of one application.
bool newer_row(const db::ClipboardAppRow& candidate, const db::ClipboardAppRow& held) {
  // Ids are unique by the time this is called, so the id settles equal times and the winner does
  // not depend on the order of the rows.
  if (candidate.updated_at != held.updated_at) return candidate.updated_at > held.updated_at;
  return candidate.id > held.id;
}

// Names compared with case ignored (Unicode case folding, code point order).
bool name_less(const std::string& a, const std::string& b) {
  const auto unicode = [](const std::string& text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  };
  // Negative means less. Names that differ only in case give 0, so callers need a further rule to
  // order them.
  return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER) < 0;
}

}  // namespace

SourceAppEntry source_app_from_row(const std::filesystem::path& app_icons_dir,
                                   db::ClipboardAppRow row) {
  std::optional<std::string> icon_path;
  // Resolved before the moves below empty the row. If the name is refused, icon_path stays empty
  // while icon_file is still passed on.
  if (row.icon_file) {
    if (auto path = presenter::data_file_path(app_icons_dir, *row.icon_file)) {
      icon_path = text::utf8_with_replacements(path->string());
    }
  }
  return SourceAppEntry{std::move(row.id),    std::move(row.name), std::move(row.icon_file),
                        std::move(icon_path), row.created_at,      row.updated_at,
                        row.platform};
}

std::vector<db::ClipboardAppRow> merge_source_apps(std::vector<db::ClipboardAppRow> refreshed,
                                                   std::vector<db::ClipboardAppRow> stored) {
  // First pass, by exact id: refreshed rows go in first, then stored rows replace or join them.
  std::map<std::string, db::ClipboardAppRow> by_id;
  for (db::ClipboardAppRow& row : refreshed) {
    // The key is copied out first, because the row that holds it is moved in the same call.
    std::string id = row.id;
    by_id.insert_or_assign(std::move(id), std::move(row));
  }
  for (db::ClipboardAppRow& row : stored) {
    auto found = by_id.find(row.id);
    if (found == by_id.end()) {
      std::string id = row.id;
      by_id.emplace(std::move(id), std::move(row));
      continue;
    }
    // Must come before the assignment below, which overwrites the refreshed row. A stored row
    // without an icon thus keeps "r.png" from the running application.
    if (!row.icon_file) row.icon_file = std::move(found->second.icon_file);
    found->second = std::move(row);
  }

  // Second pass, by normalised id, for spellings of one application that the first pass kept
  // apart.
  std::map<std::string, db::ClipboardAppRow> by_app;
  for (auto& [id, row] : by_id) {
    // try_emplace gets a copy, so `row` is still whole when the key is already held and the two
    // have to be compared.
    auto [held, inserted] = by_app.try_emplace(clipboard::normalize_app_id(id), row);
    if (inserted) continue;
    db::ClipboardAppRow& winner = held->second;
    // After the swap `winner` is the newer row and `row` the older, whichever came first. With
    // update times 5 and 9 the row of 9 stays, and takes the icon of 5 if it has none.
    if (newer_row(row, winner)) std::swap(winner, row);
    if (!winner.icon_file) winner.icon_file = std::move(row.icon_file);
  }

  std::vector<db::ClipboardAppRow> rows;
  for (auto& [key, row] : by_app) rows.push_back(std::move(row));
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    // Asking both ways finds names that are equal apart from case, such as "Mail" and "mail";
    // those fall through to the id, which is distinct and makes the order definite.
    if (name_less(a.name, b.name)) return true;
    if (name_less(b.name, a.name)) return false;
    return a.id < b.id;
  });
  return rows;
}

asio::awaitable<Result<std::vector<HistoryAppEntry>>> ops_list_history_apps_task(
    std::shared_ptr<root::CoreRoot> root) {
  db::Pool pool = co_await root::db_pool(*root);
  auto list = [](SQLite::Database& db) { return db::db_list_history_apps(db); };
  SV_CO_TRY(auto apps, co_await pool.run(std::move(list)));
  const std::filesystem::path icons_dir = root->app_icons_dir.get();
  std::vector<HistoryAppEntry> entries;
  entries.reserve(apps.size());
  // Keeps the order of the query. The ids are taken from `app` itself, since the row carries just
  // one of them.
  for (db::HistoryApp& app : apps) {
    SourceAppEntry entry = source_app_from_row(icons_dir, std::move(app.row));
    entries.push_back(
        HistoryAppEntry{std::move(app.ids), std::move(entry.name), std::move(entry.icon_path)});
  }
  co_return entries;
}

asio::awaitable<Result<std::vector<SourceAppEntry>>> ops_list_source_apps_task(
    std::shared_ptr<root::CoreRoot> root) {
  // Returns before the host, the registry or the database is touched, so the machine's own
  // applications cannot show up.
  if (root->self_test) co_return fixture_source_apps();

  auto host = root::core_host_services(*root);
  auto ask_running = [host]() -> Result<std::vector<root::AppInfo>> {
    return host->running_apps();
  };
  auto running = co_await root->runtime.spawn_blocking(std::move(ask_running));
  // Failure here ends the listing; there is no fallback to the stored rows alone.
  if (!running) {
    co_return fail(std::move(running).error().context("running app refresh task join failed"));
  }
  // The refreshed rows stay in the registry even when the listing fails later.
  std::vector<db::ClipboardAppRow> refreshed = root::apps_registry_refresh(*root, *running);

  db::Pool pool = co_await root::db_pool(*root);
  auto list = [](SQLite::Database& db) { return db::db_list_all_clipboard_apps(db); };
  SV_CO_TRY(auto stored, co_await pool.run(std::move(list)));

  const std::filesystem::path icons_dir = root->app_icons_dir.get();
  std::vector<SourceAppEntry> entries;
  // The merged vector is a temporary that lives until the loop ends, so its rows can be moved
  // from.
  for (db::ClipboardAppRow& row : merge_source_apps(std::move(refreshed), std::move(stored))) {
    entries.push_back(source_app_from_row(icons_dir, std::move(row)));
  }
  co_return entries;
}

asio::awaitable<Result<SourceAppEntry>> ops_set_source_app_metadata_task(
    std::shared_ptr<root::CoreRoot> root, std::string path) {
  auto host = root::core_host_services(*root);
  // The outer result is the join, the inner one the host's answer.
  auto look_up = [host, path = std::move(path)]() -> Result<Result<root::AppInfo>> {
    return host->app_for_executable(path);
  };
  auto joined = co_await root->runtime.spawn_blocking(std::move(look_up));
  if (!joined) co_return fail(std::move(joined).error().context("app lookup task join failed"));
  // A refusal by the host leaves here unchanged, whereas a failed task above gets a context of its
  // own.
  SV_CO_TRY(root::AppInfo app, std::move(*joined));

  // The registry takes a list, so the one application is wrapped. An empty answer is an error,
  // which also means that back() below has a row to return.
  std::vector<root::AppInfo> picked{std::move(app)};
  SV_CO_TRY(auto rows, co_await root::apps_registry_record(root, std::move(picked)));
  if (rows.empty()) co_return fail("app metadata is empty");
  co_return source_app_from_row(root->app_icons_dir.get(), std::move(rows.back()));
}

bool app_ids_equal(std::string_view a, std::string_view b) {
  return clipboard::normalize_app_id(a) == clipboard::normalize_app_id(b);
}

void app_id_list_set(std::vector<std::string>& ids, std::string_view id, bool add) {
  if (add) {
    // The check compares application ids, but the entry is stored as given and not in normalised
    // form.
    if (!clipboard::app_id_in_list(ids, id)) ids.emplace_back(id);
    return;
  }
  // Normalised once into a string of its own, so the comparison still holds if `id` points into an
  // entry that is being erased.
  const std::string wanted = clipboard::normalize_app_id(id);
  std::erase_if(
      ids, [&](const std::string& entry) { return clipboard::normalize_app_id(entry) == wanted; });
}

}  // namespace sv::core::ops
