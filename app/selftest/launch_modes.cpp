/*
 * Prepares the data that the list self-tests run on, as generated images with a fixture source, or
 * as a throw-away core filled with synthetic records. list_selftest_source reads the arguments,
 * writes the images to a private temporary folder and picks one source: the bench fixture first,
 * then the core, then the sample fixture. The core gets its own temporary folder, its own runtime
 * and its records one by one, and SelftestCore::shutdown takes these down in the reverse order.
 * Missing images or a core that fails to start are logged and lead to a poorer source, not to an
 * abort.
 */
#include "app/selftest/launch_modes.h"

#include <fmt/format.h>

#include <QImageReader>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "app/clipboard/source/core_source.h"
#include "app/selftest/seed.h"
#include "app/probe/switches.h"
#include "core/clipboard/backend.h"
#include "core/fs/private_dir.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/ops/items.h"
#include "core/paths/app_paths.h"
#include "core/text/markup.h"
#include "core/root/shutdown.h"
#include "core/root/startup.h"

namespace sv::app::selftest {
namespace {

namespace cb = sv::app::clipboard;
namespace clip = sv::core::clipboard;
constexpr std::string_view kClipboardTarget = "Skelvoran::clipboard";
constexpr std::string_view kCoreSourceTarget = "Skelvoran::clipboard::source::core_source";
// The throw-away core's own identifier: the name of its folder in "local".
constexpr std::string_view kSelftestCoreIdentifier =
    "com.gwenlarch.skelvoran.selftest-core-list-core";
// The answer delay of the fixture source under the list bench and the
// panel UI self-test.
constexpr std::chrono::milliseconds kBenchDelay{8};
constexpr std::chrono::milliseconds kPanelUiDelay{60};

// Hands the path back so that a caller can write the file and record its name in one step.
Result<std::filesystem::path> write_png(const std::filesystem::path& path, std::uint32_t width,
                                        std::uint32_t height, std::uint64_t seed) {
  SV_TRY(cb::write_synthetic_image(path, width, height, seed));
  return path;
}

// What a copy of a synthetic record would put on the clipboard; nothing for
// an image record without its file (the assets could not be written).
Result<std::optional<clip::ClipboardSnapshot>> synthetic_snapshot(
    const cb::ListItem& item, const std::filesystem::path& files_dir) {
  switch (item.kind) {
    case cb::ClipboardKind::Text: {
      // A record without a summary becomes an empty text, not an error.
      clip::TextSnapshot text{item.summary ? item.summary->str() : std::string(), std::nullopt,
                              std::nullopt};
      if (item.sub_kind == cb::ClipboardSubKind::Html) {
        // The text is escaped because it becomes markup here: "a<b" must arrive as text and not
        // open a tag.
        text.html = "<p>" + core::text::xml_escape(text.text) + "</p>";
      } else if (item.sub_kind == cb::ClipboardSubKind::Rtf) {
        text.rtf = "{\\rtf1\\ansi " + text.text + "}";
      }
      return clip::ClipboardSnapshot{std::move(text)};
    }
    case cb::ClipboardKind::Image: {
      if (item.content.view().empty()) return std::nullopt;
      const std::string path = item.content.str();
      // For a PNG the size comes from the file's header without decoding the pixels; the file's
      // bytes go into the snapshot still encoded.
      const QSize size = QImageReader(QString::fromStdString(path)).size();
      std::ifstream in(path, std::ios::binary);
      std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // A file that could not be opened has the fail bit set without the end bit, and that
      // combination is caught here.
      if (!in.good() && !in.eof()) return sv::fail("could not read " + path);
      // An unreadable image gives an invalid size of -1 x -1, which counts as empty. Stopping here
      // also keeps the casts below from turning a negative side into a huge unsigned number.
      if (size.isEmpty() || png.empty()) return sv::fail("could not read " + path);
      return clip::ClipboardSnapshot{clip::ImageSnapshot{
          clip::ClipboardImage{std::move(png), static_cast<std::uint32_t>(size.width()),
                               static_cast<std::uint32_t>(size.height())}}};
    }
    case cb::ClipboardKind::Files: {
      // The records name files of another machine; those meant to exist
      // are made in `files_dir` under their names, so that the rows show
      // them as present.
      clip::FilesSnapshot files;
      // A record without file entries runs through no rows and ends as "nothing to capture" below.
      for (const cb::FileRow& row : item.file_entries.value_or(std::vector<cb::FileRow>{})) {
        std::error_code error;
        // A path that happens to exist on this machine is used as it is. The error code overload
        // makes a failed check count as "not there" instead of throwing.
        if (std::filesystem::exists(row.path.str(), error)) {
          files.paths.push_back(row.path.str());
          continue;
        }
        const std::filesystem::path made = files_dir / row.name.str();
        // A row marked as missing gets no file, but its path is still added below, so the record
        // keeps the row and shows it as absent. A second row with the same name reuses the file
        // already made.
        if (row.exists && !std::filesystem::exists(made, error)) {
          if (row.is_dir) {
            std::filesystem::create_directories(made, error);
          } else {
            // The file's content is its own name. The temporary stream closes at the end of the
            // statement, so the file is complete before the snapshot is captured.
            std::ofstream(made, std::ios::binary) << row.name.view();
          }
        }
        files.paths.push_back(made.string());
      }
      if (files.paths.empty()) return std::nullopt;
      return clip::ClipboardSnapshot{std::move(files)};
    }
  }
  return std::nullopt;
}

// The throw-away core's paths in its private folder, with "logs" and "files"
// made.
Result<core::paths::AppPaths> selftest_core_paths(const std::filesystem::path& dir) {
  // Pointing the local data location into `dir` puts the core's data there, so that deleting the
  // one folder removes it and the user's own data is not used.
  core::paths::HostLocations host;
  host.local_app_data = dir / "local";
  SV_TRY(core::paths::AppPaths paths,
         core::paths::resolve_app_paths(kSelftestCoreIdentifier, false, host));
  paths.log_dir = dir / "logs";
  for (const std::filesystem::path& folder : {paths.log_dir, dir / "files"}) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return sv::fail("could not create " + folder.string());
  }
  return paths;
}

// The throw-away core, or the error that kept it from starting.
Result<std::shared_ptr<SelftestCore>> started_selftest_core(const cb::SyntheticAssets& assets) {
  // The time logged below covers the captures of the synthetic records as well as the start
  // itself, since start_selftest_core does both before it returns.
  const auto started = std::chrono::steady_clock::now();
  SV_TRY(auto core, start_selftest_core(assets));
  core::log::info(kCoreSourceTarget, "selftest core started in {} ms",
                  std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count());
  return core;
}

}  // namespace

// The order matters: the root's shutdown is a task on the runtime, so the runtime has to live
// until that task is done, and the folder goes last, when the core no longer works in it. A failed
// root shutdown does not stop the later steps and is the error returned; a folder that cannot be
// removed is only logged. A second call finds root_ and dir_ empty and does nothing.
Result<void> SelftestCore::shutdown() {
  const std::lock_guard lock(mutex_);
  Result<void> done;
  if (root_) {
    done =
        runtime_->handle().spawn(core::root::root_shutdown(std::exchange(root_, nullptr))).wait();
    if (!done) {
      core::log::warn(kCoreSourceTarget, "the selftest core did not shut down cleanly: {}",
                      done.error().full());
    }
  }
  runtime_.reset();
  // The folder was made for this core alone (make_private_temp_dir).
  if (!dir_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
    if (error) {
      core::log::warn(kCoreSourceTarget, "the selftest core folder {} stays: {}", dir_.string(),
                      error.message());
    }
    dir_.clear();
  }
  return done;
}

// Takes over `dir`: shutdown() deletes it with all its contents, so pass a folder made for this
// core alone. Blocks until the root has started or failed. The folder and the event sink are
// stored before the runtime starts, and the runtime before the root, so root_ is never set without
// a runtime to shut it down on.
Result<std::shared_ptr<SelftestCore>> start_private_core(
    const std::filesystem::path& dir, const core::paths::AppPaths& paths,
    std::shared_ptr<core::root::CoreEventSink> events, core::root::CoreOptions options) {
  // From here on the destructor takes down whatever started.
  auto selftest_core = std::make_shared<SelftestCore>();
  selftest_core->dir_ = dir;
  selftest_core->events_ = std::move(events);
  SV_TRY(selftest_core->runtime_, core::runtime::start_core_runtime());
  // Set here whatever the caller passed, so a private core cannot run as a normal one.
  options.self_test = true;
  const auto handle = selftest_core->runtime_->handle();
  SV_TRY(selftest_core->root_, handle
                                   .spawn(core::root::root_start(handle, paths, std::move(options),
                                                                 selftest_core->events_))
                                   .wait());
  return selftest_core;
}

Result<std::shared_ptr<SelftestCore>> start_selftest_core(const cb::SyntheticAssets& assets) {
  SV_TRY(const std::filesystem::path dir, make_private_temp_dir("skelvoran-selftest-core"));
  auto paths = selftest_core_paths(dir);
  if (!paths) {
    // No SelftestCore owns the folder yet, so it is removed by hand. The result of the removal is
    // ignored so that the caller gets the first error.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return sv::fail(std::move(paths).error());
  }
  const std::filesystem::path files_dir = dir / "files";
  auto bridge = std::make_shared<bridge::CoreEventBridge>();
  // The core receives the bridge as its event sink, and bridge_ then keeps the same object under
  // its concrete type.
  SV_TRY(auto selftest_core, start_private_core(dir, *paths, bridge));
  selftest_core->bridge_ = std::move(bridge);
  const auto handle = selftest_core->runtime();
  // Each capture is waited for before the next starts, so the records enter the core in index
  // order. Skipped records leave the core with fewer than kSelftestCoreItems entries.
  for (std::uint64_t index = 0; index < kSelftestCoreItems; ++index) {
    SV_TRY(auto snapshot,
           synthetic_snapshot(cb::synthetic_item(assets, index, 0, false), files_dir));
    if (!snapshot) continue;
    // One failed capture fails the whole start, because a list with unexpected gaps would make the
    // self-test's result hard to read.
    if (auto captured = handle
                            .spawn(core::ops::root_capture_snapshot_task(selftest_core->root_,
                                                                         std::move(*snapshot)))
                            .wait();
        !captured) {
      return sv::fail(std::move(captured).error().context(
          fmt::format("synthetic record {} was not captured", index)));
    }
  }
  return selftest_core;
}

Result<std::filesystem::path> make_private_temp_dir(std::string_view prefix) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return sv::fail("no temporary folder: " + error.message());
  // The dash separates the prefix from the rest of the folder's name.
  SV_TRY(core::fs::PrivateDir dir,
         core::fs::PrivateDir::create(base, std::string(prefix) + "-", core::log::target::kApp));
  // Gives up the guard's ownership, so the folder outlives this function and removing it becomes
  // the caller's task.
  return dir.release();
}

// Stops at the first file that cannot be written and leaves the earlier ones in `dir`; the caller
// then gets an error and no partly filled assets.
Result<cb::SyntheticAssets> prepare_synthetic_assets(const std::filesystem::path& dir) {
  for (const char* sub : {"thumbs", "originals", "icons"}) {
    std::error_code error;
    std::filesystem::create_directories(dir / sub, error);
    if (error) return sv::fail("could not create " + (dir / sub).string());
  }
  cb::SyntheticAssets assets;
  for (std::uint64_t i = 0; i < 48; ++i) {
    // The hash depends on the index alone, so every run produces the same 48 sizes.
    const std::uint64_t h = cb::splitmix64(i ^ 0xa11ce);
    // The long side `a` lies in 400..3599 and `b` in 24..1423. With a = 1000 and b = 300 the image
    // is 1000 x 300 by default, 300 x 1000 when h % 5 is 0, and 1000 x 1000 when it is 1. Taking
    // the smaller of the two keeps the default from ever being taller than wide.
    const auto a = static_cast<std::uint32_t>(h % 3200 + 400);
    const auto b = static_cast<std::uint32_t>((h >> 12) % 1400 + 24);
    std::uint32_t width = a;
    std::uint32_t height = std::min(a, b);
    if (h % 5 == 0) {
      width = std::min(a, b);
      height = a;
    } else if (h % 5 == 1) {
      height = a;
    }
    const auto [tw, th] = cb::synthetic_thumbnail_size(width, height);
    const std::string name = fmt::format("img-{:03}.png", i);
    SV_TRY(auto path, write_png(dir / "thumbs" / name, tw, th, h));
    // The file holds the small thumbnail, while the recorded width and height are those of the
    // pretended original. The same path serves both path fields, as no full-size file is written.
    assets.images.push_back({path.string(), path.string(), width, height});
  }
  const std::array<std::pair<std::uint32_t, std::uint32_t>, 3> samples = {
      {{1920, 1080}, {900, 1600}, {2400, 160}}};
  const std::array<const char*, 3> sample_names = {"sample-wide.png", "sample-tall.png",
                                                   "sample-strip.png"};
  // These samples and the photo after them are written under fixed names and are not listed in
  // `assets`.
  for (std::uint64_t p = 0; p < samples.size(); ++p) {
    const auto [tw, th] = cb::synthetic_thumbnail_size(samples[p].first, samples[p].second);
    SV_TRY(write_png(dir / "thumbs" / sample_names[p], tw, th, cb::splitmix64(p ^ 0x5a3)));
  }
  SV_TRY(write_png(dir / "originals" / "sample-photo.png", 1600, 1000, 0x5eed'f0f0'1234'5678));
  for (std::uint64_t i = 0; i < 4; ++i) {
    const std::uint64_t h = cb::splitmix64(i ^ 0x516);
    // Gives 1200, 1320, 1440, 1560 or 1680: a remainder of 3 makes 1200 + 360 = 1560. Unlike the
    // images above, these files are written at the full size recorded for them.
    const auto width = static_cast<std::uint32_t>(1200 + 120 * (h % 5));
    const std::string name = fmt::format("photo-{}.png", i);
    SV_TRY(auto path, write_png(dir / "originals" / name, width, 800, h));
    assets.file_images.push_back({path.string(), name, width, 800});
  }
  for (std::uint64_t i = 0; i < 12; ++i) {
    SV_TRY(auto path, write_png(dir / "icons" / fmt::format("app-{:02}.png", i), 32, 32,
                                cb::splitmix64(i ^ 0xb0b)));
    assets.app_icons.push_back(path.string());
  }
  for (std::uint64_t i = 0; i < 8; ++i) {
    SV_TRY(auto path, write_png(dir / "icons" / fmt::format("file-{:02}.png", i), 40, 40,
                                cb::splitmix64(i ^ 0xf11e)));
    assets.file_icons.push_back(path.string());
  }
  return assets;
}

// Returns nothing when no list self-test was asked for, and otherwise a result with a source, even
// when the assets or the core failed.
std::optional<ListSelftestSource> list_selftest_source(std::span<const std::string> arguments) {
  const bool core_list = probe::has_selftest_argument(arguments, "--selftest-core-list");
  if (!probe::list_selftest_requested(arguments) && !core_list) return std::nullopt;
  std::filesystem::path dir;
  cb::SyntheticAssets assets;
  if (auto made = make_private_temp_dir("skelvoran-native-fixtures")) {
    dir = *made;
    // If writing fails, `dir` stays set while `assets` stays empty, so the code below must cope
    // with a folder without recorded images.
    if (auto written = prepare_synthetic_assets(dir)) {
      assets = std::move(*written);
    } else {
      core::log::error(kClipboardTarget, "synthetic fixture assets are unavailable: {}",
                       written.error().full());
    }
  } else {
    core::log::error(kClipboardTarget, "synthetic fixture assets are unavailable: {}",
                     made.error().full());
  }

  ListSelftestSource result;
  result.assets_dir = dir;
  // Checked before the core list, so the bench wins when both arguments are given.
  if (probe::has_selftest_argument(arguments, "--selftest-list-bench")) {
    const std::uint64_t rows = bench_row_count(arguments);
    auto source = std::make_shared<cb::FixtureSource>(bench_fixture(assets, rows), dir);
    source->set_delay(kBenchDelay);
    std::filesystem::path out;
    if (auto given = bench_out_dir(arguments)) {
      out = *given;
    } else if (auto made = make_private_temp_dir("skelvoran-list-bench")) {
      out = *made;
    } else {
      // The bench still runs in this case, with an empty out_dir.
      core::log::error(kClipboardTarget, "no folder for the list bench results: {}",
                       made.error().full());
    }
    // The fixture was built from `assets` above, so they can be moved out now. The store has to be
    // read before `source` itself is moved into the result.
    result.bench = ListBenchSetup{.store = source->store(),
                                  .assets = std::move(assets),
                                  .rows = rows,
                                  .out_dir = std::move(out)};
    result.source = std::move(source);
    return result;
  }
  if (core_list) {
    if (auto started = started_selftest_core(assets)) {
      result.core = std::move(*started);
      // The source is built from the core's root, so result.core must be set first.
      result.source = std::make_shared<cb::CoreSource>(result.core->root(), result.core);
      return result;
    } else {
      // After this the code goes on to the sample fixture, so a failed core still leaves a list to
      // show.
      core::log::error(kClipboardTarget, "the selftest core could not start: {}",
                       started.error().full());
    }
  }
  // Without a folder there is nowhere to write the samples. A failure is logged and the fixture is
  // still built below.
  if (!dir.empty()) {
    if (auto prepared = cb::prepare_sample_assets(dir); !prepared) {
      core::log::error(kClipboardTarget, "{}", prepared.error().full());
    }
  }
  auto source = std::make_shared<cb::FixtureSource>(cb::sample_fixture_or_empty(dir), dir);
  result.panel_ui = probe::has_selftest_argument(arguments, "--selftest-panel-ui");
  if (result.panel_ui) source->set_delay(kPanelUiDelay);
  result.source = std::move(source);
  return result;
}

}  // namespace sv::app::selftest
