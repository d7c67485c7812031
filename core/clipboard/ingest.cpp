#include "core/clipboard/ingest.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/clipboard/content_hash.h"
#include "core/clipboard/detect.h"
#include "core/clipboard/image_codec.h"
#include "core/clipboard/image_files.h"
#include "core/clipboard/rules.h"
#include "core/clipboard/secrets.h"
#include "core/db/uuid.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"

namespace sv::core::clipboard {
namespace {

using db::ClipboardKind;
using db::ClipboardSubKind;
using settings::CaptureKind;
using settings::CustomRuleAction;
using MaybeRecord = std::optional<CaptureRecord>;

// A record of `kind` with the fields every capture shares.
CaptureRecord new_record(ClipboardKind kind, std::string content) {
  CaptureRecord record;
  record.id = db::random_uuid_v4();
  record.kind = kind;
  record.content_hash = clipboard::content_hash(kind, content);
  record.content = std::move(content);
  record.platform = kCapturePlatform;
  record.created_at = time::now_utc();
  record.updated_at = record.created_at;
  return record;
}

// A text record: `content` is the stored form (the trimmed plain text, the
// HTML or the RTF) and `plain` the trimmed plain text kept for searching.
CaptureRecord text_record(std::string_view content, std::string_view plain,
                          std::optional<ClipboardSubKind> sub_kind) {
  CaptureRecord record = new_record(ClipboardKind::Text, std::string(content));
  record.sub_kind = sub_kind;
  record.search_text = std::string(plain);
  record.summary = text_preview_chars(plain);
  record.size = static_cast<std::int64_t>(content.size());
  return record;
}

// Whether `size` bytes exceed a limit of `limit_mb` MiB (0: no limit); an
// exceeded limit is logged. `what` is "text" or "image".
bool exceeds_size_limit(std::string_view what, std::size_t size, std::uint32_t limit_mb) {
  if (limit_mb == 0) return false;
  const std::uint64_t limit = std::uint64_t{limit_mb} * 1048576;
  if (size <= limit) return false;
  log::info(log::target::kClipboardIngest,
            "clipboard {} skipped because size {} exceeds limit Some({})", what, size, limit);
  return true;
}

bool is_blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The last component of a path ("b" for "a/b" and "a/b/"), or the whole path
// when it has none that is valid text.
std::string path_display_name(const std::string& path) {
  const std::filesystem::path parsed = path_from_utf8(path);
  std::filesystem::path name = parsed.filename();
  if (name.empty() || name == ".") name = parsed.parent_path().filename();
  const std::u8string utf8 = name.u8string();
  std::string out(utf8.begin(), utf8.end());
  if (out.empty() || out == "." || out == ".." || !text::is_valid_utf8(out)) return path;
  return out;
}

// Which form of a text to store: the first kind of the effective order that
// is switched on and offered, or the plain text alone with `copy_plain`.
std::optional<CaptureKind> choose_text_form(const settings::Capture& capture, bool copy_plain,
                                            bool has_html, bool has_rtf) {
  if (copy_plain) return capture.text ? std::optional(CaptureKind::Text) : std::nullopt;
  for (const CaptureKind kind : settings::merge_unique_kind_bytes(capture.order)) {
    if (!settings::capture_kind_enabled(capture, kind)) continue;
    if ((kind == CaptureKind::Html && has_html) || (kind == CaptureKind::Rtf && has_rtf) ||
        kind == CaptureKind::Text) {
      return kind;
    }
  }
  return std::nullopt;
}

MaybeRecord ingest_text(const TextSnapshot& snapshot, const settings::Capture& capture,
                        bool collect_secrets, bool copy_plain, const settings::CompiledRules& rules,
                        RichWithoutText rich_without_text) {
  if (!capture.text && !capture.html && !capture.rtf) return std::nullopt;
  const std::string_view plain = text::trim_unicode_whitespace(snapshot.text);
  if (plain.empty() && rich_without_text == RichWithoutText::Skip) return std::nullopt;
  const auto offered = [](const std::optional<std::string>& form) {
    return form && !is_blank(*form);
  };
  const std::optional<CaptureKind> form =
      choose_text_form(capture, copy_plain, offered(snapshot.html), offered(snapshot.rtf));
  if (!form) return std::nullopt;
  if (plain.empty() && *form == CaptureKind::Text) return std::nullopt;
  const std::string_view content = *form == CaptureKind::Html  ? *snapshot.html
                                   : *form == CaptureKind::Rtf ? *snapshot.rtf
                                                               : plain;

  // The limit holds for everything stored of the text: the content and the
  // plain text kept for searching. It is checked before any pattern runs.
  if (exceeds_size_limit("text", std::max(content.size(), plain.size()), capture.max_text_mb)) {
    return std::nullopt;
  }
  if (rule_matches_text(rules, CustomRuleAction::Ignore, snapshot.text)) return std::nullopt;
  const bool sensitive = contains_sensitive_span(snapshot.text) ||
                         rule_matches_text(rules, CustomRuleAction::Sensitive, snapshot.text);
  if (sensitive && !collect_secrets) return std::nullopt;

  CaptureRecord record =
      text_record(content, plain,
                  *form == CaptureKind::Html  ? std::optional(ClipboardSubKind::Html)
                  : *form == CaptureKind::Rtf ? std::optional(ClipboardSubKind::Rtf)
                                              : classify_text_sub_kind(plain));
  record.is_sensitive = sensitive;
  return record;
}

Result<MaybeRecord> ingest_image(const std::filesystem::path& images_dir,
                                 const ImageSnapshot& snapshot, const settings::Capture& capture) {
  if (!capture.image) return MaybeRecord();
  const std::string& png = snapshot.image.png;
  if (exceeds_size_limit("image", png.size(), capture.max_image_mb)) return MaybeRecord();
  // An image file larger than that could never be read back.
  if (png.size() > kMaxImageFileBytes) {
    log::info(log::target::kClipboardIngest,
              "clipboard image skipped because size {} exceeds the image file limit {}", png.size(),
              kMaxImageFileBytes);
    return MaybeRecord();
  }

  std::string name = image_file_name(png);
  SV_TRY(write_image_file(origin_image_path(images_dir, name), png));
  CaptureRecord record = new_record(ClipboardKind::Image, std::move(name));
  record.size = static_cast<std::int64_t>(png.size());
  // The size is the one the header announces. One beyond the decode limits
  // cannot be true of bytes the program can ever show (a few bytes may
  // announce 100,000 x 100,000): the image is kept, marked by having no size,
  // so that nothing lays out or decodes it by that size.
  const auto [width, height] = std::pair{snapshot.image.width, snapshot.image.height};
  if (fits_decode_limits(width, height)) {
    record.width = width;
    record.height = height;
  } else {
    log::info(log::target::kClipboardIngest,
              "clipboard image announces {} x {} pixels, beyond the decode limit: kept without a "
              "size",
              width, height);
  }
  return MaybeRecord(std::move(record));
}

// A stored file list is its paths joined by line feeds, in the database, in
// backups and on the sync wire; a path holding a line break would come back as
// other paths, so such a name is left out of the list.
bool breaks_file_list(std::string_view path) {
  return path.find_first_of("\n\r") != std::string_view::npos;
}

MaybeRecord ingest_files(const FilesSnapshot& snapshot, const settings::Capture& capture) {
  if (!capture.files) return std::nullopt;
  std::string content;
  std::string file_types;
  std::string names;
  std::size_t kept = 0;
  for (const std::string& path : snapshot.paths) {
    if (breaks_file_list(path)) continue;
    if (kept++ > 0) {
      content += '\n';
      file_types += ',';
      names += '\n';
    }
    std::error_code ec;
    content += path;
    file_types += std::filesystem::is_directory(path_from_utf8(path), ec) ? 'd' : 'f';
    names += path_display_name(path);
  }
  if (kept < snapshot.paths.size()) {
    log::warn(log::target::kClipboardIngest,
              "clipboard file list: {} of {} file names hold a line break and are left out",
              snapshot.paths.size() - kept, snapshot.paths.size());
  }
  if (is_blank(content)) return std::nullopt;

  CaptureRecord record = new_record(ClipboardKind::Files, std::move(content));
  record.file_types = std::move(file_types);
  record.search_text = std::move(names);
  return record;
}

}  // namespace

std::optional<std::string> text_preview_chars(std::string_view text) {
  const std::string_view trimmed = text::trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  std::size_t end = 0;
  for (std::size_t count = 0; count < kSummaryChars && end < trimmed.size(); ++count) {
    if (!text::decode_utf8(trimmed, end)) ++end;  // a stray byte counts as one character
  }
  return std::string(trimmed.substr(0, end));
}

std::optional<CaptureRecord> plain_text_record(std::string_view text) {
  const std::string_view plain = text::trim_unicode_whitespace(text);
  if (plain.empty()) return std::nullopt;
  return text_record(plain, plain, classify_text_sub_kind(plain));
}

Result<std::optional<CaptureRecord>> ingest_snapshot(const std::filesystem::path& images_dir,
                                                     const ClipboardSnapshot& snapshot,
                                                     const settings::Capture& capture,
                                                     bool collect_secrets, bool copy_plain,
                                                     const settings::CompiledRules& rules,
                                                     RichWithoutText rich_without_text) {
  if (const auto* text = std::get_if<TextSnapshot>(&snapshot.content)) {
    return ingest_text(*text, capture, collect_secrets, copy_plain, rules, rich_without_text);
  }
  if (const auto* image = std::get_if<ImageSnapshot>(&snapshot.content)) {
    return ingest_image(images_dir, *image, capture);
  }
  return ingest_files(std::get<FilesSnapshot>(snapshot.content), capture);
}

}  // namespace sv::core::clipboard
