#pragma once

// PNG files made whole by the harness: the decoder checks every chunk's CRC,
// so a mutated byte inside a chunk would only ever meet that check. Bytes
// that begin with the PNG signature are taken as a run of chunks whose CRCs
// the harness computes: each chunk's stored CRC is replaced, and the last
// chunk, if its length runs past the end, takes the bytes that are there.
// A chunk of the type "zDAT" (no PNG type) holds uncompressed image data:
// it becomes an IDAT chunk of those bytes compressed, so mutations reach
// the rows and their filters rather than the zlib stream's own checksum.
// Other bytes are left as they are.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace sv::fuzz {

inline constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

namespace detail {

inline std::uint32_t read_be32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

inline void append_be32(std::string& out, std::uint32_t value) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

inline std::string deflated(std::string_view bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                6) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

}  // namespace detail

inline std::string with_png_checksums(std::string_view bytes) {
  if (!bytes.starts_with(kPngSignature)) return std::string(bytes);
  std::string out(kPngSignature);
  bytes.remove_prefix(kPngSignature.size());
  while (bytes.size() >= 8) {
    const std::size_t declared = detail::read_be32(bytes);
    std::string type(bytes.substr(4, 4));
    bytes.remove_prefix(8);
    const std::size_t length = declared + 4 <= bytes.size() ? declared : bytes.size();
    std::string data(bytes.substr(0, length));
    bytes.remove_prefix(length);
    bytes.remove_prefix(bytes.size() >= 4 ? 4 : bytes.size());  // the stored CRC
    if (type == "zDAT") {
      type = "IDAT";
      data = detail::deflated(data);
    }
    detail::append_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string chunk = type + data;
    out += chunk;
    detail::append_be32(
        out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()),
                                              static_cast<uInt>(chunk.size()))));
  }
  return out;
}

}  // namespace sv::fuzz
