/*
 * Turns local paths into file URI lists for the clipboard, reads such lists back and brings HTML
 * to UTF-8. Reading cuts a list into lines, checks scheme and host, undoes the percent-encoding
 * and repairs the UTF-8 last. A line that gives no local path is dropped without an error, so one
 * bad entry does not cost the others.
 */
#include "os/x11/clipboard_formats.h"

#include <unistd.h>

#include <array>
#include <optional>

#include "core/text/utf8.h"

namespace sv::os::x11 {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::optional<unsigned> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// Percent-decoding; nothing when an escape is malformed.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Each digit is looked up only if it lies inside the text, so a "%2" at the end fails the
    // whole decoding. "%20" gives 2 * 16 + 0 = 32, a space.
    const auto high = i + 1 < text.size() ? hex_value(text[i + 1]) : std::nullopt;
    const auto low = i + 2 < text.size() ? hex_value(text[i + 2]) : std::nullopt;
    if (!high || !low) return std::nullopt;
    out += static_cast<char>(*high * 16 + *low);
    i += 2;
  }
  return out;
}

bool is_local_host(std::string_view host) {
  if (host.empty() || core::text::equals_ascii_ignore_case(host, "localhost")) return true;
  std::array<char, 256> name{};
  // The last byte of the buffer stays zero, so the name is terminated even when it fills the other
  // 255.
  if (::gethostname(name.data(), name.size() - 1) != 0) return false;
  return core::text::equals_ascii_ignore_case(host, name.data());
}

// The local path of one file URI.
std::optional<std::string> local_path_of(std::string_view uri) {
  constexpr std::string_view kScheme = "file:";
  if (uri.size() < kScheme.size() ||
      !core::text::equals_ascii_ignore_case(uri.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(kScheme.size());
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || !is_local_host(rest.substr(0, slash))) {
      return std::nullopt;
    }
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  std::optional<std::string> path = percent_decoded(rest);
  // NUL is looked for after decoding, since "%00" becomes one only there; a C call would take the
  // path as ending at it.
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return core::text::utf8_with_replacements(*path);
}

std::string joined_uris(const std::vector<std::string>& paths, std::string_view prefix,
                        std::string_view separator, bool end_every_line) {
  std::string out(prefix);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // A prefix counts as the first line, so a separator precedes even the first URI; without paths
    // the prefix comes back alone.
    if (i > 0 || !prefix.empty()) out += separator;
    out += file_uri(paths[i]);
  }
  if (end_every_line && !paths.empty()) out += separator;
  return out;
}

}  // namespace

std::string file_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : path) {
    // A plain char may be negative, and then c >> 4 would index outside kHex. Byte 0xC3 becomes
    // "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c) || c == '/') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

std::string uri_list_from_paths(const std::vector<std::string>& paths) {
  return joined_uris(paths, "", "\r\n", true);
}

std::string gnome_copied_files(const std::vector<std::string>& paths) {
  return joined_uris(paths, "copy", "\n", false);
}

std::vector<std::string> paths_from_uri_list(std::string_view list) {
  std::vector<std::string> paths;
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    // Lines are cut at LF and lose a CR before it, so both line endings work, as does a last line
    // without one.
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    if (auto path = local_path_of(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::string html_as_utf8(std::string bytes) {
  const bool little = bytes.starts_with("\xFF\xFE");
  const bool big = bytes.starts_with("\xFE\xFF");
  if (!little && !big) return core::text::utf8_with_replacements(bytes);
  std::string out;
  out.reserve(bytes.size());
  const auto unit_at = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return little ? static_cast<char32_t>(a | (b << 8)) : static_cast<char32_t>((a << 8) | b);
  };
  // Starts behind the byte-order mark; a single byte left over at the end is ignored.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If the second unit
      // is no low surrogate, it is decoded by itself in the next round.
      const char32_t next = unit_at(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        core::text::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;  // unpaired surrogate
    core::text::append_utf8(out, unit);
  }
  return out;
}

}  // namespace sv::os::x11
