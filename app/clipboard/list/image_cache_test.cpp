/*
 * Tests the cache with a fake decoder that counts, fails or holds decodes, and decode_image() with
 * real files in a temporary directory. Decode results reach the cache through the UI thread's
 * event queue, so a test must process events before it can see them: either through settles(), or
 * by waiting for the pool and then calling processEvents(). Each test declares its FakeDecoder
 * before the cache, so the cache is destroyed first and the decoder then waits for the decodes
 * that still use it.
 */
#include "app/clipboard/list/image_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QThreadPool>

#include "testing/captured_log.h"
#include "testing/hostile_files.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"

namespace sv::app::clipboard {
namespace {

ImageKey key(std::string path, std::uint32_t width = 32, std::uint32_t height = 32) {
  return ImageKey{std::move(path), std::nullopt, width, height, false};
}

// Counts decodes; decodes of paths starting with "bad" fail, and while
// `held` is set every decode waits until it is released.
struct FakeDecoder {
  // Atomic because pool threads raise it while the test thread reads it.
  std::atomic<int> calls{0};
  std::mutex mutex;
  std::condition_variable released;
  // Guarded by the mutex. A test that sets it must call release() before the decoder is destroyed,
  // as the destructor waits for the pool.
  bool held = false;

  // Decodes still running use this decoder.
  ~FakeDecoder() { QThreadPool::globalInstance()->waitForDone(); }

  SvImageCache::Decoder decoder() {
    return [this](const ImageKey& k) -> Result<QImage> {
      // Counted before the wait, so a test can see that a held decode has started.
      ++calls;
      {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return !held; });
      }
      if (k.path.starts_with("bad")) return fail("not an image");
      // The image takes the size of the key, which lets a test tell by the width which entry
      // answered.
      QImage image(static_cast<int>(k.width), static_cast<int>(k.height), QImage::Format_ARGB32);
      image.fill(Qt::red);
      return image;
    };
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      held = false;
    }
    // Wakes all waiters, since several pool threads may be held at once.
    released.notify_all();
  }
};

// Polls with get(), so it also makes the entry the most recently used, and would start a decode if
// the entry were missing. Failed counts as settled.
bool settles(SvImageCache& cache, const ImageKey& k) {
  return testing::process_events_until([&] { return cache.get(k).state != ImageState::Loading; });
}

TEST(SvImageCache, EvictsTheLeastRecentlyUsedEntry) {
  FakeDecoder fake;
  SvImageCache cache(2, fake.decoder());
  EXPECT_EQ(cache.get(key("a")).state, ImageState::Loading);
  ASSERT_TRUE(settles(cache, key("a")));
  cache.get(key("b"));
  ASSERT_TRUE(settles(cache, key("b")));
  EXPECT_EQ(cache.get(key("a")).state, ImageState::Ready);  // a is now newer than b
  cache.get(key("c"));
  ASSERT_TRUE(settles(cache, key("c")));
  // Two entries left, three decodes, no failure, one eviction. No begin_frame() was called, so no
  // entry was held back.
  EXPECT_EQ(cache.stats(), (CacheStats{2, 3, 0, 1}));
  EXPECT_EQ(cache.get(key("a")).state, ImageState::Ready);
  // This ask is a miss itself: it evicts c, which is now older than a, and starts a decode that
  // the fake's destructor waits for.
  EXPECT_EQ(cache.get(key("b")).state, ImageState::Loading);  // b was the victim
}

TEST(SvImageCache, RemembersFailuresAndLogsThemOnce) {
  testing::CapturedLog log;
  FakeDecoder fake;
  SvImageCache cache(4, fake.decoder());
  int notified = 0;
  QObject::connect(&cache, &SvImageCache::changed, [&] { ++notified; });
  cache.get(key("bad.png"));
  ASSERT_TRUE(settles(cache, key("bad.png")));
  EXPECT_EQ(cache.get(key("bad.png")).state, ImageState::Failed);
  // Still one call after the repeated polling: the Failed entry answers without trying again.
  EXPECT_EQ(fake.calls, 1);
  EXPECT_EQ(cache.stats().failed, 1u);
  EXPECT_EQ(notified, 1);
  EXPECT_THAT(log.warnings(),
              ::testing::ElementsAre("image bad.png could not be decoded: not an image"));
  // A zero side fails at once and stores nothing.
  EXPECT_EQ(cache.get(key("a", 0, 10)).state, ImageState::Failed);
  EXPECT_EQ(cache.stats().entries, 1u);
}

TEST(SvImageCache, SizesAndDiscriminatorsAreSeparateEntries) {
  FakeDecoder fake;
  SvImageCache cache(8, fake.decoder());
  // Has the path and size of the 32x32 key below, so only the discriminator can account for the
  // third decode.
  ImageKey tagged = key("a");
  tagged.discriminator = 7;
  for (const ImageKey& k : {key("a", 16, 16), key("a", 32, 32), tagged}) {
    cache.get(k);
    cache.get(k);  // a second ask while loading starts no second decode
    ASSERT_TRUE(settles(cache, k));
  }
  EXPECT_EQ(fake.calls, 3);
  EXPECT_EQ(cache.get(key("a", 16, 16)).image.width(), 16);
  EXPECT_EQ(cache.get(key("a", 32, 32)).image.width(), 32);
}

TEST(SvImageCache, ClearDuringADecodeDropsItsResult) {
  FakeDecoder fake;
  fake.held = true;
  SvImageCache cache(4, fake.decoder());
  int notified = 0;
  QObject::connect(&cache, &SvImageCache::changed, [&] { ++notified; });
  cache.get(key("a"));
  // Makes sure the decode is running, not just queued, when the cache is cleared.
  ASSERT_TRUE(testing::process_events_until([&] { return fake.calls == 1; }));
  cache.clear();
  fake.release();
  QThreadPool::globalInstance()->waitForDone();
  // The worker posted its result before the pool became idle; this delivers it, so the zeros below
  // show that it was dropped and not merely that it is late.
  QCoreApplication::processEvents();
  EXPECT_EQ(cache.stats(), (CacheStats{0, 0, 0, 0}));
  EXPECT_EQ(notified, 0);
  // Asked again, it decodes again.
  EXPECT_EQ(cache.get(key("a")).state, ImageState::Loading);
  ASSERT_TRUE(settles(cache, key("a")));
  EXPECT_EQ(fake.calls, 2);
}

TEST(SvImageCache, AFrameNeedingMoreThanTheCapacityDoesNotEvictItsOwnImages) {
  FakeDecoder fake;
  SvImageCache cache(2, fake.decoder());
  const ImageKey frame[] = {key("a"), key("b"), key("c")};
  // Each decode ends in a redraw that asks for all three again; that must
  // settle instead of evicting one of them every time.
  for (int redraw = 0; redraw < 5; ++redraw) {
    // In the first redraw the frame starts at tick 1 and the keys get ticks 1 to 3. When c
    // arrives, a and b are both held, so the cache grows to three, and the later redraws are all
    // hits.
    cache.begin_frame();
    for (const ImageKey& k : frame) cache.get(k);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(fake.calls, 3);
  EXPECT_EQ(cache.stats(), (CacheStats{3, 3, 0, 0}));
  // A later frame that needs less brings the cache back to its capacity.
  cache.begin_frame();
  // After 15 lookups the new frame starts at tick 16. The old entries have ticks 13 to 15, so a
  // and b are evicted, and c stays beside d.
  cache.get(key("d"));
  EXPECT_EQ(cache.stats().entries, 2u);
}

// Fills the image with one opaque red, so scaling cannot change the colour that the byte check
// below expects.
QImage gradient(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(QColor(255, 0, 0, 255));
  return image;
}

TEST(DecodeImage, DecodesAtTheTargetSize) {
  testing::TempDir dir;
  const std::string wide = (dir.path() / "wide.png").string();
  const std::string tall = (dir.path() / "tall.png").string();
  ASSERT_TRUE(gradient(4000, 1000).save(QString::fromStdString(wide)));
  ASSERT_TRUE(gradient(1, 5000).save(QString::fromStdString(tall)));
  struct Case {
    std::string path;
    std::uint32_t width, height;
    bool fit;
    QSize expected;
  };
  // The fitted sizes follow from the smaller ratio: 64/4000 = 0.016 gives 64x16, and 16/5000 =
  // 0.0032 gives a width of 0.0032, raised to 1. Without fit the box is filled exactly.
  const Case cases[] = {
      {wide, 64, 64, true, {64, 16}},
      {wide, 64, 64, false, {64, 64}},
      {tall, 16, 16, true, {1, 16}},  // no side below 1
  };
  for (const Case& c : cases) {
    auto image = decode_image(c.path, c.width, c.height, c.fit);
    ASSERT_TRUE(image) << image.error().full();
    EXPECT_EQ(image->size(), c.expected);
    EXPECT_EQ(image->format(), QImage::Format_ARGB32);
  }
  // Bytes in memory: blue, green, red, alpha.
  auto image = decode_image(wide, 4, 4, false);
  ASSERT_TRUE(image);
  const uchar* pixel = image->constBits();
  EXPECT_EQ((std::array<int, 4>{pixel[0], pixel[1], pixel[2], pixel[3]}),
            (std::array<int, 4>{0, 0, 255, 255}));
}

TEST(DecodeImage, RefusesBadTargetsAndFiles) {
  testing::TempDir dir;
  const std::string junk = (dir.path() / "junk.png").string();
  {
    QFile file(QString::fromStdString(junk));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a png");
  }
  struct Case {
    std::string path;
    std::uint32_t width, height;
    std::string error;
  };
  // The first three use a file that is no image, yet expect the size errors: the target is checked
  // before the file is read.
  const Case cases[] = {
      {junk, 0, 10, "empty target size 0x10"},
      {junk, 20000, 10, "image dimensions exceed the limit of 16384 px: 20000x10"},
      {junk, 9000, 9000, "image memory limit exceeded: 9000x9000 is more than 67108864 pixels"},
      {junk, 10, 10, ""},
      {(dir.path() / "missing.png").string(), 10, 10, ""},
      // In place of a thumbnail: refused at once rather than waited on or
      // read without end.
      {(dir.path() / "folder.png").string(), 10, 10, "not a regular file"},
#ifndef _WIN32
      {(dir.path() / "fifo.png").string(), 10, 10, "not a regular file"},
      {(dir.path() / "zero.png").string(), 10, 10, "not a regular file"},
#endif
  };
  // A directory with an image suffix, so the refusal has to come from what the path is and not
  // from its name.
  std::filesystem::create_directory(dir.path() / "folder.png");
#ifndef _WIN32
  testing::plant_hostile_file(dir.path() / "fifo.png", testing::HostileFile::Fifo, 0);
  testing::plant_hostile_file(dir.path() / "zero.png", testing::HostileFile::DevZero, 0);
#endif
  for (const Case& c : cases) {
    auto image = decode_image(c.path, c.width, c.height, false);
    ASSERT_FALSE(image) << c.path;
    // Cases without a text only have to fail; their messages come from Qt or the system and are
    // not pinned here.
    if (!c.error.empty()) {
      EXPECT_EQ(image.error().full(), c.error);
    }
  }
}

}  // namespace
}  // namespace sv::app::clipboard
