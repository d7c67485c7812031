#pragma once

// Translated texts. Bundles are nested JSON objects whose leaves are texts, one
// per language and namespace, embedded at build time from locales/. A key is
// the namespace, ":", and the dotted path of a leaf ("common:health.ok").
//
// Lookup tries the current language, then zh-CN; zh-CN never falls back to
// en-US. A key that no language has shows as the key itself. A count selects
// the en-US plural leaf "<key>_one" (count 1) or "<key>_other"; zh-CN has the
// plain key only. "{{name}}" placeholders take the value of the argument with
// that name.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/interface_language.h"
#include "core/json/node.h"

namespace sv::app::i18n {

struct TranslationArg {
  std::string name;
  std::string value;
};

// One bundle: a language's texts of one namespace, as JSON text.
struct Bundle {
  core::InterfaceLanguage language;
  std::string_view name_space;
  std::string_view json;
};

// The bundles built into the program, zh-CN first.
[[nodiscard]] std::span<const Bundle> embedded_bundles();

using FlatBundle = std::vector<std::pair<std::string, std::string>>;

// Appends (dotted path, text) for every leaf of `value` under `prefix`, in
// document order; fails with the path of a value that is neither an object
// nor a text.
[[nodiscard]] Result<void> i18n_flatten_bundle(const core::json::Document& value,
                                               const std::string& prefix, FlatBundle& out);

class TranslationTable {
 public:
  // A table of every leaf of `bundles`; a later equal key replaces the
  // earlier text. A bundle that does not parse or holds another kind of value
  // leaves the whole table empty.
  [[nodiscard]] static TranslationTable build(std::span<const Bundle> bundles);

  [[nodiscard]] bool empty() const;
  [[nodiscard]] std::optional<std::string_view> lookup(core::InterfaceLanguage language,
                                                       std::string_view key) const;
  // The text of `key` with `current` as the current language; see above.
  [[nodiscard]] std::string translate(core::InterfaceLanguage current, std::string_view key,
                                      std::optional<std::int64_t> count,
                                      std::span<const TranslationArg> arguments) const;

 private:
  std::unordered_map<std::string, std::string> texts_[2];  // by language
};

// The process's interface language: zh-CN until changed.
[[nodiscard]] core::InterfaceLanguage current_language();
void set_current_language(core::InterfaceLanguage language);

// Lookups in the table of the embedded bundles, built on first use.
[[nodiscard]] std::optional<std::string> i18n_lookup(core::InterfaceLanguage language,
                                                     std::string_view key);
[[nodiscard]] std::string i18n_text(std::string_view key);
// The en-US text of `key` whatever the interface language, for the log,
// which is written in English ("Saving the group" for
// "commands:labels.saveClipboardGroup"); the key itself where en-US has none.
[[nodiscard]] std::string i18n_log_text(std::string_view key);
[[nodiscard]] std::string i18n_text_args(std::string_view key,
                                         std::span<const TranslationArg> arguments);
// "{{count}}" always shows `count`; an argument of the caller named count is
// never used.
[[nodiscard]] std::string i18n_text_count(std::string_view key, std::int64_t count,
                                          std::span<const TranslationArg> arguments = {});

}  // namespace sv::app::i18n
