/*
 * Cuts clipboard text into word fragments for picking, and finds the snippets in it worth offering
 * alone, such as links, phone numbers and dates. Both rest on ICU word segmentation over UTF-8,
 * with positions kept as byte offsets; fragment_char_spans turns them into UTF-16 units.
 * segment_text is the base of the picking functions, so a fragment's index means the same in them
 * for the same text. classify_fragments runs its passes from the most specific to the most
 * general, and SpanCollector lets the earlier pass keep the ground it has taken.
 */
#include "core/clipboard/fragment.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/clipboard/regex_support.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace sv::core::clipboard {
namespace {

using db::QuickSnippetKind;

// ---- characters ----------------------------------------------------------

std::vector<char32_t> scalars_of(std::string_view text) {
  std::vector<char32_t> scalars;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const auto c = text::decode_utf8(text, pos)) {
      scalars.push_back(*c);
    } else {
      ++pos;  // a stray byte: skip it
    }
  }
  return scalars;
}

std::uint32_t utf16_length(std::string_view text) {
  // The narrowing loses nothing: the callers measure pieces of text already cut by
  // truncate_to_2000_chars.
  return static_cast<std::uint32_t>(text::utf16_length(text));
}

bool is_alphanumeric(char32_t c) {
  // The Alphabetic property covers letters of all scripts but not numbers, which the categories
  // below add, including signs such as "½".
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_ascii_alphanumeric(char c) {
  // Works on single bytes. The bytes of a multi-byte character are outside these ranges, so a Han
  // character beside a number does not count as touching it.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Letters and digits of scripts written with blanks between words; Thai,
// kana and the CJK ideographs are written without.
bool needs_spacing(char32_t c) {
  static constexpr std::array<std::pair<char32_t, char32_t>, 6> kUnspaced = {{
      {0x0E00, 0x0E7F},
      {0x3040, 0x30FF},
      {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF},
      {0xF900, 0xFAFF},
      {0x20000, 0x3134F},
  }};
  // Punctuation and symbols leave here, so no blank is put next to them.
  if (!is_alphanumeric(c)) return false;
  return std::none_of(kUnspaced.begin(), kUnspaced.end(),
                      [c](const auto& range) { return c >= range.first && c <= range.second; });
}

bool is_white_space_only(std::string_view segment) {
  const std::vector<char32_t> scalars = scalars_of(segment);
  return std::all_of(scalars.begin(), scalars.end(), text::is_unicode_whitespace);
}

// ---- word boundaries -----------------------------------------------------

// Calls on_segment(start, end) for every Unicode word segment, in byte offsets.
template <class OnSegment>
void for_each_word_segment(std::string_view text, OnSegment&& on_segment) {
  // Making a word iterator loads ICU's rules: one is made once, never used
  // itself, and each call works on a clone (not one iterator for each thread:
  // see core/runtime/runtime.h).
  static const std::unique_ptr<icu::BreakIterator> prototype = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    // A failure is kept as a null prototype, so loading is not tried again and later calls report
    // no segments.
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  if (prototype == nullptr || text.empty()) return;
  // An iterator holds its text and position, so callers sharing one would disturb each other.
  const std::unique_ptr<icu::BreakIterator> words(prototype->clone());

  UErrorCode status = U_ZERO_ERROR;
  // Over a UTF-8 UText the boundaries ICU reports are byte offsets, so they can index the text
  // directly.
  UText* utext =
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  words->setText(utext, status);
  if (U_SUCCESS(status)) {
    // Each segment begins where the one before it ended, so the calls cover the text without gaps,
    // white space and punctuation included.
    std::int32_t start = words->first();
    for (std::int32_t end = words->next(); end != icu::BreakIterator::DONE;
         start = end, end = words->next()) {
      on_segment(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
    }
  }
  // The iterator keeps its own shallow copy of the UText.
  utext_close(utext);
}

// The last character of a non-empty text.
std::string_view last_character(std::string_view text) {
  // An empty text would wrap this index around. From the last byte the loop steps back over
  // continuation bytes to the one that starts the character.
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return text.substr(start);
}

std::optional<char32_t> first_scalar(std::string_view text) {
  std::size_t pos = 0;
  return text::decode_utf8(text, pos);
}

// ---- snippet patterns ----------------------------------------------------

const RE2& digit_groups_pattern() {
  // Takes three or more groups, such as "6222 0212 3456". Three groups of 3 digits make only 9,
  // which classify_fragments turns down.
  static const auto re =
      compile_fixed_pattern("[0-9]{3,4}(?: [0-9]{3,4}){2,}", "invalid digit groups regex");
  return *re;
}

const RE2& number_pattern() {
  const std::string ws_or_hyphen = "[" + std::string(kWhiteSpaceClassBody) + "-]";
  // RE2 prefers the earlier alternative at the same position, so a phone number or date is tried
  // before the general form with hyphens. That last form has no group name; "2024-01-15" and
  // "12-25" arrive through it and are told apart later by is_month_day.
  static const auto re = compile_fixed_pattern(
      "(?P<phone>(?:\\+?86" + ws_or_hyphen + "?)?1[3-9][0-9](?:" + ws_or_hyphen +
          "?[0-9]{4}){2})"
          "|(?P<time>[0-9]{2,4}年[0-9]{1,2}月(?:[0-9]{1,2}[日号])?|[0-9]{1,2}月[0-9]{1,2}[日号]"
          "|[0-9]{4}[/.][0-9]{1,2}[/.][0-9]{1,2}|[0-9]{1,2}:[0-9]{2}(?::[0-9]{2})?)"
          "|(?P<month_day>[0-9]{1,2}/[0-9]{1,2})"
          "|[A-Za-z0-9]+(?:\\.[A-Za-z0-9]+)*(?:-[A-Za-z0-9]+(?:\\.[A-Za-z0-9]+)*)+",
      "invalid number regex");
  return *re;
}

const RE2& email_snippet_pattern() {
  // Has no anchors, since it searches inside longer text. It also accepts dots at the front, which
  // classify_fragments strips.
  static const auto re = compile_fixed_pattern(
      "[A-Za-z0-9._%+\\-]+@[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)+", "invalid email regex");
  return *re;
}

const RE2& link_pattern() {
  // Everything but white space, Han ideographs, quotes, angle brackets and
  // the full-width punctuation that ends a link in CJK text.
  const std::string link_char =
      "[^" + std::string(kWhiteSpaceClassBody) +
      "\\p{Han}<>\"'`"
      "\\x{FF0C}\\x{3002}\\x{FF1B}\\x{FF1A}\\x{FF01}\\x{FF1F}\\x{3001}\\x{FF08}\\x{FF09}"
      "\\x{3010}\\x{3011}\\x{300A}\\x{300B}\\x{300C}\\x{300D}\\x{201C}\\x{201D}\\x{2018}"
      "\\x{2019}]";
  static const auto re = compile_fixed_pattern(
      "(?i)(?:https?|ftp)://" + link_char + "+|www\\." + link_char + "+\\." + link_char + "+",
      "invalid link regex");
  return *re;
}

// A link without the punctuation that ends the sentence around it, and
// without a closing bracket it did not open.
std::string_view trim_link(std::string_view link) {
  static constexpr std::string_view kTrailing = "!,.:;?";
  while (!link.empty()) {
    const char last = link.back();
    if (kTrailing.find(last) != std::string_view::npos) {
      link.remove_suffix(1);
      continue;
    }
    const char opening = last == ')' ? '(' : last == ']' ? '[' : last == '}' ? '{' : '\0';
    if (opening != '\0' && std::count(link.begin(), link.end(), last) >
                               std::count(link.begin(), link.end(), opening)) {
      link.remove_suffix(1);
      continue;
    }
    break;
  }
  return link;
}

// 1 or 2 ASCII digits whose value lies in [1, max].
bool is_date_part(std::string_view part, int max) {
  if (part.empty() || part.size() > 2 || !std::all_of(part.begin(), part.end(), is_ascii_digit)) {
    return false;
  }
  // One or two digits are certain here, so stoi can neither throw nor overflow.
  const int value = std::stoi(std::string(part));
  return value >= 1 && value <= max;
}

// A month and day as "12/25", "12-25" or "2024-01-15".
bool is_month_day(std::string_view match) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = match.find_first_of("/-", start);
    // After the last separator end is npos, and the huge count makes substr take the rest.
    parts.push_back(match.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Two single digits, as in "1/2", are too ambiguous to be a date; "1/12" has three digits and
  // passes.
  if (parts.size() == 2 && parts[0].size() + parts[1].size() > 2) {
    return is_date_part(parts[0], 12) && is_date_part(parts[1], 31);
  }
  // With three parts the first must be a year of four digits, so "2024-13-01" fails on its month
  // and "12-25-24" on its first part.
  if (parts.size() == 3 && parts[0].size() == 4 &&
      std::all_of(parts[0].begin(), parts[0].end(), is_ascii_digit)) {
    return is_date_part(parts[1], 12) && is_date_part(parts[2], 31);
  }
  return false;
}

struct SnippetSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  QuickSnippetKind kind = QuickSnippetKind::Number;
  // Set for custom rules only. It is a view of the rule's name, so classify_fragments copies it
  // into a string before returning.
  std::string_view label;
};

// The spans accepted so far; a later span that is empty or overlaps one of
// them is refused, so earlier passes win.
class SpanCollector {
 public:
  void offer(std::size_t start, std::size_t end, QuickSnippetKind kind,
             std::string_view label = {}) {
    // A custom expression may match nothing at all, and such an empty span would give an empty
    // snippet.
    if (start >= end) return;
    const bool overlaps = std::any_of(spans_.begin(), spans_.end(), [&](const SnippetSpan& s) {
      // Ends are exclusive, so spans that merely touch, such as 0 to 3 and 3 to 5, do not overlap.
      return start < s.end && s.start < end;
    });
    if (!overlaps) spans_.push_back({start, end, kind, label});
  }
  std::vector<SnippetSpan> take_sorted() {
    std::stable_sort(spans_.begin(), spans_.end(),
                     [](const SnippetSpan& a, const SnippetSpan& b) { return a.start < b.start; });
    // Moves the list out, so this is the last call on a collector.
    return std::move(spans_);
  }

 private:
  std::vector<SnippetSpan> spans_;
};

}  // namespace

std::pair<std::string_view, bool> truncate_to_2000_chars(std::string_view text) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < kFragmentTextChars && pos < text.size(); ++count) {
    // A byte that does not decode counts as one character and is stepped over, so the loop also
    // ends on invalid text.
    if (!text::decode_utf8(text, pos)) ++pos;
  }
  return {text.substr(0, pos), pos < text.size()};
}

FragmentList segment_text(std::string_view text) {
  const auto [head, truncated] = truncate_to_2000_chars(text);
  FragmentList list{.fragments = {}, .truncated = truncated};
  bool line_break_pending = false;
  for_each_word_segment(head, [&](std::size_t start, std::size_t end) {
    const std::string_view segment = head.substr(start, end - start);
    if (is_white_space_only(segment)) {
      // White space gives no fragment of its own; a line feed in it is remembered for the next
      // fragment.
      if (segment.find('\n') != std::string_view::npos) line_break_pending = true;
      return;
    }
    // The first fragment does not carry a line break, even after leading blank lines. head is a
    // prefix of text, so the offsets hold for both.
    list.fragments.push_back(
        {std::string(segment), start, end, line_break_pending && !list.fragments.empty()});
    line_break_pending = false;
  });
  return list;
}

std::pair<std::vector<WordSpan>, bool> fragment_char_spans(std::string_view text) {
  const FragmentList list = segment_text(text);
  std::vector<WordSpan> spans;
  spans.reserve(list.fragments.size());
  std::size_t previous_end = 0;
  std::uint32_t units = 0;
  for (const Fragment& fragment : list.fragments) {
    // White space between fragments is not in the list but still counts towards positions. In "😀
    // ab" the emoji covers units 0 to 2, the blank is one unit, and "ab" covers 3 to 5, while its
    // byte offsets are 5 to 7.
    units += utf16_length(text.substr(previous_end, fragment.start - previous_end));
    const std::uint32_t start = units;
    units += utf16_length(fragment.text);
    spans.push_back({start, units});
    previous_end = fragment.end;
  }
  return {std::move(spans), list.truncated};
}

std::optional<std::string> join_selected_fragments(std::string_view text,
                                                   std::vector<std::size_t> indices) {
  // The indices refer to the fragments of this very text; segmenting it again gives the same list
  // the caller chose from.
  const std::vector<Fragment> fragments = segment_text(text).fragments;
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  // After sorting, the last index is the largest, so one comparison checks the whole list. An
  // empty choice also gives nothing.
  if (indices.empty() || indices.back() >= fragments.size()) return std::nullopt;

  std::string joined;
  for (std::size_t i = 0; i < indices.size();) {
    std::size_t last = i;
    while (last + 1 < indices.size() && indices[last + 1] == indices[last] + 1) ++last;
    const std::size_t start = fragments[indices[i]].start;
    // Neighbouring fragments are copied as one stretch, which keeps the original white space
    // between them. Choosing 0, 1 and 3 from "one two three four" copies "one two", then adds a
    // blank and "four".
    const std::string_view run = text.substr(start, fragments[indices[last]].end - start);
    if (!joined.empty()) {
      const auto before = first_scalar(last_character(joined));
      const auto after = first_scalar(run);
      // A blank is added only when both sides belong to scripts that use blanks, so two Han runs
      // are joined directly.
      if (before && after && needs_spacing(*before) && needs_spacing(*after)) joined += ' ';
    }
    joined += run;
    i = last + 1;
  }
  return joined;
}

std::vector<ClassifiedFragment> classify_fragments(std::string_view text, bool may_be_cut,
                                                   std::size_t max_count,
                                                   const settings::CompiledRules& rules) {
  // The order of the passes below is their priority: custom rules, links, e-mail addresses, number
  // forms, groups of digits, and last single words with digits.
  SpanCollector collector;
  const auto each_match = [text](const RE2& re, auto&& on_match) {
    for_each_match(re, text, [&](const std::vector<std::string_view>& groups) {
      on_match(groups);
      return true;
    });
  };
  // Glued: an ASCII letter or digit touches the match on either side.
  const auto glued = [text](std::size_t start, std::size_t end) {
    return (start > 0 && is_ascii_alphanumeric(text[start - 1])) ||
           (end < text.size() && is_ascii_alphanumeric(text[end]));
  };

  for (const settings::CompiledRule& compiled : rules.rules) {
    // Rules with another action give no snippets. Among the rest, an earlier rule wins where two
    // of them overlap.
    if (compiled.rule.action != settings::CustomRuleAction::Snippet) continue;
    each_match(*compiled.expression, [&](const auto& groups) {
      const std::size_t start = offset_in(text, groups[0]);
      collector.offer(start, start + groups[0].size(), QuickSnippetKind::Custom,
                      compiled.rule.name);
    });
  }

  each_match(link_pattern(), [&](const auto& groups) {
    const std::size_t start = offset_in(text, groups[0]);
    // Only the trimmed part is claimed, so what trim_link cut off stays open to later passes.
    collector.offer(start, start + trim_link(groups[0]).size(), QuickSnippetKind::Link);
  });

  each_match(email_snippet_pattern(), [&](const auto& groups) {
    const std::size_t end = offset_in(text, groups[0]) + groups[0].size();
    const std::size_t dots = groups[0].find_first_not_of('.');
    collector.offer(offset_in(text, groups[0]) + dots, end, QuickSnippetKind::Email);
  });

  const RE2& numbers = number_pattern();
  const auto group_index = [&numbers](const char* name) {
    return static_cast<std::size_t>(numbers.NamedCapturingGroups().at(name));
  };
  const std::size_t phone = group_index("phone");
  const std::size_t time = group_index("time");
  const std::size_t month_day = group_index("month_day");
  each_match(numbers, [&](const auto& groups) {
    const std::string_view match = groups[0];
    const std::size_t start = offset_in(text, match);
    const std::size_t end = start + match.size();
    // In "138123456789" the phone form matches the first 11 digits, but the 9 behind them shows it
    // to be part of a longer number. The digit test drops plain compounds such as "well-known",
    // which fit the last alternative.
    if (glued(start, end) || std::none_of(match.begin(), match.end(), is_ascii_digit)) return;
    // A group that took no part in the match has null data, which tells it from one that did.
    if (groups[phone].data() != nullptr) {
      collector.offer(start, end, QuickSnippetKind::Phone);
    } else if (groups[time].data() != nullptr || is_month_day(match)) {
      // is_month_day judges the whole match, so it covers both the month_day group and dates
      // written with hyphens.
      collector.offer(start, end, QuickSnippetKind::Time);
    } else if (groups[month_day].data() == nullptr) {
      collector.offer(start, end, QuickSnippetKind::Number);
    }
  });

  each_match(digit_groups_pattern(), [&](const auto& groups) {
    const std::string_view match = groups[0];
    const std::size_t start = offset_in(text, match);
    // At least 10 digits are needed, so "123 456 789" is passed over and "1234 567 890" is taken.
    if (std::count_if(match.begin(), match.end(), is_ascii_digit) > 9 &&
        !glued(start, start + match.size())) {
      collector.offer(start, start + match.size(), QuickSnippetKind::Number);
    }
  });

  for_each_word_segment(text, [&](std::size_t start, std::size_t end) {
    const std::string_view word = text.substr(start, end - start);
    const std::vector<char32_t> scalars = scalars_of(word);
    const auto digits = std::count_if(word.begin(), word.end(), is_ascii_digit);
    const bool has_alphanumeric = std::any_of(scalars.begin(), scalars.end(), is_alphanumeric);
    // A single digit needs two more characters beside it: "42" and "ab1" pass, "7" and "a1" do
    // not.
    if (has_alphanumeric && digits >= 1 && scalars.size() >= 2 &&
        (digits >= 2 || scalars.size() >= 3)) {
      collector.offer(start, end, QuickSnippetKind::Number);
    }
  });

  const std::string_view whole = text::trim_unicode_whitespace(text);
  std::vector<ClassifiedFragment> out;
  for (const SnippetSpan& span : collector.take_sorted()) {
    // Tested before the filters below, so the limit counts snippets kept rather than spans seen.
    if (out.size() >= max_count) break;
    const std::string_view snippet = text.substr(span.start, span.end - span.start);
    // When the text may have been cut, a span that reaches its end may be only the first part of a
    // longer one.
    if (may_be_cut && span.end == text.size()) continue;
    // A snippet equal to the whole trimmed text would offer nothing beyond the item itself.
    if (snippet == whole) continue;
    // Repeats are compared by text alone, so the first occurrence stays even if a later one has
    // another kind.
    if (std::any_of(out.begin(), out.end(),
                    [snippet](const ClassifiedFragment& f) { return f.text == snippet; })) {
      continue;
    }
    std::optional<std::string> label;
    if (span.kind == QuickSnippetKind::Custom) label = std::string(span.label);
    out.push_back({std::string(snippet), std::move(label), span.start, span.end, span.kind});
  }
  return out;
}

std::pair<bool, double> estimate_word_chip_width(std::string_view word, bool flag) {
  static constexpr std::array<std::pair<char32_t, char32_t>, 9> kWide = {{
      {0x1100, 0x115F},
      {0x2E80, 0xA4CF},
      {0xAC00, 0xD7A3},
      {0xF900, 0xFAFF},
      {0xFE30, 0xFE4F},
      {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6},
      {0x1F300, 0x1FAFF},
      {0x20000, 0x3FFFD},
  }};
  double weight = 0;
  for (const char32_t c : scalars_of(word)) {
    const bool wide = std::any_of(kWide.begin(), kWide.end(), [c](const auto& range) {
      return c >= range.first && c <= range.second;
    });
    // A character in the wide ranges weighs one unit and any other half, so "ab" weighs the same
    // as "漢".
    weight += wide ? 1.0 : 0.5;
  }
  // flag is handed back unchanged. "ab" gives 1 * 14 + 12 = 26 and "漢字" gives 40, while a lone "a"
  // would give 19 and is raised to the minimum of 24.
  return {flag, std::max(weight * 14 + 12, 24.0)};
}

}  // namespace sv::core::clipboard
