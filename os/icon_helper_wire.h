#pragma once

// The icon helper's wire format, apart from the processes that speak it and
// the pipes it travels on (POSIX descriptors or Windows handles).
// All integers are unsigned 32-bit little-endian:
//   request  (main -> helper, on the helper's standard input):
//     L (path length in bytes, even, at most 16 MiB), icon size, L bytes of
//     the path as UTF-16LE code units
//   response (helper -> main, on its standard output):
//     status byte (0 no icon, 1 a PNG follows), N (0 with status 0, at most
//     16 MiB), N bytes of PNG
// Every length is checked against the limit before anything is allocated.
// The end of the helper's input before a request is the orderly end.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"

namespace sv::os {

// The argument that starts the program as the icon helper.
inline constexpr std::string_view kIconHelperArgument = "--icon-helper";

inline constexpr std::uint32_t kIconHelperLargestLength = 16'777'216;

// One read from a pipe into `out`, of at most `size` bytes: how many came
// (at least 1 while `size` is not 0), 0 at the end of the input, or the
// failure.
using ReadSome = std::function<Result<std::size_t>(char* out, std::size_t size)>;

struct IconRequest {
  std::u16string path;  // the code units as they came, paired or not
  std::uint32_t size = 0;
  friend bool operator==(const IconRequest&, const IconRequest&) = default;
};
struct EndOfInput {};
struct ReadError {
  std::string text;
};
using IconRequestRead = std::variant<IconRequest, EndOfInput, ReadError>;

// Reads the next request, blocking until it is whole. A length that is odd
// or over the limit is the error "invalid icon request length".
[[nodiscard]] IconRequestRead read_icon_request(const ReadSome& read);

// The request for a path; fails with "icon path is too long" past the
// length limit.
[[nodiscard]] Result<std::string> encode_icon_request(std::u16string_view path, std::uint32_t size);

// The response carrying `png`, or no icon; a PNG over the length limit,
// which the reader would refuse, goes as no icon.
[[nodiscard]] std::string encode_icon_response(const std::optional<std::string>& png);

// Reads one response: the PNG, or nothing for no icon. Fails with the
// read's own failure, "the helper's output ended", or "invalid icon
// response length" for an unknown status or a length the status does not
// allow.
[[nodiscard]] Result<std::optional<std::string>> read_icon_response(const ReadSome& read);

}  // namespace sv::os
