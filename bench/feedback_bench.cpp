// The feedback payload of a report with two 1 MiB logs of random text: the
// previous log is dropped after the first pass, the rest compresses within
// the upload limit. Counter "passes": serialise-and-compress passes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "updater/feedback/payload.h"

namespace {

using namespace sv::updater::feedback;

std::string random_text(std::size_t bytes, unsigned seed) {
  static constexpr std::string_view kChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 \n";
  std::mt19937 random(seed);
  std::string out(bytes, ' ');
  for (char& c : out) c = kChars[random() % kChars.size()];
  return out;
}

void BM_FeedbackPayloadTwoLogs(benchmark::State& state) {
  FeedbackReport report;
  report.version = "1.2.3";
  report.platform = "windows";
  report.os_version = "10.0.22631.3007";
  report.arch = "x86_64";
  report.language = "en-US";
  report.diagnostics = {{"app", {{"version", "1.2.3"}}}};
  report.logs = {{"Skelvoran.log", random_text(ATTACHMENT_TEXT_LIMIT, 1)},
                 {"Skelvoran.log.1", random_text(ATTACHMENT_TEXT_LIMIT, 2)}};
  PayloadStats stats;
  for (auto _ : state) {
    stats = {};
    auto body = build_feedback_payload(report, "The panel froze.", "", &stats);
    if (!body) state.SkipWithError("the payload was refused");
    benchmark::DoNotOptimize(body);
  }
  state.counters["passes"] = stats.passes;
}
BENCHMARK(BM_FeedbackPayloadTwoLogs)->Unit(benchmark::kMillisecond);

}  // namespace
