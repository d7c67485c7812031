#pragma once

// Rich text captured as HTML, shown in the preview as simple formatted
// blocks instead of a web view. The walk is bounded in input bytes, nodes,
// depth and produced text, so a pasted web page of any size previews quickly;
// scripts, styles, embedded objects, form controls, images, SVG and MathML
// are never shown.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sv::core::presenter {

inline constexpr std::size_t kHtmlInputLimit = 262144;  // bytes parsed
inline constexpr std::size_t kHtmlNodeLimit = 4096;     // nodes visited
inline constexpr std::size_t kHtmlDepthLimit = 32;
inline constexpr std::size_t kHtmlTextLimit = 65536;  // bytes produced, links included

struct HtmlStyle {
  std::optional<std::string> link;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool code = false;
  friend bool operator==(const HtmlStyle&, const HtmlStyle&) = default;
};

struct HtmlRun {
  std::string text;
  HtmlStyle style;
  friend bool operator==(const HtmlRun&, const HtmlRun&) = default;
};

struct HtmlBlock;
using HtmlBlocks = std::vector<HtmlBlock>;

struct HtmlParagraph {
  std::vector<HtmlRun> runs;
  friend bool operator==(const HtmlParagraph&, const HtmlParagraph&) = default;
};
struct HtmlHeading {
  std::uint8_t level = 1;  // 1 to 3
  std::vector<HtmlRun> runs;
  friend bool operator==(const HtmlHeading&, const HtmlHeading&) = default;
};
struct HtmlList {
  std::vector<HtmlBlocks> items;
  bool ordered = false;
  friend bool operator==(const HtmlList&, const HtmlList&) = default;
};
struct HtmlTable {
  std::vector<std::vector<std::vector<HtmlRun>>> rows;  // rows of cells of runs
  friend bool operator==(const HtmlTable&, const HtmlTable&) = default;
};
struct HtmlQuote {
  HtmlBlocks blocks;
  friend bool operator==(const HtmlQuote&, const HtmlQuote&) = default;
};
struct HtmlCodeBlock {
  std::string text;
  friend bool operator==(const HtmlCodeBlock&, const HtmlCodeBlock&) = default;
};

// The alternatives in the order of their codes 0 to 5.
struct HtmlBlock {
  std::variant<HtmlParagraph, HtmlHeading, HtmlList, HtmlTable, HtmlQuote, HtmlCodeBlock> value;
  friend bool operator==(const HtmlBlock&, const HtmlBlock&) = default;
};

struct HtmlPreview {
  HtmlBlocks blocks;
  bool truncated = false;  // the input was cut or the walk hit a limit
};

[[nodiscard]] HtmlPreview html_to_preview_blocks(std::string_view html);

}  // namespace sv::core::presenter
