/*
 * Checks the seed content without a running core: the files on disk, the kind of snapshot chosen
 * for a record number, the image bar code after a PNG round trip, and two fixed values of the
 * hash. The snapshot tests call seed_snapshot directly with hand-picked numbers and pass one
 * SeedResult through several calls, so its counts add up within a test.
 */
#include "app/selftest/seed.h"

#include <QImage>
#include <variant>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace sv::app::selftest {
namespace {

namespace clip = sv::core::clipboard;

// The folder lies two missing levels deep, so the first call has to create the parents as well.
// The second call must leave the edited report.pdf alone.
TEST(SeedFiles, AreWrittenOnceAndKept) {
  sv::testing::TempDir dir;
  const auto folder = dir.path() / "a" / "seed";
  auto files = ensure_seed_files(folder);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 5u);
  EXPECT_EQ(files->front().filename(), "notes.txt");
  EXPECT_EQ(files->back().filename(), "archive.zip");
  EXPECT_EQ(sv::testing::read_file(folder / "notes.txt"), "notes.txt");
  sv::testing::write_file(folder / "report.pdf", "changed by someone");
  ASSERT_TRUE(ensure_seed_files(folder));
  EXPECT_EQ(sv::testing::read_file(folder / "report.pdf"), "changed by someone");
  // A file where the folder should be.
  sv::testing::write_file(dir.path() / "plain", "x");
  EXPECT_FALSE(ensure_seed_files(dir.path() / "plain"));
}

// The label in each case drives the assertions: a "link" prefix checks the URL, an "html" suffix
// expects HTML. Record 14 needs both, as 14 % 7 = 0 gives the link and 14 % 11 = 3 adds the HTML.
TEST(SeedSnapshots, KindByRecordNumber) {
  const std::vector<std::filesystem::path> files = {
      "/s/notes.txt", "/s/report.pdf", "/s/draft.docx", "/s/sheet.xlsx", "/s/archive.zip"};
  struct Case {
    std::uint64_t z;
    const char* what;
  };
  SeedResult counts;
  for (const Case& c : std::initializer_list<Case>{{0, "link"},
                                                   {1, "chinese"},
                                                   {2, "repeated"},
                                                   {3, "html"},
                                                   {5, "rtf"},
                                                   {7, "files"},
                                                   {14, "link+html"},
                                                   {57, "files"}}) {
    auto snapshot = seed_snapshot(c.z, files, counts);
    ASSERT_TRUE(snapshot) << c.z;
    const std::string what = c.what;
    if (what == "files") {
      const auto& paths = std::get<clip::FilesSnapshot>(snapshot->content).paths;
      // 7 % 5 + 1 and 57 % 5 + 1 are both 3.
      EXPECT_EQ(paths.size(), c.z % 5 + 1) << c.z;
      EXPECT_EQ(paths.front(), "/s/notes.txt");
      continue;
    }
    const auto& text = std::get<clip::TextSnapshot>(snapshot->content);
    if (what.starts_with("link")) {
      EXPECT_EQ(text.text,
                "https://example.com/skelvoran/seed/" + std::to_string(c.z) + "?ref=memory");
    }
    if (what == "chinese") {
      EXPECT_NE(text.text.find("第 1 条"), std::string::npos);
    }
    if (what == "repeated") {
      std::string repeated;
      // 2 % 60 + 40 = 42 repeats.
      for (int i = 0; i < 42; ++i) repeated += "seed 2: ";
      EXPECT_EQ(text.text, repeated);
    }
    // Compared for each text record, so HTML or RTF that turns up on the wrong number fails as
    // well.
    EXPECT_EQ(text.html.has_value(), what.ends_with("html")) << c.z;
    EXPECT_EQ(text.rtf.has_value(), what == "rtf") << c.z;
    if (what == "rtf") {
      EXPECT_EQ(*text.rtf, "{\\rtf1\\ansi {\\b seed 5} rtf record}");
    }
  }
  // None of the numbers above leaves 4 when divided by 9, so the image branch must not have been
  // entered.
  EXPECT_EQ(counts.images, 0u);
}

// The empty file list is enough here, since the image branch returns before it looks at the files.
TEST(SeedSnapshots, ImagesCarryTheirNumberAsABarCode) {
  SeedResult counts;
  // Record 4 is a 4K image; record 58 (58 / 9 = 6, 6 mod 3 = 0) is 1280x720.
  auto small = seed_snapshot(58, {}, counts);
  ASSERT_TRUE(small);
  const auto& image = std::get<clip::ImageSnapshot>(small->content).image;
  EXPECT_EQ(image.width, 1280u);
  EXPECT_EQ(image.height, 720u);
  EXPECT_EQ(counts.images, 1u);
  EXPECT_EQ(counts.four_k, 0u);
  // The byte count equals this one PNG because the counts started at zero and no other image has
  // been made yet.
  EXPECT_EQ(counts.image_bytes, image.png.size());
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(reinterpret_cast<const uchar*>(image.png.data()),
                                   static_cast<int>(image.png.size()), "PNG"));
  // 58 = 0b111010: bits 1, 3, 4 and 5 set.
  for (int bit = 0; bit < 16; ++bit) {
    const bool set = (58 >> bit) & 1;
    // Samples the middle of each bar, 8 pixels into its 16 and row 4 of 8. PNG is lossless, so the
    // colours can be compared exactly.
    EXPECT_EQ(decoded.pixelColor(16 * bit + 8, 4), set ? QColor(Qt::white) : QColor(Qt::black))
        << bit;
  }
  // 4 is below 54, which selects the 4K size; the four_k count was still 0 after record 58.
  auto big = seed_snapshot(4, {}, counts);
  ASSERT_TRUE(big);
  EXPECT_EQ(std::get<clip::ImageSnapshot>(big->content).image.width, 3840u);
  EXPECT_EQ(counts.four_k, 1u);
}

// Zero stays zero through the xors and products, so it would pass with wrong constants; the input
// 1 is what exercises them.
TEST(SeedHash, IsTheMurmurFinaliser) {
  EXPECT_EQ(fmix64(0), 0u);
  EXPECT_EQ(fmix64(1), 0xb456bcfc34c2cb2cULL);
}

}  // namespace
}  // namespace sv::app::selftest
