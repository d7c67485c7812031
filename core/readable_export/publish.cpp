/*
 * Publishes a snapshot under temporary names, so that a rename is the last step that can fail. A
 * split run fills a staging folder inside the destination, cutting the rows into one span per
 * group by the preview's counts, and then renames the folder. A single run, and each file of a
 * split one, goes through the same file writer, which receives a closure that renders the rows
 * into an open descriptor. Temporary and final names share a parent folder, which the renames rely
 * on, since a rename cannot cross file systems.
 */
#include "core/readable_export/publish.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "core/db/uuid.h"
#include "core/errors/user_error.h"
#include "core/fs/fd.h"
#include "core/fs/path_text.h"
#include "core/readable_export/layout.h"
#include "core/readable_export/temp_files.h"
#include "core/text/utf8.h"

namespace sv::core::readable_export {

namespace {

// Even 60 characters of four bytes make 240 bytes, so "001-" and ".xlsx" bring a name to 249,
// within the usual limit of 255.
constexpr std::size_t kNamePartChars = 60;

std::string_view format_extension(ExportFormat format) {
  return format == ExportFormat::Markdown ? "md" : "xlsx";
}

// Reads errno, so call it straight after the failed call, before any cleanup can overwrite it.
Error errno_error(std::string_view step) {
  return Error(core::fs::errno_text()).context(std::string(step));
}

bool is_file_name_unsafe(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  constexpr std::u32string_view kReserved = U"<>:\"/\\|?*";
  return kReserved.find(c) != std::u32string_view::npos;
}

// Cuts before it strips, and counts decoded characters, not bytes. For " ..word.. " the first kept
// index is 3 and the last 6, so four characters remain.
std::string file_name_part(std::string_view name) {
  std::string part;
  std::size_t pos = 0;
  for (std::size_t chars = 0; chars < kNamePartChars && pos < name.size(); ++chars) {
    const std::size_t start = pos;
    const auto scalar = text::decode_utf8(name, pos);
    if (!scalar) {
      part += name[pos++];  // a stray byte counts as one character
    } else if (is_file_name_unsafe(*scalar)) {
      part += '_';
    } else {
      part.append(name.substr(start, pos - start));
    }
  }
  const std::size_t first = part.find_first_not_of(" .");
  if (first == std::string::npos) return "group";
  const std::size_t last = part.find_last_not_of(" .");
  return part.substr(first, last - first + 1);
}

// "%Y%m%d-%H%M%S" in local time.
std::string local_timestamp_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  ::localtime_r(&now, &local);
  std::array<char, 32> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y%m%d-%H%M%S", &local);
  return std::string(text.data(), length);
}

// Renders the rows into the file being written.
ExportFileWriter renderer(std::span<const ExportRow> rows, ExportFormat format,
                          InterfaceLanguage language) {
  // The closure holds a view of the rows, not a copy: the snapshot must outlive it.
  return [rows, format, language](const std::filesystem::path& file, int fd) {
    return render_readable_export(rows, format, language, file, fd);
  };
}

Result<std::filesystem::path> publish_split(const ExportSnapshot& snapshot,
                                            const std::filesystem::path& destination,
                                            ExportFormat format, InterfaceLanguage language) {
  std::error_code ec;
  if (!std::filesystem::is_directory(destination, ec)) {
    return fail(errors::user_error(language, errors::UserError::ExportTargetInvalid));
  }
  auto staging = create_unique_directory(destination, ".skelvoran-export-");
  if (!staging) return fail(std::move(staging.error()).context("create export staging directory"));
  // From here each early return removes the staging folder with the files already in it.
  DirectoryRemover remove_staging(*staging);

  std::span<const ExportRow> remaining(snapshot.grouped_rows);
  std::size_t number = 0;
  for (const ExportGroupSummary& group : snapshot.preview.groups) {
    // The counts must not add up to more than the rows, or `first` reads past the end. With counts
    // 2 and 3, the spans are rows 0-1 and 2-4.
    const auto rows = remaining.first(group.count);
    remaining = remaining.subspan(group.count);
    // The number keeps names apart when groups reduce to the same part: "a/b" and "a?b" both give
    // "a_b".
    const auto file =
        *staging / core::fs::path_from_utf8(split_export_file_name(++number, group.name, format));
    SV_TRY(write_readable_export_file(file, renderer(rows, format, language)));
  }

  const auto published = destination / fmt::format("Skelvoran-Export-{}-{}", local_timestamp_now(),
                                                   db::random_uuid_v4());
  std::filesystem::rename(*staging, published, ec);
  if (ec) return fail(Error(ec.message()).context("publish complete readable export directory"));
  // Disarms the remover only once the rename has succeeded.
  remove_staging.keep();
  return published;
}

Result<std::filesystem::path> publish_single(const ExportSnapshot& snapshot,
                                             const std::filesystem::path& destination,
                                             ExportFormat format, InterfaceLanguage language) {
  const std::string expected = fmt::format(".{}", format_extension(format));
  std::error_code ec;
  // The comparison is case-sensitive and includes the dot. A file named just ".md" has an empty
  // extension and is refused.
  if (destination.extension() != expected ||
      !std::filesystem::is_directory(destination.parent_path(), ec)) {
    return fail(errors::user_error(language, errors::UserError::ExportTargetInvalid));
  }
  SV_TRY(
      write_readable_export_file(destination, renderer(snapshot.grouped_rows, format, language)));
  return destination;
}

}  // namespace

Result<std::filesystem::path> publish_readable_export(const ExportSnapshot& snapshot,
                                                      const std::filesystem::path& destination,
                                                      const ExportOptions& options,
                                                      InterfaceLanguage language) {
  if (!destination.is_absolute()) {
    return fail(errors::user_error(language, errors::UserError::ExportTargetInvalid));
  }
  return options.split_by_group ? publish_split(snapshot, destination, options.format, language)
                                : publish_single(snapshot, destination, options.format, language);
}

Result<void> write_readable_export_file(const std::filesystem::path& target,
                                        const ExportFileWriter& write) {
  if (!target.has_parent_path()) return fail("missing export parent");
  auto temp = create_unique_file(target.parent_path(), ".tmp");
  if (!temp) return fail(std::move(temp.error()).context("create export temporary file"));

  // The caller builds the error before this cleanup runs, so closing and removing cannot change
  // its errno text.
  const auto failed = [&](Error error) {
    if (temp->fd >= 0) ::close(temp->fd);
    std::error_code ignored;
    std::filesystem::remove(temp->path, ignored);
    return fail(std::move(error));
  };
  if (auto written = write(temp->path, temp->fd); !written) return failed(written.error());
  // Flushing comes before the rename, so that a crash cannot leave the final name on data that
  // never reached the disk.
  if (!core::fs::sync_fd(temp->fd)) return failed(errno_error("flush readable export"));
  // Gives up the descriptor first: Linux releases it even when close fails, and `failed` must not
  // close it again.
  const int fd = std::exchange(temp->fd, -1);
  if (::close(fd) != 0) return failed(errno_error("flush readable export"));
  std::error_code ec;
  std::filesystem::rename(temp->path, target, ec);
  if (ec) return failed(Error(ec.message()).context("publish readable export file"));
  return {};
}

std::string split_export_file_name(std::size_t number, std::string_view group_name,
                                   ExportFormat format) {
  return fmt::format("{:03}-{}.{}", number, file_name_part(group_name), format_extension(format));
}

}  // namespace sv::core::readable_export
