#pragma once

// The probe's "clipboard" event: after every stored capture, the record as
// the store holds it and the icon of its list row, for an outside driver to
// compare with what it copied. The content of a sensitive record never
// reaches the log.

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "core/db/models.h"
#include "core/error.h"
#include "core/ops/items.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::app::selftest {

// The record as a JSON object with its camelCase keys in their fixed order;
// a sensitive record's content and search text are written as null.
[[nodiscard]] std::string probe_item_json(const core::db::ClipboardItem& item);

// The fields of the event after "event", "pid" and the ticks: "id",
// "deduplicated", "item" (the record, null when there is none, or
// {"error":...}), "icon" and "icon_exists".
[[nodiscard]] std::string probe_clipboard_fields(
    const std::string& id, bool deduplicated,
    const Result<std::optional<core::db::ClipboardItem>>& item,
    const Result<std::optional<core::ops::ListPageRow>>& row);

// Reads the record and its list row and answers the fields above.
[[nodiscard]] asio::awaitable<Result<std::string>> probe_clipboard_task(
    std::shared_ptr<core::root::CoreRoot> root, std::string id, bool deduplicated);

}  // namespace sv::app::selftest
