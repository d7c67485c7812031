/*
 * Builds ZIP, gzipped tar and length-prefixed container data in memory for tests, and reads names
 * and contents back out of ZIP data. Entries are written in the order given, with the names and
 * file types the test asks for, so links and folders can be made without touching the disk. libzip
 * and libarchive do the encoding. Some failures are reported as GoogleTest expectations, which do
 * not stop the helper. No state is kept between calls.
 */
#include "core/backup/backup_test_support.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <memory>

#include "core/fs/path_text.h"

namespace sv::core::backup::test_support {

std::string zip_bytes(const std::vector<ZipTestEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // The archive takes over one reference to the buffer and zip_close releases it. This extra
  // reference keeps the written bytes readable until zip_source_free below.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const ZipTestEntry& entry : entries) {
    // The final 0 means libzip neither frees nor copies the data. It is read only in zip_close, so
    // entries must stay alive and unchanged until then.
    zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0) << entry.name;
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    // For Unix entries the upper 16 bits hold the file mode: a symbolic link, 0120000 | 0644 =
    // 0xA1A4, is stored as 0xA1A40000.
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(entry.unix_type | 0644) << 16);
  }
  // Closing is what writes the archive into the buffer, so its size can only be asked for
  // afterwards.
  EXPECT_EQ(zip_close(archive), 0);
  zip_stat_t stat;
  zip_source_stat(buffer, &stat);
  std::string out(stat.size, '\0');
  zip_source_open(buffer);
  zip_source_read(buffer, out.data(), out.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

// The database entry is plain text, so this payload suits only tests that never open it.
std::vector<ZipTestEntry> minimal_payload_entries() {
  return {{"manifest.json", "{}"},
          {"db/clipboard.db", "not opened here"},
          {"config/settings.json", "{}"}};
}

std::string tar_gz_bytes(const std::vector<TarTestEntry>& entries) {
  std::string out;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // libarchive hands over finished blocks here. Returning the full size tells it that the whole
  // block was taken.
  auto append = [](archive*, void* target, const void* bytes, size_t size) -> la_ssize_t {
    static_cast<std::string*>(target)->append(static_cast<const char*>(bytes), size);
    return static_cast<la_ssize_t>(size);
  };
  archive_write_open(writer, &out, nullptr, append, nullptr);
  for (const TarTestEntry& wanted : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, wanted.path.c_str());
    archive_entry_set_perm(entry, 0644);
    // Checked before the type, so a hard link wins over whatever type is set. For both kinds of
    // link, data holds the target and the entry has no body.
    if (wanted.hard_link) {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, wanted.data.c_str());
      archive_entry_set_size(entry, 0);
    } else if (wanted.type == S_IFLNK) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, wanted.data.c_str());
      archive_entry_set_size(entry, 0);
    } else {
      archive_entry_set_filetype(entry, wanted.type == S_IFDIR ? AE_IFDIR : AE_IFREG);
      // The tar header carries the size and comes before the body, so the size must be set before
      // archive_write_header.
      archive_entry_set_size(
          entry, wanted.type == S_IFDIR ? 0 : static_cast<la_int64_t>(wanted.data.size()));
    }
    archive_write_header(writer, entry);
    if (wanted.type == S_IFREG && !wanted.hard_link) {
      archive_write_data(writer, wanted.data.data(), wanted.data.size());
    }
    archive_entry_free(entry);
  }
  // Closing flushes the end of the tar and gzip streams into out; without it the result would be
  // cut short.
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

std::string container_bytes(std::string_view magic, std::string_view header,
                            std::string_view rest) {
  std::string out(magic);
  const auto length = static_cast<std::uint32_t>(header.size());
  // Writes the header's length as four bytes, lowest first: 300 (0x12C) gives 2C 01 00 00. The
  // length does not include rest.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xff);
  out += header;
  out += rest;
  return out;
}

namespace {
// The archive reads straight from bytes without a copy, so the string must outlive it. The caller
// discards the returned archive.
zip_t* open_zip(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  EXPECT_NE(archive, nullptr);
  return archive;
}
}  // namespace

std::vector<std::string> zip_entry_names(const std::string& bytes) {
  zip_t* archive = open_zip(bytes);
  std::vector<std::string> names;
  if (archive == nullptr) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
  }
  // Releases the archive without writing anything back.
  zip_discard(archive);
  return names;
}

// A missing entry gives an empty string, just as an empty entry does.
std::string zip_entry_data(const std::string& bytes, const std::string& name) {
  zip_t* archive = open_zip(bytes);
  if (archive == nullptr) return {};
  std::string out;
  if (zip_file_t* file = zip_fopen(archive, name.c_str(), 0)) {
    char buffer[4096];
    zip_int64_t got = 0;
    // Zero marks the end and a negative value an error; both stop the loop, and what was read so
    // far is returned.
    while ((got = zip_fread(file, buffer, sizeof buffer)) > 0)
      out.append(buffer, static_cast<std::size_t>(got));
    zip_fclose(file);
  }
  zip_discard(archive);
  return out;
}

std::vector<std::string> folder_entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With ec, a folder that cannot be opened gives an empty list instead of an exception.
  // Subfolders are listed but not entered.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(core::fs::path_utf8(entry.path().filename()));
  }
  // Directory order is unspecified, so sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace sv::core::backup::test_support
