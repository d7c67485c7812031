#pragma once

// What persisting a captured item asks of the store and the settings before
// the item goes in: its source application is recorded, and the auto-group
// rules give it a group. The whole step, with the insert and what follows
// it, runs on the core root (core/root/capture.h).

#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "core/clipboard/ingest.h"
#include "core/db/models.h"
#include "core/db/pool.h"
#include "core/settings/settings.h"

namespace sv::core::clipboard {

// Writes the source application's row to clipboard_apps. A row that cannot
// be recorded is logged ("clipboard source app upsert failed (<id>): ...")
// and the record is stored without a source application.
[[nodiscard]] asio::awaitable<CaptureRecord> record_capture_source_app(db::Pool pool,
                                                                       CaptureRecord record,
                                                                       db::ClipboardAppRow app);

// The group of the first enabled auto-group rule that lists the application.
[[nodiscard]] std::optional<std::string> auto_group_for(const settings::Settings& settings,
                                                        const std::string& app_id);

}  // namespace sv::core::clipboard
