#include "core/clipboard/read_snapshot.h"

#include <string>
#include <utility>
#include <vector>

#include "core/clipboard/image_formats.h"
#include "core/text/utf8.h"

namespace sv::core::clipboard {
namespace {

using settings::CaptureKind;
using Kind = ClipboardFormat::Kind;
using MaybeSnapshot = std::optional<ClipboardSnapshot>;

bool is_blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

// An offered HTML or RTF form; a failed or empty read counts as absent.
std::optional<std::string> read_rich_form(ClipboardBackend& backend,
                                          Result<std::string> (ClipboardBackend::*read)()) {
  Result<std::string> form = (backend.*read)();
  if (!form || form->empty()) return std::nullopt;
  return std::move(*form);
}

// The text forms of one clipboard state, read once for html, rtf and text.
// Nothing when none of them is offered, or only an empty text.
Result<std::optional<TextSnapshot>> read_text_forms(ClipboardBackend& backend) {
  const bool has_text = backend.has(ClipboardFormat::of(Kind::Text));
  const bool has_html = backend.has(ClipboardFormat::of(Kind::Html));
  const bool has_rtf = backend.has(ClipboardFormat::of(Kind::Rtf));
  if (!has_text && !has_html && !has_rtf) return std::nullopt;

  TextSnapshot forms;
  if (has_text) {
    SV_TRY(std::string text, backend.read_text());
    forms.text = std::move(text);
  }
  if (has_html) forms.html = read_rich_form(backend, &ClipboardBackend::read_html);
  if (has_rtf) forms.rtf = read_rich_form(backend, &ClipboardBackend::read_rtf);
  if (forms.text.empty() && !forms.html && !forms.rtf) return std::nullopt;
  return forms;
}

Result<MaybeSnapshot> read_files_kind(ClipboardBackend& backend) {
  if (!backend.has(ClipboardFormat::of(Kind::Files))) return MaybeSnapshot();
  SV_TRY(std::vector<std::string> paths, backend.read_files());
  std::erase_if(paths, [](const std::string& path) { return path.empty(); });
  if (paths.empty()) return MaybeSnapshot();
  return MaybeSnapshot(ClipboardSnapshot{FilesSnapshot{std::move(paths)}});
}

Result<MaybeSnapshot> read_image_kind(ClipboardBackend& backend) {
  if (!backend.has(ClipboardFormat::of(Kind::Image))) return MaybeSnapshot();
  if (backend.has(ClipboardFormat::named(std::string(kPngFormatName)))) {
    SV_TRY(std::string png, backend.read_png());
    if (const auto size = png_dimensions(png)) {
      return MaybeSnapshot(
          ClipboardSnapshot{ImageSnapshot{{std::move(png), size->first, size->second}}});
    }
    // Not a usable PNG header: fall back to the platform's own image.
  }
  SV_TRY(ClipboardImage image, backend.read_image());
  if (image.width == 0 || image.height == 0 || image.png.empty()) return MaybeSnapshot();
  return MaybeSnapshot(ClipboardSnapshot{ImageSnapshot{std::move(image)}});
}

// Whether the text forms serve a text kind: the plain text is never blank,
// and html or rtf need their own non-blank form.
bool text_kind_qualifies(const TextSnapshot& forms, CaptureKind kind) {
  if (is_blank(forms.text)) return false;
  switch (kind) {
    case CaptureKind::Html:
      return forms.html && !is_blank(*forms.html);
    case CaptureKind::Rtf:
      return forms.rtf && !is_blank(*forms.rtf);
    default:
      return true;
  }
}

}  // namespace

Result<MaybeSnapshot> read_clipboard_snapshot(ClipboardBackend& backend,
                                              const settings::Capture& capture) {
  SV_TRY(const bool marked_secret, backend.source_marked_secret());
  if (marked_secret) return MaybeSnapshot();

  // Read the first time html, rtf or text is reached.
  std::optional<std::optional<TextSnapshot>> text_forms;
  for (const CaptureKind kind : settings::merge_unique_kind_bytes(capture.order)) {
    if (!settings::capture_kind_enabled(capture, kind)) continue;
    if (kind == CaptureKind::Files || kind == CaptureKind::Image) {
      Result<MaybeSnapshot> found =
          kind == CaptureKind::Files ? read_files_kind(backend) : read_image_kind(backend);
      if (!found || *found) return found;
      continue;
    }
    if (!text_forms) {
      SV_TRY(std::optional<TextSnapshot> forms, read_text_forms(backend));
      text_forms = std::move(forms);
    }
    if (*text_forms && text_kind_qualifies(**text_forms, kind)) {
      return MaybeSnapshot(ClipboardSnapshot{std::move(**text_forms)});
    }
  }
  return MaybeSnapshot();
}

}  // namespace sv::core::clipboard
