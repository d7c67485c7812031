#pragma once

// The X11 selection targets of the clipboard formats, and the encodings of
// file lists and HTML that come with them.

#include <string>
#include <string_view>
#include <vector>

namespace sv::os::x11 {

// Text, in order of preference when reading.
inline constexpr std::string_view kUtf8StringTarget = "UTF8_STRING";
inline constexpr std::string_view kPlainTextTarget = "text/plain;charset=utf-8";
inline constexpr std::string_view kHtmlTarget = "text/html";
inline constexpr std::string_view kRtfTarget = "text/rtf";
inline constexpr std::string_view kPngTarget = "image/png";
// The bitmap form some programs offer besides or instead of PNG.
inline constexpr std::string_view kBmpTarget = "image/bmp";
inline constexpr std::string_view kUriListTarget = "text/uri-list";
// The file list form of GNOME's file managers; written, never read.
inline constexpr std::string_view kGnomeCopiedFilesTarget = "x-special/gnome-copied-files";
// Password managers offer this target holding "secret" beside the secret.
inline constexpr std::string_view kPasswordHintTarget = "x-kde-passwordManagerHint";
inline constexpr std::string_view kPasswordHintSecret = "secret";

// A "file://" URI of a local path, every byte outside the unreserved set and
// "/" percent-encoded.
[[nodiscard]] std::string file_uri(std::string_view path);

// text/uri-list of the paths: one file URI per line, each ended by CR LF.
[[nodiscard]] std::string uri_list_from_paths(const std::vector<std::string>& paths);

// x-special/gnome-copied-files of the paths: "copy", then one URI per line.
[[nodiscard]] std::string gnome_copied_files(const std::vector<std::string>& paths);

// The local paths of a text/uri-list, in order. Comment lines, URIs of other
// schemes or of other hosts, and paths holding NUL are left out; a path that
// is not valid UTF-8 gets U+FFFD for its malformed bytes.
[[nodiscard]] std::vector<std::string> paths_from_uri_list(std::string_view list);

// text/html as UTF-8: a block that starts with a UTF-16 byte-order mark (as
// some browsers write it) is decoded, anything else is taken as UTF-8; a
// malformed byte becomes U+FFFD, as in plain text, so that whoever reads the
// stored HTML later gets valid text.
[[nodiscard]] std::string html_as_utf8(std::string bytes);

}  // namespace sv::os::x11
