#pragma once

// An immutable text shared by reference count: copies share the characters,
// so a record handed to views, menus and tasks copies no text.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/record.h"

namespace sv::app::clipboard {

class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(std::string text)
      : text_(std::make_shared<const std::string>(std::move(text))) {}

  [[nodiscard]] const std::string& str() const { return text_ ? *text_ : no_text(); }
  [[nodiscard]] std::string_view view() const { return str(); }
  [[nodiscard]] bool empty() const { return str().empty(); }
  // Whether two values hold the very same characters (not just equal ones).
  [[nodiscard]] bool shares_with(const SharedText& other) const { return text_ == other.text_; }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.view() == b.view(); }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }

 private:
  static const std::string& no_text() {
    static const std::string none;
    return none;
  }
  std::shared_ptr<const std::string> text_;
};

// Optional texts are absent rather than empty.
[[nodiscard]] inline std::optional<SharedText> share(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  return SharedText(std::move(*text));
}

// Copies of the texts, for the calls that take plain strings.
[[nodiscard]] inline std::vector<std::string> owned(const std::vector<SharedText>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const SharedText& text : texts) out.push_back(text.str());
  return out;
}

}  // namespace sv::app::clipboard

namespace sv::core::json {

template <>
struct Codec<app::clipboard::SharedText> {
  static Result<app::clipboard::SharedText> read(const Node& node) {
    SV_TRY(std::string text, Codec<std::string>::read(node));
    return app::clipboard::SharedText(std::move(text));
  }
  static Document write(const app::clipboard::SharedText& v) { return v.str(); }
  static void render(std::string& out, const app::clipboard::SharedText& v) {
    out += render_text(v.str());
  }
};

}  // namespace sv::core::json
