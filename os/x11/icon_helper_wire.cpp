/*
 * Turns icon requests and responses into bytes for a pipe and back. The helper reads with
 * read_icon_request and answers with encode_icon_response, while the main process builds its bytes
 * with encode_icon_request and checks the answer's start with parse_icon_response_header, reading
 * the PNG itself. No state is kept between calls. Nothing in the stream marks where a message
 * begins, so after a ReadError the input cannot be taken up again at the next request.
 */
#include "os/x11/icon_helper_wire.h"

#include <unistd.h>

#include <cerrno>

#include "core/fs/fd.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace sv::os::x11 {
namespace {

std::uint32_t little_u32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void append_little_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

// Code units in little-endian byte pairs, taken as they come.
std::string utf16le_to_utf8(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The bytes go through unsigned char because a plain char may be signed, and a byte such as
    // 0xE9 would then fill the upper half with ones.
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return core::text::utf16_to_utf8(units);
}

}  // namespace

IconRequestRead read_icon_request(int input) {
  using core::fs::read_exact;
  unsigned char header[8];
  for (;;) {
    // The first byte is read alone to tell an input that ends between requests, which is orderly,
    // from one that ends inside a request, which is an error.
    const ssize_t first = ::read(input, header, 1);
    if (first == 0) return EndOfInput{};
    if (first > 0) break;
    if (errno != EINTR) return ReadError{"reading the request failed: " + core::fs::errno_text()};
  }
  if (!read_exact(input, reinterpret_cast<char*>(header) + 1, 3)) {
    return ReadError{"the request ended early"};
  }
  // The length is judged before the size field is read, so a bad one is refused after only four
  // bytes.
  const std::uint32_t length = little_u32(header);
  if (length > kIconHelperLargestLength || length % 2 != 0) {
    return ReadError{"invalid icon request length"};
  }
  if (!read_exact(input, reinterpret_cast<char*>(header) + 4, 4)) {
    return ReadError{"the request ended early"};
  }
  std::string path_bytes(length, '\0');
  if (!read_exact(input, path_bytes.data(), length)) return ReadError{"the request ended early"};
  return IconRequest{utf16le_to_utf8(path_bytes), little_u32(header + 4)};
}

Result<std::string> encode_icon_request(std::string_view path, std::uint32_t size) {
  // Holds the place of the two integers, which are filled in once the path's length in UTF-16 is
  // known.
  std::string request(8, '\0');
  const auto put = [&](char32_t unit) {
    request += static_cast<char>(unit & 0xff);
    request += static_cast<char>((unit >> 8) & 0xff);
  };
  std::size_t pos = 0;
  while (pos < path.size()) {
    const std::optional<char32_t> scalar = core::text::decode_utf8(path, pos);
    if (!scalar) ++pos;
    const char32_t c = scalar.value_or(0xFFFD);
    if (c >= 0x10000) {
      // A surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits give 0xD83D and whose
      // low ten bits give 0xDE00.
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3ff));
    } else {
      put(c);
    }
    // Checked after each character, so the request never grows more than four bytes past the limit
    // and its length fits the 32-bit field.
    if (request.size() - 8 > kIconHelperLargestLength) return fail("icon path is too long");
  }
  std::string header;
  append_little_u32(header, static_cast<std::uint32_t>(request.size() - 8));
  append_little_u32(header, size);
  request.replace(0, 8, header);
  return request;
}

std::string encode_icon_response(const std::optional<std::string>& png) {
  const bool has_icon = png && png->size() <= kIconHelperLargestLength;
  std::string response(1, has_icon ? '\1' : '\0');
  append_little_u32(response, has_icon ? static_cast<std::uint32_t>(png->size()) : 0);
  if (has_icon) response += *png;
  return response;
}

Result<IconResponseHeader> parse_icon_response_header(std::string_view header) {
  if (header.size() != kIconResponseHeaderLength) return fail("invalid icon response length");
  const auto status = static_cast<std::uint8_t>(header[0]);
  const std::uint32_t length =
      little_u32(reinterpret_cast<const unsigned char*>(header.data() + 1));
  // A length with status 0 is refused too: 00 05 00 00 00 announces five bytes of an icon that it
  // says does not exist.
  if (status > 1 || length > kIconHelperLargestLength || (status == 0 && length != 0)) {
    return fail("invalid icon response length");
  }
  return IconResponseHeader{.has_icon = status == 1, .length = length};
}

}  // namespace sv::os::x11
