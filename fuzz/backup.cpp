// Backup import: any file is identified or refused; whatever an archive
// holds is extracted into the staging folder and nowhere else; and what the
// import then reads of the staged folder is read as it reads it: the
// manifest, the settings (a whole record for a restore, a patch for a
// merge) and the resource files, copied into a live folder and staged for a
// restore. Nothing is written outside the sandbox's folders, and nothing
// there is a link.
//
// A sealed container is opened with the password "fuzz" when its key
// derivation is cheap (as in the seed), so decryption is reached without
// running the expensive derivation on every input; dearer ones are tried
// without a password.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/backup/container.h"
#include "core/backup/extract.h"
#include "core/backup/resources.h"
#include "core/backup/writer.h"
#include "core/fs/guarded_read.h"
#include "core/log/log.h"
#include "core/settings/settings.h"
#include "core/settings/store.h"
#include "core/settings/validate.h"
#include "fuzz/scratch.h"

namespace backup = sv::core::backup;
namespace settings = sv::core::settings;
namespace fs = std::filesystem;

namespace {

fs::path sandbox;

// The folders the import may write to.
const std::array<std::string_view, 3> kWritable = {"staging", "live", "resource-staging"};

void expect_confined() {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(sandbox, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    const auto relative = path.lexically_relative(sandbox);
    bool allowed = false;
    for (const std::string_view folder : kWritable) allowed |= *relative.begin() == folder;
    if (!allowed) {
      std::fprintf(stderr, "written outside the import's folders: %s\n", path.c_str());
      std::abort();
    }
    if (it->is_symlink()) {
      std::fprintf(stderr, "a link: %s\n", path.c_str());
      std::abort();
    }
  }
}

bool cheap_key(const backup::Identified& identified) {
  if (!identified.header || !identified.header->kdf) return false;
  const auto& kdf = *identified.header->kdf;
  return kdf.memory_kib <= 64 && kdf.time_cost <= 2 && kdf.parallelism <= 1;
}

// A restore reads the settings whole and validates them.
void restored_settings(const fs::path& file) {
  const auto text = sv::core::fs::read_guarded_file(file, sv::core::fs::kMaxStateFileBytes);
  if (!text) return;
  if (const auto record = settings::settings_from_text(*text)) {
    (void)settings::settings_validate(*record);
  }
}

// A merge applies them as a patch to the live settings: what it stores
// validates, and reads back from the file as itself.
void merged_settings(const fs::path& file) {
  auto patch = backup::read_json_file(file);
  if (!patch || (patch->is_object() && patch->empty())) return;
  const fs::path config = sandbox / "live" / "config";
  std::error_code ignored;
  fs::remove_all(config, ignored);
  auto store = settings::settings_store_open_at(config, "en-US");
  if (!store) std::abort();
  const auto updated = settings::settings_apply_patch(**store, *patch);
  if (!updated) return;
  if (!settings::settings_validate(*updated)) std::abort();
  const auto text = sv::core::fs::read_guarded_file(config / settings::kSettingsFileName,
                                                    sv::core::fs::kMaxStateFileBytes);
  if (!text) std::abort();
  const auto again = settings::settings_from_text(*text);
  if (!again || !(*again == *updated)) std::abort();
}

void read_staged(const fs::path& staged) {
  // The manifest decides whether a restore is allowed: a partial backup
  // names a scope.
  if (const auto manifest = backup::read_json_file(staged / "manifest.json")) {
    (void)(manifest->is_object() && manifest->contains("scope") && !(*manifest)["scope"].is_null());
  }
  restored_settings(staged / "config" / "settings.json");
  merged_settings(staged / "config" / "settings.json");
  (void)backup::copy_missing_resources(staged / "resources", sandbox / "live" / "resources");
  if (auto staging =
          backup::stage_backup_resources(sandbox / "resource-staging", staged / "resources")) {
    expect_confined();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sv::core::log::set_max_level(sv::core::log::Level::Error);
  sandbox = sv::fuzz::scratch_folder("backup");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const std::string_view folder : kWritable) fs::create_directories(sandbox / folder);
  const fs::path staging_parent = sandbox / "staging";

  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const auto identified = backup::identify_backup(file);
  if (!identified) return 0;
  const backup::ExtractLimits limits{.max_total_bytes = 4u << 20, .max_entries = 256};
  const std::optional<std::string_view> password =
      cheap_key(*identified) ? std::optional<std::string_view>("fuzz") : std::nullopt;
  {
    const auto staged = backup::extract_backup(file, *identified, password, staging_parent, limits);
    expect_confined();
    if (staged && staged->origin == backup::ImportOrigin::Own) read_staged(staged->dir.path());
    expect_confined();
  }
  // The staged folder goes with its handle; a failed extraction leaves none.
  std::error_code ec;
  if (!fs::is_empty(staging_parent, ec)) {
    std::fprintf(stderr, "the staging folder was not removed\n");
    std::abort();
  }
  fs::remove_all(sandbox / "live", ec);
  fs::remove_all(sandbox / "resource-staging", ec);
  return 0;
}
