/*
 * Turns the file left by an installation into an answer on whether that installation took.
 * take_handoff_record reads the text, removes the file and only then parses, and a record that is
 * absent or refused can go straight into version_that_did_not_take, which answers none for it.
 */
#include "app/update/handoff_record.h"

#include <system_error>

#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/json/record.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::core::json {
template <>
struct Record<app::update::HandoffRecord> {
  using R = app::update::HandoffRecord;
  static constexpr std::string_view name = "HandoffRecord";
  // The order matters: it is also the order of the values in the array form.
  static constexpr auto fields =
      std::tuple{field("version", "version", &R::version, kRequired),
                 field("from", "from", &R::from, kRequired), field("to", "to", &R::to, kRequired),
                 field("kind", "kind", &R::kind, kRequired), field("at", "at", &R::at, kRequired)};
};
}  // namespace sv::core::json

namespace sv::app::update {

std::optional<HandoffRecord> parse_handoff_record(std::string_view text) {
  auto record = core::json::read_text<HandoffRecord>(text);
  if (!record || record->version != 1) return std::nullopt;
  return std::move(*record);
}

std::optional<HandoffRecord> take_handoff_record(const std::filesystem::path& path) {
  const auto text = core::fs::read_guarded_file(path, core::fs::kMaxStateFileBytes);
  if (!text) return std::nullopt;
  std::error_code error;
  // remove() answers false without an error when the file is already gone; only a real failure is
  // logged.
  if (!std::filesystem::remove(path, error) && error) {
    core::log::warn(core::log::target::kUpdaterHandoff, "remove {} failed: {}",
                    core::fs::path_utf8(path), error.message());
  }
  return parse_handoff_record(*text);
}

std::optional<std::string> version_that_did_not_take(const std::optional<HandoffRecord>& record,
                                                     std::string_view running_version) {
  // Compared as exact text: with "2.1.0" recorded, a running "2.1.0" gives none and a running
  // "2.0.9" gives "2.1.0".
  if (!record || record->to == running_version) return std::nullopt;
  return record->to;
}

}  // namespace sv::app::update
