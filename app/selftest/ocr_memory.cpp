/*
 * Measures this process's memory after a set of generated images has been stored, with text
 * recognition off or after its queue has drained, and prints the figures as one JSON line. The
 * executable plays two roles: the measuring process runs a core in a private folder and starts
 * itself again as a child that only draws the images. It then stores one item per image, checks or
 * awaits recognition, pauses and reads its counters. Events from the core wake the waiting thread
 * through a shared OcrNotices.
 */
#include "app/selftest/ocr_memory.h"

#include <fmt/format.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "app/selftest/launch_modes.h"
#include "app/probe/switches.h"
#include "core/clipboard/content_hash.h"
#include "core/clipboard/image_files.h"
#include "core/db/uuid.h"
#include "core/extensions/operations.h"
#include "core/extensions/registry.h"
#include "core/fs/file_copy.h"
#include "core/ocr/operations.h"
#include "core/ocr/service.h"
#include "core/ops/items.h"
#include "core/paths/app_paths.h"
#include "core/root/core_root.h"
#include "core/time/rfc3339.h"
#include "os/process.h"

// The stamp lives in a resource of this static library.
static void init_ocr_stamp_resource() { Q_INIT_RESOURCE(ocr_stamp); }

namespace sv::app::selftest {
namespace {

namespace db = sv::core::db;

constexpr std::string_view kIdentifier = "com.gwenlarch.skelvoran.selftest-ocr-memory";
constexpr std::string_view kModeError = "use --ocr-mode=off or --ocr-mode=on";
constexpr const char* kStampResource = ":/selftest/ocr-stamp.png";
// Where the stamps go: 32 pixels in from the left and top, one every 700
// pixels down the image.
constexpr int kStampMargin = 32;
constexpr int kStampPitch = 700;
// Limits the whole drain, while kNoticeWait limits each single wait for a notice, so a stalled
// queue is reported after 60 s instead of 1800 s.
constexpr std::chrono::seconds kDrainDeadline{1800};
constexpr std::chrono::seconds kNoticeWait{60};
// Longer than any measurement runs.
constexpr std::chrono::hours kNoImageSweep{24};

Result<QImage> decode_stamp() {
  // A linker can drop the resource initializer of a static library, so it is called by hand. The
  // wrapper stands outside the namespaces because Q_INIT_RESOURCE cannot be used inside one.
  init_ocr_stamp_resource();
  QImage stamp(QString::fromLatin1(kStampResource));
  if (stamp.isNull()) return sv::fail("the OCR stamp image could not be decoded");
  // draw_stamp relies on this format: four bytes per pixel with alpha last.
  return stamp.convertToFormat(QImage::Format_RGBA8888);
}

// Source-over with 8-bit channels: an opaque stamp pixel replaces the
// canvas pixel, a transparent one keeps it.
void draw_stamp(QImage& canvas, const QImage& stamp, int left, int top) {
  // Clips the stamp to the canvas; together with the loops starting at 0 or later, this keeps both
  // row pointers within their images.
  const int right = std::min(canvas.width(), left + stamp.width());
  const int bottom = std::min(canvas.height(), top + stamp.height());
  for (int y = std::max(top, 0); y < bottom; ++y) {
    const uchar* src = stamp.constScanLine(y - top);
    uchar* dst = canvas.scanLine(y);
    for (int x = std::max(left, 0); x < right; ++x) {
      const uchar* s = src + 4 * (x - left);
      uchar* d = dst + 4 * x;
      const unsigned alpha = s[3];
      for (int c = 0; c < 3; ++c) {
        // Adding 127 rounds to the nearest value: 10 at alpha 100 over 255 is 40525 / 255 = 158.9
        // and gives 159. The formula expects an opaque canvas, which ocr_memory_generate provides
        // by filling it with white first.
        d[c] = static_cast<uchar>((s[c] * alpha + d[c] * (255 - alpha) + 127) / 255);
      }
      // On an opaque canvas the result stays 255, because the second term comes to exactly 255 -
      // alpha.
      d[3] = static_cast<uchar>(alpha + (d[3] * (255 - alpha) + 127) / 255);
    }
  }
}

// Counts the stamps whose bottom edge lies strictly above that of the image, by a division that
// rounds up. With a stamp 100 px high and an image of 1080 px, (948 + 699) / 700 gives 2, placed
// at 32 and 732.
int stamp_count(int height, int stamp_height) {
  const int first = kStampMargin + stamp_height;
  if (height < first) return 0;
  return (height - first + kStampPitch - 1) / kStampPitch;
}

// Both values are in bytes; proc_kilobytes has already multiplied the kB figures by 1024.
struct MemoryCounters {
  std::uint64_t private_working_set = 0;
  std::uint64_t private_usage = 0;
};

// The kB values of the named fields of a /proc file, summed.
Result<std::uint64_t> proc_kilobytes(const char* file,
                                     std::initializer_list<std::string_view> keys) {
  std::ifstream in(file);
  if (!in) return sv::fail(fmt::format("could not read {}", file));
  std::uint64_t total = 0;
  std::size_t found = 0;
  std::string line;
  while (std::getline(in, line)) {
    for (const std::string_view key : keys) {
      // The colon must follow the key directly, so a longer field name that merely begins with the
      // key does not match.
      if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
          line[key.size()] == ':') {
        // stoull skips the blanks before the number and stops at the unit behind it.
        total += std::stoull(line.substr(key.size() + 1));
        ++found;
      }
    }
  }
  // A field the kernel does not report is an error; otherwise the total would silently come out
  // too low.
  if (found != keys.size()) return sv::fail(fmt::format("{} lacks a memory field", file));
  return total * 1024;
}

// The private working set (what of the process's own pages is resident) and
// its private committed bytes (anonymous memory, resident or swapped out).
Result<MemoryCounters> read_memory_counters() {
  MemoryCounters counters;
  // The self entries cover this process alone, so neither the drawing child nor a recognition
  // helper process is included.
  SV_TRY(counters.private_working_set,
         proc_kilobytes("/proc/self/smaps_rollup", {"Private_Clean", "Private_Dirty"}));
  SV_TRY(counters.private_usage, proc_kilobytes("/proc/self/status", {"RssAnon", "VmSwap"}));
  return counters;
}

// Passes the core's events on to the waiting thread. It shares ownership of the notices, so they
// live as long as the core holds this sink.
class OcrMemoryEvents final : public core::root::CoreEventSink {
 public:
  explicit OcrMemoryEvents(std::shared_ptr<OcrNotices> notices) : notices_(std::move(notices)) {}
  void post(core::root::CoreEvent event) override { ocr_memory_sink(event, *notices_); }

 private:
  std::shared_ptr<OcrNotices> notices_;
};

// Spawns the task on the core's runtime and blocks the calling thread until the result is there,
// which lets the steps below run strictly one after another.
template <class T>
Result<T> run_on(const std::shared_ptr<SelftestCore>& core, asio::awaitable<Result<T>> task) {
  return core->runtime().spawn(std::move(task)).wait();
}

// Creates the private folder and starts a core in it. If the paths cannot be resolved or the log
// folder cannot be made, the folder is removed here, before any core exists.
Result<std::shared_ptr<SelftestCore>> start_measured_core(std::shared_ptr<OcrNotices> notices) {
  SV_TRY(const std::filesystem::path dir, make_private_temp_dir("skelvoran-selftest-ocr-memory"));
  core::paths::HostLocations host;
  host.local_app_data = dir;
  auto paths = core::paths::resolve_app_paths(kIdentifier, false, host);
  std::error_code error;
  if (paths) std::filesystem::create_directories(paths->log_dir, error);
  if (!paths || error) {
    // The removal gets its own error code because the message below still needs the first one.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    if (!paths) return sv::fail(std::move(paths).error());
    return sv::fail("could not create " + paths->log_dir.string() + ": " + error.message());
  }
  // The fixture images are written before their items are stored; the
  // sweep of image files that no item names must not judge them meanwhile.
  core::root::CoreOptions options;
  options.image_sweep.delay = kNoImageSweep;
  return start_private_core(dir, *paths, std::make_shared<OcrMemoryEvents>(std::move(notices)),
                            std::move(options));
}

// The folder under which the core keeps its image files.
Result<std::filesystem::path> image_root(const core::root::CoreRoot& root) {
  // Climbs two levels from the path of fixture 0, from the file to its two-character folder and on
  // to the root. ocr_memory_generate and store_fixtures build their paths on the same layout.
  const std::filesystem::path file =
      core::clipboard::origin_image_path(root.clipboard_images_dir.get(), ocr_fixture_file_name(0));
  const std::filesystem::path folder = file.parent_path();
  if (!file.has_parent_path() || !folder.has_parent_path()) return sv::fail("invalid image root");
  return folder.parent_path();
}

// Draws the images in a second process, because a 3840 x 2160 canvas alone takes 3840 * 2160 * 4
// bytes, about 33 MB, and would otherwise disturb the measured figures. Switch and folder form one
// argument, which ocr_memory_selftest splits again by the length of the switch.
Result<void> generate_in_child(const std::filesystem::path& image_dir) {
  SV_TRY(const std::filesystem::path executable, os::current_executable_path());
  if (auto ran =
          os::run_program(executable, {std::string(kOcrGenerateSwitch) + image_dir.string()});
      !ran) {
    return sv::fail(std::move(ran).error().context("fixture generator failed"));
  }
  return {};
}

Result<void> store_fixtures(const std::shared_ptr<SelftestCore>& core,
                            const std::filesystem::path& image_dir) {
  const core::time::UtcTime start = core::time::now_utc();
  for (std::uint32_t i = 0; i < kOcrFixtureCount; ++i) {
    const std::string name = ocr_fixture_file_name(i);
    const auto [width, height] = ocr_fixture_size(i);
    std::error_code error;
    // Needs the finished file, so the child must have written the images before the items are
    // stored.
    const auto bytes = std::filesystem::file_size(image_dir / name.substr(0, 2) / name, error);
    if (error) return sv::fail(fmt::format("fixture {} is missing: {}", name, error.message()));
    core::clipboard::CaptureRecord record;
    record.id = db::random_uuid_v4();
    record.kind = db::ClipboardKind::Image;
    // Hashes the file name instead of the pixels; the names differ by index, so each item has
    // different hash input.
    record.content_hash = core::clipboard::content_hash(record.kind, name);
    record.content = name;
    record.platform = core::clipboard::kCapturePlatform;
    record.size = static_cast<std::int64_t>(bytes);
    record.width = width;
    record.height = height;
    record.search_text = fmt::format("ocr-memory-{}", i);
    record.summary = fmt::format("ocr-measurement-{}", i);
    // Items lie one millisecond apart, which gives them a definite order in time.
    record.created_at = start + std::chrono::milliseconds(i);
    record.updated_at = record.created_at;
    SV_TRY(run_on(
        core, core::ops::root_persist_capture_task(core->root(), std::move(record), std::nullopt)));
  }
  return {};
}

Result<void> check_recognition_off(const std::shared_ptr<SelftestCore>& core) {
  SV_TRY(const core::ocr::OcrStatus status, run_on(core, core::ocr::ocr_stats(core->root())));
  // With recognition off, each fixture must still be pending; anything else means the "off" figure
  // would include recognition work.
  if (status.running || status.recognized != 0 || status.pending != kOcrFixtureCount) {
    return sv::fail("disabled OCR performed work: " + core::ocr::debug_form(status));
  }
  return {};
}

// Installs the extension built beside this executable from a copy (an
// installation takes its file over).
Result<void> install_ocr_extension(const std::shared_ptr<SelftestCore>& core) {
  SV_TRY(const std::filesystem::path executable, os::current_executable_path());
  SV_TRY(const std::string file_name, core::extensions::extension_exe_file_name("ocr"));
  SV_TRY(const std::uint32_t protocol, core::extensions::supported_protocol_version("ocr"));
  const std::filesystem::path staged = core->dir() / ("staged-" + file_name);
  // Expects the built extension in the executable's own folder and fails here if it is absent,
  // before anything is installed.
  const std::error_code error =
      core::fs::copy_file_replacing(executable.parent_path() / file_name, staged);
  if (error) {
    return sv::fail(fmt::format("could not copy {}: {}",
                                (executable.parent_path() / file_name).string(), error.message()));
  }
  return run_on(
      core, core::extensions::install_extension(core->root(), "ocr", "1.0.0", staged, protocol));
}

// Installs the extension and waits until the queue is empty. Notices only wake the loop; the
// status read afterwards decides whether it ends.
Result<void> drain_recognition(const std::shared_ptr<SelftestCore>& core, OcrNotices& notices) {
  SV_TRY(install_ocr_extension(core));
  SV_TRY(const core::ocr::OcrSupport support, run_on(core, core::ocr::ocr_probe(core->root())));
  if (support.kind != core::ocr::OcrSupport::Kind::Available) {
    return sv::fail("OCR unavailable: " + core::ocr::debug_form(support));
  }
  const auto deadline = std::chrono::steady_clock::now() + kDrainDeadline;
  core::ocr::OcrStatus status;
  while (true) {
    // The status is read before each wait, because a queue that is already empty need not send
    // another notice.
    SV_TRY(status, run_on(core, core::ocr::ocr_stats(core->root())));
    if (status.pending == 0 && !status.running) break;
    // Checked only between waits, so the drain can overrun the deadline by about one kNoticeWait.
    if (std::chrono::steady_clock::now() >= deadline) {
      return sv::fail("OCR queue did not drain: " + core::ocr::debug_form(status));
    }
    if (!notices.wait_for(kNoticeWait)) {
      return sv::fail(fmt::format("no OCR progress within {} s: {}", kNoticeWait.count(),
                                  core::ocr::debug_form(status)));
    }
  }
  // An empty queue is not enough: each image must also have been recognized and have yielded text.
  if (status.recognized != kOcrFixtureCount || status.with_text != kOcrFixtureCount) {
    return sv::fail("recognition acceptance failed: " + core::ocr::debug_form(status));
  }
  return {};
}

Result<void> measure(const std::shared_ptr<SelftestCore>& core, OcrNotices& notices,
                     bool recognition_on) {
  SV_TRY(const std::filesystem::path image_dir, image_root(*core->root()));
  SV_TRY(generate_in_child(image_dir));
  SV_TRY(store_fixtures(core, image_dir));
  if (recognition_on) {
    SV_TRY(drain_recognition(core, notices));
  } else {
    SV_TRY(check_recognition_off(core));
  }
  std::this_thread::sleep_for(kOcrSettle);
  // Read before the report is built, so the memory of the JSON object is not part of the figures.
  SV_TRY(const MemoryCounters counters, read_memory_counters());
  nlohmann::ordered_json report;
  report["mode"] = recognition_on ? "on-after-drain" : "off";
  report["images"] = kOcrFixtureCount;
  report["settle_seconds"] = kOcrSettle.count();
  report["PrivateWorkingSetSize"] = counters.private_working_set;
  report["PrivateUsage"] = counters.private_usage;
  // Comes from the core's own record, since the counters above cannot see another process.
  report["HelperPeakPrivateUsage"] = core->root()->ocr.helper_peak_private_bytes.load();
  const std::u8string dir = core->dir().u8string();
  report["data_dir"] = std::string(dir.begin(), dir.end());
  // An indent of -1 keeps the report on one line, and the replace handler substitutes invalid
  // UTF-8, for instance in the folder's path, instead of throwing.
  const std::string line = report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(stdout, "%s\n", line.c_str());
  // Hands the line to the reader before the shutdown begins.
  std::fflush(stdout);
  return {};
}

Result<OcrMemoryOutcome> run_measurement(bool recognition_on) {
  auto notices = std::make_shared<OcrNotices>();
  SV_TRY(std::shared_ptr<SelftestCore> core, start_measured_core(notices));
  // Whatever the outcome, the core shuts down and its folder goes.
  const Result<void> measured = measure(core, *notices, recognition_on);
  Result<void> stopped = core->shutdown();
  // Both results are looked at only after the shutdown has run; if both failed, the measurement's
  // error is the one returned.
  SV_TRY(measured);
  SV_TRY(stopped);
  return OcrMemoryOutcome::Handled;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> ocr_fixture_size(std::uint32_t index) {
  // Tested before the cycle of three sizes, which would otherwise assign the last index an
  // ordinary size. Drawing and storing both ask this function, so the stored dimensions match the
  // files.
  if (index == kOcrFixtureCount - 1) return {1080, 8000};
  switch (index % 3) {
    case 0:
      return {1920, 1080};
    case 1:
      return {2560, 1440};
    default:
      return {3840, 2160};
  }
}

// Pads the hexadecimal index to 64 digits: 10 becomes 63 zeros and an "a". A 64-bit index fills 16
// digits at most, so the first two, which name the folder, are 00 for each fixture.
std::string ocr_fixture_file_name(std::uint64_t index) { return fmt::format("{:064x}.png", index); }

Result<void> ocr_memory_generate(const std::filesystem::path& image_dir) {
  SV_TRY(const QImage stamp, decode_stamp());
  // The index also becomes the 8-bit red value of the first pixel, so the fixture count must not
  // exceed 256.
  for (std::uint32_t i = 0; i < kOcrFixtureCount; ++i) {
    const auto [width, height] = ocr_fixture_size(i);
    QImage canvas(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
    if (canvas.isNull()) return sv::fail(fmt::format("no memory for fixture image {}", i));
    canvas.fill(QColor(255, 255, 255, 255));
    const int stamps = stamp_count(canvas.height(), stamp.height());
    for (int k = 0; k < stamps; ++k) {
      draw_stamp(canvas, stamp, kStampMargin, kStampMargin + kStampPitch * k);
    }
    // No two images have the same content.
    canvas.setPixelColor(0, 0, QColor(static_cast<int>(i), 0, 0, 255));

    const std::string name = ocr_fixture_file_name(i);
    const std::filesystem::path path = image_dir / name.substr(0, 2) / name;
    if (!path.has_parent_path()) return sv::fail("invalid fixture path");
    std::error_code error;
    // An existing folder is no error here, which matters because the fixtures share one.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
      return sv::fail(
          fmt::format("could not create {}: {}", path.parent_path().string(), error.message()));
    }
    if (!canvas.save(QString::fromStdString(path.string()), "PNG")) {
      return sv::fail("could not write " + path.string());
    }
  }
  return {};
}

Result<OcrMemoryOutcome> ocr_memory_selftest(std::span<const std::string> arguments,
                                             bool gate_open) {
  if (!gate_open || arguments.empty()) return OcrMemoryOutcome::NotHandled;
  // Skips the program path; the check for an empty list above makes this subspan valid.
  const auto rest = arguments.subspan(1);
  const auto starts_with = [](std::string_view prefix) {
    return [prefix](const std::string& argument) { return argument.starts_with(prefix); };
  };
  // Looked for first because the child is started with this switch alone, without
  // kOcrMemorySwitch.
  if (const auto generate = std::ranges::find_if(rest, starts_with(kOcrGenerateSwitch));
      generate != rest.end()) {
    SV_TRY(ocr_memory_generate(generate->substr(kOcrGenerateSwitch.size())));
    return OcrMemoryOutcome::Handled;
  }
  if (std::ranges::find(rest, kOcrMemorySwitch) == rest.end()) return OcrMemoryOutcome::NotHandled;
  const auto mode = std::ranges::find_if(rest, starts_with(kOcrModePrefix));
  // A missing mode becomes an empty value and is refused below like any unknown one, so there is
  // no default mode.
  const std::string_view value = mode == rest.end()
                                     ? std::string_view()
                                     : std::string_view(*mode).substr(kOcrModePrefix.size());
  if (value != "on" && value != "off") return sv::fail(std::string(kModeError));
  return run_measurement(value == "on");
}

// Supplies the real command line and gate state; the overload above takes both as parameters and
// so can be called with chosen values.
Result<OcrMemoryOutcome> ocr_memory_selftest() {
  return ocr_memory_selftest(os::current_arguments(), probe::selftest_gate_open());
}

void OcrNotices::signal() {
  {
    const std::lock_guard lock(mutex_);
    // Counts instead of setting a flag, so a notice that arrives while nobody waits is kept for
    // the next wait.
    ++pending_;
  }
  changed_.notify_all();
}

bool OcrNotices::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, limit, [this] { return pending_ > 0; })) return false;
  // Uses up one notice per call: after three signals, three waits return at once. A timeout leaves
  // the count unchanged.
  --pending_;
  return true;
}

void ocr_memory_sink(const core::root::CoreEvent& event, OcrNotices& notices) {
  // Other kinds of event are ignored, so they neither wake the drain nor extend its wait.
  if (std::holds_alternative<core::root::core_event::OcrChanged>(event)) notices.signal();
}

}  // namespace sv::app::selftest
