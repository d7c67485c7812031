#include "extensions/ocr/line_text.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <optional>
#include <vector>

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

std::string widen_cjk_punctuation(std::string_view line) {
  struct Read {
    std::size_t from = 0;
    std::size_t to = 0;
    std::optional<char32_t> c;  // none for a malformed byte
  };
  std::vector<Read> chars;
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t from = pos;
    std::optional<char32_t> c = core::text::decode_utf8(line, pos);
    if (!c) pos = from + 1;
    chars.push_back({from, pos, c});
  }
  auto blank = [](const Read& r) { return r.c && core::text::is_unicode_whitespace(*r.c); };
  auto next_is_cjk = [&](std::size_t i) {
    while (++i < chars.size() && blank(chars[i])) {
    }
    return i < chars.size() && chars[i].c && is_cjk(*chars[i].c);
  };
  // The ASCII marks from '!' to '~' have their full-width forms at this
  // distance.
  constexpr char32_t kToFullWidth = 0xFF01 - U'!';
  std::string out;
  out.reserve(line.size() + line.size() / 2);
  bool after_cjk = false;  // the last character other than a blank is CJK
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const Read& r = chars[i];
    if (blank(r)) {
      out += line.substr(r.from, r.to - r.from);
      continue;
    }
    std::optional<char32_t> c = r.c;
    if (c) {
      switch (*c) {
        case U',':
        case U'!':
        case U'?':
        case U':':
        case U';':
        case U')':
          if (after_cjk) *c += kToFullWidth;
          break;
        case U'(':
          if (next_is_cjk(i)) *c += kToFullWidth;
          break;
        default:
          break;
      }
    }
    if (c && c != r.c) {
      core::text::append_utf8(out, *c);
    } else {
      out += line.substr(r.from, r.to - r.from);
    }
    after_cjk = c && is_cjk(*c);
  }
  return out;
}

std::string recognised_line_text(std::string_view line) {
  return join_cjk_blanks(widen_cjk_punctuation(line));
}

}  // namespace sv::ext::ocr
