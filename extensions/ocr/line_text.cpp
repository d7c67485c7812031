#include "extensions/ocr/line_text.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <optional>

#include "core/text/utf8.h"

namespace sv::ext::ocr {

bool is_cjk(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  UErrorCode status = U_ZERO_ERROR;
  switch (uscript_getScript(code, &status)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_KATAKANA_OR_HIRAGANA:
    case USCRIPT_BOPOMOFO:
      return true;
    default:
      break;
  }
  // Punctuation and full-width forms have the script Common (or Latin, for
  // the full-width letters); their block and width mark them.
  const UBlockCode block = ublock_getCode(code);
  if (block == UBLOCK_CJK_SYMBOLS_AND_PUNCTUATION || block == UBLOCK_CJK_COMPATIBILITY_FORMS ||
      block == UBLOCK_VERTICAL_FORMS) {
    return true;
  }
  return u_getIntPropertyValue(code, UCHAR_EAST_ASIAN_WIDTH) == U_EA_FULLWIDTH;
}

std::string join_cjk_blanks(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  // The run of blanks since the last other character, held back until the
  // next character shows whether it stands between two CJK characters.
  std::size_t blanks_from = std::string_view::npos;
  bool after_cjk = false;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = core::text::decode_utf8(line, pos);
    if (!c) pos = start + 1;  // a malformed byte stays, like any other character
    if (c && core::text::is_unicode_whitespace(*c)) {
      if (blanks_from == std::string_view::npos) blanks_from = start;
      continue;
    }
    const bool cjk = c && is_cjk(*c);
    if (blanks_from != std::string_view::npos) {
      if (!(after_cjk && cjk)) out += line.substr(blanks_from, start - blanks_from);
      blanks_from = std::string_view::npos;
    }
    out += line.substr(start, pos - start);
    after_cjk = cjk;
  }
  if (blanks_from != std::string_view::npos) out += line.substr(blanks_from);
  return out;
}

}  // namespace sv::ext::ocr
