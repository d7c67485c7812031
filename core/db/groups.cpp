/*
 * Validates, stores, orders and deletes clipboard groups, and works out the settings change that
 * follows from a deletion. Creating and updating pass their input through the same checks first,
 * so an invalid name or icon is refused before any SQL runs, and what is stored is the trimmed
 * form. Display order lives in sort_order: a new group goes to the end, and a layout update
 * renumbers the groups it is given from 0. The settings patch is only computed here; applying it
 * is up to the caller.
 */
#include "core/db/groups.h"

#include <algorithm>
#include <set>
#include <utility>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/db/statement.h"
#include "core/db/svg_icon.h"
#include "core/db/uuid.h"
#include "core/text/utf8.h"

namespace sv::core::db {

namespace {

// Name and icon as the validators returned them, trimmed and with the default icon filled in.
// Statements must bind these and not the raw input.
struct CheckedInput {
  std::string name;
  std::string icon;
};

Result<CheckedInput> check_input(const GroupInput& input) {
  // SV_TRY returns at the first failure, so when both fields are invalid the name's error is the
  // one reported.
  SV_TRY(auto name, validate_group_name(input.name));
  SV_TRY(auto icon, validate_group_icon(input.icon));
  return CheckedInput{std::move(name), std::move(icon)};
}

}  // namespace

Result<std::string> validate_group_name(std::string_view name) {
  const std::string_view trimmed = text::trim_unicode_whitespace(name);
  if (trimmed.empty()) return sv::fail(std::string(kNameEmpty));
  // Counts Unicode scalars and not bytes, so "é" as a single code point uses one of the allowed
  // characters although it takes two bytes in UTF-8. White space at either end has already been
  // cut and does not count.
  if (text::count_scalars(trimmed) > kMaxGroupNameChars) return sv::fail(std::string(kNameTooLong));
  return std::string(trimmed);
}

// An empty or blank icon is no error but selects the default. The size limit is in bytes, unlike
// that for names, and applies after trimming. Only text starting with `<svg` has to pass the
// drawing check; other text is kept as it is.
Result<std::string> validate_group_icon(std::string_view icon) {
  const std::string_view trimmed = text::trim_unicode_whitespace(icon);
  if (trimmed.empty()) return std::string(kDefaultGroupIcon);
  if (trimmed.size() > kMaxGroupIconBytes) return sv::fail(std::string(kIconTooLarge));
  if (trimmed.starts_with("<svg")) {
    SV_TRY(validate_svg_icon_text(trimmed));
  }
  return std::string(trimmed);
}

// Checks without changing anything. The order of the tests decides the message: first the `<svg`
// start, then the two named elements, which have an error of their own, and last the check of the
// whole document.
Result<void> validate_svg_icon_text(std::string_view svg) {
  const std::string_view document = text::trim_unicode_whitespace(svg);
  if (!document.starts_with("<svg")) return sv::fail(std::string(kNotAnSvg));
  // The lower-case copy serves only the two searches, so that `<SCRIPT` is found too. The check
  // further down gets the document in its own spelling, because names in XML are case-sensitive.
  const std::string lower = text::ascii_lower(document);
  if (lower.find("<script") != std::string::npos ||
      lower.find("<foreignobject") != std::string::npos) {
    return sv::fail(std::string(kScriptOrForeignObject));
  }
  if (const auto violation = svg_icon_violation(document)) {
    // A document that cannot be parsed gets the same message as text that is no SVG; any other
    // violation is reported as not being a plain drawing.
    return sv::fail(std::string(
        violation->kind == SvgViolation::Kind::Malformed ? kNotAnSvg : kNotPlainDrawing));
  }
  return {};
}

Result<std::vector<ClipboardGroupRow>> db_list_groups(SQLite::Database& db) {
  return with_context("failed to list clipboard groups",
                      [&]() -> Result<std::vector<ClipboardGroupRow>> {
                        // Groups that share a sort_order come out oldest first.
                        SQLite::Statement statement(
                            db,
                            "SELECT id, name, icon, is_hidden, sort_order, created_at, updated_at"
                            " FROM clipboard_groups ORDER BY sort_order ASC, created_at ASC");
                        return fetch_list(statement, decode_clipboard_group_row);
                      });
}

Result<ClipboardGroupRow> db_create_group(SQLite::Database& db, const GroupInput& input) {
  SV_TRY(auto checked, check_input(input));

  ClipboardGroupRow row{.id = random_uuid_v4(),
                        .name = std::move(checked.name),
                        .icon = std::move(checked.icon),
                        .is_hidden = input.is_hidden,
                        .created_at = time::now_utc()};
  // A new group starts with both times equal, which two separate readings of the clock would not
  // ensure.
  row.updated_at = row.created_at;

  auto read_last = [&]() -> Result<std::optional<std::int64_t>> {
    SQLite::Column max = db.execAndGet("SELECT MAX(sort_order) FROM clipboard_groups");
    // MAX over an empty table still returns one row, holding NULL. That case must stay distinct
    // from a highest position of 0.
    if (max.isNull()) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(max.getInt64());
  };
  SV_TRY(auto last, with_context("failed to read max clipboard group sort order", read_last));
  // The first group gets 0. With groups at 0, 1 and 4 the next one gets 5: gaps left by deletions
  // are not filled.
  row.sort_order = last ? *last + 1 : 0;

  SV_TRY(with_context("failed to insert clipboard group", [&]() -> Result<void> {
    SqlText sql(
        "INSERT INTO clipboard_groups (id, name, icon, is_hidden, sort_order, created_at,"
        " updated_at) VALUES (");
    sql.bind_values(row.id, row.name, row.icon, row.is_hidden, row.sort_order, row.created_at,
                    row.updated_at);
    sql.add(")");
    sql.prepare(db).exec();
    return {};
  }));
  return row;
}

// An id without a row matches nothing, and the call still succeeds. The position and the creation
// time are left alone.
Result<void> db_update_group(SQLite::Database& db, std::string_view id, const GroupInput& input) {
  SV_TRY(auto checked, check_input(input));
  return with_context("failed to update clipboard group", [&]() -> Result<void> {
    SqlText sql("UPDATE clipboard_groups SET name = ");
    sql.bind(checked.name);
    sql.add(", icon = ");
    sql.bind(checked.icon);
    sql.add(", is_hidden = ");
    sql.bind(input.is_hidden);
    sql.add(", updated_at = ");
    sql.bind(time::now_utc());
    sql.add(" WHERE id = ");
    sql.bind(id);
    sql.prepare(db).exec();
    return {};
  });
}

// Changes the flag and updated_at only, so name and icon need no validation here.
Result<void> db_set_group_hidden(SQLite::Database& db, std::string_view id, bool hidden) {
  return with_context("failed to update clipboard group", [&]() -> Result<void> {
    SqlText sql("UPDATE clipboard_groups SET is_hidden = ");
    sql.bind(hidden);
    sql.add(", updated_at = ");
    sql.bind(time::now_utc());
    sql.add(" WHERE id = ");
    sql.bind(id);
    sql.prepare(db).exec();
    return {};
  });
}

Result<void> db_delete_group(SQLite::Database& db, std::string_view id) {
  return with_context("failed to delete clipboard group", [&]() -> Result<void> {
    SQLite::Statement statement(db, "DELETE FROM clipboard_groups WHERE id = ?");
    // A string_view need not end in a null character, so the id is bound as a string of its own.
    statement.bind(1, std::string(id));
    statement.exec();
    return {};
  });
}

Result<void> db_update_groups_layout(SQLite::Database& db,
                                     const std::vector<std::string>& ordered_ids,
                                     const std::vector<std::string>& visible_ids) {
  return with_context("failed to update clipboard group layout", [&]() -> Result<void> {
    // The views point into `visible_ids`, which the caller keeps alive for the whole call.
    const std::set<std::string_view> visible(visible_ids.begin(), visible_ids.end());
    // Read once, so that all rows of one layout change carry the same time.
    const time::UtcTime now = time::now_utc();
    // One transaction: a row that fails rolls back the rows before it, so
    // the stored layout is either the old one or the new one, never a mix.
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement statement(
        db,
        "UPDATE clipboard_groups SET sort_order = ?, is_hidden = ?, updated_at = ? WHERE id = ?");
    for (std::size_t position = 0; position < ordered_ids.size(); ++position) {
      const std::string& id = ordered_ids[position];
      statement.bind(1, static_cast<std::int64_t>(position));
      // A group is hidden unless it is listed as visible. Ordered ids a, b, c with only c visible
      // give a position 0 and hidden, b 1 and hidden, c 2 and shown. Groups missing from
      // `ordered_ids` keep their old position and flag.
      statement.bind(2, visible.contains(id) ? 0 : 1);
      statement.bind(3, item_time_text(now));
      statement.bind(4, id);
      statement.exec();
      // SQLite refuses new bindings on a statement that has run and was not reset, so the next
      // round depends on this.
      statement.reset();
    }
    // Leaving the function before this point, by an exception for instance, makes the
    // transaction's destructor roll back.
    transaction.commit();
    return {};
  });
}

// Finds the auto-group rules that point to the group and returns a patch without them, or nothing
// when no rule does. The settings passed in stay unchanged.
std::optional<json::Document> group_deletion_settings_patch(const settings::Settings& settings,
                                                            std::string_view group_id) {
  std::vector<settings::AutoGroupRule> kept;
  for (const settings::AutoGroupRule& rule : settings.clipboard.auto_group_rules) {
    if (rule.group_id != group_id) kept.push_back(rule);
  }
  // Equal counts mean that no rule was dropped, so there is nothing to save.
  if (kept.size() == settings.clipboard.auto_group_rules.size()) return std::nullopt;
  json::Document patch = json::Document::object();
  // The patch carries the full list of remaining rules in their old order, not just the removed
  // ones. If the group's rule was the only one, that list is empty.
  patch["clipboard"]["autoGroupRules"] = json::write_document(kept);
  return patch;
}

}  // namespace sv::core::db
