/*
 * Turns JSON bundles into one flat table of texts per language and answers lookups in it. Each
 * bundle is parsed, flattened to dotted paths and stored under its namespace; translate then picks
 * a leaf and fills in its placeholders. The free functions read a shared table of the embedded
 * bundles, and the i18n_text functions pass it the process-wide language. That language is read
 * once per call and handed on as a value, so a change during a call cannot mix two languages'
 * rules.
 */
#include "app/i18n/i18n.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"

namespace sv::app::i18n {

using core::InterfaceLanguage;

namespace {

// Relaxed order is enough, since no other data is published through this value.
std::atomic<InterfaceLanguage> g_current{InterfaceLanguage::ZhCN};

// The enum's values serve as indexes into texts_, which has two slots; a third language needs a
// larger array and a wider empty().
std::size_t index_of(InterfaceLanguage language) { return static_cast<std::size_t>(language); }

// Replaces "{{name}}" placeholders from left to right; values are not scanned
// again, and placeholders without an argument stay as written.
std::string replace_placeholders(std::string_view text, std::span<const TranslationArg> arguments) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const auto open = text.find("{{", pos);
    if (open == std::string_view::npos) break;
    const auto close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    // Trimming lets "{{ name }}" match the argument "name".
    const auto name = core::text::trim_unicode_whitespace(text.substr(open + 2, close - open - 2));
    out += text.substr(pos, open - pos);
    // The first argument of a name wins; i18n_text_count relies on this.
    const auto argument = std::find_if(arguments.begin(), arguments.end(),
                                       [&](const TranslationArg& a) { return a.name == name; });
    if (argument != arguments.end()) {
      out += argument->value;
    } else {
      out += text.substr(open, close + 2 - open);
    }
    pos = close + 2;
  }
  // Also copies an opening "{{" that has no "}}" after it.
  out += text.substr(pos);
  return out;
}

const TranslationTable& embedded_table() {
  // A function-local static is initialized once even when several threads arrive together, and is
  // not changed afterwards.
  static const TranslationTable table = TranslationTable::build(embedded_bundles());
  return table;
}

}  // namespace

Result<void> i18n_flatten_bundle(const core::json::Document& value, const std::string& prefix,
                                 FlatBundle& out) {
  if (value.is_string()) {
    out.emplace_back(prefix, value.get<std::string>());
    return {};
  }
  if (!value.is_object()) {
    return fail(fmt::format("the bundle value at `{}` is neither an object nor a text", prefix));
  }
  for (const auto& [name, member] : value.items()) {
    // The root has an empty prefix, so its members get no leading dot: "health" and then
    // "health.ok". On failure, out keeps the leaves added before the bad value.
    auto flattened = i18n_flatten_bundle(member, prefix.empty() ? name : prefix + "." + name, out);
    if (!flattened) return flattened;
  }
  return {};
}

TranslationTable TranslationTable::build(std::span<const Bundle> bundles) {
  TranslationTable table;
  for (const auto& bundle : bundles) {
    const auto failed = [&](const Error& error) {
      core::log::error(core::log::target::kI18n, "the {} bundle {} is unusable: {}",
                       core::language_tag(bundle.language), bundle.name_space, error.full());
      // Returns a fresh table, dropping the texts of bundles that were already read.
      return TranslationTable{};
    };
    auto document = core::json::parse_document(bundle.json);
    if (!document) return failed(document.error());
    FlatBundle entries;
    auto flattened = i18n_flatten_bundle(*document, "", entries);
    if (!flattened) return failed(flattened.error());
    auto& texts = table.texts_[index_of(bundle.language)];
    for (auto& [path, text] : entries) {
      texts.insert_or_assign(fmt::format("{}:{}", bundle.name_space, path), std::move(text));
    }
  }
  return table;
}

bool TranslationTable::empty() const { return texts_[0].empty() && texts_[1].empty(); }

std::optional<std::string_view> TranslationTable::lookup(InterfaceLanguage language,
                                                         std::string_view key) const {
  const auto& texts = texts_[index_of(language)];
  const auto found = texts.find(std::string(key));
  if (found == texts.end()) return std::nullopt;
  // The view points into the table and is valid no longer than the table's entry; i18n_lookup
  // copies it for that reason.
  return found->second;
}

std::string TranslationTable::translate(InterfaceLanguage current, std::string_view key,
                                        std::optional<std::int64_t> count,
                                        std::span<const TranslationArg> arguments) const {
  std::optional<std::string_view> text;
  // With en-US and count 2 the order is "key_other" in en-US, "key" in en-US, then "key" in zh-CN.
  // With zh-CN as current, both passes search the same texts.
  for (const InterfaceLanguage language : {current, InterfaceLanguage::ZhCN}) {
    if (count && language == InterfaceLanguage::EnUS) {
      text = lookup(language, fmt::format("{}{}", key, *count == 1 ? "_one" : "_other"));
    }
    if (!text) text = lookup(language, key);
    if (text) break;
  }
  if (!text) return std::string(key);
  if (arguments.empty()) return std::string(*text);
  return replace_placeholders(*text, arguments);
}

InterfaceLanguage current_language() { return g_current.load(std::memory_order_relaxed); }
void set_current_language(InterfaceLanguage language) {
  g_current.store(language, std::memory_order_relaxed);
}

std::optional<std::string> i18n_lookup(InterfaceLanguage language, std::string_view key) {
  auto text = embedded_table().lookup(language, key);
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::string i18n_text(std::string_view key) {
  return embedded_table().translate(current_language(), key, std::nullopt, {});
}

std::string i18n_log_text(std::string_view key) {
  return i18n_lookup(InterfaceLanguage::EnUS, key).value_or(std::string(key));
}

std::string i18n_text_args(std::string_view key, std::span<const TranslationArg> arguments) {
  return embedded_table().translate(current_language(), key, std::nullopt, arguments);
}

std::string i18n_text_count(std::string_view key, std::int64_t count,
                            std::span<const TranslationArg> arguments) {
  std::vector<TranslationArg> with_count;
  with_count.reserve(arguments.size() + 1);
  // Comes before the caller's arguments so that the search finds this one first.
  with_count.push_back({"count", std::to_string(count)});
  with_count.insert(with_count.end(), arguments.begin(), arguments.end());
  return embedded_table().translate(current_language(), key, count, with_count);
}

}  // namespace sv::app::i18n
