/*
 * Decodes the first frame of an in-memory image to RGBA through WIC. decode_image first refuses
 * input that needs no decoder to judge, then goes from factory to stream, decoder, frame and
 * converter; each step needs the one before it, and a failed HRESULT ends the call through
 * wic_failure. The limits are applied to the frame's reported size, before the pixel buffer is
 * allocated.
 */
#include "os/win/image_codec.h"

#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "os/win/com.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

using Microsoft::WRL::ComPtr;

sv::Failure wic_failure(std::string_view step, HRESULT result) {
  return fail(fmt::format("failed to decode image: {}: {}", step, hresult_text(result)));
}

// A PNG header of width or height 0: decoders refuse it as damaged, but it
// is an empty image.
bool png_announces_no_pixels(std::string_view bytes) {
  constexpr std::string_view kSignatureAndHeader("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // Width and height follow the 16 matched bytes as four-byte numbers at offsets 16 and 20, so 24
  // bytes are needed to read both.
  if (bytes.size() < 24 || !bytes.starts_with(kSignatureAndHeader)) return false;
  const auto side_is_zero = [bytes](std::size_t at) {
    return bytes.substr(at, 4) == std::string_view("\0\0\0\0", 4);
  };
  return side_is_zero(16) || side_is_zero(20);
}

}  // namespace

Result<RgbaImage> decode_image(std::string_view bytes, const ImageDecodeLimits& limits) {
  if (bytes.empty()) return fail("failed to decode image: no data");
  if (png_announces_no_pixels(bytes)) return fail("the image is empty");
  // The stream takes its length as a DWORD, and the cast below would cut off a larger size.
  if (bytes.size() > std::numeric_limits<DWORD>::max()) return fail("image is too large");
  // Declared before the ComPtrs, so they release their interfaces before this scope ends.
  const ComScope com;
  if (!com.usable()) return wic_failure("COM initialisation", com.result());

  ComPtr<IWICImagingFactory> factory;
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&factory));
  if (FAILED(result)) return wic_failure("imaging factory", result);
  // The stream reads directly from `bytes` without copying, so the caller's data must stay in
  // place until CopyPixels is done.
  ComPtr<IWICStream> stream;
  result = factory->CreateStream(&stream);
  if (SUCCEEDED(result)) {
    // WIC only reads the buffer, despite the non-const parameter.
    result = stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                          static_cast<DWORD>(bytes.size()));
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
  // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the pixel
  // limit.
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
  // WIC delivered blue first; exchanging bytes 0 and 2 of each pixel gives RGBA, while green and
  // alpha stay in place.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    std::swap(image.pixels[i], image.pixels[i + 2]);
  }
  return image;
}

}  // namespace sv::os::win
