#pragma once

// Text routines that the list rows, the preview and the text view share: the
// redaction of sensitive texts, and the measures the panel uses to size a
// text card before drawing it.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/db/models.h"
#include "core/settings/custom_rules.h"
#include "core/settings/settings.h"

namespace sv::core::presenter {

// Masks the secret parts of a text: the credential-like spans and the
// matches of the sensitive custom rules (plus header values once anything
// was found). A text without any such part has every line masked.
[[nodiscard]] std::string present_text_item(std::string_view text,
                                            const settings::CompiledRules& rules);

// Every line masked: up to 8 characters become asterisks; a longer line keeps
// its first and last 4 characters with at most 8 asterisks between.
[[nodiscard]] std::string mask_lines(std::string_view text);

// The number of non-empty lines when the text is split at "\n".
[[nodiscard]] std::size_t count_text_lines(std::string_view text);

inline constexpr std::uint32_t kMaxEstimatedRows = 64;

// An estimate of the rows a text takes on a card 32 width units wide
// (characters outside the basic plane take 2 units), at most 64.
[[nodiscard]] std::uint32_t estimate_text_rows(std::string_view text);

struct LinesView {
  std::uint32_t rows = 0;
  friend bool operator==(const LinesView&, const LinesView&) = default;
};
struct WordChip {
  double width = 0;
  bool new_line = false;
  friend bool operator==(const WordChip&, const WordChip&) = default;
};
struct WordsView {
  std::vector<WordChip> chips;
  friend bool operator==(const WordsView&, const WordsView&) = default;
};
struct ImageView {
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  friend bool operator==(const ImageView&, const ImageView&) = default;
};
struct FilesView {
  std::size_t shown = 0;
  std::size_t total = 0;
  friend bool operator==(const FilesView&, const FilesView&) = default;
};
using TextView = std::variant<LinesView, WordsView, ImageView, FilesView>;

// Word chips in words mode when the text has any word, else the row estimate.
[[nodiscard]] TextView measure_text_view(std::string_view text, bool words_mode);

// How the panel sizes the card of a stored item: a sensitive text under
// redaction by the rows of its redacted form, any other text by its measure
// (word chips when the preview is set to words), an image by its stored
// size, a file list by the files shown (at most 64) and listed.
[[nodiscard]] TextView item_text_view(const db::ClipboardItem& item,
                                      const settings::Settings& snapshot);

}  // namespace sv::core::presenter
