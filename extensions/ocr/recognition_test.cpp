// The text-recognition extension end to end: the real skelvoran-ext-ocr on
// Tesseract, installed into the data directory of a running core that
// captures a private X server's clipboard; xclip copies a PNG that the test
// renders, and the item store's search then finds the image by its text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <functional>
#include <thread>

#include "core/fs/path_text.h"
#include "core/ocr/client.h"
#include "core/ocr/operations.h"
#include "core/ops/items.h"
#include "core/paths/app_paths.h"
#include "core/root/capture.h"
#include "core/root/root_test_support.h"
#include "os/x11/clipboard_changes.h"
#include "os/x11/host_services.h"
#include "os/x11/piped_child.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"
#include "testing/xvfb.h"

namespace sv::ext::ocr {
namespace {

using namespace std::chrono_literals;
namespace root = core::root;

using sv::testing::eventually;

// Black text on white, as a screenshot of a sign would show it; Latin in
// DejaVu Sans, Chinese in Noto Sans CJK SC.
void render_png(const std::filesystem::path& file, const QString& text, int pixel_size = 72) {
  QImage image(900, 220, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QFont font;
    font.setFamilies({"DejaVu Sans", "Noto Sans CJK SC"});
    font.setPixelSize(pixel_size);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
  }
  ASSERT_TRUE(image.save(QString::fromStdString(core::fs::path_utf8(file)), "PNG"));
}

class RealExtension : public sv::testing::XvfbSuite<root::test_support::RunningCore> {
 protected:
  static void SetUpTestSuite() {
    XvfbSuite::SetUpTestSuite();
    // Fonts for the rendering only; the clipboard goes through the X server.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "recognition_test";
    static char* argv[] = {name, nullptr};
    app_ = new QGuiApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    XvfbSuite::TearDownTestSuite();
  }

  void SetUp() override {
    ASSERT_FALSE(xvfb_->name().empty()) << xvfb_->error();
    const std::filesystem::path dir = core::paths::extensions_dir_path(paths_);
    std::filesystem::create_directories(dir / "ocr" / "1.0.0");
    sv::testing::write_file(dir / "installed.json",
                            R"({"ocr": {"version": "1.0.0", "protocol": 2, "enabled": true}})");
    std::filesystem::copy_file(SV_EXT_OCR, dir / "ocr" / "1.0.0" / "skelvoran-ext-ocr");
    start();
    auto service = os::x11::ClipboardService::start({.display = display()});
    ASSERT_TRUE(service) << service.error().full();
    service_ = std::move(*service);
    root::install_host_services(core(), std::make_shared<os::x11::X11HostServices>(display()));
    root::install_clipboard_provider(core(),
                                     std::make_shared<os::x11::X11ClipboardProvider>(service_));
    core::clipboard::WatcherTimings timings;
    timings.settle_interval = 20ms;
    timings.poll_interval = 50ms;
    auto watcher = root::start_capture(root(), os::x11::watcher_devices(service_), timings);
    ASSERT_TRUE(watcher) << watcher.error().full();
    watcher_ = std::move(*watcher);
  }

  void TearDown() override {
    for (const pid_t pid : owners_) {
      ::kill(pid, SIGTERM);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }

  static const std::string& display() { return xvfb_->name(); }

  void copy_png(const std::filesystem::path& file) {
    auto child = os::x11::spawn_piped(
        "/usr/bin/xclip", {"-quiet", "-display", display(), "-selection", "clipboard", "-t",
                           "image/png", "-i", core::fs::path_utf8(file)});
    ASSERT_TRUE(child) << child.error().full();
    owners_.push_back(child->pid);
  }

  std::vector<core::ops::ListPageRow> search(const std::string& text) {
    core::db::ItemQuery query;
    query.search = text;
    query.limit = 10;
    auto page = run(core::ops::root_list_items_task(root(), query));
    EXPECT_TRUE(page) << page.error().full();
    return page ? page->rows : std::vector<core::ops::ListPageRow>{};
  }

  static inline QGuiApplication* app_ = nullptr;
  sv::testing::TempDir files_;
  std::shared_ptr<os::x11::ClipboardService> service_;
  std::unique_ptr<core::clipboard::ClipboardWatcher> watcher_;
  std::vector<pid_t> owners_;
};

TEST_F(RealExtension, ACopiedPictureOfTextIsFoundByItsText) {
  const std::filesystem::path png = files_.path() / "sign.png";
  render_png(png, "Exit 13 ahead");
  ASSERT_TRUE(search("Exit 13").empty());
  copy_png(png);
  ASSERT_TRUE(eventually(
      [&] {
        return query_text("SELECT count(*) FROM clipboard_items WHERE kind = 'image'") == "1";
      },
      10s));
  ASSERT_TRUE(
      eventually([&] { return query_text("SELECT status FROM image_texts") == "done"; }, 60s))
      << query_text("SELECT status FROM image_texts");
  EXPECT_THAT(query_text("SELECT text FROM image_texts"), ::testing::HasSubstr("Exit 13 ahead"));
  EXPECT_EQ(query_text("SELECT language FROM image_texts"), "en-US");

  const auto rows = search("Exit 13");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].item.kind, core::db::ClipboardKind::Image);
  EXPECT_TRUE(rows[0].image_text.image_text_matched);

  const std::string id = query_text("SELECT item_id FROM image_texts");
  auto lines = run(core::ocr::image_text_lines(root(), id));
  ASSERT_TRUE(lines && lines->has_value());
  ASSERT_EQ((*lines)->size(), 1u);
  const core::ocr::Quad& quad = (*lines)->at(0).quad;
  EXPECT_LT(quad[0][0], quad[1][0]);                // left to right
  EXPECT_LT(quad[0][1], quad[3][1]);                // top to bottom
  for (const core::ocr::QuadPoint& point : quad) {  // normalised to the image
    for (const float coordinate : point) {
      EXPECT_GE(coordinate, 0);
      EXPECT_LE(coordinate, 1);
    }
  }
}

TEST_F(RealExtension, APictureOfChineseTextIsFoundByCharactersTypedWithoutBlanks) {
  const std::filesystem::path png = files_.path() / "chinese.png";
  render_png(png, QString::fromUtf8("剪贴板历史记录，随时搜索！"), 60);
  copy_png(png);
  ASSERT_TRUE(
      eventually([&] { return query_text("SELECT status FROM image_texts") == "done"; }, 60s))
      << query_text("SELECT status FROM image_texts");
  EXPECT_EQ(query_text("SELECT language FROM image_texts"), "zh-Hans-CN");

  // Three characters as a Chinese input method types them, one of them the
  // comma, which the engine reads with blanks around it.
  for (const char* typed : {"历史记", "录，随"}) {
    const auto rows = search(typed);
    ASSERT_EQ(rows.size(), 1u) << typed << " in " << query_text("SELECT text FROM image_texts");
    EXPECT_TRUE(rows[0].image_text.image_text_matched);
  }
}

TEST_F(RealExtension, TheProbeListsTheInstalledModels) {
  auto support = run(core::ocr::ocr_probe(root()));
  ASSERT_TRUE(support) << support.error().full();
  EXPECT_EQ(support->kind, core::ocr::OcrSupport::Kind::Available);
  EXPECT_THAT(support->languages, ::testing::ElementsAre("en-US", "zh-Hans-CN"));
}

// Small text is read from the image scaled up; the box still comes in the
// image as copied, normalised to its width and height.
TEST_F(RealExtension, TheLineOfSmallTextHasItsBoxInTheImageAsCopied) {
  QFont font("DejaVu Sans");
  font.setPixelSize(14);
  const QString text = "Exit 13 ahead";
  const QRect drawn = QFontMetrics(font).tightBoundingRect(text).translated(60, 50);
  QImage image(320, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(60, 50, text);
  }
  const std::filesystem::path png = files_.path() / "small.png";
  ASSERT_TRUE(image.save(QString::fromStdString(core::fs::path_utf8(png)), "PNG"));

  auto helper = core::ocr::spawn_extension_process(std::filesystem::path(SV_EXT_OCR));
  ASSERT_TRUE(helper) << helper.error().full();
  auto reply = core::ocr::extension_request(
      **helper, core::ocr::RecognizeRequest{"j", core::fs::path_utf8(png)});
  ASSERT_TRUE(reply) << reply.error().full();
  const auto& lines = std::get<core::ocr::RecognizeResponse>(*reply).outcome.lines;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Exit 13 ahead");
  const core::ocr::Quad& quad = lines[0].quad;
  EXPECT_NEAR(quad[0][0] * image.width(), drawn.left(), 4);
  EXPECT_NEAR(quad[0][1] * image.height(), drawn.top(), 4);
  EXPECT_NEAR(quad[2][0] * image.width(), drawn.right(), 4);
  EXPECT_NEAR(quad[2][1] * image.height(), drawn.bottom(), 4);
}

// One line rendered as a window shows it, dark on light with a margin of one
// em, read by the extension.
std::vector<core::ocr::TextLine> read_rendered_line(const std::filesystem::path& png,
                                                    const QString& text, int pixel_size) {
  QFont font;
  font.setFamilies({"DejaVu Sans", "Noto Sans CJK SC"});
  font.setPixelSize(pixel_size);
  const QFontMetrics metrics(font);
  QImage image(metrics.horizontalAdvance(text) + 2 * pixel_size, metrics.height() + 2 * pixel_size,
               QImage::Format_RGB32);
  image.fill(QColor(250, 250, 250));
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(28, 28, 28));
    painter.drawText(image.rect(), Qt::AlignCenter, text);
  }
  EXPECT_TRUE(image.save(QString::fromStdString(core::fs::path_utf8(png)), "PNG"));
  auto helper = core::ocr::spawn_extension_process(std::filesystem::path(SV_EXT_OCR));
  EXPECT_TRUE(helper) << helper.error().full();
  if (!helper) return {};
  auto reply = core::ocr::extension_request(
      **helper, core::ocr::RecognizeRequest{"j", core::fs::path_utf8(png)});
  EXPECT_TRUE(reply) << reply.error().full();
  if (!reply) return {};
  return std::get<core::ocr::RecognizeResponse>(*reply).outcome.lines;
}

// Lines that the first reading gets wrong: in the 32 px Chinese line the
// model takes 览 for 此, with a low confidence, and reads it right at the
// second height; the "fi" ligature of large English text, which the
// Chinese model takes for an "f", is read right with English first.
TEST_F(RealExtension, LinesReadWrongAtFirstAreReadAgain) {
  struct Case {
    const char* text;
    int pixel_size;
  };
  const Case cases[] = {
      {"随时搜索、预览并粘贴常用内容。", 32},
      {"Please restart the application to finish the update.", 56},
  };
  for (const Case& c : cases) {
    const auto lines =
        read_rendered_line(files_.path() / "line.png", QString::fromUtf8(c.text), c.pixel_size);
    ASSERT_EQ(lines.size(), 1u) << c.text;
    EXPECT_EQ(lines[0].text, c.text);
  }
}

TEST_F(RealExtension, AFileThatIsNoImageIsSkipped) {
  const std::filesystem::path file = files_.path() / "not.png";
  sv::testing::write_file(file, "plain words");
  std::filesystem::path exe = SV_EXT_OCR;
  auto helper = core::ocr::spawn_extension_process(exe);
  ASSERT_TRUE(helper) << helper.error().full();
  auto reply = core::ocr::extension_request(
      **helper, core::ocr::RecognizeRequest{"j", core::fs::path_utf8(file)});
  ASSERT_TRUE(reply) << reply.error().full();
  const auto& recognized = std::get<core::ocr::RecognizeResponse>(*reply);
  EXPECT_EQ(recognized.job_id, "j");
  EXPECT_EQ(recognized.outcome.kind, core::ocr::Outcome::Kind::Skipped);
}

}  // namespace
}  // namespace sv::ext::ocr
