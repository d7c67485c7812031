// The update manifest reader and the release choice: any body gives a
// manifest or an error, a manifest's version and date write back to text
// that reads as the same values, and the choice answers for every kind of
// copy without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/log.h"
#include "core/text/semver.h"
#include "updater/manifest.h"

namespace text = sv::core::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sv::core::log::set_max_level(sv::core::log::Level::Error);
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto manifest = sv::updater::parse_update_manifest(body);
  if (!manifest) return 0;

  const auto version = text::parse_semver(text::semver_text(manifest->version));
  if (!version || !(*version == manifest->version)) std::abort();
  if (manifest->pub_date) {
    const auto date = sv::core::time::parse_rfc3339_zoned(
        sv::core::time::format_rfc3339_zoned(*manifest->pub_date));
    if (!date || !(*date == *manifest->pub_date)) std::abort();
  }

  const std::vector<std::vector<std::string>> keys = {
      {"windows-x86_64-nsis", "windows-x86_64"}, {"windows-x86_64-portable"}, {}};
  for (const auto& kind_keys : keys) {
    for (const bool on_windows : {true, false}) {
      const sv::updater::CheckContext context{*text::parse_semver("2.0.9"), on_windows, 19045,
                                              kind_keys};
      (void)sv::updater::select_update_for_target(*manifest, context);
    }
  }
  return 0;
}
