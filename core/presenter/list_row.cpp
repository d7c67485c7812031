/*
 * Turns a stored clipboard item into the record one list card is drawn from. The options are built
 * once from the settings, then each row is copied, given its labels and paths, and extended
 * according to its kind: images get a thumbnail and a box, file lists get entries and perhaps a
 * picture. Colour and snippets are worked out from the stored row, after which a sensitive text
 * has its summary replaced. The actions come last because some of them depend on the finished
 * summary. A database or icon lookup error ends the row, while a missing thumbnail or unknown
 * device just leaves its field empty.
 */
#include "core/presenter/list_row.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/clipboard/content_hash.h"
#include "core/clipboard/detect.h"
#include "core/clipboard/fragment.h"
#include "core/clipboard/image_files.h"
#include "core/clipboard/image_formats.h"
#include "core/db/item_queries.h"
#include "core/fs/path_text.h"
#include "core/presenter/image_reader.h"
#include "core/presenter/text.h"
#include "core/text/utf8.h"

namespace sv::core::presenter {

namespace {

namespace stdfs = std::filesystem;

// Upper bound for the user's setting; list_present_options clamps to it.
constexpr std::size_t kMaxListFileEntries = 5;
constexpr std::size_t kMaxListSnippets = 8;
// One less than kSummaryChars, so a summary that fills all 256 characters already counts as
// possibly cut.
constexpr std::size_t kMaxClassifiedSummaryChars = 255;
constexpr std::size_t kSummaryChars = 256;
constexpr std::string_view kWetypePrefix = "wetype:";
constexpr std::string_view kFileThumbnailVariant = "file-thumbnails";

// The flag alone masks nothing; the setting must be on as well.
bool masks_secrets(const db::ClipboardItem& row, bool redact_secrets) {
  return row.is_sensitive && redact_secrets;
}

bool is_rich_text(const std::optional<db::ClipboardSubKind>& sub_kind) {
  return sub_kind == db::ClipboardSubKind::Rtf || sub_kind == db::ClipboardSubKind::Html;
}

// Sub-kinds whose own action already covers the whole text.
bool is_whole_text_sub_kind(const std::optional<db::ClipboardSubKind>& sub_kind) {
  return sub_kind == db::ClipboardSubKind::Url || sub_kind == db::ClipboardSubKind::Email ||
         sub_kind == db::ClipboardSubKind::Color || sub_kind == db::ClipboardSubKind::Path;
}

// Counts decoded characters, so the cut does not split a multi-byte one: two characters of "héllo"
// are three bytes. A byte that does not decode counts as one character, which also keeps the loop
// moving.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < count && pos < text.size(); ++i) {
    if (!text::decode_utf8(text, pos)) ++pos;
  }
  return std::string(text.substr(0, pos));
}

// The whole string must be a number that fits 64 bits: "12" and "+12" give 12, while "", "12a",
// "-1" and an overflowing value give none. The plus is removed by hand because from_chars does not
// accept one.
std::optional<std::uint64_t> parse_device_number(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

std::optional<std::string> color_preview(const db::ClipboardItem& row) {
  if (row.sub_kind != db::ClipboardSubKind::Color) return std::nullopt;
  const std::string_view value =
      text::trim_unicode_whitespace(row.summary ? *row.summary : row.content);
  // Text that fails the colour check gives no swatch, even though the item is marked as a colour.
  if (value.empty() || !clipboard::is_safe_css_color(value)) return std::nullopt;
  return std::string(value);
}

// Works on the stored summary, not the content, so a row without a summary has no snippets.
// options.rules must be set, as it is dereferenced here.
std::vector<QuickSnippet> quick_snippets(const db::ClipboardItem& row,
                                         const ListPresentOptions& options) {
  if (!options.quick_snippets || masks_secrets(row, options.redact_secrets) ||
      row.kind != db::ClipboardKind::Text || !row.summary) {
    return {};
  }
  // Tells the classifier that the text may stop in the middle of a fragment.
  const bool may_be_cut = text::count_scalars(*row.summary) > kMaxClassifiedSummaryChars;
  const bool custom_only = is_whole_text_sub_kind(row.sub_kind);
  std::vector<QuickSnippet> snippets;
  for (clipboard::ClassifiedFragment& fragment :
       clipboard::classify_fragments(*row.summary, may_be_cut, kMaxListSnippets, *options.rules)) {
    // The item's own action already covers a URL or colour, so only matches of custom rules add
    // something. The limit of eight applies before this filter, so fewer may remain.
    if (custom_only && fragment.kind != db::QuickSnippetKind::Custom) continue;
    snippets.push_back({std::move(fragment.text), fragment.kind});
  }
  return snippets;
}

// The sub-kind that decides the link and e-mail actions; none when a rich
// text's summary may not be examined.
std::optional<db::ClipboardSubKind> link_sub_kind(const db::ClipboardItem& row, const ListRow& item,
                                                  bool redact_secrets) {
  // A text that is not rich keeps its stored sub-kind; only rich text has its summary classified
  // here.
  if (!is_rich_text(row.sub_kind)) return row.sub_kind;
  // A summary over 255 characters may be cut, and a cut address could pass for a whole one.
  if (!item.summary || text::count_scalars(*item.summary) > kMaxClassifiedSummaryChars ||
      masks_secrets(row, redact_secrets)) {
    return std::nullopt;
  }
  return clipboard::classify_text_sub_kind(*item.summary);
}

// The order of the pushes is the order of the returned list. An ordinary text without sub-kind or
// stored original gets Paste, PasteAsPlainText, Copy, SplitWords, ToggleFavorite, TogglePinned,
// EditNote, Select, Delete.
std::vector<db::ListItemAction> available_actions(const db::ClipboardItem& row, const ListRow& item,
                                                  bool redact_secrets) {
  using A = db::ListItemAction;
  const bool is_text = row.kind == db::ClipboardKind::Text;
  std::vector<A> actions{A::Paste};
  if (is_text) actions.push_back(A::PasteAsPlainText);
  if (row.kind == db::ClipboardKind::Files) actions.push_back(A::PasteAsPath);
  actions.push_back(A::Copy);
  if (row.kind == db::ClipboardKind::Image) actions.push_back(A::SaveImage);
  if (is_text && !masks_secrets(row, redact_secrets)) actions.push_back(A::SplitWords);
  const std::optional<db::ClipboardSubKind> link = link_sub_kind(row, item, redact_secrets);
  if (link == db::ClipboardSubKind::Url) actions.push_back(A::OpenLink);
  if (link == db::ClipboardSubKind::Email) actions.push_back(A::SendEmail);
  // Files and images can be revealed, and so can a text that is itself a path.
  if (row.kind != db::ClipboardKind::Text || row.sub_kind == db::ClipboardSubKind::Path) {
    actions.push_back(A::RevealInExplorer);
  }
  actions.insert(actions.end(), {A::ToggleFavorite, A::TogglePinned, A::EditNote});
  if (is_text && row.has_original) actions.push_back(A::RestoreOriginal);
  actions.insert(actions.end(), {A::Select, A::Delete});
  return actions;
}

// Writes eight bytes, lowest first, whatever the machine's byte order, so equal values give equal
// keys: 1500 becomes DC 05 and six zero bytes.
void append_le(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Where a thumbnail of a single image file would be, keyed by its path, size
// and modification time; none for links, folders and unreadable metadata.
std::optional<stdfs::path> file_thumbnail_path(const stdfs::path& images_dir,
                                               std::string_view path) {
  std::error_code error;
  // Looks at the link itself rather than its target; a plain status call would follow it and the
  // link test below could not succeed.
  const stdfs::file_status status = stdfs::symlink_status(path, error);
  if (error || !stdfs::exists(status) || stdfs::is_symlink(status) || stdfs::is_directory(status)) {
    return std::nullopt;
  }
  const std::uintmax_t size = stdfs::file_size(path, error);
  if (error) return std::nullopt;
  const stdfs::file_time_type written = stdfs::last_write_time(path, error);
  if (error) return std::nullopt;
  // The file clock's epoch depends on the library, so the time is converted to the system clock
  // before it goes into the key.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::file_clock::to_sys(written).time_since_epoch())
                         .count();
  // The key is the path, a separator byte and 24 bytes of numbers. Changing this layout changes
  // every hash, and thumbnails stored under the old names would no longer be found.
  std::string key(path);
  key.push_back('\x1F');
  append_le(key, size);
  // Times before 1970 count as zero.
  append_le(key, nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0);  // low half of 128 bits
  append_le(key, 0);
  return clipboard::image_variant_path(images_dir, kFileThumbnailVariant,
                                       clipboard::blake3_hex(key) + ".png");
}

// The error_code overload makes a failed check count as a missing file instead of throwing.
std::optional<std::string> existing_path_text(const std::optional<stdfs::path>& path) {
  std::error_code error;
  if (!path || !stdfs::exists(*path, error)) return std::nullopt;
  return text::utf8_with_replacements(core::fs::path_utf8(*path));
}

Result<void> add_file_entries(SQLite::Database& db, const db::ClipboardItem& row,
                              const ListPresentOptions& options, ListRow& item) {
  // Asks for one path more than is shown, to tell a single file from a shortened list. With a
  // maximum of 1 and two paths, two come back, so the card is not taken for a single picture.
  const std::vector<std::string_view> all =
      file_list_paths(row.content, options.max_file_entries + 1);
  const bool single = all.size() == 1;
  const std::size_t count = std::min(all.size(), options.max_file_entries);
  std::vector<FileRow> entries;
  entries.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    const std::string_view path = all[index];
    // The index counts non-empty lines and selects the matching entry of file_types, so it must
    // follow the order of the paths.
    SV_TRY(auto lookup,
           db_file_type_icon(db, options.context.file_icons,
                             {.path = path, .index = index, .file_types = &row.file_types}));
    const bool is_dir = file_type_is_dir(row.file_types, index);
    entries.push_back(file_row(path, is_dir, std::move(lookup)));
  }
  const bool image_preview =
      single && entries.size() == 1 && entries[0].is_image && entries[0].exists;
  item.files_preview_kind =
      image_preview ? db::FilesPreviewKind::ImagePreview : db::FilesPreviewKind::List;
  if (image_preview) {
    // The card shows the picture only when its dimensions can be read.
    item.files_preview_kind = db::FilesPreviewKind::List;
    if (auto reader = open_image_limited(stdfs::path(entries[0].path))) {
      if (auto size = (*reader)->size(); size && size->width() > 0 && size->height() > 0) {
        std::int64_t width = size->width();
        std::int64_t height = size->height();
        // A picture stored as 400 by 300 but shown turned is measured as 300 by 400; with a
        // maximum height of 64 its box is 48 by 64.
        if ((*reader)->turns_sideways()) std::swap(width, height);
        item.files_preview_kind = db::FilesPreviewKind::ImagePreview;
        item.display_size = thumbnail_size(width, height, options.image_max_height);
        item.image_thumbnail_path =
            existing_path_text(file_thumbnail_path(options.context.images_dir, entries[0].path));
      }
    }
  }
  // Moved only now, because the preview code above still reads the first entry.
  item.file_entries = std::move(entries);
  return {};
}

// Replaces the summary of a sensitive text by its redacted form.
Result<void> redact_summary(SQLite::Database& db, const ListPresentOptions& options,
                            ListRow& item) {
  // Reads the item again by id so that the redaction works on its full plain text rather than on
  // the summary.
  SV_TRY(auto full, db::db_find_clipboard_item_by_id(db, item.id));
  if (full) {
    const std::string redacted = present_text_item(item_plain_text(*full), *options.rules);
    // Cut after redaction, so the rules see the whole text and not just its first 256 characters.
    item.summary = first_chars(text::trim_unicode_whitespace(redacted), kSummaryChars);
  } else if (item.summary) {
    // The item is no longer in the database, so the summary at hand is masked line by line
    // instead.
    item.summary = mask_lines(*item.summary);
  }
  // The swatch was set from the unmasked text and would give the value away.
  item.color_preview.reset();
  return {};
}

}  // namespace

ListPresentOptions list_present_options(const settings::Settings& snapshot,
                                        PresenterContext context) {
  const settings::Clipboard& clipboard = snapshot.clipboard;
  const std::size_t file_max = clipboard.display.file_max_count;
  // The current time is taken once here, so all rows of a request are labelled against the same
  // moment. The file count is clamped to 1 through 5: a setting of 0 shows one entry, 9 shows
  // five.
  return {.rules = settings::compiled_custom_rules(clipboard),
          .context = std::move(context),
          .now = local_time(time::now_utc()),
          .max_file_entries = std::clamp<std::size_t>(file_max, 1, kMaxListFileEntries),
          .image_max_height = clipboard.display.image_max_height,
          .redact_secrets = clipboard.sensitive.redact_secrets,
          .quick_snippets = clipboard.display.quick_snippets};
}

Result<ListRow> present_list_item(SQLite::Database& db, const db::ClipboardItem& row,
                                  const ListPresentOptions& options) {
  ListRow item{.id = row.id,
               .kind = row.kind,
               .sub_kind = row.sub_kind,
               .group_id = row.group_id,
               .content = row.content,
               .summary = row.summary,
               .width = row.width,
               .height = row.height,
               .is_favorite = row.is_favorite,
               .is_pinned = row.is_pinned,
               .is_sensitive = row.is_sensitive,
               .platform = row.platform,
               .note = row.note,
               .created_at = row.created_at,
               .source_app_id = row.source_app_id,
               .source_app_name = row.source_app_name,
               .origin_device_id = row.origin_device_id,
               .has_original = row.has_original};
  item.time_label = format_list_time(local_time(row.created_at), options.now);
  if (row.source_app_icon_file) {
    if (auto icon = data_file_path(options.context.app_icons_dir, *row.source_app_icon_file)) {
      item.source_app_icon_path = text::utf8_with_replacements(core::fs::path_utf8(*icon));
    }
  }
  item.origin_device_name = origin_device_name(row.origin_device_id, options.context.devices);

  if (row.kind == db::ClipboardKind::Image) {
    // An invalid file name is not turned into a path; the card still gets its box from the stored
    // dimensions.
    if (clipboard::is_valid_image_file_name(row.content)) {
      item.image_thumbnail_path = existing_path_text(
          clipboard::thumbnail_image_path(options.context.images_dir, row.content));
    }
    item.display_size = thumbnail_size(row.width, row.height, options.image_max_height);
  } else if (row.kind == db::ClipboardKind::Files) {
    SV_TRY(add_file_entries(db, row, options, item));
  }

  item.color_preview = color_preview(row);
  item.quick_snippets = quick_snippets(row, options);
  // Must follow the colour step, since redaction clears the swatch, and precede the actions, which
  // look at the summary.
  if (row.kind == db::ClipboardKind::Text && masks_secrets(row, options.redact_secrets)) {
    SV_TRY(redact_summary(db, options, item));
  }
  item.available_actions = available_actions(row, item, options.redact_secrets);
  return item;
}

std::tm local_time(time::UtcTime t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
  // localtime_r fills this local value, where localtime would share one static buffer between
  // threads.
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

// Compares calendar days, not elapsed time: at 00:01 an item from 23:59 already shows its date.
std::string format_list_time(const std::tm& created_local, const std::tm& now_local) {
  const bool same_year = created_local.tm_year == now_local.tm_year;
  const char* format = "%Y-%m-%d %H:%M";
  // The day of the year repeats annually, so it counts only together with the same year.
  if (same_year && created_local.tm_yday == now_local.tm_yday) {
    format = "%H:%M";
  } else if (same_year) {
    format = "%m-%d %H:%M";
  }
  std::array<char, 32> buffer{};
  const std::size_t length = std::strftime(buffer.data(), buffer.size(), format, &created_local);
  return std::string(buffer.data(), length);
}

// Fits the longer side into 300 first, then limits the height and shrinks the width in proportion.
// For 1200 by 600 and a maximum height of 64: the scale 0.25 gives 300 by 150, then the height
// becomes 64 and the width 300 * 64 / 150 = 128.
DisplaySize thumbnail_size(std::optional<std::int64_t> width, std::optional<std::int64_t> height,
                           std::uint16_t max_height) {
  if (!width || !height || *width <= 0 || *height <= 0) return {max_height, max_height};
  const auto w = static_cast<double>(*width);
  const auto h = static_cast<double>(*height);
  const double scale = std::min(300.0 / std::max(w, h), 1.0);
  const double scaled_height = h * scale;
  const double result_height = std::min(static_cast<double>(max_height), scaled_height);
  const double result_width = w * scale * (result_height / scaled_height);
  const auto to_u32 = [](double value) {
    const double rounded = std::round(value);  // halves away from zero
    // Clamped first because converting a double outside the target's range is undefined.
    return static_cast<std::uint32_t>(
        std::clamp(rounded, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
  };
  return {to_u32(result_width), to_u32(result_height)};
}

// Returns a reference into the item, so the item must outlive its use.
const std::string& item_plain_text(const db::ClipboardItem& item) {
  if (is_rich_text(item.sub_kind) && item.search_text) return *item.search_text;
  return item.content;
}

std::optional<std::string> origin_device_name(const std::optional<std::string>& origin_device_id,
                                              const DeviceNames& devices) {
  if (!origin_device_id) return std::nullopt;
  const std::string_view id = *origin_device_id;
  // An id with this prefix is settled here: a malformed number gives no name and is not tried as a
  // peer.
  if (id.starts_with(kWetypePrefix)) {
    const std::optional<std::uint64_t> number =
        parse_device_number(id.substr(kWetypePrefix.size()));
    // Calling an empty std::function throws, hence the test before each call.
    if (!number || !devices.wetype_device) return std::nullopt;
    return devices.wetype_device(*number);
  }
  if (!devices.peer) return std::nullopt;
  return devices.peer(id);
}

std::string file_display_name(std::string_view path) {
  std::string name = core::fs::path_utf8(core::fs::path_from_utf8(path).filename());
  // A path ending in a slash has no last component, so "/home/" is shown whole, while "/a/b.txt"
  // becomes "b.txt".
  return name.empty() ? std::string(path) : name;
}

// A folder named like a picture is not an image, so it cannot start the single-picture preview.
FileRow file_row(std::string_view path, bool is_dir, FileIconLookup lookup) {
  return {.path = std::string(path),
          .name = file_display_name(path),
          .is_dir = is_dir,
          .is_image = !is_dir && clipboard::has_image_extension(path),
          .exists = lookup.exists,
          .modified = lookup.modified,
          .icon_path = std::move(lookup.icon_path),
          .width = {},
          .height = {},
          .size = lookup.size};
}

// The views point into content, which must stay alive and unchanged while they are used.
std::vector<std::string_view> file_list_paths(std::string_view content, std::size_t limit) {
  std::vector<std::string_view> paths;
  std::size_t line_start = 0;
  while (line_start <= content.size() && paths.size() < limit) {
    // Without a further line break the line runs to the end of the text, and the next start lies
    // past it, which ends the loop. "a\n\nb" gives "a" and "b"; the empty line is skipped and does
    // not use up the limit.
    const std::size_t line_end = std::min(content.find('\n', line_start), content.size());
    if (line_end > line_start) paths.push_back(content.substr(line_start, line_end - line_start));
    line_start = line_end + 1;
  }
  return paths;
}

}  // namespace sv::core::presenter
