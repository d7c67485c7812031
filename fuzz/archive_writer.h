#pragma once

// Archives that a target writes itself from entries its input describes, so
// that the checksums (each ZIP entry's CRC, the gzip trailer) are right and
// the reader under test meets the entries' content rather than refusing a
// mutated byte at the check.
//
// The entries' form in the input, one after the other:
//   one byte of flags, the name up to the next "\n", the content up to the
//   next NUL (or the end of the input).
// The flags: bits 0-2 the kind (0 file, 1 folder, 2 symbolic link to the
// content, 3 hard link to the content, 4 FIFO; 5-7 are files too), bit 3
// compresses a ZIP entry (deflate) instead of storing it, bit 4 gives a ZIP
// entry Unix attributes (those of its kind).

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sv::fuzz {

enum class EntryKind : std::uint8_t { File, Folder, Symlink, Hardlink, Fifo };

struct ArchiveEntry {
  EntryKind kind = EntryKind::File;
  bool deflate = false;
  bool unix_attributes = false;
  std::string name;
  std::string content;  // a link's target
};

inline std::vector<ArchiveEntry> read_archive_entries(std::string_view input) {
  std::vector<ArchiveEntry> entries;
  while (!input.empty()) {
    const auto flags = static_cast<std::uint8_t>(input.front());
    input.remove_prefix(1);
    ArchiveEntry entry;
    const std::uint8_t kind = flags & 7;
    entry.kind = kind <= 4 ? static_cast<EntryKind>(kind) : EntryKind::File;
    entry.deflate = (flags & 8) != 0;
    entry.unix_attributes = (flags & 16) != 0;
    const std::size_t name_end = input.find('\n');
    entry.name = std::string(input.substr(0, name_end));
    input.remove_prefix(name_end == std::string_view::npos ? input.size() : name_end + 1);
    const std::size_t content_end = input.find('\0');
    entry.content = std::string(input.substr(0, content_end));
    input.remove_prefix(content_end == std::string_view::npos ? input.size() : content_end + 1);
    entries.push_back(std::move(entry));
  }
  return entries;
}

inline mode_t entry_mode(EntryKind kind) {
  switch (kind) {
    case EntryKind::Folder:
      return S_IFDIR | 0755;
    case EntryKind::Symlink:
      return S_IFLNK | 0777;
    case EntryKind::Fifo:
      return S_IFIFO | 0644;
    case EntryKind::File:
    case EntryKind::Hardlink:
      break;
  }
  return S_IFREG | 0644;
}

// A ZIP archive of the entries. A link or FIFO is a file entry holding its
// content, marked as such by its Unix attributes when it has them. Entries
// that libzip refuses (a second entry of a name, a name it cannot take) are
// left out.
inline std::string write_zip(const std::vector<ArchiveEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) std::abort();
  zip_source_keep(buffer);  // read back after the close
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) std::abort();
  zip_error_fini(&error);
  for (const ArchiveEntry& entry : entries) {
    zip_int64_t index = -1;
    if (entry.kind == EntryKind::Folder) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS);
    } else {
      zip_source_t* content =
          zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      if (content == nullptr) std::abort();
      index = zip_file_add(archive, entry.name.c_str(), content, ZIP_FL_ENC_GUESS);
      if (index < 0) zip_source_free(content);
    }
    if (index < 0) continue;
    const auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, at, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    zip_file_set_mtime(archive, at, 1'700'000'000, 0);
    if (entry.unix_attributes) {
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(entry_mode(entry.kind)) << 16);
    }
  }
  if (zip_get_num_entries(archive, 0) == 0) {
    // libzip writes nothing for an archive without entries: the empty
    // archive is its end record alone.
    zip_discard(archive);
    zip_source_free(buffer);
    return std::string("PK\x05\x06", 4) + std::string(18, '\0');
  }
  if (zip_close(archive) != 0) std::abort();

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(buffer, &stat) != 0 || zip_source_open(buffer) != 0) std::abort();
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  const zip_int64_t read = zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  if (read < 0 || static_cast<std::size_t>(read) != bytes.size()) std::abort();
  return bytes;
}

// A gzip-compressed tar (POSIX pax) of the entries.
inline std::string write_tar_gz(const std::vector<ArchiveEntry>& entries) {
  std::string bytes;
  struct Writer {
    void operator()(archive* a) const { archive_write_free(a); }
  };
  std::unique_ptr<archive, Writer> writer(archive_write_new());
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_pax_restricted(writer.get());
  // One block a write, so nothing is held back until the close.
  archive_write_set_bytes_in_last_block(writer.get(), 1);
  const auto append = [](archive*, void* out, const void* data, std::size_t size) -> la_ssize_t {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
  };
  if (archive_write_open(writer.get(), &bytes, nullptr, append, nullptr) != ARCHIVE_OK) {
    std::abort();
  }
  for (const ArchiveEntry& entry : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> header(archive_entry_new(),
                                                                         &archive_entry_free);
    archive_entry_set_pathname(header.get(), entry.name.c_str());
    archive_entry_set_mode(header.get(), entry_mode(entry.kind));
    archive_entry_set_mtime(header.get(), 1'700'000'000, 0);
    const bool has_data = entry.kind == EntryKind::File;
    if (entry.kind == EntryKind::Symlink)
      archive_entry_set_symlink(header.get(), entry.content.c_str());
    if (entry.kind == EntryKind::Hardlink) {
      archive_entry_set_hardlink(header.get(), entry.content.c_str());
    }
    archive_entry_set_size(header.get(),
                           has_data ? static_cast<la_int64_t>(entry.content.size()) : 0);
    if (archive_write_header(writer.get(), header.get()) < ARCHIVE_WARN) continue;
    if (has_data) archive_write_data(writer.get(), entry.content.data(), entry.content.size());
    archive_write_finish_entry(writer.get());
  }
  // A writer that failed on an entry may fail the close too; what it wrote
  // is the archive.
  archive_write_close(writer.get());
  return bytes;
}

}  // namespace sv::fuzz
