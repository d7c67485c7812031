#pragma once

// The readable export as the core runs it, in two steps. The preview reads
// the selection and answers its counts, its groups and the fingerprint of
// exactly what would be written; the user confirms what it showed. The run
// reads the selection again, refuses to write when the fingerprint differs
// from the confirmed one (the history, the selection or the language changed
// in between) or when nothing is left to export, and writes the output on
// the blocking pool.
//
// The selection is read by one SELECT, so each snapshot is consistent in
// itself and no store lock is needed; two runs into one folder never collide
// because each publishes under a name of its own.

#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/readable_export/model.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::core::ops {

[[nodiscard]] asio::awaitable<Result<readable_export::ExportPreview>> preview_readable_export(
    std::shared_ptr<root::CoreRoot> root, readable_export::ExportOptions options);

// Answers the written path: the destination file, or the new folder of a
// split export.
[[nodiscard]] asio::awaitable<Result<std::filesystem::path>> run_readable_export(
    std::shared_ptr<root::CoreRoot> root, readable_export::ExportOptions options,
    std::filesystem::path destination, std::string confirmed_fingerprint);

}  // namespace sv::core::ops
