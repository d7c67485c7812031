#include "os/win/image_codec.h"

#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>
#include <zlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "os/win/com.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

using Microsoft::WRL::ComPtr;

tl::unexpected<Error> wic_failure(std::string_view step, HRESULT result) {
  return fail(fmt::format("failed to decode image: {}: {}", step, hresult_text(result)));
}

void append_u32_be(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// One chunk: length, type, data and the CRC-32 of type and data.
void append_chunk(std::string& out, std::string_view type, std::string_view data) {
  append_u32_be(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t crc_start = out.size();
  out += type;
  out += data;
  const auto* covered = reinterpret_cast<const Bytef*>(out.data() + crc_start);
  append_u32_be(out, static_cast<std::uint32_t>(
                         crc32(0, covered, static_cast<uInt>(out.size() - crc_start))));
}

// A PNG header of width or height 0: decoders refuse it as damaged, but it
// is an empty image.
bool png_announces_no_pixels(std::string_view bytes) {
  constexpr std::string_view kSignatureAndHeader("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  if (bytes.size() < 24 || !bytes.starts_with(kSignatureAndHeader)) return false;
  const auto side_is_zero = [bytes](std::size_t at) {
    return bytes.substr(at, 4) == std::string_view("\0\0\0\0", 4);
  };
  return side_is_zero(16) || side_is_zero(20);
}

}  // namespace

Result<RgbaImage> decode_image(std::string_view bytes, const ImageLimits& limits) {
  if (bytes.empty()) return fail("failed to decode image: no data");
  if (png_announces_no_pixels(bytes)) return fail("the image is empty");
  if (bytes.size() > std::numeric_limits<DWORD>::max()) return fail("image is too large");
  const ComScope com;
  if (!com.usable()) return wic_failure("COM initialisation", com.result());

  ComPtr<IWICImagingFactory> factory;
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&factory));
  if (FAILED(result)) return wic_failure("imaging factory", result);
  ComPtr<IWICStream> stream;
  result = factory->CreateStream(&stream);
  if (SUCCEEDED(result)) {
    // WIC only reads the buffer, despite the non-const parameter.
    result = stream->InitializeFromMemory(
        reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())), static_cast<DWORD>(bytes.size()));
  }
  if (FAILED(result)) return wic_failure("memory stream", result);
  ComPtr<IWICBitmapDecoder> decoder;
  result = factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                            &decoder);
  if (FAILED(result)) return wic_failure("unknown or damaged image format", result);
  ComPtr<IWICBitmapFrameDecode> frame;
  result = decoder->GetFrame(0, &frame);
  if (FAILED(result)) return wic_failure("first frame", result);

  UINT width = 0;
  UINT height = 0;
  result = frame->GetSize(&width, &height);
  if (FAILED(result)) return wic_failure("image size", result);
  if (width == 0 || height == 0) return fail("the image is empty");
  if (width > limits.max_side || height > limits.max_side ||
      std::uint64_t{width} * height > limits.max_pixels) {
    return fail(fmt::format("image is too large: {}x{}", width, height));
  }

  // BGRA is the one 32-bit layout every WIC converter offers.
  ComPtr<IWICBitmapSource> converted;
  result = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.Get(), &converted);
  if (FAILED(result)) return wic_failure("pixel conversion", result);
  RgbaImage image{width, height, std::string(std::size_t{width} * 4 * height, '\0')};
  result = converted->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.pixels.size()),
                                 reinterpret_cast<BYTE*>(image.pixels.data()));
  if (FAILED(result)) return wic_failure("pixels", result);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    std::swap(image.pixels[i], image.pixels[i + 2]);
  }
  return image;
}

Result<std::string> encode_png(const RgbaImage& image, std::size_t reserve) {
  if (image.width == 0 || image.height == 0) return fail("the image is empty");
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  if (image.pixels.size() / row_bytes != image.height || image.pixels.size() % row_bytes != 0) {
    return fail(fmt::format("{}x{} image has {} bytes of pixels", image.width, image.height,
                            image.pixels.size()));
  }
  // Every row is stored with filter type 0 (none) in front.
  std::string filtered;
  filtered.reserve((row_bytes + 1) * image.height);
  for (std::size_t row = 0; row < image.height; ++row) {
    filtered += '\0';
    filtered.append(image.pixels, row * row_bytes, row_bytes);
  }
  if (filtered.size() > std::numeric_limits<uLong>::max()) return fail("image is too large");
  std::string compressed(compressBound(static_cast<uLong>(filtered.size())), '\0');
  uLongf compressed_size = static_cast<uLongf>(compressed.size());
  const int status =
      compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressed_size,
                reinterpret_cast<const Bytef*>(filtered.data()),
                static_cast<uLong>(filtered.size()), Z_DEFAULT_COMPRESSION);
  if (status != Z_OK) return fail(fmt::format("zlib compression failed ({})", status));
  compressed.resize(compressed_size);

  std::string header;
  append_u32_be(header, image.width);
  append_u32_be(header, image.height);
  // Bit depth 8, colour type 6 (RGBA), compression 0, filter method 0, no interlace.
  header += std::string_view("\x08\x06\x00\x00\x00", 5);

  std::string png;
  png.reserve(std::max(reserve, compressed.size() + 64));
  png += std::string_view("\x89PNG\r\n\x1a\n", 8);
  append_chunk(png, "IHDR", header);
  append_chunk(png, "IDAT", compressed);
  append_chunk(png, "IEND", {});
  return png;
}

}  // namespace sv::os::win
