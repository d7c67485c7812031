/*
 * Carries wchar_t text through the char16_t conversions, copying on the way to wide text and
 * viewing in place on the way back.
 */
#include "core/text/wide.h"

#include "core/text/utf16.h"

namespace sv::core::text {
namespace {

// The cast below relies on both types having the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::u16string_view as_utf16(std::wstring_view wide) {
  return {reinterpret_cast<const char16_t*>(wide.data()), wide.size()};
}

}  // namespace

std::wstring to_wide(std::string_view utf8) {
  const std::u16string utf16 = utf8_to_utf16(utf8);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string to_utf8(std::wstring_view utf16) { return utf16_to_utf8(as_utf16(utf16)); }

// The char16_t view selects the overload from utf16.h, so this does not call itself.
bool is_valid_utf16(std::wstring_view utf16) { return is_valid_utf16(as_utf16(utf16)); }

}  // namespace sv::core::text
