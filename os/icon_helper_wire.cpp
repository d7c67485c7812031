/*
 * Converts icon requests and responses to bytes and back. Both readers collect their bytes through
 * fill, which repeats short reads and tells a full buffer, an ended input and a failed read apart;
 * each reader then decides what an early end means. Lengths are checked before the buffers for
 * path or PNG are sized by them.
 */
#include "os/icon_helper_wire.h"

namespace sv::os {
namespace {

constexpr std::size_t kRequestHeaderLength = 8;
constexpr std::size_t kResponseHeaderLength = 5;

std::uint32_t little_u32(const char* bytes) {
  // The mask undoes sign extension where char is signed: 0x80 would otherwise become 0xffffff80
  // and spoil the higher bytes.
  const auto byte = [bytes](int i) { return static_cast<std::uint32_t>(bytes[i] & 0xff); };
  return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
}

void append_little_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

enum class Filled { Whole, Ended, Failed };

// Reads until `size` bytes are in; `error` holds the failure of a read.
Filled fill(const ReadSome& read, char* out, std::size_t size, std::string& error) {
  // A size of 0 is whole at once without a read, so an empty path or PNG never waits for input.
  while (size > 0) {
    Result<std::size_t> got = read(out, size);
    if (!got) {
      error = got.error().full();
      return Filled::Failed;
    }
    if (*got == 0) return Filled::Ended;
    out += *got;
    size -= *got;
  }
  return Filled::Whole;
}

// The rest of a request after its first byte: the input ending is an error too.
std::optional<ReadError> fill_request(const ReadSome& read, char* out, std::size_t size) {
  std::string error;
  switch (fill(read, out, size, error)) {
    case Filled::Whole:
      return std::nullopt;
    case Filled::Ended:
      return ReadError{"the request ended early"};
    case Filled::Failed:
      break;
  }
  return ReadError{"reading the request failed: " + error};
}

}  // namespace

IconRequestRead read_icon_request(const ReadSome& read) {
  char header[kRequestHeaderLength];
  std::string error;
  // The first byte is read alone, because only before it is the end of input orderly. If even one
  // byte has arrived, an end is an error.
  switch (fill(read, header, 1, error)) {
    case Filled::Whole:
      break;
    case Filled::Ended:
      return EndOfInput{};
    case Filled::Failed:
      return ReadError{"reading the request failed: " + error};
  }
  // Only the rest of the length is read here, so a bad length is refused without waiting for the
  // icon size.
  if (auto failed = fill_request(read, header + 1, 3)) return *failed;
  const std::uint32_t length = little_u32(header);
  if (length > kIconHelperLargestLength || length % 2 != 0) {
    return ReadError{"invalid icon request length"};
  }
  if (auto failed = fill_request(read, header + 4, 4)) return *failed;
  std::string path_bytes(length, '\0');
  if (auto failed = fill_request(read, path_bytes.data(), length)) return *failed;
  IconRequest request{.size = little_u32(header + 4)};
  request.path.reserve(length / 2);
  for (std::size_t i = 0; i < length; i += 2) {
    // The low byte comes first: the bytes 0xAC 0x20 give the unit 0x20AC.
    request.path.push_back(
        static_cast<char16_t>((path_bytes[i] & 0xff) | ((path_bytes[i + 1] & 0xff) << 8)));
  }
  return request;
}

Result<std::string> encode_icon_request(std::u16string_view path, std::uint32_t size) {
  // Compares units with half the byte limit, 8,388,608, so the doubled length below fits in 32
  // bits.
  if (path.size() > kIconHelperLargestLength / 2) return fail("icon path is too long");
  std::string request;
  request.reserve(kRequestHeaderLength + 2 * path.size());
  append_little_u32(request, static_cast<std::uint32_t>(2 * path.size()));
  append_little_u32(request, size);
  for (const char16_t unit : path) {
    request += static_cast<char>(unit & 0xff);
    request += static_cast<char>(unit >> 8);
  }
  return request;
}

std::string encode_icon_response(const std::optional<std::string>& png) {
  // A PNG of exactly the largest length is still sent.
  const bool has_icon = png && png->size() <= kIconHelperLargestLength;
  std::string response(1, has_icon ? '\1' : '\0');
  append_little_u32(response, has_icon ? static_cast<std::uint32_t>(png->size()) : 0);
  if (has_icon) response += *png;
  return response;
}

Result<std::optional<std::string>> read_icon_response(const ReadSome& read) {
  const auto read_all = [&read](char* out, std::size_t size) -> Result<void> {
    std::string error;
    switch (fill(read, out, size, error)) {
      case Filled::Whole:
        return {};
      case Filled::Ended:
        return fail("the helper's output ended");
      case Filled::Failed:
        break;
    }
    return fail(error);
  };
  char header[kResponseHeaderLength];
  SV_TRY(read_all(header, sizeof header));
  // Unsigned, so that a byte such as 0xff becomes 255 and fails the check below; as a signed char
  // it would be -1 and pass `status > 1`.
  const auto status = static_cast<std::uint8_t>(header[0]);
  const std::uint32_t length = little_u32(header + 1);
  if (status > 1 || length > kIconHelperLargestLength || (status == 0 && length != 0)) {
    return fail("invalid icon response length");
  }
  std::string png(length, '\0');
  SV_TRY(read_all(png.data(), png.size()));
  // Status 1 with length 0 is accepted and gives an empty string, which is not the same as no
  // icon.
  if (status == 0) return std::optional<std::string>();
  return std::optional<std::string>(std::move(png));
}

}  // namespace sv::os
