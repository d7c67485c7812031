#pragma once

// Writing a readable export to where the user chose. Nothing is visible
// under its final name before it is complete: a single file is written to a
// temporary sibling and moved over the destination; a split export is
// written into a staging folder inside the destination folder and renamed
// to "Skelvoran-Export-<local time>-<uuid>" once every file is in it. A
// failure removes what was written. Blocking.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/interface_language.h"
#include "core/readable_export/model.h"

namespace sv::core::readable_export {

// Writes the snapshot as `options` say and returns the written path: the
// destination file, or the new folder of a split export. A destination that
// is not absolute, a split destination that is no folder, a file destination
// without the format's extension ("md", "xlsx") or without an existing
// folder fails with the user error "choose a valid export folder".
[[nodiscard]] Result<std::filesystem::path> publish_readable_export(
    const ExportSnapshot& snapshot, const std::filesystem::path& destination,
    const ExportOptions& options, InterfaceLanguage language);

// Fills the file being written, given its path and a descriptor open for
// writing.
using ExportFileWriter = std::function<Result<void>(const std::filesystem::path& file, int fd)>;

// Writes `target` through a temporary sibling ".tmp" + six random letters and
// digits: `write` fills it, then it is flushed to disk and moved over the
// target. A failed step removes the temporary file.
[[nodiscard]] Result<void> write_readable_export_file(const std::filesystem::path& target,
                                                      const ExportFileWriter& write);

// The file name of the `number`th group (from 1) of a split export:
// "001-<name part>.md". The name part is the display name's first 60
// characters with control characters and the characters that file names
// cannot hold replaced by "_", blanks and full stops stripped from both
// ends, or "group" when nothing is left.
[[nodiscard]] std::string split_export_file_name(std::size_t number, std::string_view group_name,
                                                 ExportFormat format);

}  // namespace sv::core::readable_export
