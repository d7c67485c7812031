// The image viewer window offscreen over real PNG files: opening and
// decoding with stale results dropped, navigation, rotation, the reload
// after a zoom on the test clock, the missing-file status, the keys, the
// recognised-text layer, the commands with their toasts in the viewer, the
// opener that keeps one window, and the looks. With SV_UI_SNAPSHOT_DIR set
// the looks are written there, in both themes and both languages.

#include "app/viewers/image_viewer.h"

#include <fmt/format.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QThreadPool>

#include "app/bridge/ui_integration.h"
#include "app/clipboard/list/list_test_support.h"
#include "app/i18n/i18n.h"
#include "app/viewers/image_viewer_stage.h"
#include "core/fs/path_text.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "ui/button.h"
#include "ui/component_strings.h"
#include "ui/delay.h"
#include "ui/keymap.h"
#include "ui/overlay.h"
#include "ui/test_integration.h"
#include "ui/theme.h"

namespace sv::app::viewers {
namespace {

using namespace std::chrono_literals;
using clipboard::AnswerSlot;
using clipboard::SharedText;
using clipboard::SourceFuture;
using sv::testing::process_events_until;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using TextAnswer = std::optional<std::vector<TextLine>>;

// The originals by item id; plans of ids marked late wait for the test.
// Recognised text is always answered by the test.
class ViewerSource final : public clipboard::list_testing::LateSource {
 public:
  // An id without an entry here gets a failed plan. An id whose path has no file gets a good plan,
  // and the failure comes later, when the viewer opens the path.
  std::map<std::string, std::filesystem::path> originals;
  std::set<std::string> late;
  // Mutable because the overridden request methods are const. Each slot is shared with the future
  // handed out, so answering it here completes that future; the requests stay in the order they
  // were made.
  mutable std::vector<std::pair<std::string, std::shared_ptr<AnswerSlot<clipboard::ImageSavePlan>>>>
      parked_plans;
  mutable std::vector<std::pair<std::string, std::shared_ptr<AnswerSlot<TextAnswer>>>> texts;

  SourceFuture<clipboard::ImageSavePlan> image_save_plan(const SharedText& id) const override {
    // Late ids are checked first, so an id can be parked whether or not it has an original.
    if (late.contains(id.str())) {
      auto slot = std::make_shared<AnswerSlot<clipboard::ImageSavePlan>>();
      parked_plans.emplace_back(id.str(), slot);
      return SourceFuture<clipboard::ImageSavePlan>::from_slot(slot);
    }
    const auto found = originals.find(id.str());
    if (found == originals.end()) {
      return SourceFuture<clipboard::ImageSavePlan>::ready(
          fail("fixture image " + id.str() + " has no original to save"));
    }
    return SourceFuture<clipboard::ImageSavePlan>::ready(
        clipboard::ImageSavePlan{found->second, "Skelvoran-image-" + id.str() + ".png"});
  }
  SourceFuture<TextAnswer> image_text_lines(const SharedText& id) const override {
    // Parks the request in every case, so a test can look at the viewer before the text is known
    // and then choose a result, an empty answer or a failure.
    auto slot = std::make_shared<AnswerSlot<TextAnswer>>();
    texts.emplace_back(id.str(), slot);
    return SourceFuture<TextAnswer>::from_slot(slot);
  }
  // Answers the latest text request, which must be for `id`.
  void answer_text(const std::string& id, Result<TextAnswer> answer) {
    // A failed ASSERT leaves only this helper and not the test that called it.
    ASSERT_FALSE(texts.empty());
    ASSERT_EQ(texts.back().first, id);
    auto slot = texts.back().second;
    // The list is emptied before answering, so a request made while the answer is handled stays in
    // it for the next call. Older requests still parked are dropped unanswered.
    texts.clear();
    slot->answer(std::move(answer));
    // Lets the answer travel through the event loop to the viewer, so that callers can check its
    // state at once.
    QCoreApplication::processEvents();
  }
};

// Records the viewer's requests; the next one fails when told so.
class ViewerRecordingHost final : public clipboard::ClipboardHost {
 public:
  mutable std::vector<std::string> calls;
  mutable std::optional<std::string> fail_next;

  // The call is noted before the outcome is chosen, so failing requests appear in `calls` too.
  clipboard::HostTask record(std::string call) const {
    calls.push_back(std::move(call));
    if (!fail_next) return clipboard::HostTask::succeeded();
    // Taking the message out resets fail_next, so exactly one request fails and the next succeeds
    // again.
    std::string message = *std::exchange(fail_next, std::nullopt);
    // The failure is sent as a reply of a started task, the same shape as a real request that ends
    // badly, and tests process events before they look for its toast.
    return clipboard::HostTask([message](QObject* context, clipboard::HostDone done) {
      auto begin = [message](bridge::UiReply<void> reply) { reply.send(fail(message)); };
      return bridge::UiTask::start_replying<void>(context, std::move(begin), std::move(done));
    });
  }
  clipboard::HostTask paste_item(const SharedText& id, bool,
                                 std::optional<clipboard::SelectionContext>) const override {
    return record("paste " + id.str());
  }
  clipboard::HostTask paste_image_file(const SharedText& id) const override {
    return record("paste-file " + id.str());
  }
  clipboard::HostTask paste_action_text(const SharedText& id,
                                        core::ops::ActionTextSource) const override {
    return record("paste-text " + id.str());
  }
  clipboard::HostTask copy_item(const SharedText& id, bool plain,
                                std::optional<clipboard::SelectionContext>) const override {
    return record("copy " + id.str() + (plain ? " plain" : ""));
  }
  clipboard::HostTask copy_action_text(const SharedText& id,
                                       core::ops::ActionTextSource source) const override {
    namespace as = core::ops::action_source;
    // The kind of source decides the recorded word: a QR request for "wide" gives "qr wide",
    // characters 0 to 6 give "range wide 0 6", and other sources give "text wide".
    if (std::holds_alternative<as::QrCode>(source)) return record("qr " + id.str());
    if (const auto* range = std::get_if<as::ImageRange>(&source)) {
      return record(fmt::format("range {} {} {}", id.str(), range->start, range->end));
    }
    return record("text " + id.str());
  }
  clipboard::HostTask drag_out(const SharedText& id, std::optional<clipboard::SelectionContext>,
                               QObject*) const override {
    return record("drag " + id.str());
  }
};

// A picture of `width` × `height` in two colours; with `alpha` below 255
// its top-left pixel is translucent.
void write_png(const std::filesystem::path& path, int width, int height, int alpha = 255) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(QColor(0x2f, 0x80, 0xc0));
  QPainter painter(&image);
  // The left third is orange and the rest blue: at a width of 1200 the orange ends at x = 400, so
  // the middle of the picture is blue. Tests read these colours back.
  painter.fillRect(0, 0, width / 3, height, QColor(0xf0, 0xa0, 0x20));
  painter.end();
  // Set after the painter has ended, so the pixel replaces what was painted, alpha included, and
  // is not blended over it.
  image.setPixel(0, 0, qRgba(255, 255, 255, alpha));
  ASSERT_TRUE(image.save(QString::fromStdString(core::fs::path_utf8(path)), "PNG"));
}

// Holds every thread of the pool until released, so that results still to
// come can be overtaken.
class PoolGate {
 public:
  // Cuts the pool to one thread and occupies that thread with a waiting task, so jobs started
  // later queue up behind it. Jobs already running are not stopped; a test that needs them
  // finished has to drain the pool first.
  PoolGate() {
    QThreadPool& pool = *QThreadPool::globalInstance();
    threads_ = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    pool.start([this] {
      std::unique_lock lock(mutex_);
      // The predicate covers both a spurious wake-up and a release that comes before the task has
      // started to wait.
      open_.wait(lock, [this] { return released_; });
    });
  }
  // Also opens the gate when a failed ASSERT leaves the scope early; otherwise the pool would stay
  // blocked and the next waitForDone() would hang.
  ~PoolGate() { release(); }
  // May be called more than once: the second call finds the flag set and returns. The lock is
  // given up before waiting, since the held task needs it to wake. The queued jobs have finished
  // on the single thread when this returns, and only then is the old thread count put back.
  void release() {
    {
      std::lock_guard lock(mutex_);
      if (released_) return;
      released_ = true;
    }
    open_.notify_all();
    QThreadPool::globalInstance()->waitForDone();
    QThreadPool::globalInstance()->setMaxThreadCount(threads_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  bool released_ = false;
  int threads_ = 1;
};

// Drives one viewer with a fake source, a recording host and a test clock. The source and the host
// are shared with the viewer, so a test can answer requests and read the calls while the viewer
// runs. open() returns before the picture is there; shown() waits for it.
class ImageViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge::install_ui_integration();
    clock_ = std::make_unique<ui::TestIntegration>();
    // Theme and language are global and are pinned here, because tests compare palette colours and
    // English text.
    ui::install_theme(false);
    ui::theme_set_mode(ui::ThemeMode::Light);
    i18n::set_current_language(core::InterfaceLanguage::EnUS);
    // Against an 800 × 600 stage the wide picture is limited by its width and the tall one by its
    // height, while the clear one fits unscaled. "gone" gets a path but no file.
    write_png(dir_ / "wide.png", 1200, 600);
    write_png(dir_ / "tall.png", 300, 900);
    write_png(dir_ / "clear.png", 400, 300, 0);
    source_->originals = {{"wide", dir_ / "wide.png"},
                          {"tall", dir_ / "tall.png"},
                          {"clear", dir_ / "clear.png"},
                          {"gone", dir_ / "gone.png"}};
  }
  void TearDown() override {
    // The viewer goes first. Then the pool is drained and the results it posted are delivered,
    // while the clock and the theme still exist; dropping them earlier could leave late work
    // without them.
    viewer_.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    clock_.reset();
    ui::uninstall_theme_for_tests();
  }

  // Services left empty by the caller are replaced by ones that record their arguments. A second
  // call in the same test destroys the earlier viewer, so references to that one must not be used
  // any more.
  ImageViewer& open(std::vector<std::string> ids, std::size_t index = 0,
                    ImageViewerServices services = {}) {
    if (!services.save_file_dialog) {
      services.save_file_dialog = [this](QWidget* parent, const std::string& name) {
        dialog_parents_.push_back(parent);
        dialog_names_.push_back(name);
        // An empty target stands for a cancelled dialog.
        return save_target_;
      };
    }
    if (!services.open_external) {
      services.open_external = [this](const std::filesystem::path& path) -> Result<void> {
        // The path is recorded before the outcome is decided, so a failing hand-over can be
        // checked as well.
        opened_externally_.push_back(path);
        if (open_external_fails_) return fail("no default application");
        return {};
      };
    }
    viewer_ = std::make_unique<ImageViewer>(source_, host_, std::move(services));
    // toasts() reads the overlays of this window, so they are installed before anything can
    // report.
    ui::Overlays::install(viewer_.get());
    viewer_->resize(800, 632);  // a stage of 800 × 600
    viewer_->show();
    QCoreApplication::processEvents();
    // The entries follow only after the window has been shown and its events processed, so the
    // first fit is computed from the real stage size.
    std::vector<clipboard::ViewerImageEntryPtr> entries;
    for (const std::string& id : ids) {
      // Width and height stay empty, so the size in the title can come only from opening the file.
      entries.push_back(std::make_shared<const clipboard::ViewerImageEntry>(
          clipboard::ViewerImageEntry{SharedText(id), {}, {}}));
    }
    viewer_->viewer_set_entries(std::move(entries), index);
    return *viewer_;
  }

  // Lets the open and the decode of the current entry arrive.
  bool shown() {
    // Also true when opening or decoding failed, so tests check status() or failed() afterwards.
    // It can be used again after a rotation or a move to another entry, as these go back to
    // Loading.
    return process_events_until(
        [this] { return viewer_->status() != ViewerStatus::Loading || viewer_->failed(); });
  }
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Keys go to the window itself and not to the stage, which takes no focus.
    QTest::keyClick(viewer_.get(), static_cast<Qt::Key>(key), modifiers);
  }
  // Moves the test clock and runs what has come due.
  void advance(std::chrono::milliseconds by) {
    // Moving the clock alone runs nothing; the scheduler has to be asked for the delays that are
    // now due.
    clock_->advance(by);
    ui::DelayScheduler::instance().run_due();
  }
  // Sends the events straight to the stage, in Qt's order for a double click: press, release,
  // double click, release. The release lists no held buttons, since the left one has just gone up.
  void press(QPointF at, bool twice = false) {
    QWidget* stage = viewer_->stage();
    QMouseEvent down(QEvent::MouseButtonPress, at, stage->mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(stage, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, stage->mapToGlobal(at), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(stage, &up);
    if (!twice) return;
    QMouseEvent again(QEvent::MouseButtonDblClick, at, stage->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(stage, &again);
    QCoreApplication::sendEvent(stage, &up);
  }
  void drag(QPointF from, QPointF to) {
    QWidget* stage = viewer_->stage();
    QMouseEvent down(QEvent::MouseButtonPress, from, stage->mapToGlobal(from), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(stage, &down);
    // A move names no button of its own and reports the left one as held, which is what makes it a
    // drag and not a hover. One move is enough to reach the end point.
    QMouseEvent move(QEvent::MouseMove, to, stage->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(stage, &move);
    QMouseEvent up(QEvent::MouseButtonRelease, to, stage->mapToGlobal(to), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(stage, &up);
  }
  template <class W = QWidget>
  W* element(const char* id) const {
    // Searches the whole tree below the viewer and gives null when no child has both the name and
    // the type.
    return viewer_->findChild<W*>(QString::fromLatin1(id));
  }
  std::vector<std::string> toasts() const {
    std::vector<std::string> out;
    // The newest toast is last, so tests read it with back().
    for (const ui::ToastEntry& entry : ui::window_overlays(viewer_.get())->toasts()) {
      out.push_back(entry.message.toStdString());
    }
    return out;
  }
  // Where a point of the unrotated image (in fractions) shows on the stage.
  QPointF on_image(float u, float v) const {
    // Maps a quad whose four corners are the same point and takes one corner, so the viewer's own
    // text mapping is used, with the current zoom, pan and rotation. With the wide picture at its
    // fit, 752 × 376 placed at (24, 112), the point (0.1, 0.35) shows at about (99, 244).
    const DisplayRect rect = viewer_->display_rect();
    const Quad q = clipboard::text_quad_to_display(rect, {{{u, v}, {u, v}, {u, v}, {u, v}}});
    return {q[0].x, q[0].y};
  }

  sv::testing::TempDir dir_;
  std::unique_ptr<ui::TestIntegration> clock_;
  std::shared_ptr<ViewerSource> source_ = std::make_shared<ViewerSource>();
  std::shared_ptr<ViewerRecordingHost> host_ = std::make_shared<ViewerRecordingHost>();
  std::unique_ptr<ImageViewer> viewer_;
  std::vector<QWidget*> dialog_parents_;
  std::vector<std::string> dialog_names_;
  // Empty until a test sets it, so by default the save dialog counts as cancelled.
  std::optional<std::filesystem::path> save_target_;
  std::vector<std::filesystem::path> opened_externally_;
  bool open_external_fails_ = false;
};

// Two lines across the upper half of the image, of 2 and 3 characters.
TextAnswer two_lines() {
  // Character offsets count one separator between lines: "ab" covers 0 to 2, "cde" starts at 3 and
  // ends at 6, and the total is 6.
  return std::vector<TextLine>{
      {"ab", Quad{{{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.2f}, {0.1f, 0.2f}}}},
      {"cde", Quad{{{0.1f, 0.3f}, {0.7f, 0.3f}, {0.7f, 0.4f}, {0.1f, 0.4f}}}}};
}

TEST_F(ImageViewerTest, OpensFitsAndDecodesAtTheScaleTheFitNeeds) {
  ImageViewer& viewer = open({"wide", "tall", "clear"});
  EXPECT_EQ(viewer.status(), ViewerStatus::Loading);
  EXPECT_EQ(viewer.title(), "Image Viewer");
  ASSERT_TRUE(shown());
  ASSERT_EQ(viewer.status(), ViewerStatus::None);
  // 1200 × 600 in 800 × 600: the fit is 752 ÷ 1200.
  EXPECT_TRUE(viewer.state().transform.fit);
  // The fit keeps 24 px free on each side and takes the smaller ratio: 752 ÷ 1200 = 0.627 for the
  // width against 552 ÷ 600 = 0.92 for the height.
  EXPECT_NEAR(viewer.state().transform.scale, 752.0f / 1200, 1e-5);
  // The decode asks for just the pixels on show: 1200 and 600 times 0.627 are 752 and 376.
  EXPECT_EQ(viewer.rendered()->size, (DecodeTarget{752, 376}));
  EXPECT_EQ(viewer.rendered()->image.size(), QSize(752, 376));
  EXPECT_THAT(viewer.title(), HasSubstr("1200 × 600 · PNG · "));
  EXPECT_THAT(viewer.title(), HasSubstr(" · 1 / 3"));
  EXPECT_EQ(viewer.windowTitle().toStdString(), viewer.title());
  EXPECT_EQ(element<ui::Button>("viewer-scale")->label(), "63%");
}

// Walks through three stages in order: thumbnail loaded but size unknown, size known while the
// decode is held back, original decoded. The plan is marked late so that the thumbnail arrives
// first.
TEST_F(ImageViewerTest, TheStoredThumbnailIsPaintedUntilTheOriginalIsDecoded) {
  // A red thumbnail of the wide picture, whose middle is blue.
  QImage red(200, 100, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString(core::fs::path_utf8(dir_ / "thumb.png")), "PNG"));
  source_->late = {"wide"};
  ImageViewer& viewer = open({});
  // The fourth field names the stored thumbnail; entries made by open() leave it out.
  viewer.viewer_set_entries(
      {std::make_shared<const clipboard::ViewerImageEntry>(
          clipboard::ViewerImageEntry{SharedText("wide"), {}, {}, SharedText("wide.png")})},
      0);
  ASSERT_EQ(source_->thumbnails.size(), 1u);
  source_->thumbnails.front()->answer(dir_ / "thumb.png");
  // Two rounds are needed: the first hands the answer to the viewer, which loads the file on the
  // pool, and the second delivers the loaded picture.
  QCoreApplication::processEvents();
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  // Without the original's size the thumbnail has no place yet.
  EXPECT_EQ(viewer.painted_image(), nullptr);

  // Hidden, the stage draws nothing while the pool is held below (Qt
  // scales a drawn picture on the pool).
  viewer.hide();
  ASSERT_EQ(source_->parked_plans.size(), 1u);
  source_->parked_plans.front().second->answer(
      clipboard::ImageSavePlan{dir_ / "wide.png", "wide.png"});
  QCoreApplication::processEvents();
  // The file is opened on the pool here, but its result is not delivered yet. It arrives after the
  // gate has closed, so the decode it sets off is sure to queue behind the gate.
  QThreadPool::globalInstance()->waitForDone();
  {
    PoolGate gate;  // the original's decode waits
    ASSERT_TRUE(process_events_until([&] { return viewer.opened().has_value(); }));
    ASSERT_NE(viewer.painted_image(), nullptr);
    EXPECT_EQ(viewer.shown_image(), nullptr);
    EXPECT_EQ(viewer.status(), ViewerStatus::Loading);
    // The thumbnail has the original's 2 : 1 shape, and (150, 75) is its middle.
    EXPECT_EQ(viewer.painted_image()->image.size(), QSize(300, 150));
    EXPECT_EQ(viewer.painted_image()->image.pixelColor(150, 75), QColor(Qt::red));
  }
  // The gate's scope has ended, so the decode has run and its result waits in the event loop.
  viewer.show();
  ASSERT_TRUE(shown());
  EXPECT_EQ(viewer.painted_image(), viewer.shown_image());
  const QImage stage = viewer.stage()->grab().toImage();
  const DisplayRect placed = viewer.display_rect();
  // The middle lies right of the orange third, so blue proves that the original has replaced the
  // red thumbnail.
  EXPECT_EQ(stage.pixelColor(static_cast<int>(placed.x + placed.width / 2),
                             static_cast<int>(placed.y + placed.height / 2)),
            QColor(0x2f, 0x80, 0xc0));
}

TEST_F(ImageViewerTest, NextAndPreviousWrapAndOneEntryHasNone) {
  ImageViewer& viewer = open({"wide", "tall", "clear"});
  // From index 0 of three, Left wraps to 2; the two Rights then go over 0 to 1. None of these
  // moves waits for a picture to load.
  key(Qt::Key_Left);
  EXPECT_EQ(viewer.state().index, 2u);
  key(Qt::Key_Right);
  key(Qt::Key_Right);
  EXPECT_EQ(viewer.state().index, 1u);
  ASSERT_TRUE(shown());
  EXPECT_THAT(viewer.title(), HasSubstr("300 × 900"));
  EXPECT_TRUE(element("viewer-next")->isVisible());

  viewer.viewer_set_entries({std::make_shared<const clipboard::ViewerImageEntry>(
                                clipboard::ViewerImageEntry{SharedText("wide"), {}, {}})},
                            0);
  // The generation counts loads, so an equal number afterwards shows that the keys started none.
  const std::uint64_t generation = viewer.generation();
  key(Qt::Key_Left);
  key(Qt::Key_Right);
  EXPECT_EQ(viewer.state().index, 0u);
  EXPECT_EQ(viewer.generation(), generation);  // nothing reloads
  EXPECT_FALSE(element("viewer-next")->isVisible());
  EXPECT_FALSE(element("viewer-previous")->isVisible());
}

TEST_F(ImageViewerTest, RotatingRefitsAndShowsLoadingUntilTheTurnedPictureArrives) {
  ImageViewer& viewer = open({"wide"});
  ASSERT_TRUE(shown());
  key(Qt::Key_R);
  EXPECT_EQ(viewer.state().rotation, 1);
  EXPECT_EQ(viewer.status(), ViewerStatus::Loading);
  // The picture decoded for rotation 0 is no longer offered, because it would be stretched into
  // the turned rectangle.
  EXPECT_EQ(viewer.shown_image(), nullptr);
  EXPECT_THAT(viewer.title(), HasSubstr("600 × 1200"));
  // 600 × 1200 in 800 × 600: the fit is 552 ÷ 1200.
  EXPECT_NEAR(viewer.state().transform.scale, 552.0f / 1200, 1e-5);
  ASSERT_TRUE(shown());
  // 600 and 1200 times 0.46 give 276 and 552.
  EXPECT_EQ(viewer.shown_image()->image.size(), QSize(276, 552));
  EXPECT_EQ(viewer.shown_image()->rotation, 1);
}

TEST_F(ImageViewerTest, ZoomingDecodesOnceAfterTheQuietPeriod) {
  ImageViewer& viewer = open({"wide"});
  ASSERT_TRUE(shown());
  const std::uint64_t generation = viewer.generation();
  key(Qt::Key_Equal);  // 0.63 to 0.67
  key(Qt::Key_1);      // 100 %
  key(Qt::Key_Plus);   // 150 %
  EXPECT_NEAR(viewer.state().transform.scale, 1.5f, 1e-6);
  EXPECT_FALSE(viewer.state().transform.fit);
  // One millisecond short of the 150 ms quiet period nothing is decoded, although three zoom steps
  // have been made since the last decode.
  advance(149ms);
  EXPECT_EQ(viewer.generation(), generation);
  advance(1ms);
  EXPECT_EQ(viewer.generation(), generation + 1);  // one decode, at the image's own size
  // 150 % would need a width of 1800, but the decode stops at the file's own 1200.
  ASSERT_TRUE(process_events_until([&] { return viewer.rendered()->size.width == 1200; }));
  EXPECT_EQ(element<ui::Button>("viewer-scale")->label(), "150%");

  // Down to 50 % and to the fit the full picture serves (600 is half of
  // 1200); at 33 % it is decoded again, smaller.
  key(Qt::Key_Minus);
  // The steps go from 150 % to 100 % and 75 %, and with the next two to 67 % and 50 %.
  key(Qt::Key_Minus);
  EXPECT_NEAR(viewer.state().transform.scale, 0.75f, 1e-6);
  key(Qt::Key_Minus);
  key(Qt::Key_Minus);
  advance(150ms);
  EXPECT_NEAR(viewer.state().transform.scale, 0.5f, 1e-6);
  key(Qt::Key_0);
  EXPECT_TRUE(viewer.state().transform.fit);
  advance(150ms);
  // The fit needs a width of 752, and the 1200 held is less than twice that, so it is kept.
  EXPECT_EQ(viewer.generation(), generation + 1);
  key(Qt::Key_Minus);
  key(Qt::Key_Minus);
  advance(150ms);
  // From the fit at 0.627 the steps lead to 0.5 and then 0.33. That needs a width of 396, and 1200
  // is more than twice as much, so a smaller picture is decoded.
  EXPECT_NEAR(viewer.state().transform.scale, 0.33f, 1e-6);
  EXPECT_EQ(viewer.generation(), generation + 2);
  ASSERT_TRUE(process_events_until([&] { return viewer.rendered()->size.width == 396; }));
}

TEST_F(ImageViewerTest, ResizingKeepsTheFitOrTheScale) {
  ImageViewer& viewer = open({"wide"});
  ASSERT_TRUE(shown());
  // The fit follows the window: (1048 − 48) ÷ 1200 = 0.833, still below the height's 0.92.
  viewer.resize(1048, 632);
  QCoreApplication::processEvents();
  EXPECT_EQ(viewer.state().viewport_width, 1048);
  EXPECT_TRUE(viewer.state().transform.fit);
  EXPECT_NEAR(viewer.state().transform.scale, 1000.0f / 1200, 1e-5);
  key(Qt::Key_1);
  viewer.resize(900, 632);
  QCoreApplication::processEvents();
  EXPECT_EQ(viewer.state().transform.scale, 1);
  EXPECT_FALSE(viewer.state().transform.fit);
  // At 100 % the picture is 1200 wide on a stage of 900, so its left edge may lie between −300 and
  // 0; outside that range a gap would show beside it.
  EXPECT_LE(viewer.state().transform.offset_x, 0);
  EXPECT_GE(viewer.state().transform.offset_x, 900 - 1200);
}

TEST_F(ImageViewerTest, AStaleOpenAndAStaleDecodeAreDropped) {
  source_->late = {"wide", "tall"};
  ImageViewer& viewer = open({"wide", "tall"});
  // Moves on before the first plan is answered, which leaves one parked plan for each entry.
  key(Qt::Key_Right);
  ASSERT_EQ(source_->parked_plans.size(), 2u);
  // The first entry's path arrives after the second entry was shown.
  source_->parked_plans[0].second->answer(clipboard::ImageSavePlan{dir_ / "wide.png", "wide.png"});
  // Draining the pool and the events gives a wrongly accepted plan the chance to show itself
  // before the check.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_FALSE(viewer.opened());
  source_->parked_plans[1].second->answer(clipboard::ImageSavePlan{dir_ / "tall.png", "tall.png"});
  ASSERT_TRUE(shown());
  EXPECT_EQ(viewer.opened()->width, 300u);

  // A decode held on the pool while the viewer moves on.
  source_->late.clear();
  {
    PoolGate gate;
    key(Qt::Key_R);  // a decode of the turned tall picture waits
    key(Qt::Key_Right);
    // Opened by hand, after the second key press, so the outdated decode finishes once the viewer
    // is already on the other entry; Right has wrapped from 1 to 0.
    gate.release();
  }
  ASSERT_TRUE(shown());
  EXPECT_EQ(viewer.state().index, 0u);
  // The turned tall picture would be 752 wide as well but only about 251 high, so the height tells
  // the two apart.
  EXPECT_EQ(viewer.shown_image()->image.size(), QSize(752, 376));  // the wide one's only
}

TEST_F(ImageViewerTest, AMissingOriginalShowsTheMissingStatusAndTheToolbarStillWorks) {
  // Capturing starts before the viewer opens, as the warning is written during loading.
  const sv::testing::CapturedLog log(core::log::Level::Warn);
  ImageViewer& viewer = open({"gone", "wide"});
  ASSERT_TRUE(shown());
  EXPECT_TRUE(viewer.failed());
  EXPECT_EQ(viewer.status(), ViewerStatus::Missing);
  EXPECT_TRUE(element("viewer-status")->isVisible());
  EXPECT_EQ(element<QLabel>("viewer-status-text")->text(), "Image file does not exist");
  const std::vector<std::string> warnings = log.messages(core::log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("image viewer could not open the original: "));
  EXPECT_EQ(viewer.title(), "Image Viewer");
  // Copy and QR requests carry the item's id and not its file, so they reach the host even though
  // the original is missing.
  key(Qt::Key_C, Qt::ControlModifier);
  key(Qt::Key_Q);
  EXPECT_THAT(host_->calls, ElementsAre("copy gone", "qr gone"));
  key(Qt::Key_Right);
  // The failure belongs to one entry and is gone as soon as the next is chosen, before that one
  // has loaded.
  EXPECT_FALSE(viewer.failed());
  ASSERT_TRUE(shown());
  EXPECT_EQ(viewer.status(), ViewerStatus::None);
}

TEST_F(ImageViewerTest, ASourceTheDecoderRefusesShowsTheMissingStatus) {
  // A strip 17000 px wide and 2 px high can be opened but is refused by the decoder, so the
  // failure falls in the second step and not in the first.
  QImage strip(17000, 2, QImage::Format_RGB32);
  strip.fill(Qt::white);
  ASSERT_TRUE(strip.save(QString::fromStdString(core::fs::path_utf8(dir_ / "strip.png")), "PNG"));
  source_->originals["strip"] = dir_ / "strip.png";
  const sv::testing::CapturedLog log(core::log::Level::Warn);
  ImageViewer& viewer = open({"strip"});
  ASSERT_TRUE(process_events_until([&] { return viewer.failed(); }));
  EXPECT_TRUE(viewer.opened());  // the header was read
  EXPECT_EQ(viewer.status(), ViewerStatus::Missing);
  EXPECT_THAT(log.messages(core::log::Level::Warn),
              ElementsAre(HasSubstr("image viewer could not decode the original: ")));
  // The size is known from the header, so the title shows it despite the failed decode.
  EXPECT_THAT(viewer.title(), HasSubstr("17000 × 2"));
}

TEST_F(ImageViewerTest, EscapeClearsASelectionThenCloses) {
  ImageViewer& viewer = open({"wide"});
  ASSERT_TRUE(shown());
  source_->answer_text("wide", two_lines());
  key(Qt::Key_A, Qt::ControlModifier);
  // The whole text runs from 0 to 6, the separator included.
  ASSERT_EQ(viewer.text().range(), (std::pair<std::size_t, std::size_t>{0, 6}));
  key(Qt::Key_Escape);
  EXPECT_FALSE(viewer.text().range());
  EXPECT_TRUE(viewer.isVisible());
  key(Qt::Key_Escape);
  EXPECT_FALSE(viewer.isVisible());

  // This replaces the viewer, so the reference above is dead and the checks below go through
  // viewer_. Nothing waits for the picture, as closing works while it loads.
  open({"wide"});
  key(Qt::Key_Space);
  EXPECT_TRUE(viewer_->isVisible());
  key(Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_FALSE(viewer_->isVisible());
}

TEST_F(ImageViewerTest, CopyTakesTheSelectionOrTheImageWithToastsInTheViewer) {
  ImageViewer& viewer = open({"wide"});
  ASSERT_TRUE(shown());
  key(Qt::Key_C, Qt::ControlModifier);  // no text: the image
  source_->answer_text("wide", two_lines());
  // A caret alone (anchor equal to head) is no selection.
  press(on_image(0.1f, 0.35f));
  // The selection object exists although its range is empty, which is why the copy that follows
  // takes the image.
  ASSERT_TRUE(viewer.text().selection);
  key(Qt::Key_C, Qt::ControlModifier);
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_C, Qt::ControlModifier);
  QCoreApplication::processEvents();
  // Image, image again for the bare caret, then the selected characters.
  EXPECT_THAT(host_->calls, ElementsAre("copy wide", "copy wide", "range wide 0 6"));
  EXPECT_THAT(toasts(), ElementsAre("Copied", "Copied", "Copied"));

  const sv::testing::CapturedLog log(core::log::Level::Warn);
  // Set only now, so that the QR request is the one that uses it up.
  host_->fail_next = "No QR code was found in this image";
  key(Qt::Key_Q);
  QCoreApplication::processEvents();
  EXPECT_EQ(toasts().back(), "Scan QR code failed: No QR code was found in this image");
  EXPECT_THAT(log.messages(core::log::Level::Warn),
              ElementsAre("Scan QR code failed: No QR code was found in this image"));
}

TEST_F(ImageViewerTest, SaveAsAsksOverTheViewerAndTellsThere) {
  // "fixture" is not among the originals, so asking for its save plan fails.
  open({"wide", "fixture"});
  save_target_ = dir_ / "saved.png";
  key(Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(process_events_until([this] { return !toasts().empty(); }));
  EXPECT_THAT(dialog_parents_, ElementsAre(viewer_.get()));
  EXPECT_THAT(dialog_names_, ElementsAre("Skelvoran-image-wide.png"));
  // The saved file equals the original byte for byte, so it is copied and not encoded again.
  EXPECT_EQ(sv::testing::read_file(dir_ / "saved.png"), sv::testing::read_file(dir_ / "wide.png"));
  EXPECT_THAT(toasts(), ElementsAre("Image saved"));

  // A cancelled dialog saves nothing; an entry without an original reports.
  save_target_.reset();
  key(Qt::Key_S, Qt::ControlModifier);
  QCoreApplication::processEvents();
  // The count is still one: cancelling shows neither a success nor a failure.
  EXPECT_EQ(toasts().size(), 1u);
  key(Qt::Key_Right);
  // Uses the button this time, so both ways into the save command are covered.
  element<ui::Button>("viewer-save")->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(toasts().back(), "Save image failed: fixture image fixture has no original to save");
}

TEST_F(ImageViewerTest, OpenWithTheDefaultAppHandsOverThePathAndLogsAFailure) {
  ImageViewer& viewer = open({"wide"});
  // The path is known only after the file has been opened, so a click before that must do nothing.
  element<ui::Button>("viewer-open")->click();  // nothing open yet
  EXPECT_TRUE(opened_externally_.empty());
  ASSERT_TRUE(shown());
  open_external_fails_ = true;
  const sv::testing::CapturedLog log(core::log::Level::Warn);
  element<ui::Button>("viewer-open")->click();
  EXPECT_THAT(opened_externally_, ElementsAre(dir_ / "wide.png"));
  EXPECT_THAT(log.messages(core::log::Level::Warn),
              ElementsAre(HasSubstr("no default application")));
  EXPECT_TRUE(viewer.isVisible());
}

TEST_F(ImageViewerTest, TheTextLayerSelectsByLineByDragAndByAll) {
  ImageViewer& viewer = open({"wide", "tall"});
  ASSERT_TRUE(shown());
  EXPECT_FALSE(element("viewer-text")->isVisible());
  key(Qt::Key_A, Qt::ControlModifier);  // no text: consumed, nothing selected
  EXPECT_FALSE(viewer.text().selection);
  source_->answer_text("wide", two_lines());
  // Two characters, one separator and three characters.
  EXPECT_EQ(viewer.text().lines->total, 6u);
  EXPECT_TRUE(element("viewer-text")->isVisible());
  // Over a line the pointer is a text cursor, highlighted or not.
  const auto hover = [&](QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, viewer.stage()->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer.stage(), &move);
    return viewer.stage()->cursor().shape();
  };
  // The first point lies inside the first line's quad; the second is below both lines, on a
  // picture that fits and cannot be panned.
  EXPECT_EQ(hover(on_image(0.3f, 0.15f)), Qt::IBeamCursor);
  EXPECT_EQ(hover(on_image(0.3f, 0.6f)), Qt::ArrowCursor);

  // A double press on the second line takes it whole.
  press(on_image(0.4f, 0.35f), true);
  // The second line starts after "ab" and its separator, at 3.
  EXPECT_EQ(viewer.text().range(), (std::pair<std::size_t, std::size_t>{3, 6}));
  EXPECT_FALSE(viewer.text().selecting);
  // A drag from the first line's middle to past the second's end.
  drag(on_image(0.3f, 0.15f), on_image(0.9f, 0.35f));
  // x = 0.3 is halfway between the first line's ends at 0.1 and 0.5, so the drag starts after "a",
  // at 1. The end at 0.9 is past the line's edge at 0.7 and is held to its last offset, 6.
  EXPECT_EQ(viewer.text().range(), (std::pair<std::size_t, std::size_t>{1, 6}));
  // One polygon for each line the selection touches.
  EXPECT_EQ(viewer.overlay_polygons().size(), 2u);
  // The same result again changes nothing: the selection stays.
  viewer.viewer_request_text();
  source_->answer_text("wide", two_lines());
  EXPECT_EQ(viewer.text().range(), (std::pair<std::size_t, std::size_t>{1, 6}));
  // A press off the text clears it; "t" highlights every line.
  press(on_image(0.5f, 0.8f));
  EXPECT_FALSE(viewer.text().selection);
  key(Qt::Key_T);
  EXPECT_TRUE(viewer.text().show);
  // With no selection left, these two polygons come from the highlight alone.
  EXPECT_EQ(viewer.overlay_polygons().size(), 2u);
  // The next image without text hides the button; the highlight setting stays.
  key(Qt::Key_Right);
  // The text of the tall image has been asked for but not answered, so there is nothing to show a
  // button for.
  EXPECT_FALSE(element("viewer-text")->isVisible());
  EXPECT_TRUE(viewer.text().show);
}

TEST_F(ImageViewerTest, ADragOverThreeLinesSelectsAcrossThemAndHitsFollowTheRotation) {
  ImageViewer& viewer = open({"wide"});
  ASSERT_TRUE(shown());
  source_->answer_text(
      "wide", std::vector<TextLine>{
                  {"one", Quad{{{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.2f}, {0.1f, 0.2f}}}},
                  {"", Quad{{{0.1f, 0.25f}, {0.5f, 0.25f}, {0.5f, 0.28f}, {0.1f, 0.28f}}}},
                  {"two", Quad{{{0.1f, 0.3f}, {0.5f, 0.3f}, {0.5f, 0.4f}, {0.1f, 0.4f}}}},
                  {"three", Quad{{{0.1f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.6f}, {0.1f, 0.6f}}}}});
  // Lines start at 0, 4 (the empty one), 5 and 9; the total is 14.
  EXPECT_EQ(viewer.text().lines->total, 14u);
  drag(on_image(0.3f, 0.15f), on_image(0.3f, 0.55f));
  // From inside "one" to inside "three", separators included; drawn as
  // three partial quads, none for the empty line.
  const auto range = viewer.text().range();
  // The drag points fall in the middle of words with an odd number of letters, where rounding
  // could go either way, so bounds are checked and not exact offsets.
  ASSERT_TRUE(range);
  EXPECT_GT(range->first, 0u);
  EXPECT_LT(range->first, 3u);
  EXPECT_GT(range->second, 9u);
  EXPECT_LT(range->second, 14u);
  EXPECT_EQ(viewer.overlay_polygons().size(), 3u);

  // Turned once, the first line stands upright near the right edge; a
  // double press where it now shows takes it.
  key(Qt::Key_R);
  ASSERT_TRUE(shown());
  // The point is given in fractions of the unturned image and mapped through the turned rectangle,
  // so the press lands where the line now stands.
  press(on_image(0.3f, 0.15f), true);
  EXPECT_EQ(viewer.text().range(), (std::pair<std::size_t, std::size_t>{0, 3}));
}

TEST_F(ImageViewerTest, PressesOnTheToolbarNeitherPanNorClearTheSelection) {
  ImageViewer& viewer = open({"wide"});
  ASSERT_TRUE(shown());
  source_->answer_text("wide", two_lines());
  key(Qt::Key_1);  // 100 %: the picture can be panned
  key(Qt::Key_A, Qt::ControlModifier);
  QWidget* toolbar = element("viewer-toolbar");
  // Two pixels from the left edge aims at the toolbar's own ground and not at one of its buttons.
  QTest::mousePress(toolbar, Qt::LeftButton, {}, QPoint(2, toolbar->height() / 2));
  QTest::mouseRelease(toolbar, Qt::LeftButton, {}, QPoint(2, toolbar->height() / 2));
  EXPECT_FALSE(viewer.dragging());
  EXPECT_TRUE(viewer.text().range());
  // A press on the stage off the text pans and clears it.
  QTest::mousePress(viewer.stage(), Qt::LeftButton, {}, QPoint(400, 500));
  EXPECT_TRUE(viewer.dragging());
  EXPECT_FALSE(viewer.text().range());
  EXPECT_EQ(viewer.stage_cursor(), Qt::ClosedHandCursor);
  QTest::mouseRelease(viewer.stage(), Qt::LeftButton, {}, QPoint(400, 500));
  EXPECT_FALSE(viewer.dragging());
}

TEST_F(ImageViewerTest, DoublePressTogglesFitAndActualSize) {
  ImageViewer& viewer = open({"wide"});
  ASSERT_TRUE(shown());
  // The point is inside the fitted picture. The text request is still unanswered, so no line can
  // take the double press for itself.
  press({200, 300}, true);
  EXPECT_EQ(viewer.state().transform.scale, 1);
  EXPECT_FALSE(viewer.state().transform.fit);
  press({200, 300}, true);
  EXPECT_TRUE(viewer.state().transform.fit);
}

TEST_F(ImageViewerTest, RecognitionEventsAskForTextOnlyWhileNoneIsRecorded) {
  ImageViewer& viewer = open({"wide"});
  // An empty answer is a successful read that found no recorded text; the viewer keeps this apart
  // from a failed read.
  source_->answer_text("wide", TextAnswer{});  // none recorded yet
  EXPECT_TRUE(viewer.text().no_text_yet);
  viewer.viewer_on_core_event(core::root::core_event::OcrChanged{});
  // Still without text, the viewer asks again when recognition reports a change.
  ASSERT_EQ(source_->texts.size(), 1u);
  source_->answer_text("wide", two_lines());
  EXPECT_TRUE(viewer.text().present());
  viewer.viewer_on_core_event(core::root::core_event::OcrChanged{});
  // Once text is there, the same event causes no request.
  EXPECT_TRUE(source_->texts.empty());
  viewer.viewer_on_core_event(core::root::core_event::ExtensionsChanged{});
  // A change of extensions asks again even though text is present.
  EXPECT_EQ(source_->texts.size(), 1u);
  // A failed read logs and stops following recognition.
  const sv::testing::CapturedLog log(core::log::Level::Warn);
  source_->answer_text("wide", fail("database is locked"));
  EXPECT_FALSE(viewer.text().lines);
  // After a failure the viewer no longer counts as waiting for text, so the recognition event
  // below is ignored.
  EXPECT_FALSE(viewer.text().no_text_yet);
  EXPECT_THAT(log.messages(core::log::Level::Warn),
              ElementsAre("image viewer could not read the recognized text: database is locked"));
  viewer.viewer_on_core_event(core::root::core_event::OcrChanged{});
  EXPECT_TRUE(source_->texts.empty());
}

TEST_F(ImageViewerTest, ATransparentPictureHasTheCheckerboardBehindIt) {
  ImageViewer& viewer = open({"clear", "wide"});
  ASSERT_TRUE(shown());
  ASSERT_TRUE(viewer.shown_image()->transparent);
  const QImage shot = viewer.stage()->grab().toImage();
  // 400 × 300 at 100 %, centred: its clear top-left pixel shows the
  // checkerboard's first dark square, not the stage.
  const ui::Palette& palette = ui::theme_palette();
  const QColor square = ui::blend(palette.bg_elevated, palette.fill);
  // The fit does not enlarge, so the picture stays 400 × 300 and starts at ((800 − 400) ÷ 2, (600
  // − 300) ÷ 2) = (200, 150).
  const QColor corner = shot.pixelColor(200, 150);
  // Leaves room for rounding when the half-transparent fill is blended.
  EXPECT_NEAR(corner.red(), square.red(), 2);
  EXPECT_NEAR(corner.green(), square.green(), 2);
  EXPECT_NE(corner, palette.bg_layout);
  // The neighbouring pixel is opaque orange, so the checkerboard shows through the one clear pixel
  // alone.
  EXPECT_EQ(shot.pixelColor(201, 150), QColor(0xf0, 0xa0, 0x20));
  key(Qt::Key_Right);
  ASSERT_TRUE(shown());
  EXPECT_FALSE(viewer.shown_image()->transparent);
}

TEST_F(ImageViewerTest, EveryControlHasItsIdAndName) {
  open({"wide", "tall"});
  ASSERT_TRUE(shown());
  // Without an answer the text button would stay hidden and fail the visibility check.
  source_->answer_text("wide", two_lines());
  for (const char* id :
       {"viewer-zoom-out", "viewer-scale", "viewer-zoom-in", "viewer-fit", "viewer-actual",
        "viewer-rotate", "viewer-text", "viewer-qr-code", "viewer-copy", "viewer-save",
        "viewer-open", "viewer-previous", "viewer-next"}) {
    SCOPED_TRACE(id);
    const auto* button = element<ui::Button>(id);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(button->accessibleName().isEmpty());
    // Buttons that took the focus would draw the keys away from the viewer.
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_EQ(element("viewer-rotate")->accessibleName(), "Rotate right");
  EXPECT_EQ(ui::Keymap::key_context(viewer_.get()), "ImageViewer");
  i18n::set_current_language(core::InterfaceLanguage::ZhCN);
  // Setting the language does not reach existing widgets by itself here; the signal makes them
  // read their names again.
  Q_EMIT ui::ComponentStringsNotifier::instance().changed();
  EXPECT_EQ(element("viewer-rotate")->accessibleName(), "向右旋转");
  // Renaming the controls must not reset which of them are shown.
  EXPECT_TRUE(element("viewer-text")->isVisible());
  i18n::set_current_language(core::InterfaceLanguage::EnUS);
}

TEST_F(ImageViewerTest, TheOpenerKeepsOneWindow) {
  auto opener = image_viewer_opener({});
  const auto request = [this](std::vector<std::string> ids, std::size_t start) {
    clipboard::ViewerOpenRequest made;
    for (std::string& id : ids) made.entries.push_back({SharedText(std::move(id)), 300, 200});
    made.start = start;
    // The window size is worked out from the entry that is shown first; 300 × 200 is small enough
    // to end at the minimum size.
    made.size = clipboard::viewer_window_size(made.entries[start]);
    made.source = source_;
    made.host = host_;
    return made;
  };
  ASSERT_TRUE(opener(request({"wide", "tall"}, 0)));
  // A guarded pointer, which turns null when the window is deleted.
  QPointer<ImageViewer> first = ViewerWindow::get();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->size(), QSize(560, 420));  // the smallest window
  EXPECT_EQ(first->minimumSize(), QSize(560, 420));
  EXPECT_TRUE(first->windowFlags().testFlag(Qt::FramelessWindowHint));
  ASSERT_TRUE(opener(request({"wide", "tall"}, 1)));
  // The second request went to the window already open and only moved it to the other entry.
  EXPECT_EQ(ViewerWindow::get(), first.data());
  EXPECT_EQ(first->state().index, 1u);
  first->close();
  // Closing deletes the window, but only once the event loop runs, so the test waits for the
  // guarded pointer to turn null.
  ASSERT_TRUE(process_events_until([&] { return first.isNull(); }));
  EXPECT_EQ(ViewerWindow::get(), nullptr);
  ASSERT_TRUE(opener(request({"tall"}, 0)));
  EXPECT_NE(ViewerWindow::get(), nullptr);
  // This window belongs to the opener and not to viewer_, so TearDown would not remove it.
  delete ViewerWindow::get();
}

// ---- the looks

TEST_F(ImageViewerTest, Snapshots) {
  // When the variable is unset the test still goes through every look and grabs it; only the
  // writing is left out.
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  write_png(dir_ / "photo.png", 1600, 1000);
  source_->originals["photo"] = dir_ / "photo.png";
  // A badge on a clear ground, over the checkerboard.
  QImage badge(360, 240, QImage::Format_ARGB32);
  badge.fill(Qt::transparent);
  {
    // The painter's scope ends before the image is saved, so the drawing is complete by then.
    QPainter painter(&badge);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2f, 0x80, 0xc0));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(60, 20, 240, 200));
  }
  ASSERT_TRUE(badge.save(QString::fromStdString(core::fs::path_utf8(dir_ / "badge.png")), "PNG"));
  source_->originals["badge"] = dir_ / "badge.png";
  // Two themes, two languages and four states give 16 pictures, named like
  // "viewer-text-dark-zh.png".
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      i18n::set_current_language(language);
      Q_EMIT ui::ComponentStringsNotifier::instance().changed();
      const std::string tag = std::string(dark ? "dark" : "light") + "-" +
                              (language == core::InterfaceLanguage::EnUS ? "en" : "zh");
      const auto save = [&](const std::string& name) {
        const QImage shot = viewer_->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (!dir.isEmpty()) {
          QDir().mkpath(QString::fromUtf8(dir));
          shot.save(QString::fromUtf8(dir) + "/viewer-" + QString::fromStdString(name + "-" + tag) +
                    ".png");
        }
      };
      // A new viewer for each combination, so rotation, highlight and selection start afresh.
      open({"photo", "badge", "gone"});
      // Taken before waiting for the picture, so that the loading state is still on screen.
      save("loading");
      ASSERT_TRUE(shown());
      source_->answer_text("photo", two_lines());
      key(Qt::Key_T);
      press(on_image(0.2f, 0.35f));
      // Starts and ends inside the second line, so the picture shows a partial selection together
      // with the highlight of both lines.
      drag(on_image(0.2f, 0.35f), on_image(0.6f, 0.35f));
      save("text");
      key(Qt::Key_Right);
      ASSERT_TRUE(shown());
      save("transparent");
      key(Qt::Key_Right);
      ASSERT_TRUE(shown());
      save("missing");
    }
  }
  i18n::set_current_language(core::InterfaceLanguage::EnUS);
}

}  // namespace
}  // namespace sv::app::viewers
