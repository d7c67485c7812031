/*
 * Exercises the codec with two kinds of input: small images written by Qt's own encoders, and PNG
 * files assembled by hand, whose dimensions can be large while the file stays small. The hand-made
 * files probe the limits, first in the test process and then in a child process whose address
 * space is capped, where decoding the pixels could not succeed.
 */
#include "core/clipboard/image_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <QBuffer>
#include <QImageWriter>

#include "testing/platform_skips.h"
#include "testing/temp_dir.h"

namespace sv::core::clipboard {
namespace {

QImage sample_image() {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(QColor(200, 20, 90));
  return image;
}

std::string encoded(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  EXPECT_TRUE(writer.write(image)) << format;
  return data.toStdString();
}

// Writes a PNG chunk: big-endian data length, type, data, checksum. The length counts the data
// alone, while the CRC covers type and data.
void append_chunk(std::string& png, std::string_view type, std::string_view data) {
  const auto be32 = [&png](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xff);
  };
  be32(static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type) + std::string(data);
  png += body;
  be32(static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A valid grey PNG of width x height black pixels: its compressed rows are
// small, its decoded pixels are not.
std::string black_png(std::uint32_t width, std::uint32_t height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  for (const std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((v >> shift) & 0xff);
  }
  // The length is given because the literal holds zero bytes, at the first of which a plain
  // conversion would stop.
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
  append_chunk(png, "IHDR", header);

  z_stream z{};
  deflateInit(&z, Z_BEST_SPEED);
  // Each row starts with filter type 0, so a width of 64 gives 65 zero bytes. The same row serves
  // for the full height.
  std::vector<Bytef> row(width + 1, 0);  // filter byte and pixels
  std::string compressed;
  std::vector<Bytef> out(1 << 16);
  for (std::uint32_t y = 0; y < height; ++y) {
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    // Only the last row finishes the stream, so height must be at least 1.
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled output buffer may mean that more output is pending, so deflate runs
    // again until it leaves room.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  append_chunk(png, "IDAT", compressed);
  append_chunk(png, "IEND", "");
  return png;
}

TEST(ImageCodec, RecognisesTheFormatFromTheContent) {
  for (const char* format : {"png", "jpeg", "bmp", "ppm"}) {
    // The encoded string is a temporary that lives until the end of this statement, which is long
    // enough for the decode.
    const auto image = decode_image(encoded(sample_image(), format));
    ASSERT_TRUE(image) << format << ": " << image.error().full();
    EXPECT_EQ(image->size(), QSize(40, 30)) << format;
  }
}

TEST(ImageCodec, EncodesPngThatDecodesToTheSamePixels) {
  const QImage original = sample_image();
  const auto png = encode_png(original);
  ASSERT_TRUE(png);
  EXPECT_TRUE(png->starts_with("\x89PNG"));
  const auto decoded = decode_image(*png);
  ASSERT_TRUE(decoded);
  // QImage compares formats too, and the decoder may choose another one than RGB32.
  EXPECT_EQ(decoded->convertToFormat(QImage::Format_RGB32), original);
}

TEST(ImageCodec, RefusesWhatIsNoImage) {
  // The last input has a correct PNG signature but no valid chunk after it, so recognising the
  // format is not enough.
  for (const std::string_view bytes : {std::string_view(""), std::string_view("plain text"),
                                       std::string_view("\x89PNG\r\n\x1a\n broken")}) {
    EXPECT_FALSE(decode_image(bytes)) << bytes;
  }
}

TEST(ImageCodec, RefusesImagesAboveTheLimits) {
  // 64 x 16 is 1024 pixels. Both limits are inclusive: a side of 63 or 1023 pixels refuses the
  // image, 64 and 1024 accept it.
  const std::string png = black_png(64, 16);
  EXPECT_TRUE(decode_image(png));
  const auto too_wide = decode_image(png, {.max_side = 63});
  ASSERT_FALSE(too_wide);
  EXPECT_EQ(too_wide.error().full(), "image of 64 x 16 pixels exceeds the decode limit");
  EXPECT_FALSE(decode_image(png, {.max_pixels = 64 * 16 - 1}));
  EXPECT_TRUE(decode_image(png, {.max_side = 64, .max_pixels = 64 * 16}));
}

#ifndef _WIN32
// The first number in statm is the total program size in pages; stoull stops at the blank after
// it.
std::size_t address_space_in_use() {
  const std::string statm = sv::testing::read_file("/proc/self/statm");
  return std::stoull(statm) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Decodes `png` in a process that may grow by at most 64 MiB, and exits with
// 0 when the image was refused from its header.
[[noreturn]] void decode_with_little_memory(const std::string& png, std::string_view refusal) {
  // Decoding once before the cap keeps the memory for loading the codecs out of the 64 MiB
  // allowance.
  if (!decode_image(encoded(sample_image(), "png"))) std::_Exit(2);  // the codecs are loaded
  const rlimit limit{address_space_in_use() + (64u << 20), RLIM_INFINITY};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  const auto image = decode_image(png);
  // Comparing the message tells a refusal by size from a decode that merely ran out of memory.
  // Exit code 1 stands for either a successful decode or another error, 2 and 3 for a failed
  // preparation.
  std::_Exit(!image && image.error().full() == refusal ? 0 : 1);
}
#endif

// 12000 x 12000 grey pixels take 144 MB decoded: within the codecs' own
// allocation ceiling, above the pixel limit.
TEST(ImageCodecDeathTest, RefusesAnOversizedImageWithoutALargeAllocation) {
  SV_SKIP_WITHOUT_SETRLIMIT();
#ifndef _WIN32
  const std::string bomb = black_png(12000, 12000);
  // Confirms that the file itself is small, so the memory at stake is that of the decoded pixels.
  ASSERT_LT(bomb.size(), 1u << 20);
  // The statement runs in a child process, so the lowered limit does not affect the other tests.
  EXPECT_EXIT(
      decode_with_little_memory(bomb, "image of 12000 x 12000 pixels exceeds the decode limit"),
      ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace sv::core::clipboard
