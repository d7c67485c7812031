// The tolerant load of "settings.json": any file gives a record, and that
// record always reads strictly once written back. The record is validated,
// and its custom rules are compiled and applied as capture applies them,
// to the file's own text and to texts that a rule may single out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/clipboard/ingest.h"
#include "core/clipboard/rules.h"
#include "core/settings/clipboard.h"
#include "core/settings/lenient.h"
#include "core/settings/settings.h"
#include "core/settings/validate.h"
#include "fuzz/scratch.h"

namespace settings = sv::core::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file = sv::fuzz::scratch_folder("settings") / "settings.json";
  sv::fuzz::write_file(file, std::string_view(reinterpret_cast<const char*>(data), size));
  const auto loaded = settings::settings_load_file(file);
  if (!loaded) std::abort();  // the file is there
  const auto again = settings::settings_from_text(settings::settings_to_text(loaded->settings));
  if (!again || !(*again == loaded->settings)) std::abort();

  (void)settings::settings_validate(loaded->settings);
  const auto& clipboard = loaded->settings.clipboard;
  const auto rules = settings::compiled_custom_rules(clipboard);
  if (rules->rules.size() > settings::kMaxCustomRules) std::abort();
  const std::string_view own_text(reinterpret_cast<const char*>(data),
                                  std::min<std::size_t>(size, 512));
  for (const std::string_view text :
       {own_text, std::string_view("password: hunter2"), std::string_view("4111 1111 1111 1111"),
        std::string_view("https://example.com/?token=abc"),
        std::string_view("\xe4\xbd\xa0\xe5\xa5\xbd")}) {
    for (const auto action :
         {settings::CustomRuleAction::Snippet, settings::CustomRuleAction::Sensitive,
          settings::CustomRuleAction::Ignore}) {
      (void)sv::core::clipboard::rule_matches_text(*rules, action, text);
    }
    const sv::core::clipboard::ClipboardSnapshot snapshot{
        sv::core::clipboard::TextSnapshot{std::string(text), std::nullopt, std::nullopt}};
    (void)sv::core::clipboard::ingest_snapshot("/nonexistent", snapshot, clipboard.capture,
                                               clipboard.sensitive.collect_secrets,
                                               clipboard.content.copy_plain, *rules);
  }
  return 0;
}
