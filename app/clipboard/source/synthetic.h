#pragma once

// Synthetic list records: record number n is always the same believable
// record (texts in Chinese and English, links, e-mail addresses, colours,
// paths, rich texts, images and file lists, with applications, notes and
// quick snippets), so a benchmark can make ten thousand rows and recreate
// any of them. Beside them, the helpers of the fixture assets: the native
// fixtures folder, the thumbnail size rule, the writer of synthetic images
// and the demo groups.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/clipboard/model/list_item.h"
#include "app/clipboard/source/source.h"

namespace sv::app::clipboard {

// The files that synthetic records may point at; any list may be empty.
struct SyntheticAssets {
  struct Image {
    std::string path;
    std::string thumbnail_path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  struct FileImage {
    std::string path;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  std::vector<Image> images;
  std::vector<FileImage> file_images;
  std::vector<std::string> app_icons;
  std::vector<std::string> file_icons;
};

// One step of SplitMix64 whose state is `state`.
[[nodiscard]] std::uint64_t splitmix64(std::uint64_t state);

// Record number `n`; records below `pinned` are pinned. With `thumbnails`
// a third of the image records have no thumbnail.
[[nodiscard]] ListItem synthetic_item(const SyntheticAssets& assets, std::uint64_t n,
                                      std::uint64_t pinned, bool thumbnails);

// The size scaled so that the longer side is at most 300 (each side at
// least 1).
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> synthetic_thumbnail_size(
    std::uint32_t width, std::uint32_t height);

// "skelvoran-native-fixtures" in the system's temporary folder (not created).
[[nodiscard]] std::filesystem::path native_fixtures_dir();

// Makes sure an image of exactly that size is at `path`, drawing a striped
// picture from `seed` when not; "could not write <path>" on failure.
[[nodiscard]] Result<void> write_synthetic_image(const std::filesystem::path& path,
                                                 std::uint32_t width, std::uint32_t height,
                                                 std::uint64_t seed);

// The path as text, invalid characters replaced.
[[nodiscard]] std::string path_display_text(const std::filesystem::path& path);

// A visible group of the list demos.
[[nodiscard]] Group demo_group(std::string id, std::string name, std::string icon);

}  // namespace sv::app::clipboard
