/*
 * Decodes the first frame of an image file to BGRA at a wanted size through a chain of WIC
 * objects: stream, decoder, frame, scaler and format converter. Each link pulls from the one
 * before, and the pixels are asked for only by the final CopyPixels, so the size checks come ahead
 * of the costly work. The first failing step returns its error, and the ComPtrs release what was
 * built so far. The COM scope is declared before them and so is destroyed last.
 */
#include "os/win/wic_decoder.h"

#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "os/win/com.h"
#include "os/win/os_error.h"

namespace sv::os::win {
namespace {

using Microsoft::WRL::ComPtr;

// At least one pixel: 1000x4 fitted into 100x100 has ratio 0.1, and the height 0.4 rounds to 0 and
// is raised to 1. The upper bound keeps the cast defined.
std::uint32_t scaled_side(double side, double ratio) {
  const double value = std::round(side * ratio);
  return static_cast<std::uint32_t>(
      std::clamp(value, 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

}  // namespace

Result<void> check_decode_size(std::uint64_t width, std::uint64_t height) {
  if (width > kScaledDecodeMaxSide || height > kScaledDecodeMaxSide) {
    return fail(fmt::format("image dimensions exceed the limit of {} px: {}x{}",
                            kScaledDecodeMaxSide, width, height));
  }
  // The sides are bounded by now, so the product cannot overflow. 16384x4096 is exactly the limit
  // and passes. A zero side passes too, so callers test for it themselves.
  if (width * height > kScaledDecodeMaxPixels) {
    return fail(fmt::format("image memory limit exceeded: {}x{} is more than {} pixels", width,
                            height, kScaledDecodeMaxPixels));
  }
  return {};
}

Result<BgraImage> decode_image_file(const std::filesystem::path& path, std::uint32_t width,
                                    std::uint32_t height, bool fit) {
  if (width == 0 || height == 0) return fail(fmt::format("empty target size {}x{}", width, height));
  SV_TRY(check_decode_size(width, height));

  // Either apartment works for WIC: a thread that has one keeps it.
  const ComScope com;
  if (!com.usable()) return fail(hresult_error("CoInitializeEx", com.result()));
  ComPtr<IWICImagingFactory> factory;
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&factory));
  if (FAILED(result)) return fail(hresult_error("CoCreateInstance(WICImagingFactory)", result));
  ComPtr<IWICStream> stream;
  result = factory->CreateStream(&stream);
  if (FAILED(result)) return fail(hresult_error("IWICImagingFactory::CreateStream", result));
  result = stream->InitializeFromFilename(path.c_str(), GENERIC_READ);
  if (FAILED(result)) return fail(hresult_error("IWICStream::InitializeFromFilename", result));
  ComPtr<IWICBitmapDecoder> decoder;
  // The codec is chosen by the file's content, not its extension, so a text file named .png fails
  // here.
  result = factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                            &decoder);
  if (FAILED(result))
    return fail(hresult_error("IWICImagingFactory::CreateDecoderFromStream", result));
  ComPtr<IWICBitmapFrameDecode> frame;
  result = decoder->GetFrame(0, &frame);
  if (FAILED(result)) return fail(hresult_error("IWICBitmapDecoder::GetFrame", result));

  // Only the header is read so far: a huge source is refused before any
  // pixel is decoded.
  UINT source_width = 0;
  UINT source_height = 0;
  result = frame->GetSize(&source_width, &source_height);
  if (FAILED(result)) return fail(hresult_error("IWICBitmapFrameDecode::GetSize", result));
  SV_TRY(check_decode_size(source_width, source_height));
  // Must precede the divisions below.
  if (source_width == 0 || source_height == 0) return fail("empty source image");
  if (fit) {
    // The smaller ratio keeps both sides inside the box: 64x32 into 20x20 gives 0.3125 and 0.625,
    // hence 20x10. A ratio above 1 enlarges a small source.
    const double ratio = std::min(static_cast<double>(width) / source_width,
                                  static_cast<double>(height) / source_height);
    width = scaled_side(source_width, ratio);
    height = scaled_side(source_height, ratio);
  }

  ComPtr<IWICBitmapScaler> scaler;
  result = factory->CreateBitmapScaler(&scaler);
  if (FAILED(result)) return fail(hresult_error("IWICImagingFactory::CreateBitmapScaler", result));
  result = scaler->Initialize(frame.Get(), width, height, WICBitmapInterpolationModeFant);
  if (FAILED(result)) return fail(hresult_error("IWICBitmapScaler::Initialize", result));
  ComPtr<IWICBitmapSource> converted;
  // Converting after the scaler means only the pixels of the target size are converted.
  result = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, scaler.Get(), &converted);
  if (FAILED(result)) return fail(hresult_error("WICConvertBitmapSource", result));

  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  // CopyPixels takes the buffer size as a UINT. The present pixel limit allows at most 268435456
  // bytes, so this matters only if that limit is raised.
  if (bytes > std::numeric_limits<UINT>::max()) return fail("invalid WIC pixel buffer");
  BgraImage image{width, height, std::string(static_cast<std::size_t>(bytes), '\0')};
  // The null rectangle means the whole image, and a stride of width * 4 leaves no padding between
  // rows.
  result = converted->CopyPixels(nullptr, width * 4, static_cast<UINT>(bytes),
                                 reinterpret_cast<BYTE*>(image.pixels.data()));
  if (FAILED(result)) return fail(hresult_error("IWICBitmapSource::CopyPixels", result));
  UINT out_width = 0;
  UINT out_height = 0;
  // The buffer was laid out for width x height; a source of another size would not match the
  // dimensions stored in the image.
  if (FAILED(converted->GetSize(&out_width, &out_height)) || out_width != width ||
      out_height != height) {
    return fail("invalid WIC pixel buffer");
  }
  return image;
}

}  // namespace sv::os::win
