#pragma once

// The icon helper's wire format, apart from the processes that speak it.
// All integers are unsigned 32-bit little-endian:
//   request  (main -> helper, on the helper's standard input):
//     L (path length in bytes, even, at most 16 MiB), icon size, L bytes of
//     the path as UTF-16LE code units
//   response (helper -> main, on its standard output):
//     status byte (0 no icon, 1 a PNG follows), N (0 with status 0, at most
//     16 MiB), N bytes of PNG
// Every length is checked against the limit before anything is allocated.
// The end of the helper's input before a request is the orderly end.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"

namespace sv::os::x11 {

inline constexpr std::uint32_t kIconHelperLargestLength = 16'777'216;
inline constexpr std::size_t kIconResponseHeaderLength = 5;

struct IconRequest {
  std::string path;  // UTF-8; unpaired surrogates of the wire become U+FFFD
  std::uint32_t size = 0;
  friend bool operator==(const IconRequest&, const IconRequest&) = default;
};
struct EndOfInput {};
struct ReadError {
  std::string text;
};
using IconRequestRead = std::variant<IconRequest, EndOfInput, ReadError>;

// Reads the next request from `input`, blocking until it is whole.
[[nodiscard]] IconRequestRead read_icon_request(int input);

// The request for a UTF-8 path (an invalid byte goes as U+FFFD); fails with
// "icon path is too long" past the length limit.
[[nodiscard]] Result<std::string> encode_icon_request(std::string_view path, std::uint32_t size);

// The response carrying `png`, or no icon; a PNG over the length limit,
// which the reader would refuse, goes as no icon.
[[nodiscard]] std::string encode_icon_response(const std::optional<std::string>& png);

struct IconResponseHeader {
  bool has_icon = false;
  std::uint32_t length = 0;  // of the PNG that follows
};
// Checks the first kIconResponseHeaderLength bytes of a response; fails with
// "invalid icon response length" for an unknown status or a length the
// status does not allow.
[[nodiscard]] Result<IconResponseHeader> parse_icon_response_header(std::string_view header);

}  // namespace sv::os::x11
