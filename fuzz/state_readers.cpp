// The JSON documents and state files that reach the program from its
// servers, from an earlier run or from another program, each through the
// product's own reader: the first byte picks the reader, the rest is the
// document or the file. Every reader gives a value, nothing or its error;
// what it reads and writes back reads as the same value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app/update/handoff_record.h"
#include "core/json/node.h"
#include "core/log/log.h"
#include "core/paths/app_paths.h"
#include "core/paths/storage_records.h"
#include "core/settings/lenient.h"
#include "core/settings/settings.h"
#include "core/settings/shortcut_text.h"
#include "core/sync/identity.h"
#include "core/sync/peers.h"
#include "core/text/utf16.h"
#include "core/window_state/store.h"
#include "updater/announcement/document.h"
#include "updater/announcement/state.h"
#include "updater/extensions/catalog.h"
#include "updater/feedback/submit.h"
#include "updater/usage/state.h"
#include "fuzz/scratch.h"

namespace fs = std::filesystem;

namespace {

fs::path folder;
// The first byte's high bit, for a reader that reads one of two files.
bool second_file = false;

// A fresh, empty folder of `name` under the scratch folder.
fs::path fresh_folder(std::string_view name) {
  const fs::path dir = folder / name;
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir);
  return dir;
}

// The announcement source's document, with its link and version checks.
void announcements(std::string_view text) {
  static const std::array<std::string, 2> kHosts = {"skelvoran.example", "code.example"};
  const auto items = sv::updater::announcement::read_announcements(text, kHosts);
  if (!items) return;
  for (const auto& item : *items) {
    if (item.action) {
      const auto again =
          sv::updater::announcement::check_announcement_link(item.action->url, kHosts);
      if (!again || *again != item.action->url) std::abort();
    }
  }
}

void extension_catalog(std::string_view text) {
  (void)sv::updater::extensions::parse_extension_catalog(text);
}

void feedback_receipt(std::string_view text) {
  const auto code = sv::updater::feedback::parse_feedback_receipt(text);
  if (code && (code->size() != 9 || !code->starts_with("FB-"))) std::abort();
}

void usage_state(std::string_view text) {
  namespace usage = sv::updater::usage;
  const auto state = usage::parse_usage_state(text);
  if (!state) return;
  const auto again = usage::parse_usage_state(usage::usage_state_text(*state));
  if (!again || !(*again == *state)) std::abort();
}

// "announcements.json", what the device remembers of them.
void announcement_state(std::string_view text) {
  namespace announcement = sv::updater::announcement;
  const fs::path file = folder / "announcements.json";
  sv::fuzz::write_file(file, text);
  const auto state = announcement::load_announcement_state(file);
  sv::fuzz::write_file(file, announcement::announcement_state_text(state));
  if (!(announcement::load_announcement_state(file) == state)) std::abort();
}

void handoff_record(std::string_view text) {
  const auto record = sv::app::update::parse_handoff_record(text);
  if (record && record->version != 1) std::abort();
}

// The state folder's geometry file or, with the first byte's high bit, the
// 1.x file standing alone.
void window_state_folder(std::string_view text) {
  namespace window_state = sv::core::window_state;
  const fs::path dir = fresh_folder("window-state");
  const bool legacy = second_file;
  sv::fuzz::write_file(
      dir / (legacy ? window_state::kLegacyFileName : window_state::kGeometryFileName), text);
  const auto loaded = window_state::window_state_load(dir);
  if (loaded.legacy.has_value() != legacy) std::abort();
  for (const auto& [key, geometry] : loaded.geometries) {
    if (!window_state::window_geometry_validate(geometry)) std::abort();
  }
}

// A settings value held in memory, as a restored backup or a patch gives it.
void settings_value(std::string_view text) {
  namespace settings = sv::core::settings;
  auto value = sv::core::json::parse_document(text);
  if (!value) return;
  const auto lenient = settings::settings_from_value_lenient(*value);
  const auto reported = settings::settings_from_value_reported(std::move(*value));
  if (lenient.has_value() != reported.has_value()) std::abort();
  if (!reported) return;
  if (!(reported->settings == *lenient)) std::abort();
  const auto again = settings::settings_from_text(settings::settings_to_text(reported->settings));
  if (!again || !(*again == reported->settings)) std::abort();
  for (const auto& entry : settings::global_shortcut_entries(reported->settings.shortcuts)) {
    (void)settings::parse_shortcut_text(entry.accelerator);
  }
}

// An accelerator text: its canonical key stroke reads as itself.
void shortcut_text(std::string_view text) {
  namespace settings = sv::core::settings;
  const auto canonical = settings::parse_shortcut_text(text);
  (void)settings::shortcut_comparison_key(text);
  if (canonical && settings::parse_shortcut_text(*canonical) != canonical) std::abort();
}

// "peers.json" and "identity.json" of the sync folder, through the readers
// that find them there.
void sync_folder(std::string_view text) {
  namespace lan = sv::core::sync;
  const fs::path dir = fresh_folder("sync");
  sv::fuzz::write_file(dir / "peers.json", text);
  (void)lan::clone_trusted_peers(*lan::load_peer_table(dir));
  sv::fuzz::write_file(dir / "identity.json", text);
  const auto loaded = lan::load_or_create_sync_identity(
      dir, [] { return sv::Result<std::string>("fuzz-machine"); });
  if (!loaded) std::abort();  // the folder is there and the file can be read
  const auto derived = lan::noise::public_key_of(loaded->identity.private_key);
  if (!derived || *derived != loaded->identity.public_key) std::abort();
}

// The storage manifest of the environment folder and the identity file of
// the data directory it names: "@DIR@" in the text stands for a folder that
// holds the same text as its identity file.
void storage_bootstrap(std::string_view text) {
  namespace paths = sv::core::paths;
  const fs::path root = fresh_folder("storage");
  const fs::path moved = root / "moved";
  std::string manifest(text);
  for (std::size_t at = 0; (at = manifest.find("@DIR@", at)) != std::string::npos;) {
    manifest.replace(at, 5, moved.string());
    at += moved.string().size();
  }
  sv::fuzz::write_file(moved / paths::kStorageIdentityFileName, manifest);
  const auto app_paths = paths::resolve_app_paths(
      "com.example.skelvoran", false,
      {.local_app_data = root / "share", .executable = root / "bin" / "skelvoran"});
  if (!app_paths) std::abort();
  sv::fuzz::write_file(paths::storage_json_path(paths::environment_data_dir(*app_paths)), manifest);
  (void)paths::read_storage_identity_file(moved);
  (void)paths::read_storage_bootstrap(*app_paths);
}

// UTF-16 text, as little-endian units: the conversions agree with the
// decoder.
void utf16_text(std::string_view bytes) {
  namespace text = sv::core::text;
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  bool valid = true;
  for (std::size_t pos = 0; pos < units.size();) {
    const std::size_t before = pos;
    if (!text::decode_utf16(units, pos)) valid = false;
    if (pos <= before || pos > units.size()) std::abort();
  }
  if (text::is_valid_utf16(units) != valid) std::abort();
  const std::string utf8 = text::utf16_to_utf8(units);
  if (valid && text::utf8_to_utf16(utf8) != units) std::abort();
  if (text::utf16_length(utf8) != text::utf8_to_utf16(utf8).size()) std::abort();
}

using Reader = void (*)(std::string_view);
constexpr std::array<Reader, 12> kReaders = {
    announcements,      extension_catalog, feedback_receipt,    usage_state,
    announcement_state, handoff_record,    window_state_folder, settings_value,
    shortcut_text,      sync_folder,       storage_bootstrap,   utf16_text,
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sv::core::log::set_max_level(sv::core::log::Level::Error);
  folder = sv::fuzz::scratch_folder("state-readers");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  second_file = (data[0] & 0x80) != 0;
  kReaders[(data[0] & 0x7F) % kReaders.size()](
      std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
