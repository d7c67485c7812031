#include "ui/text_measure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>

#include <QFontMetricsF>
#include <QString>
#include <QTextBoundaryFinder>

#include "ui/fonts.h"

namespace sv::ui {

namespace {

// One character of a hard line.
struct Char {
  std::size_t byte = 0;  // offset in the whole text
  char32_t code = 0;
  bool cluster_start = false;  // an extended grapheme cluster begins here
};

// Decodes one UTF-8 sequence at `at`; an invalid byte reads as U+FFFD of
// length one.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  if (at + length > s.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0xFFFD, 1};
  return {code, length};
}

// The most characters of one cluster, and of one visual line: a run of
// characters without width (marks) still breaks after that many. Stream-safe
// text has at most 30 marks after a base.
constexpr std::size_t kClusterLimit = 31;
constexpr std::size_t kLineCharLimit = 1024;

// The characters of one hard line, with the grapheme cluster starts, and a
// final entry at the line's end.
std::vector<Char> decode_line(std::string_view text, std::size_t begin, std::size_t end) {
  std::vector<Char> chars;
  chars.reserve(end - begin + 1);
  // Every ASCII character of a hard line begins a cluster (the one ASCII
  // cluster of two, CR LF, holds a line feed).
  const std::string_view line = text.substr(begin, end - begin);
  if (std::all_of(line.begin(), line.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (std::size_t at = begin; at < end; ++at) {
      chars.push_back({at, static_cast<unsigned char>(text[at]), true});
    }
    chars.push_back({end, 0, true});
    return chars;
  }
  QString utf16;
  utf16.reserve(static_cast<qsizetype>(end - begin));
  for (std::size_t at = begin; at < end;) {
    const auto [code, length] = decode_utf8(text, at);
    chars.push_back({at, code, false});
    if (code > 0xFFFF) {
      utf16.append(QChar::highSurrogate(code));
      utf16.append(QChar::lowSurrogate(code));
    } else {
      utf16.append(QChar(static_cast<char16_t>(code)));
    }
    at += length;
  }
  // Walk the boundaries and the characters together; each boundary lands on
  // a character's start.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, utf16);
  std::size_t next_char = 0;
  qsizetype next_utf16 = 0;
  for (qsizetype boundary = finder.position(); boundary != -1 && boundary < utf16.size();
       boundary = finder.toNextBoundary()) {
    while (next_char < chars.size() && next_utf16 < boundary) {
      next_utf16 += chars[next_char].code > 0xFFFF ? 2 : 1;
      ++next_char;
    }
    if (next_char < chars.size() && next_utf16 == boundary) chars[next_char].cluster_start = true;
  }
  if (!chars.empty()) chars.front().cluster_start = true;
  // A cluster longer than kClusterLimit (a base under thousands of marks)
  // is cut into clusters of that many: the text layout takes a cluster at
  // once, and one of thousands of characters holds it for seconds.
  std::size_t in_cluster = 0;
  for (Char& c : chars) {
    in_cluster = (c.cluster_start || in_cluster == kClusterLimit) ? 1 : in_cluster + 1;
    if (in_cluster == 1) c.cluster_start = true;
  }
  chars.push_back({end, 0, true});
  return chars;
}

bool is_space(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\r' || c == 0x3000 || (c >= 0x2000 && c <= 0x200A);
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return c > 0x20 && c != 0x7F;  // letters, digits and ASCII punctuation
  return (c >= 0x00A0 && c <= 0x024F && c != 0x00D7 && c != 0x00F7) ||  // Latin-1, Extended
         (c >= 0x0300 && c <= 0x036F) ||                                // combining marks
         (c >= 0x0370 && c <= 0x052F) ||                                // Greek, Cyrillic
         (c >= 0x1E00 && c <= 0x1EFF);                                  // Latin Additional
}

// The advances measured in the UI font at one pixel size, kept across calls
// like the font system keeps its glyph advances.
struct Advances {
  Advances() { ascii.fill(-1); }
  std::array<qreal, 128> ascii{};
  std::unordered_map<char32_t, qreal> others;
};

// A few sizes are in use at a time (the UI's text sizes at the current
// scale); the cache starts over when it grows past them. UI thread only.
Advances& advances_for(int pixel_size) {
  constexpr std::size_t kMaxSizes = 16;
  static std::unordered_map<int, Advances> cache;
  if (cache.size() >= kMaxSizes && !cache.contains(pixel_size)) cache.clear();
  return cache[pixel_size];
}

// Measures characters in one font and finds the first break of a run of
// text.
class LineWrapper {
 public:
  explicit LineWrapper(float font_size)
      : metrics_(ui_font(font_size)), advances_(advances_for(ui_font(font_size).pixelSize())) {}

  // The index of the first character of the second visual line of
  // chars[from, to), or nothing when the run fits.
  std::optional<std::size_t> first_break(const std::vector<Char>& chars, std::size_t from,
                                         std::size_t to, qreal wrap_width) {
    qreal width = 0;
    std::optional<std::size_t> candidate;
    bool seen_non_space = false;
    bool after_space = false;
    for (std::size_t i = from; i < to; ++i) {
      const char32_t c = chars[i].code;
      const bool space = is_space(c);
      const bool word = is_word_char(c);
      if (seen_non_space && ((word && after_space) || (!word && !space))) candidate = i;
      width += advance(c);
      if (width > wrap_width && i > from) return candidate ? *candidate : i;
      if (i - from >= kLineCharLimit) return i;
      seen_non_space = seen_non_space || !space;
      after_space = space;
    }
    return std::nullopt;
  }

 private:
  qreal advance(char32_t c) {
    if (c < advances_.ascii.size()) {
      if (advances_.ascii[c] < 0) advances_.ascii[c] = measure(c);
      return advances_.ascii[c];
    }
    const auto [it, inserted] = advances_.others.try_emplace(c, 0.0);
    if (inserted) it->second = measure(c);
    return it->second;
  }

  qreal measure(char32_t c) const {
    const char32_t one[] = {c};
    return metrics_.horizontalAdvance(QString::fromUcs4(one, 1));
  }

  QFontMetricsF metrics_;
  Advances& advances_;
};

// The first cluster start after chars[from], or n.
std::size_t next_cluster(const std::vector<Char>& chars, std::size_t from, std::size_t n) {
  std::size_t at = from + 1;
  while (at < n && !chars[at].cluster_start) ++at;
  return at;
}

// Appends the visual lines of a hard line, or of a window of one:
// chars[0, n) plus its end entry. The last window ends with the hard line
// and appends all of its lines; an earlier one appends the lines that start
// in its first half, where what follows is known well enough, and answers
// the character where the rest begins.
std::size_t wrap_hard_line(const std::vector<Char>& chars, LineWrapper& wrapper, qreal wrap_width,
                           bool last, std::vector<TextRange>& out) {
  const std::size_t n = chars.size() - 1;
  std::size_t rest = 0;  // the rest starts at this character, always a cluster start
  while (last || rest < n / 2) {
    auto found = wrapper.first_break(chars, rest, n, wrap_width);
    // Half a window on one line (a run of characters without width): the
    // line is cut where the window's second half begins.
    if (!last && !found) found = std::max(n / 2, next_cluster(chars, rest, n));
    if (!found || *found <= rest || *found >= n) break;
    std::size_t b = *found;
    // Snap back to the start of the cluster the break falls in; inside the
    // rest's first cluster, break after that cluster instead.
    std::size_t start = b;
    while (start > rest && !chars[start].cluster_start) --start;
    if (start > rest) {
      b = start;
    } else {
      b = next_cluster(chars, rest, n);
    }
    if (b >= n) break;  // one cluster is the whole rest: it stays one line
    // A closing mark takes the cluster before it along to the next line;
    // after a word, the whole word, so that no word breaks in two ("Friends”"
    // moves down whole). A word that fills the line gives its last cluster.
    if (is_line_start_forbidden(chars[b].code)) {
      std::size_t before = b - 1;
      while (before > rest && !chars[before].cluster_start) --before;
      std::size_t word = before;
      while (word > rest && is_word_char(chars[word - 1].code)) --word;
      while (word > rest && !chars[word].cluster_start) --word;
      if (is_word_char(chars[before].code) && word > rest) before = word;
      if (before > rest) b = before;
    }
    out.push_back({chars[rest].byte, chars[b].byte});
    rest = b;
  }
  // The last line, or a window that is one cluster: nothing of it is left.
  if (last || rest == 0) {
    out.push_back({chars[rest].byte, chars[n].byte});
    rest = n;
  }
  return rest;
}

// The bytes of a hard line decoded at a time: a line of millions of
// characters is wrapped window by window, in bounded memory.
constexpr std::size_t kWindowBytes = 256 * 1024;

// The end of the window that begins at `begin`: kWindowBytes on, moved back
// to the start of a character, or the end of the line.
std::size_t window_end(std::string_view text, std::size_t begin, std::size_t line_end) {
  if (line_end - begin <= kWindowBytes) return line_end;
  std::size_t end = begin + kWindowBytes;
  while (end > begin && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

bool is_line_start_forbidden(char32_t c) {
  static constexpr char32_t kForbidden[] = {0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011,
                                            0x3015, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF1A, 0xFF1B,
                                            0xFF1F, 0xFF3D, 0xFF5D, 0x2019, 0x201D, 0x2026, 0x00B7};
  return std::find(std::begin(kForbidden), std::end(kForbidden), c) != std::end(kForbidden);
}

std::vector<TextRange> measure_text_wrapped(std::string_view text, float width, float font_size) {
  LineWrapper wrapper(font_size);
  const qreal wrap_width = width - 1.0F > 1.0F ? width - 1.0F : 1.0;
  std::vector<TextRange> lines;
  std::size_t line_begin = 0;
  while (true) {
    const std::size_t newline = text.find('\n', line_begin);
    const std::size_t line_end = newline == std::string_view::npos ? text.size() : newline;
    for (std::size_t begin = line_begin;;) {
      const std::size_t end = window_end(text, begin, line_end);
      const std::vector<Char> chars = decode_line(text, begin, end);
      const std::size_t rest = wrap_hard_line(chars, wrapper, wrap_width, end == line_end, lines);
      if (end == line_end) break;
      begin = chars[rest].byte;
    }
    if (newline == std::string_view::npos) break;
    line_begin = newline + 1;
  }
  return lines;
}

}  // namespace sv::ui
