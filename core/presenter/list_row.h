#pragma once

// The list-row presenter: one stored item, as the list query returns it,
// turned into the record the panel draws as one card. It adds what the card
// needs beyond the columns: the time label, icon and thumbnail paths, the
// origin device's name, file entries with icons, the colour swatch, the
// actions offered, quick snippets, the picture's display size, and the
// masking of sensitive texts.
//
// Presenting blocks (file system, database, icon extraction): the list task
// presents a page inside one db::Pool::run.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/db/item_kinds.h"
#include "core/db/models.h"
#include "core/error.h"
#include "core/presenter/file_icons.h"
#include "core/settings/custom_rules.h"
#include "core/settings/settings.h"
#include "core/time/rfc3339.h"

namespace sv::core::presenter {

struct FileRow {
  std::string path;
  std::string name;
  bool is_dir = false;
  bool is_image = false;
  bool exists = true;
  std::optional<std::int64_t> modified;  // ms since the Unix epoch
  std::optional<std::string> icon_path;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::int64_t> size;  // bytes, for a file that exists
  friend bool operator==(const FileRow&, const FileRow&) = default;
};

struct QuickSnippet {
  std::string text;
  db::QuickSnippetKind kind = db::QuickSnippetKind::Number;
  friend bool operator==(const QuickSnippet&, const QuickSnippet&) = default;
};

using DisplaySize = std::pair<std::uint32_t, std::uint32_t>;  // width, height

// One card of the list.
struct ListRow {
  // The row's columns.
  std::string id;
  db::ClipboardKind kind = db::ClipboardKind::Text;
  std::optional<db::ClipboardSubKind> sub_kind;
  std::optional<std::string> group_id;
  std::string content;
  std::optional<std::string> summary;  // masked for sensitive texts
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  bool is_favorite = false;
  bool is_pinned = false;
  bool is_sensitive = false;
  db::Platform platform = db::Platform::Windows;
  std::optional<std::string> note;
  time::UtcTime created_at;
  std::optional<std::string> source_app_id;
  std::optional<std::string> source_app_name;
  std::optional<std::string> origin_device_id;
  bool has_original = false;

  // What the presenter adds.
  std::string time_label;
  std::optional<std::string> source_app_icon_path;
  std::optional<std::string> origin_device_name;
  std::optional<std::string> image_thumbnail_path;
  std::optional<std::vector<FileRow>> file_entries;
  std::optional<db::FilesPreviewKind> files_preview_kind;
  std::vector<db::ListItemAction> available_actions;
  std::optional<std::string> color_preview;
  std::vector<QuickSnippet> quick_snippets;
  std::optional<DisplaySize> display_size;
};

// Names of the devices items may come from: paired phone keyboards by their
// number, sync peers (trusted first, then former) by device id. Either may
// be missing.
struct DeviceNames {
  std::function<std::optional<std::string>(std::uint64_t)> wetype_device;
  std::function<std::optional<std::string>(std::string_view)> peer;
};

// The directories and services of the running core that rows refer to.
struct PresenterContext {
  std::filesystem::path images_dir;
  std::filesystem::path app_icons_dir;
  FileIconCache file_icons;
  DeviceNames devices;
};

// Built once per list request and shared by its rows.
struct ListPresentOptions {
  std::shared_ptr<const settings::CompiledRules> rules;
  PresenterContext context;
  std::tm now{};  // local time when the options were built
  std::size_t max_file_entries = 3;
  std::uint16_t image_max_height = 64;
  bool redact_secrets = true;
  bool quick_snippets = true;
};

[[nodiscard]] ListPresentOptions list_present_options(const settings::Settings& snapshot,
                                                      PresenterContext context);

// Presents one row; `db` serves the by-id read of a sensitive text and the
// file-type icon cache, whose errors end the row's presentation.
[[nodiscard]] Result<ListRow> present_list_item(SQLite::Database& db, const db::ClipboardItem& row,
                                                const ListPresentOptions& options);

// The local calendar time of a UTC instant.
[[nodiscard]] std::tm local_time(time::UtcTime t);

// "%H:%M" on the same local day, "%m-%d %H:%M" in the same year, else
// "%Y-%m-%d %H:%M".
[[nodiscard]] std::string format_list_time(const std::tm& created_local, const std::tm& now_local);

// The box a card draws a picture in: at most 300 pixels on its longer side,
// never enlarged, at most `max_height` high; max_height square without
// positive dimensions.
[[nodiscard]] DisplaySize thumbnail_size(std::optional<std::int64_t> width,
                                         std::optional<std::int64_t> height,
                                         std::uint16_t max_height);

// The plain text of an item: a rich text's search text when one is stored,
// else the content.
[[nodiscard]] const std::string& item_plain_text(const db::ClipboardItem& item);

// The name of the device an item came from, if known.
[[nodiscard]] std::optional<std::string> origin_device_name(
    const std::optional<std::string>& origin_device_id, const DeviceNames& devices);

// The file name shown for a path: its last component, else the whole path.
[[nodiscard]] std::string file_display_name(std::string_view path);

// The row of one path of a file list, with what the icon lookup found.
[[nodiscard]] FileRow file_row(std::string_view path, bool is_dir, FileIconLookup lookup);

// The non-empty lines of a file list, at most `limit`.
[[nodiscard]] std::vector<std::string_view> file_list_paths(std::string_view content,
                                                            std::size_t limit);

}  // namespace sv::core::presenter
