// A 200 MiB update package over loopback HTTPS (the Python server of
// testing/https_server.py), signed by Debian's minisign tool: each step of
// the download on its own (the streamed download, the read back, the
// signature check in both minisign forms, the package check) and the whole
// road of one release, with the process's peak memory during it.
//
//   build/bench/update_download_bench
//
// Counters: bytes_per_second is the step's rate; peak_rss_MiB is the
// resident-set high-water mark of the whole road, measured from a reset of
// the mark just before it, and base_rss_MiB what was resident then. The road
// holds the package in memory once, so the peak should lie about 200 MiB
// above the base.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "bench/peak_memory.h"
#include "core/fs/guarded_read.h"
#include "core/runtime/runtime.h"
#include "testing/block_on.h"
#include "testing/https_server.h"
#include "testing/temp_dir.h"
#include "updater/download.h"
#include "updater/minisign_test_support.h"
#include "updater/package.h"
#include "updater/signature.h"

namespace {

namespace fs = std::filesystem;
using namespace sv::updater;
using sv::updater::test_support::MinisignKeys;

constexpr std::uint64_t kPackageBytes = kUpdatePackageLimit;
const std::string kVersion = "2.1.0";
const std::string kTarget = "windows-x86_64-nsis";

// The package on disk, its signatures, the server and the client: made once.
struct Setup {
  sv::testing::TempDir dir;
  std::unique_ptr<sv::core::runtime::Runtime> runtime;
  std::optional<MinisignKeys> keys;
  std::string prehashed;
  std::string legacy;
  std::optional<sv::testing::HttpsServer> server;
  std::optional<HttpClient> client;

  Setup() {
    // The server script is found through the source folder.
    setenv("SV_SOURCE_DIR", SV_SOURCE_DIR, 0);
    {
      // An installer: "MZ" and then varied bytes, written a piece at a time.
      std::ofstream out(dir / "package.exe", std::ios::binary);
      std::string piece(1 << 20, '\0');
      std::uint32_t state = 1;
      for (std::uint64_t written = 0; written < kPackageBytes; written += piece.size()) {
        for (char& c : piece) {
          state = state * 1664525 + 1013904223;
          c = static_cast<char>(state >> 24);
        }
        if (written == 0) piece.replace(0, 2, "MZ");
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      }
    }
    keys.emplace();
    const std::string comment = "timestamp:1 file:package.exe";
    prehashed = keys->sign_file(dir / "package.exe", comment);
    legacy = keys->sign_file(dir / "package.exe", comment, MinisignKeys::Form::Legacy);
    server.emplace(nlohmann::json{{"/package.exe", {{"file", (dir / "package.exe").string()}}}});
    runtime = sv::core::runtime::start_core_runtime().value();
    UpdaterConfig config;
    config.ca_file = server->certificate().string();
    client.emplace(build_update_client(runtime->handle(), "2.0.9", config).value());
  }

  SelectedRelease release() const {
    SelectedRelease selected;
    selected.target_key = kTarget;
    selected.url = Url::parse(server->url("/package.exe")).value();
    selected.signature = prehashed;
    selected.version = sv::core::text::parse_semver(kVersion).value();
    return selected;
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

std::string package_bytes() {
  return sv::core::fs::read_guarded_file(setup().dir / "package.exe", kPackageBytes).value();
}

void BM_Download(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    auto written = sv::testing::block_on(
        s.runtime->handle(), download_to_file(*s.client, s.server->url("/package.exe"),
                                              s.dir / "downloaded", kUpdatePackageLimit, {}));
    if (!written) {
      state.SkipWithError(written.error().full().c_str());
      return;
    }
  }
  fs::remove(s.dir / "downloaded");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}

void BM_ReadBack(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(package_bytes());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}

void verify(benchmark::State& state, const std::string& signature) {
  Setup& s = setup();
  const std::string bytes = package_bytes();
  for (auto _ : state) {
    auto verified = verify_minisign(bytes, signature, s.keys->public_key());
    if (!verified) {
      state.SkipWithError(verified.error().full().c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}

void BM_VerifyPrehashed(benchmark::State& state) { verify(state, setup().prehashed); }
void BM_VerifyLegacy(benchmark::State& state) { verify(state, setup().legacy); }

void BM_CheckInstaller(benchmark::State& state) {
  Setup& s = setup();
  const std::string bytes = package_bytes();
  const auto version = sv::core::text::parse_semver(kVersion).value();
  for (auto _ : state) {
    auto checked = check_update_package(s.dir.path(), version, InstallKind::nsis(), bytes);
    if (!checked) {
      state.SkipWithError(checked.error().full().c_str());
      return;
    }
    fs::remove(checked->file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}

void BM_WholeRelease(benchmark::State& state) {
  Setup& s = setup();
  double base = 0;
  double peak = 0;
  for (auto _ : state) {
    sv::bench::reset_peak_rss();
    base = sv::bench::status_mib("VmRSS");
    ReleaseDownload options;
    options.temporary_dir = s.dir.path();
    auto downloaded = sv::testing::block_on(
        s.runtime->handle(), download_release_package(*s.client, s.release(), InstallKind::nsis(),
                                                      s.keys->public_key(), options));
    peak = sv::bench::status_mib("VmHWM");
    if (!downloaded) {
      state.SkipWithError(downloaded.error().full().c_str());
      return;
    }
    fs::remove_all(downloaded->directory);
  }
  state.counters["base_rss_MiB"] = base;
  state.counters["peak_rss_MiB"] = peak;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}

}  // namespace

BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VerifyPrehashed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VerifyLegacy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckInstaller)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeRelease)->Unit(benchmark::kMillisecond)->UseRealTime();
