#pragma once

// Test support: the bytes that both forms of the icon helper are tested
// with, the helper mode on one side and the client on the other.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sv::os::icon_helper_test {

inline std::string little_u32(std::uint32_t value) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
  return out;
}

// A request as the main process sends it, for an ASCII path.
inline std::string request_for(std::string_view path, std::uint32_t size) {
  std::string units;
  for (const char c : path) {
    units += c;
    units += '\0';
  }
  return little_u32(static_cast<std::uint32_t>(units.size())) + little_u32(size) + units;
}

// Inputs that the helper answers with no icon and then ends.
struct RefusedRequest {
  std::string bytes;
  std::string error;  // on its standard error, after "icon helper stopped: "
};
inline std::vector<RefusedRequest> refused_requests() {
  return {
      {little_u32(3) + little_u32(64) + "abc", "invalid icon request length"},   // odd
      {little_u32(16'777'218) + little_u32(64), "invalid icon request length"},  // over the limit
      {std::string("\x04\x00", 2), "the request ended early"},  // ends inside the length
      {little_u32(8) + little_u32(64) + std::string("a\0", 2),
       "the request ended early"},  // ends inside the path
  };
}

// Response headers that the client refuses as "invalid icon response
// length": no icon with a length, an unknown status, a length over the
// limit.
inline std::vector<std::string> invalid_response_headers() {
  return {std::string("\0", 1) + little_u32(5), std::string("\2", 1) + little_u32(0),
          std::string("\1", 1) + little_u32(16'777'217)};
}

}  // namespace sv::os::icon_helper_test
