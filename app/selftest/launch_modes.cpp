#include "app/selftest/launch_modes.h"

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

#include "app/selftest/switches.h"
#include "core/log/log.h"

namespace sv::app::selftest {
namespace {

namespace cb = sv::app::clipboard;
constexpr std::string_view kClipboardTarget = "Skelvoran::clipboard";
// The answer delay of the fixture source under the list bench and the
// panel UI self-test.
constexpr std::chrono::milliseconds kBenchDelay{8};
constexpr std::chrono::milliseconds kPanelUiDelay{60};

Result<std::filesystem::path> write_png(const std::filesystem::path& path, std::uint32_t width,
                                        std::uint32_t height, std::uint64_t seed) {
  SV_TRY(cb::write_synthetic_image(path, width, height, seed));
  return path;
}

}  // namespace

Result<std::filesystem::path> make_private_temp_dir(std::string_view prefix) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return sv::fail("no temporary folder: " + error.message());
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp creates the folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return sv::fail("could not create " + pattern + ": " +
                    std::error_code(errno, std::system_category()).message());
  }
  return std::filesystem::path(pattern);
}

Result<cb::SyntheticAssets> prepare_synthetic_assets(const std::filesystem::path& dir) {
  for (const char* sub : {"thumbs", "originals", "icons"}) {
    std::error_code error;
    std::filesystem::create_directories(dir / sub, error);
    if (error) return sv::fail("could not create " + (dir / sub).string());
  }
  cb::SyntheticAssets assets;
  for (std::uint64_t i = 0; i < 48; ++i) {
    const std::uint64_t h = cb::splitmix64(i ^ 0xa11ce);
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
    assets.images.push_back({path.string(), path.string(), width, height});
  }
  const std::array<std::pair<std::uint32_t, std::uint32_t>, 3> samples = {
      {{1920, 1080}, {900, 1600}, {2400, 160}}};
  const std::array<const char*, 3> sample_names = {"sample-wide.png", "sample-tall.png",
                                                   "sample-strip.png"};
  for (std::uint64_t p = 0; p < samples.size(); ++p) {
    const auto [tw, th] = cb::synthetic_thumbnail_size(samples[p].first, samples[p].second);
    SV_TRY(write_png(dir / "thumbs" / sample_names[p], tw, th, cb::splitmix64(p ^ 0x5a3)));
  }
  SV_TRY(write_png(dir / "originals" / "sample-photo.png", 1600, 1000, 0x5eed'f0f0'1234'5678));
  for (std::uint64_t i = 0; i < 4; ++i) {
    const std::uint64_t h = cb::splitmix64(i ^ 0x516);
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

std::optional<ListSelftestSource> list_selftest_source(std::span<const std::string> arguments) {
  if (!list_selftest_requested(arguments)) return std::nullopt;
  std::filesystem::path dir;
  cb::SyntheticAssets assets;
  if (auto made = make_private_temp_dir("skelvoran-native-fixtures")) {
    dir = *made;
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
  if (has_selftest_argument(arguments, "--selftest-list-bench")) {
    const std::uint64_t rows = bench_row_count(arguments);
    result.source = std::make_shared<cb::FixtureSource>(bench_fixture(assets, rows), dir);
    result.source->set_delay(kBenchDelay);
    std::filesystem::path out;
    if (auto given = bench_out_dir(arguments)) {
      out = *given;
    } else if (auto made = make_private_temp_dir("skelvoran-list-bench")) {
      out = *made;
    } else {
      core::log::error(kClipboardTarget, "no folder for the list bench results: {}",
                       made.error().full());
    }
    result.bench = ListBenchSetup{.store = result.source->store(),
                                  .assets = std::move(assets),
                                  .rows = rows,
                                  .out_dir = std::move(out)};
    return result;
  }
  if (!dir.empty()) {
    if (auto prepared = cb::prepare_sample_assets(dir); !prepared) {
      core::log::error(kClipboardTarget, "{}", prepared.error().full());
    }
  }
  result.source = std::make_shared<cb::FixtureSource>(cb::sample_fixture_or_empty(dir), dir);
  result.panel_ui = has_selftest_argument(arguments, "--selftest-panel-ui");
  if (result.panel_ui) result.source->set_delay(kPanelUiDelay);
  return result;
}

}  // namespace sv::app::selftest
