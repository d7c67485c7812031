/*
 * Exercises the recognition memory self-test through its public functions, without running the
 * measurement itself. One test walks the command-line cases that end in an error or fall through
 * to the normal start. Others check fixture sizes and names, then let the generator write into a
 * private directory and read each PNG back through Qt. The stamp helpers take a reference pixel
 * from the embedded stamp picture and look for it in the generated images. The last test feeds
 * core events to the sink and counts the notices that come out.
 */
#include "app/selftest/ocr_memory.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/selftest/launch_modes.h"

namespace sv::app::selftest {
namespace {

using std::chrono::milliseconds;

std::vector<std::string> ocr_memory_command(std::vector<std::string> switches) {
  switches.insert(switches.begin(), "skelvoran");
  return switches;
}

TEST(OcrMemorySelftest, ArgumentsThatEndTheRunOrLetTheStartGoOn) {
  struct Case {
    const char* name;
    std::vector<std::string> switches;
    bool gate_open;
    std::optional<std::string> error;  // none: not handled
  };
  const std::string mode_error = "use --ocr-mode=off or --ocr-mode=on";
  // Each open-gate case with the measurement switch has an unusable first mode, because a valid
  // one would start the real measurement. "ON" followed by "on" still fails, so the first mode
  // argument decides and case matters.
  const std::vector<Case> cases = {
      {"measurement without a mode", {"--selftest-ocr-memory"}, true, mode_error},
      {"another mode", {"--selftest-ocr-memory", "--ocr-mode=maybe"}, true, mode_error},
      {"an empty mode", {"--ocr-mode=", "--selftest-ocr-memory"}, true, mode_error},
      {"the first mode counts",
       {"--selftest-ocr-memory", "--ocr-mode=ON", "--ocr-mode=on"},
       true,
       mode_error},
      {"a mode alone", {"--ocr-mode=on"}, true, std::nullopt},
      {"no switch", {}, true, std::nullopt},
      {"closed gate, measurement",
       {"--selftest-ocr-memory", "--ocr-mode=maybe"},
       false,
       std::nullopt},
      {"closed gate, generation", {"--selftest-ocr-generate=/nonexistent/x"}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto outcome = ocr_memory_selftest(ocr_memory_command(c.switches), c.gate_open);
    if (c.error) {
      ASSERT_FALSE(outcome) << c.name;
      EXPECT_EQ(outcome.error().full(), *c.error) << c.name;
    } else {
      // The streamed error text is evaluated only when the assertion fails, so error() is not read
      // on a successful result.
      ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().full();
      EXPECT_EQ(*outcome, OcrMemoryOutcome::NotHandled) << c.name;
    }
  }
}

TEST(OcrMemorySelftest, FixtureSizesAndNames) {
  struct Case {
    std::uint32_t index;
    std::uint32_t width;
    std::uint32_t height;
  };
  // The sizes repeat every three indexes, so 27 equals 0 and 28 equals 1. Index 29 would be 3840 x
  // 2160 by that cycle but is the tall exception.
  for (const Case c : {Case{0, 1920, 1080}, Case{1, 2560, 1440}, Case{2, 3840, 2160},
                       Case{27, 1920, 1080}, Case{28, 2560, 1440}, Case{29, 1080, 8000}}) {
    EXPECT_EQ(ocr_fixture_size(c.index), std::pair(c.width, c.height)) << c.index;
  }
  // The padding plus the digits must give 64 characters: 63 + 1 for index 0, and 62 + 2 for 29,
  // which is 1d in hexadecimal.
  EXPECT_EQ(ocr_fixture_file_name(0), std::string(63, '0') + "0.png");
  EXPECT_EQ(ocr_fixture_file_name(29), std::string(62, '0') + "1d.png");
}

// A pixel of the stamp that is fully opaque: where a stamp is drawn the
// image shows exactly this colour there.
struct StampProbe {
  int x = 0;
  int y = 0;
  QColor color;
};

StampProbe opaque_stamp_pixel() {
  const QImage stamp =
      QImage(QStringLiteral(":/selftest/ocr-stamp.png")).convertToFormat(QImage::Format_RGBA8888);
  // A picture that did not load has size 0 x 0, so this check fails, the loops find nothing and
  // the failure below is reported too.
  EXPECT_EQ(stamp.size(), QSize(860, 220));
  for (int y = 0; y < stamp.height(); ++y) {
    for (int x = 0; x < stamp.width(); ++x) {
      const QColor color = stamp.pixelColor(x, y);
      if (color.alpha() == 255) return {x, y, color};
    }
  }
  ADD_FAILURE() << "the stamp has no opaque pixel";
  return {};
}

// The tops of the stamps found in the image (32 + 700 k while one shows).
std::vector<int> stamp_tops(const QImage& image, const StampProbe& probe) {
  std::vector<int> tops;
  for (int top = 32; top + probe.y < image.height(); top += 700) {
    // The first miss ends the search, so a gap hides any stamp below it.
    if (image.pixelColor(32 + probe.x, top + probe.y) != probe.color) break;
    tops.push_back(top);
  }
  return tops;
}

TEST(OcrMemorySelftest, GenerationWritesThirtyStampedImages) {
  auto dir = make_private_temp_dir("skelvoran-ocr-fixtures-test");
  ASSERT_TRUE(dir) << dir.error().full();
  // Generation wins over a measurement given with it.
  const auto outcome = ocr_memory_selftest(
      ocr_memory_command({"--selftest-ocr-memory", "--selftest-ocr-generate=" + dir->string()}),
      true);
  ASSERT_TRUE(outcome) << outcome.error().full();
  EXPECT_EQ(*outcome, OcrMemoryOutcome::Handled);

  std::vector<std::filesystem::path> files;
  // The walk covers the whole tree, so a surplus file outside the expected folder also breaks the
  // count.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(*dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  EXPECT_EQ(files.size(), kOcrFixtureCount);

  const StampProbe probe = opaque_stamp_pixel();
  for (std::uint32_t i = 0; i < kOcrFixtureCount; ++i) {
    const std::filesystem::path path = *dir / "00" / ocr_fixture_file_name(i);
    const QImage image(QString::fromStdString(path.string()));
    ASSERT_FALSE(image.isNull()) << path;
    const auto [width, height] = ocr_fixture_size(i);
    EXPECT_EQ(image.size(), QSize(static_cast<int>(width), static_cast<int>(height))) << i;
    // The top left pixel carries the index in its red channel, which tells apart images of equal
    // size.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(static_cast<int>(i), 0, 0, 255)) << i;
    // Away from the stamps the canvas stays opaque white.
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::white)) << i;
    const std::vector<int> tops = stamp_tops(image, probe);
    // Stamps are 220 high and must fit whole. At height 1440 the third would end at 1432 + 220 =
    // 1652, so two remain; 2160 holds three; 8000 holds twelve, the last at 32 + 11 * 700 = 7732.
    const std::size_t expected = i == 29 ? 12 : i % 3 == 2 ? 3 : 2;
    ASSERT_EQ(tops.size(), expected) << i;
    if (i == 29) {
      EXPECT_EQ(tops.back(), 7732);
    }
  }
  std::filesystem::remove_all(*dir);
}

TEST(OcrMemorySelftest, TheSinkPassesOnlyRecognitionNotices) {
  OcrNotices notices;
  ocr_memory_sink(core::root::core_event::GroupsUpdated{}, notices);
  ocr_memory_sink(core::root::core_event::ExtensionsChanged{}, notices);
  // A limit of zero is enough because the sink signals within the call. Two signals then satisfy
  // exactly two waits, so notices are counted and not merged.
  EXPECT_FALSE(notices.wait_for(milliseconds(0)));
  ocr_memory_sink(core::root::core_event::OcrChanged{}, notices);
  ocr_memory_sink(core::root::core_event::OcrChanged{}, notices);
  EXPECT_TRUE(notices.wait_for(milliseconds(0)));
  EXPECT_TRUE(notices.wait_for(milliseconds(0)));
  EXPECT_FALSE(notices.wait_for(milliseconds(0)));
}

}  // namespace
}  // namespace sv::app::selftest
