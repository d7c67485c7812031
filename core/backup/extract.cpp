/*
 * Unpacks a backup into a new private staging folder, holding every entry to the limits on the
 * way. extract_backup finds the payload, opening it with the password when it is sealed, measures
 * the disk room and picks the reader by the payload's first two bytes. The ZIP reader checks the
 * whole directory before it creates the folder; the tar reader has no such directory and checks
 * each entry as it arrives. Both turn names into relative paths, then pass file data through
 * write_entry_file, where a ByteBudget counts each chunk before it is written.
 */
#include "core/backup/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <functional>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/fs/fd.h"
#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/text/utf8.h"

namespace sv::core::backup {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyBuffer = 8192;

bool is_drive(std::string_view component) {
  // Matches "C:" and also "C:x". The cast is needed because isalpha is undefined for negative char
  // values.
  return component.size() >= 2 && component[1] == ':' &&
         std::isalpha(static_cast<unsigned char>(component[0]));
}

// The components of an entry name split at "/" and "\"; a leading separator
// shows as a first empty component.
std::vector<std::string_view> split_entry_name(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last character so that the final component is pushed too. "a//b" gives
  // "a", "" and "b"; an empty name gives one empty component.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// A ZIP entry name: no root or drive, and parent steps never climb above
// the top (a step back down into the tree is allowed). Answers the path
// below the folder.
Result<fs::path> zip_entry_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return fail(std::string(kInvalidEntryPath));
  const auto parts = split_entry_name(name);
  if (parts.empty() || parts.front().empty() || is_drive(parts.front())) {
    return fail(std::string(kInvalidEntryPath));
  }
  fs::path out;
  // The number of components now in `out`. "a/../b" goes 1, 0, 1 and answers "b"; "a/../../b" goes
  // 1, 0, -1 and is refused.
  int depth = 0;
  for (std::string_view part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (--depth < 0) return fail(std::string(kInvalidEntryPath));
      out = out.parent_path();
      continue;
    }
    ++depth;
    out /= std::string(part);
  }
  return out;
}

// A tar entry path: every component a plain name (no root, drive, "." or
// ".."); a directory's one trailing separator is allowed.
Result<fs::path> tar_entry_path(std::string_view name, bool directory) {
  // Removes one separator only: "a//" still leaves an empty component and is refused, and "/"
  // becomes empty and is refused below.
  if (directory && !name.empty() && (name.back() == '/' || name.back() == '\\')) {
    name.remove_suffix(1);
  }
  if (name.empty()) return fail(std::string(kInvalidEntryPath));
  fs::path out;
  for (std::string_view part : split_entry_name(name)) {
    if (part.empty() || part == "." || part == ".." || is_drive(part)) {
      return fail(std::string(kInvalidEntryPath));
    }
    out /= std::string(part);
  }
  return out;
}

Result<void> create_dirs(const fs::path& dir) {
  std::error_code ec;
  // A folder that already exists is no error, so entries may share parents and come in any order.
  fs::create_directories(dir, ec);
  if (ec)
    return fail(
        Error(ec.message()).context(fmt::format("failed to create {}", core::fs::path_utf8(dir))));
  return {};
}

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// Entries and payloads up to this size are not held to the ratio.
constexpr std::uint64_t kRatioFloor = kMiB;

// The limit's text becomes the message, and the entry name or the figures become the cause behind
// it.
Error limit_error(std::string_view message, std::string cause) {
  return Error(std::move(cause)).context(std::string(message));
}

// Counts inflated bytes against the limits: one entry's size and ratio, the
// total and the whole payload's ratio. The same counting checks the sizes an
// archive declares before anything is written.
class ByteBudget {
 public:
  // The total is the smaller of the configured limit and the disk's room; by_disk_ remembers which
  // one it was, so that take can report a full disk and not an oversized payload. `stored_total`
  // is the size of the compressed payload.
  ByteBudget(const ExtractLimits& limits, std::uint64_t disk_room, std::uint64_t stored_total)
      : limits_(limits),
        total_limit_(std::min(limits.max_total_bytes, disk_room)),
        by_disk_(disk_room < limits.max_total_bytes),
        stored_total_(stored_total) {}

  // The entry that the next bytes belong to; `stored` is its compressed
  // size when the archive tells it.
  void start_entry(std::string name, std::uint64_t max_bytes, std::optional<std::uint64_t> stored) {
    // Only the counters of the entry start again; used_ goes on across entries, and so does the
    // ratio of the whole payload.
    entry_name_ = std::move(name);
    entry_max_ = max_bytes;
    entry_stored_ = stored;
    entry_used_ = 0;
  }

  [[nodiscard]] Result<void> take(std::uint64_t bytes) {
    // Compares with what is left instead of adding first, so a huge declared size cannot wrap
    // around. Neither subtraction goes below zero, because bytes are counted only after both
    // checks pass.
    if (bytes > entry_max_ - entry_used_) {
      return fail(limit_error(kEntryTooLarge, entry_name_));
    }
    if (bytes > total_limit_ - used_) {
      if (!by_disk_) return fail(std::string(kPayloadTooLarge));
      // The need is rounded up and the room down, so the two figures never look equal: 1.5 MiB
      // needed with room for 1.4 MiB reads as 2 and 1.
      return fail(limit_error(kNotEnoughSpace,
                              fmt::format("at least {} MiB to extract, room for {} MiB",
                                          (used_ + bytes + kMiB - 1) / kMiB, total_limit_ / kMiB)));
    }
    entry_used_ += bytes;
    used_ += bytes;
    // Left out when the archive does not tell the entry's compressed size, as for tar entries; the
    // ratio of the whole payload still applies.
    if (entry_stored_ && above_ratio(entry_used_, *entry_stored_)) {
      return fail(limit_error(kAbnormalRatio, entry_name_));
    }
    if (above_ratio(used_, stored_total_)) return fail(limit_error(kAbnormalRatio, entry_name_));
    return {};
  }

 private:
  [[nodiscard]] bool above_ratio(std::uint64_t inflated, std::uint64_t stored) const {
    // If max_ratio were 100, 20,000 stored bytes could inflate to 2,000,000 and one byte more
    // would be refused. At exactly 1 MiB the ratio is not looked at yet.
    return inflated > kRatioFloor && inflated > stored * limits_.max_ratio;
  }

  // Held by reference, also in copies of the budget, so the limits must outlive them all.
  const ExtractLimits& limits_;
  std::uint64_t total_limit_;
  bool by_disk_;
  std::uint64_t stored_total_;
  std::uint64_t used_ = 0;
  std::string entry_name_;
  std::uint64_t entry_max_ = 0;
  std::optional<std::uint64_t> entry_stored_;
  std::uint64_t entry_used_ = 0;
};

// What the disk of `dir` (or of its nearest existing parent) can take, less
// the margin that stays free.
Result<std::uint64_t> disk_room(fs::path dir, const ExtractLimits& limits) {
  std::error_code ec;
  while (!fs::exists(dir, ec) && dir.has_relative_path()) dir = dir.parent_path();
  // Sets or clears `ec` afresh, so what the search for an existing folder left in it does not
  // count as a failure.
  const fs::space_info space = fs::space(dir, ec);
  if (ec) {
    return fail(
        Error(ec.message())
            .context(fmt::format("failed to read the free space of {}", core::fs::path_utf8(dir))));
  }
  // Answers 0 when the margin is already used up, where the unsigned subtraction would wrap to an
  // enormous room.
  return space.available > limits.free_space_margin ? space.available - limits.free_space_margin
                                                    : 0;
}

// Reads up to `size` bytes into `buffer`: the count, 0 at the end, or an
// error.
using ChunkReader = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;

// Copies one entry from `read` to `target` until the reader answers 0. The caller must have called
// start_entry on the budget for this entry. An entry name that comes twice truncates the earlier
// file, while the bytes of both stay counted.
Result<void> write_entry_file(const fs::path& target, const ChunkReader& read, ByteBudget& budget,
                              std::string_view copy_context) {
  SV_TRY(create_dirs(target.parent_path()));
  const int fd =
      core::fs::open_fd(target, O_WRONLY | O_CREAT | O_TRUNC | core::fs::kOpenNoFollow, 0600);
  if (fd < 0) {
    return fail(Error(core::fs::errno_text())
                    .context(fmt::format("failed to create {}", core::fs::path_utf8(target))));
  }
  std::array<char, kCopyBuffer> buffer{};
  Result<void> status;
  // Errors are kept in `status` and leave the loop instead of returning, so that the descriptor is
  // closed on every path.
  while (status) {
    auto got = read(buffer.data(), buffer.size());
    if (!got) {
      status = fail(std::move(got.error()).context(std::string(copy_context)));
      break;
    }
    if (*got == 0) break;
    // Counted before the write, so the chunk that breaks a limit never reaches the disk.
    status = budget.take(*got);
    if (!status) break;
    std::string_view chunk(buffer.data(), *got);
    // A write may take only part of the chunk; the rest goes round again.
    while (!chunk.empty()) {
      const ssize_t written = ::write(fd, chunk.data(), chunk.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) {
        status = fail(Error(core::fs::errno_text()).context(std::string(copy_context)));
        // Leaves the inner loop only; the failed status then ends the outer one.
        break;
      }
      chunk.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  ::close(fd);
  return status;
}

// ---- ZIP --------------------------------------------------------------------

struct ZipEntry {
  zip_uint64_t index = 0;
  std::string name;
  // The checked path below the staging folder; `name` stays as the archive spells it and serves
  // for messages.
  fs::path path;
  bool directory = false;
  std::uint64_t stored = 0;  // compressed size
};

// The largest an entry may be: resource files are bounded more tightly.
std::uint64_t max_zip_entry_bytes(const fs::path& path, const ExtractLimits& limits) {
  // The test for an empty path comes first because begin() of an empty path must not be
  // dereferenced.
  return !path.empty() && *path.begin() == "resources" ? limits.max_resource_entry_bytes
                                                       : limits.max_entry_bytes;
}

struct ZipCloser {
  // Frees the archive without writing anything back, and its source along with it.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Checks every entry from the central directory, with the sizes it declares
// counted on `declared`, before anything is written.
Result<std::vector<ZipEntry>> list_zip_entries(zip_t* archive, const ExtractLimits& limits,
                                               ByteBudget declared) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0)
    return fail(Error(zip_strerror(archive)).context("failed to read backup zip entry"));
  // Checked before the loop, so an oversized directory costs no work for each entry.
  if (static_cast<std::uint64_t>(count) > limits.max_entries)
    return fail(std::string(kTooManyEntries));
  std::vector<ZipEntry> entries;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Raw names come as stored, without libzip converting their encoding, so the path check sees
    // the archive's own bytes.
    if (zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
      return fail(Error(zip_strerror(archive)).context("failed to read backup zip entry"));
    }
    const std::string_view name(stat.name);
    SV_TRY(auto path, zip_entry_path(name));
    // Read from the name, because the path has lost its trailing separator by now.
    const bool directory = name.ends_with('/') || name.ends_with('\\');
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, i, 0, &system, &attributes) != 0) {
      return fail(Error(zip_strerror(archive)).context("failed to read backup zip entry"));
    }
    if (system == ZIP_OPSYS_UNIX) {
      // Archives made on Unix keep the file mode in the upper 16 bits: a link's 0120777 gives
      // S_IFLNK and is refused. Type 0 means that no type was recorded and is accepted.
      const mode_t type = (attributes >> 16) & S_IFMT;
      if (type != 0 && type != S_IFREG && type != S_IFDIR)
        return fail(std::string(kUnsupportedEntry));
    }
    // Without a known compressed size this is 0, and the entry is then refused once it inflates
    // beyond the ratio's floor of 1 MiB.
    const std::uint64_t stored = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
    if (!directory) {
      declared.start_entry(std::string(name), max_zip_entry_bytes(path, limits), stored);
      // An unknown size counts as 0 here; the real bytes are counted during extraction in any
      // case.
      SV_TRY(declared.take((stat.valid & ZIP_STAT_SIZE) ? stat.size : 0));
    }
    entries.push_back(ZipEntry{i, std::string(name), std::move(path), directory, stored});
  }
  return entries;
}

Result<void> extract_zip(std::string_view payload, const ExtractLimits& limits, std::uint64_t room,
                         std::optional<core::fs::PrivateDir>& staging,
                         const fs::path& staging_parent) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the payload's memory with the caller, so it must stay alive for as long as the
  // archive is open.
  zip_source_t* source = zip_source_buffer_create(payload.data(), payload.size(), 0, &error);
  std::unique_ptr<zip_t, ZipCloser> archive(
      source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr);
  if (!archive) {
    Error cause(zip_error_strerror(&error));
    zip_error_fini(&error);
    // An archive that opens takes over the source, so it is freed by hand only on failure. The
    // error text is copied before zip_error_fini releases it.
    if (source) zip_source_free(source);
    return fail(std::move(cause).context("failed to read backup zip payload"));
  }
  zip_error_fini(&error);
  ByteBudget budget(limits, room, payload.size());
  // The budget is passed by value: the declared sizes are counted on a copy, and this one is still
  // unused when the extraction starts.
  SV_TRY(auto entries, list_zip_entries(archive.get(), limits, budget));

  auto created = create_staging_dir(staging_parent);
  if (!created)
    return fail(std::move(created.error()).context("failed to create temporary import directory"));
  staging.emplace(std::move(*created));
  for (const ZipEntry& entry : entries) {
    const fs::path target = staging->path() / entry.path;
    if (entry.directory) {
      SV_TRY(create_dirs(target));
      continue;
    }
    // Counts again from the inflated bytes, so an entry that declares less than it holds still
    // meets the limits.
    budget.start_entry(entry.name, max_zip_entry_bytes(entry.path, limits), entry.stored);
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), entry.index, 0));
    if (!file)
      return fail(Error(zip_strerror(archive.get())).context("failed to read backup zip entry"));
    ChunkReader read = [&file](char* buffer, std::size_t size) -> Result<std::size_t> {
      const zip_int64_t got = zip_fread(file.get(), buffer, size);
      if (got < 0) return fail(zip_file_strerror(file.get()));
      return static_cast<std::size_t>(got);
    };
    SV_TRY(write_entry_file(target, read, budget, "failed to extract backup payload"));
  }

  constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kRequired = {{
      {"manifest.json", kMissingManifest},
      {"db/clipboard.db", kMissingDatabase},
      {"config/settings.json", kMissingSettings},
  }};
  // Runs after all entries are written, so their order in the archive does not matter. When
  // several files are missing, the first of this list is reported.
  for (const auto& [entry, missing] : kRequired) {
    std::error_code ec;
    if (!fs::exists(staging->path() / entry, ec)) return fail(std::string(missing));
  }
  return {};
}

// ---- gzip-compressed tar ----------------------------------------------------

struct ArchiveFreer {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

Error archive_failure(archive* reader, std::string context) {
  // libarchive answers null when it has recorded no error text.
  const char* text = archive_error_string(reader);
  return Error(text ? text : "unknown archive error").context(std::move(context));
}

Result<void> extract_tar_gz(std::string_view payload, const ExtractLimits& limits,
                            std::uint64_t room, std::optional<core::fs::PrivateDir>& staging,
                            const fs::path& staging_parent) {
  std::unique_ptr<archive, ArchiveFreer> reader(archive_read_new());
  if (!reader) return fail("failed to read Quorvane archive entry: out of memory");
  // Only this filter and this format are enabled, so gzip data that holds something else is
  // refused.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), payload.data(), payload.size()) != ARCHIVE_OK) {
    return fail(archive_failure(reader.get(), "failed to read Quorvane archive entry"));
  }
  auto created = create_staging_dir(staging_parent);
  if (!created)
    return fail(std::move(created.error()).context("failed to create temporary import directory"));
  // Created before the first header is read, because tar entries are written as they are found. A
  // later bad entry therefore fails with files already in the folder.
  staging.emplace(std::move(*created));

  ByteBudget budget(limits, room, payload.size());
  std::uint64_t entries = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    // A warning still delivers a usable header, so the entry goes on to the checks below.
    if (next != ARCHIVE_OK && next != ARCHIVE_WARN) {
      return fail(archive_failure(reader.get(), "failed to read Quorvane archive entry"));
    }
    if (++entries > limits.max_entries) return fail(std::string(kTooManyEntries));
    const char* utf8 = archive_entry_pathname_utf8(entry);
    // The UTF-8 name is null when it cannot be converted; the raw bytes are then used and must
    // pass the UTF-8 check themselves. An entry with no name becomes "" and is refused by
    // tar_entry_path.
    const char* raw = utf8 ? utf8 : archive_entry_pathname(entry);
    const std::string_view name = raw ? raw : "";
    if (!text::is_valid_utf8(name)) {
      return fail(Error("path is not valid UTF-8").context("failed to read Quorvane entry path"));
    }
    const mode_t type = archive_entry_filetype(entry);
    const bool hard_link = archive_entry_hardlink(entry) != nullptr;
    const bool sparse = archive_entry_sparse_count(entry) > 0;
    SV_TRY(auto path, tar_entry_path(name, type == AE_IFDIR));
    const fs::path target = staging->path() / path;
    if (type == AE_IFDIR) {
      SV_TRY(create_dirs(target));
      continue;
    }
    // A hard link can carry the type of a regular file, so it has a test of its own. Symbolic
    // links, devices and FIFOs fail the type test.
    if (type != AE_IFREG || hard_link || sparse) return fail(std::string(kUnsupportedEntry));
    // The size in the header is checked before the entry is written: a
    // trial on a copy of the budget.
    budget.start_entry(std::string(name), limits.max_entry_bytes, std::nullopt);
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      // Taken from the real budget, the size would count twice, since write_entry_file takes the
      // same bytes as they arrive.
      ByteBudget declared = budget;
      SV_TRY(declared.take(static_cast<std::uint64_t>(archive_entry_size(entry))));
    }
    ChunkReader read = [&reader](char* buffer, std::size_t size) -> Result<std::size_t> {
      for (;;) {
        const la_ssize_t got = archive_read_data(reader.get(), buffer, size);
        if (got == ARCHIVE_RETRY) continue;
        // Stricter than for headers: warnings are negative here too, so one in the middle of the
        // data fails the entry.
        if (got < 0) return fail(archive_failure(reader.get(), "archive read failed"));
        return static_cast<std::size_t>(got);
      }
    };
    SV_TRY(write_entry_file(target, read, budget, "failed to extract Quorvane payload"));
  }
  return {};
}

bool is_gzip(std::string_view payload) {
  return payload.size() >= 2 && static_cast<unsigned char>(payload[0]) == 0x1f &&
         static_cast<unsigned char>(payload[1]) == 0x8b;
}

}  // namespace

Result<std::string> read_backup_file(const fs::path& path) {
  // Read guarded: a FIFO or a device picked as the backup is refused rather
  // than waited on or read without end. An archive holds the whole history,
  // so no size short of the memory is refused.
  auto bytes = core::fs::read_guarded_file(path, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) {
    return fail(std::move(bytes).error().context(
        fmt::format("failed to read backup {}", core::fs::path_utf8(path))));
  }
  return std::move(*bytes);
}

Result<StagedImport> extract_backup(std::string_view file, const Identified& identified,
                                    std::optional<std::string_view> password,
                                    const fs::path& staging_parent, const ExtractLimits& limits) {
  std::string opened;
  std::string_view payload = file;
  if (identified.header && identified.mode == BackupMode::Plain) {
    // A container that declares itself plain carries its payload unsealed.
    payload = file.substr(std::min(identified.payload_offset, file.size()));
  } else if (identified.header) {
    SV_TRY(auto sealed, open_sealed_payload(file, identified, password));
    // The view is taken after the move, and of `opened`, which lives until the function ends. A
    // short string keeps its bytes inside the object, so a view of `sealed` could dangle.
    opened = std::move(sealed);
    payload = opened;
  }
  SV_TRY(auto room, disk_room(staging_parent, limits));
  std::optional<core::fs::PrivateDir> staging;
  // Decided by the payload and not by the container's magic: a ZIP inside a container with
  // Quorvane's magic counts as this program's own.
  const ImportOrigin origin = is_gzip(payload) ? ImportOrigin::Quorvane : ImportOrigin::Own;
  // On failure `staging` removes what was written.
  SV_TRY(origin == ImportOrigin::Quorvane
             ? extract_tar_gz(payload, limits, room, staging, staging_parent)
             : extract_zip(payload, limits, room, staging, staging_parent));
  // Both readers have filled `staging` by the time they succeed, even for a tar without entries.
  // Moving it out hands the folder to the caller.
  return StagedImport{std::move(*staging), origin};
}

}  // namespace sv::core::backup
