#pragma once

// Archives built in memory for the backup tests: ZIP payloads with chosen
// entry types, gzip-compressed tar archives as Quorvane writes them, and
// containers with chosen headers.

#include <sys/stat.h>

// The Unix type of a link entry in an archive, which Windows's headers lack.
#ifndef S_IFLNK
#define S_IFLNK 0120000
#endif

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sv::core::backup::test_support {

struct ZipTestEntry {
  std::string name;
  std::string data;
  mode_t unix_type = S_IFREG;  // S_IFLNK makes a link entry whose target is `data`
};

// A ZIP archive of the entries, DEFLATE-compressed, in order.
[[nodiscard]] std::string zip_bytes(const std::vector<ZipTestEntry>& entries);

// The three entries that make an archive this program's payload.
[[nodiscard]] std::vector<ZipTestEntry> minimal_payload_entries();

struct TarTestEntry {
  std::string path;
  std::string data;
  mode_t type = S_IFREG;   // S_IFDIR, S_IFLNK (target: data), or S_IFREG
  bool hard_link = false;  // a hard link to `data`
};

// A gzip-compressed tar archive (PAX format) of the entries.
[[nodiscard]] std::string tar_gz_bytes(const std::vector<TarTestEntry>& entries);

// Magic, little-endian length and header text, then the rest.
[[nodiscard]] std::string container_bytes(std::string_view magic, std::string_view header,
                                          std::string_view rest = {});

// The names of a ZIP archive's entries, in central-directory order.
[[nodiscard]] std::vector<std::string> zip_entry_names(const std::string& archive);
// One entry's bytes ("" when missing).
[[nodiscard]] std::string zip_entry_data(const std::string& archive, const std::string& name);

// The names directly inside a folder, sorted.
[[nodiscard]] std::vector<std::string> folder_entries(const std::filesystem::path& dir);

}  // namespace sv::core::backup::test_support
