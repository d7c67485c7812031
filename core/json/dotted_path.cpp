/*
 * Walks a JSON document along a dotted path, one key per round, without copying any values.
 */
#include "core/json/dotted_path.h"

namespace sv::core::json {

bool json_has_dotted_path(const Document* patch, std::string_view path) {
  if (patch == nullptr) return true;
  const Document* current = patch;
  std::size_t start = 0;
  // The bound includes path.size(), so an empty last part, as in "a.", is still looked up as an
  // empty key.
  while (start <= path.size()) {
    if (!current->is_object()) return true;
    const std::size_t dot = path.find('.', start);
    const std::string_view part =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    const auto it = current->find(std::string(part));
    if (it == current->end()) return false;
    current = &*it;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
  return true;
}

}  // namespace sv::core::json
