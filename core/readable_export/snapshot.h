#pragma once

// Reading the selection of a readable export: one query over the items with
// their groups, then one pass that selects, groups and fingerprints the rows.
//
// The fingerprint ties a confirmed run to the preview the user saw: it covers
// the options, the message language, every exported row and the number of
// sensitive rows left out, so that any change between preview and run shows.
// It is never stored; the same selection in the same process always gives the
// same fingerprint.

#include <SQLiteCpp/Database.h>
#include <asio/awaitable.hpp>

#include "core/db/pool.h"
#include "core/error.h"
#include "core/interface_language.h"
#include "core/readable_export/model.h"

namespace sv::core::readable_export {

// The snapshot of the selection that `options` describe. An empty group list
// without the ungrouped items fails with the user error "select at least one
// group" before anything is read; a failed read is "read readable-export
// snapshot" with the cause.
[[nodiscard]] Result<ExportSnapshot> readable_export_query(SQLite::Database& db,
                                                           const ExportOptions& options,
                                                           InterfaceLanguage language);
[[nodiscard]] asio::awaitable<Result<ExportSnapshot>> readable_export_query(
    db::Pool pool, ExportOptions options, InterfaceLanguage language);

}  // namespace sv::core::readable_export
