#pragma once

// Seeding: fills the store of a running probe instance with a known,
// reproducible history through the same ingest and persist path as a real
// capture, so that rules, limits, de-duplication and image files behave as
// for copied content. Record 0 is stored last and is the newest.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/clipboard/backend.h"
#include "core/error.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::app::selftest {

struct SeedResult {
  std::uint64_t records = 0;  // persisted
  std::uint64_t images = 0;
  std::uint64_t four_k = 0;
  std::uint64_t image_bytes = 0;
  std::uint64_t elapsed_ms = 0;
};

// The five stand-in documents in `folder` (created with its parents), each
// holding its own name; files that exist are kept. Their paths in order.
[[nodiscard]] Result<std::vector<std::filesystem::path>> ensure_seed_files(
    const std::filesystem::path& folder);

// The snapshot of record `z`; images are counted into `result`.
[[nodiscard]] Result<core::clipboard::ClipboardSnapshot> seed_snapshot(
    std::uint64_t z, const std::vector<std::filesystem::path>& files, SeedResult& result);

// The 64-bit finaliser of MurmurHash3.
[[nodiscard]] std::uint64_t fmix64(std::uint64_t k);

// Seeds `count` records (count - 1 down to 0) with the seed files in
// `folder`; stops at the first error.
[[nodiscard]] asio::awaitable<Result<SeedResult>> seed_records_task(
    std::shared_ptr<core::root::CoreRoot> root, std::uint64_t count, std::filesystem::path folder);

}  // namespace sv::app::selftest
