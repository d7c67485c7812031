/*
 * Moves data between the Windows clipboard and the core, converting UTF-8 text, HTML, RTF, path
 * lists and PNG images to and from the blocks Windows programs exchange. Methods that touch data
 * hold a ClipboardSession for a local scope, and a write empties the clipboard before its first
 * put. create() registers the named formats and keeps their numbers in formats_, which the other
 * methods share. Plain availability checks run without a session. Image decoding stays outside the
 * session: before it opens in write_png, after it closes in read_image.
 */
#include "os/win/clipboard_backend.h"

#include <windows.h>
#include <shellapi.h>

#include <fmt/format.h>

#include <cstring>
#include <optional>
#include <utility>

#include "core/clipboard/cf_html.h"
#include "core/text/utf8.h"
#include "os/win/clipboard_layouts.h"
#include "os/win/clipboard_session.h"
#include "os/win/image_codec.h"
#include "os/win/text.h"
#include "os/win_formats.h"

namespace sv::os::win {
namespace {

using core::clipboard::ClipboardContent;
using core::clipboard::ClipboardFormat;
using core::clipboard::ClipboardImage;

// Reads the thread's last error, so call it directly after the failing call: another Windows call
// in between may replace the code.
sv::Failure failure_with_code(std::string_view what) {
  return fail(fmt::format("{}, code = {}", what, GetLastError()));
}

sv::Failure open_failure() { return failure_with_code("Open clipboard error"); }

// Windows gives the same number for the same name in all programs, so registering a name again
// just looks it up. The result is 0 on failure.
unsigned registered_format(std::string_view name) {
  return RegisterClipboardFormatW(to_wide(name).c_str());
}

// The part of a text format's bytes before the first NUL: writers end their
// data with one, and the block may be larger than the data.
std::string_view up_to_nul(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

// The division drops an odd last byte: 7 bytes give 3 units. Without a NUL, find returns npos and
// the whole view is kept. The result points into bytes and must not outlive them.
std::wstring_view wide_up_to_nul(std::string_view bytes) {
  const std::wstring_view units(reinterpret_cast<const wchar_t*>(bytes.data()),
                                bytes.size() / sizeof(wchar_t));
  return units.substr(0, units.find(L'\0'));
}

std::string with_nul(std::string_view text) { return std::string(text) + '\0'; }

// The extra unit is the terminator c_str() guarantees: "ab" gives 6 bytes, and empty text still
// gives 2.
std::string wide_bytes_with_nul(std::string_view utf8) {
  const std::wstring wide = to_wide(utf8);
  return std::string(reinterpret_cast<const char*>(wide.c_str()),
                     (wide.size() + 1) * sizeof(wchar_t));
}

// The bytes of one format, read in a session of their own.
Result<std::string> read_format(unsigned format, std::string_view kind_name) {
  std::optional<ClipboardSession> session = ClipboardSession::open();
  if (!session) return open_failure();
  std::optional<std::string> bytes = session->bytes(format);
  if (!bytes) return failure_with_code(fmt::format("no {} data in clipboard", kind_name));
  return std::move(*bytes);
}

// Width and height are taken from the pixels being encoded, so they agree with the PNG they
// accompany.
Result<ClipboardImage> png_image(const RgbaImage& pixels) {
  SV_TRY(std::string png, core::image::encode_rgba_png(pixels));
  return ClipboardImage{std::move(png), pixels.width, pixels.height};
}

}  // namespace

Result<std::unique_ptr<WinClipboardBackend>> WinClipboardBackend::create() {
  Formats formats;
  formats.html = registered_format("HTML Format");
  formats.rtf = registered_format("Rich Text Format");
  formats.png = registered_format(core::clipboard::kPngFormatName);
  // Only HTML and RTF are required. A zero png number is kept, and the methods that use it test
  // for it.
  if (formats.html == 0 || formats.rtf == 0) {
    return fail("failed to register the clipboard formats: " + windows_error_text(GetLastError()));
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<WinClipboardBackend>(new WinClipboardBackend(formats));
}

bool WinClipboardBackend::has(const ClipboardFormat& format) {
  // Zero stands for a failed registration and is never asked about.
  const auto available = [](unsigned id) { return id != 0 && IsClipboardFormatAvailable(id); };
  switch (format.kind) {
    case ClipboardFormat::Kind::Text:
      return available(CF_UNICODETEXT);
    case ClipboardFormat::Kind::Html:
      return available(formats_.html);
    case ClipboardFormat::Kind::Rtf:
      return available(formats_.rtf);
    case ClipboardFormat::Kind::Image:
      // Testing CF_DIB also covers a source that put only CF_DIBV5, since Windows converts between
      // the two.
      return available(formats_.png) || available(CF_DIB);
    case ClipboardFormat::Kind::Files:
      return available(CF_HDROP);
    case ClipboardFormat::Kind::Named:
      // Asking registers the name as a side effect; a name no program has put on the clipboard
      // still gives false.
      return available(registered_format(format.name));
  }
  return false;
}

Result<std::string> WinClipboardBackend::read_text() {
  Result<std::string> bytes = read_format(CF_UNICODETEXT, "text");
  if (!bytes) return bytes;
  return to_utf8(wide_up_to_nul(*bytes));
}

Result<std::string> WinClipboardBackend::read_html() {
  Result<std::string> bytes = read_format(formats_.html, "html");
  if (!bytes) return bytes;
  // The block is cut at its NUL first, so spare bytes after the data do not count as part of it
  // when the fragment is located.
  return core::clipboard::read_cf_html_fragment(up_to_nul(*bytes));
}

Result<std::string> WinClipboardBackend::read_rtf() {
  Result<std::string> bytes = read_format(formats_.rtf, "rtf");
  if (!bytes) return bytes;
  const std::string_view rtf = up_to_nul(*bytes);
  // Stored and shown as text, so it must be UTF-8 (RTF escapes other bytes).
  if (!core::text::is_valid_utf8(rtf)) return fail("RTF data is not valid UTF-8");
  return std::string(rtf);
}

Result<std::vector<std::string>> WinClipboardBackend::read_files() {
  std::optional<ClipboardSession> session = ClipboardSession::open();
  if (!session) return open_failure();
  // The clipboard owns this handle: it is not freed here and may be used only while the session is
  // open, which is why the session lives through the loop.
  auto* drop = static_cast<HDROP>(session->data_handle(CF_HDROP));
  if (drop == nullptr) return failure_with_code("no files data in clipboard");
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::vector<std::string> paths;
  paths.reserve(count);
  for (UINT index = 0; index < count; ++index) {
    // With a null buffer the call returns the length without the NUL. For C:\x that is 4, so the
    // buffer below has 5 units.
    const UINT length = DragQueryFileW(drop, index, nullptr, 0);
    if (length == 0) return fail(windows_error_text(GetLastError()));
    std::wstring path(length + 1, L'\0');
    const UINT copied = DragQueryFileW(drop, index, path.data(), length + 1);
    // The copied count leaves out the NUL, so this trims it from the path.
    path.resize(copied);
    paths.push_back(to_utf8(path));
  }
  return paths;
}

Result<std::string> WinClipboardBackend::read_png() {
  if (formats_.png == 0) return fail("PNG clipboard format unavailable");
  return read_format(formats_.png, "png");
}

Result<ClipboardImage> WinClipboardBackend::read_image() {
  std::optional<std::string> png;
  std::optional<std::string> dib;
  {
    // Both candidates are copied out in one session, so they belong to the same clipboard state,
    // and the clipboard is free again before the slow decoding starts.
    std::optional<ClipboardSession> session = ClipboardSession::open();
    if (!session) return open_failure();
    if (formats_.png != 0 && IsClipboardFormatAvailable(formats_.png)) {
      png = session->bytes(formats_.png);
    }
    // CF_DIBV5 first: it can carry an alpha mask. Windows offers each of
    // the two whenever the other is there.
    for (const unsigned format : {CF_DIBV5, CF_DIB}) {
      // CF_DIB is read only if CF_DIBV5 gave no bytes.
      if (!dib && IsClipboardFormatAvailable(format)) dib = session->bytes(format);
    }
  }
  if (png) {
    // The pixels are encoded anew, so these bytes can differ from the ones on the clipboard;
    // read_png returns those unchanged.
    if (Result<RgbaImage> decoded = decode_image(*png)) return png_image(*decoded);
    // A PNG that does not decode: the bitmap formats may still serve.
  }
  if (!dib) return fail("no image data in clipboard");
  // A clipboard bitmap starts at its info header, without the file header a BMP decoder expects,
  // so it is made into a whole BMP file first.
  Result<RgbaImage> decoded =
      bmp_file_from_dib(*dib).and_then([](const std::string& bmp) { return decode_image(bmp); });
  if (!decoded) return fail(std::move(decoded).error().context("the bitmap is too large"));
  return png_image(*decoded);
}

Result<void> WinClipboardBackend::write_text(std::string_view text) {
  std::optional<ClipboardSession> session = ClipboardSession::open();
  if (!session) return open_failure();
  // Emptying comes first, so formats left by the previous owner do not survive beside the new
  // text; if it fails, nothing is put.
  if (!session->empty() || !session->put(CF_UNICODETEXT, wide_bytes_with_nul(text))) {
    return failure_with_code("set text error");
  }
  return {};
}

Result<void> WinClipboardBackend::write_contents(const std::vector<ClipboardContent>& contents) {
  std::optional<ClipboardSession> session = ClipboardSession::open();
  if (!session) return open_failure();
  // One emptying serves the whole list, so its entries end up side by side as forms of the same
  // content. An empty list just clears the clipboard.
  if (!session->empty()) return failure_with_code("Empty clipboard error");
  for (const ClipboardContent& content : contents) {
    switch (content.format) {
      case ClipboardContent::Format::Text:
        if (!session->put(CF_UNICODETEXT, wide_bytes_with_nul(content.data))) {
          return failure_with_code("set text error");
        }
        break;
      case ClipboardContent::Format::Rtf:
        if (!session->put(formats_.rtf, with_nul(content.data))) {
          return failure_with_code("set rtf error");
        }
        break;
      case ClipboardContent::Format::Html:
        if (!session->put(formats_.html, with_nul(core::clipboard::write_cf_html(content.data)))) {
          return failure_with_code("set html error");
        }
        break;
    }
  }
  return {};
}

Result<void> WinClipboardBackend::write_files(const std::vector<std::string>& paths) {
  std::optional<ClipboardSession> session = ClipboardSession::open();
  if (!session) return open_failure();
  if (!session->empty() || !session->put(CF_HDROP, dropfiles_block(paths))) {
    return failure_with_code("set files error");
  }
  return {};
}

Result<void> WinClipboardBackend::write_png(std::string_view png) {
  // Decoding comes before the clipboard is opened, so an unusable image leaves the old contents in
  // place.
  SV_TRY(RgbaImage pixels, decode_image(png));
  const std::string dib = dib_block(pixels);

  std::optional<ClipboardSession> session = open_clipboard_patiently();
  if (!session) return fail(windows_error_text(GetLastError()));
  if (!session->empty()) return fail(windows_error_text(GetLastError()));
  if (formats_.png == 0) return fail("PNG clipboard format unavailable");
  // The PNG keeps the caller's exact bytes; the bitmap serves programs that do not read PNG.
  if (!session->put(formats_.png, png) || !session->put(CF_DIB, dib)) {
    return fail(windows_error_text(GetLastError()));
  }
  return {};
}

Result<bool> WinClipboardBackend::source_marked_secret() {
  const unsigned excluded = registered_format("ExcludeClipboardContentFromMonitorProcessing");
  // The presence of this format is the mark; its data is not read.
  if (excluded != 0 && IsClipboardFormatAvailable(excluded)) return true;
  const unsigned history = registered_format("CanIncludeInClipboardHistory");
  if (history == 0 || !IsClipboardFormatAvailable(history)) return false;
  std::optional<ClipboardSession> session = ClipboardSession::open();
  if (!session) return open_failure();
  const std::optional<std::string> value = session->bytes(history);
  // A value too short to hold a DWORD counts as no mark.
  if (!value || value->size() < sizeof(DWORD)) return false;
  DWORD allowed = 0;
  // Copied because the string's bytes need not be aligned for a DWORD. Bytes 00 00 00 00 mean
  // marked, 01 00 00 00 not marked.
  std::memcpy(&allowed, value->data(), sizeof allowed);
  return allowed == 0;
}

}  // namespace sv::os::win
