/*
 * Hands each conversion to the json templates, which work from the Record descriptions, so reading
 * and writing rules live there; the key lookup walks the same description.
 */
#include "core/settings/settings.h"

namespace sv::core::settings {

Settings settings_default() { return Settings(); }

Result<Settings> settings_from_value(const json::Document& document) {
  return json::read_document<Settings>(document);
}

Result<Settings> settings_from_text(std::string_view text) {
  return json::read_text<Settings>(text);
}

json::Document settings_to_value(const Settings& settings) {
  return json::write_document(settings);
}

std::string settings_to_text(const Settings& settings) { return json::write_text(settings); }

std::optional<std::size_t> settings_field_id(std::string_view key) {
  std::optional<std::size_t> id;
  std::size_t number = 0;
  // The fold visits fields in declaration order, counting from 0: "shortcuts" matches while number
  // is 2. Without a match, id stays empty.
  std::apply(
      [&](const auto&... fields) {
        ((fields.key == key ? void(id = number) : void(), ++number), ...);
      },
      json::Record<Settings>::fields);
  return id;
}

}  // namespace sv::core::settings
