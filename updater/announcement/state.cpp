/*
 * Reads, changes and writes the announcement memory as one small JSON document. A caller loads a
 * Remembered value, passes it to the record functions, which change it in memory alone, and then
 * saves it; nothing reaches the disk before that last call. Loading answers a default value for
 * input it cannot use, while saving reports its failures. No lock is taken here, so callers that
 * share one value must order their own calls.
 */
#include "updater/announcement/state.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "core/fs/atomic_file.h"
#include "core/fs/guarded_read.h"
#include "core/json/record.h"

namespace sv::updater::announcement {
namespace {

bool is_day_text(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const auto number = [&](std::size_t at, std::size_t count) {
    unsigned value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  // Digits and dashes alone do not make a date: "2026-02-30" passes the checks above, yet ok()
  // rejects it.
  return std::chrono::year_month_day{std::chrono::year(static_cast<int>(number(0, 4))),
                                     std::chrono::month(number(5, 2)),
                                     std::chrono::day(number(8, 2))}
      .ok();
}

bool is_well_formed(const Remembered& state) {
  if (state.version != 1) return false;
  if (state.last_shown_day && !is_day_text(*state.last_shown_day)) return false;
  // One bad day discards the whole state, dismissals included, since the loader has no partial
  // result.
  for (const auto& [id, day] : state.shown) {
    if (!is_day_text(day)) return false;
  }
  return true;
}

}  // namespace

Remembered load_announcement_state(const std::filesystem::path& path) {
  auto text = core::fs::read_guarded_file_if_present(path, core::fs::kMaxStateFileBytes);
  if (!text || !*text) return {};
  auto read = core::json::read_text<Remembered>(**text);
  if (!read || !is_well_formed(*read)) return {};
  return std::move(*read);
}

std::string announcement_state_text(const Remembered& state) {
  return core::json::write_document(state).dump();
}

Result<void> save_announcement_state(const std::filesystem::path& path, const Remembered& state) {
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty()) return fail("announcement state has no parent directory");
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(io_error(error, "create announcement state directory"));
  if (auto written = core::fs::write_file_atomically_or_error(path, announcement_state_text(state));
      !written) {
    return fail(std::move(written.error()).context("save announcement state"));
  }
  return {};
}

void record_shown(Remembered& state, const std::string& id, const Day& today) {
  state.shown.insert_or_assign(id, today);
  state.last_shown_day = today;
  while (state.shown.size() > kRememberedLimit) {
    // The map is in id order, so the first of the earliest days has the
    // smallest id.
    auto earliest = state.shown.begin();
    // The strict comparison keeps the first entry on a tie. The outer loop matters when a loaded
    // file already exceeds the limit: 203 entries take three removals.
    for (auto it = state.shown.begin(); it != state.shown.end(); ++it) {
      if (it->second < earliest->second) earliest = it;
    }
    state.shown.erase(earliest);
  }
}

void record_dismissed(Remembered& state, const std::string& id) {
  if (std::find(state.dismissed.begin(), state.dismissed.end(), id) == state.dismissed.end()) {
    state.dismissed.push_back(id);
  }
  if (state.dismissed.size() > kRememberedLimit) {
    // Ids stand in order of first dismissal, as a repeated one is not appended again. With 201
    // ids, end minus 200 points at the second, so just the oldest goes.
    state.dismissed.erase(state.dismissed.begin(),
                          state.dismissed.end() - static_cast<std::ptrdiff_t>(kRememberedLimit));
  }
}

}  // namespace sv::updater::announcement
