// The XLSX workbook of a readable export, through libxlsxwriter.
//
// The library writes the workbook straight to the file the caller names. It
// runs in constant-memory mode: each finished row goes to a temporary file
// in a private scratch folder instead of staying in memory, which keeps the
// writer's own memory flat however many rows there are.

#include <array>
#include <cctype>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <xlsxwriter.h>

#include "core/errors/user_error.h"
#include "core/fs/path_text.h"
#include "core/readable_export/layout.h"
#include "core/readable_export/temp_files.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace sv::core::readable_export {

namespace {

struct WorkbookDeleter {
  void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using Workbook = std::unique_ptr<lxw_workbook, WorkbookDeleter>;

Error writer_error(lxw_error error, std::string_view step) {
  return Error(lxw_strerror(error)).context(std::string(step));
}

// The column widths of A to E in characters; F keeps the default.
constexpr std::array<std::pair<double, std::string_view>, 5> kColumnWidths{{
    {20, "set group column width"},
    {12, "set type column width"},
    {70, "set content column width"},
    {30, "set note column width"},
    {28, "set timestamp column width"},
}};

// Whether XML 1.0 cannot carry `c` as it is. Its Char production leaves out
// the C0 controls other than tab, line feed and carriage return, and U+FFFE
// and U+FFFF (surrogates never get here: they are not UTF-8). A carriage
// return is allowed, but a reader turns it into a line feed.
bool needs_escape(char32_t c) {
  return (c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF;
}

// Whether `text` holds the format's escape "_xHHHH_" at `pos`.
bool is_escape_at(std::string_view text, std::size_t pos) {
  constexpr std::size_t kLength = 7;
  if (text.size() - pos < kLength || text.compare(pos, 2, "_x") != 0 || text[pos + 6] != '_') {
    return false;
  }
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// A cell's text as the sheet's XML can hold it. The format writes a
// character that XML cannot carry as "_xHHHH_", its code in hexadecimal, and
// a literal "_xHHHH_" of the text with its underscore as "_x005F_", so that
// readers give back the text as it was. A NUL is escaped like the other
// controls, which also keeps the rest of the text through the writer's C
// strings; a byte that is not UTF-8 becomes U+FFFD.
std::string xlsx_cell_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_escape_at(text, pos)) {
      out += "_x005F_";
      ++pos;
      continue;
    }
    const auto scalar = text::decode_utf8(text, pos);
    if (!scalar) {
      text::append_utf8(out, 0xFFFD);
      ++pos;
    } else if (needs_escape(*scalar)) {
      fmt::format_to(std::back_inserter(out), "_x{:04X}_", static_cast<std::uint32_t>(*scalar));
    } else {
      text::append_utf8(out, *scalar);
    }
  }
  return out;
}

// The first words of a text on one line, for naming a record.
std::string first_words(std::string_view text) {
  constexpr std::size_t kMaxChars = 40;
  std::string out;
  std::size_t chars = 0;
  std::size_t pos = 0;
  bool blank = false;
  while (pos < text.size() && chars < kMaxChars) {
    const auto scalar = text::decode_utf8(text, pos);
    if (!scalar) {
      ++pos;
      continue;
    }
    if (*scalar < 0x20 || text::is_unicode_whitespace(*scalar)) {
      blank = !out.empty();
      continue;
    }
    if (blank) {
      out += ' ';
      ++chars;
      blank = false;
    }
    text::append_utf8(out, *scalar);
    ++chars;
  }
  if (pos < text.size()) out += "\u2026";
  return out;
}

// The limit error, naming the record whose cell is too long by its local
// time and its first words, so that the user can find it.
Error cell_too_long(const ExportRow& row, InterfaceLanguage language) {
  const std::string when = export_local_time(row.created_at);
  const std::string words = first_words(row.content);
  std::string record = language == InterfaceLanguage::EnUS
                           ? fmt::format("the record of {} \u201c{}\u201d", when, words)
                           : fmt::format("记录 {}「{}」", when, words);
  return Error(std::move(record))
      .context(std::string(
          errors::user_error_message(language, errors::UserError::ExportExceedsExcelLimits)))
      .with_user_error(errors::UserError::ExportExceedsExcelLimits);
}

lxw_error write_text(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, std::string_view text,
                     lxw_format* format) {
  const std::string cell = xlsx_cell_text(text);
  return worksheet_write_string(sheet, row, col, cell.c_str(), format);
}

// Fills the workbook; the caller closes it.
Result<void> fill_workbook(lxw_workbook* workbook, std::span<const ExportRow> rows,
                           InterfaceLanguage language) {
  const ExportTexts& texts = export_texts(language);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Skelvoran");
  if (sheet == nullptr)
    return fail(Error("worksheet not added").context("name readable-export worksheet"));
  lxw_format* bold = workbook_add_format(workbook);
  format_set_bold(bold);
  lxw_format* wrapped = workbook_add_format(workbook);
  format_set_text_wrap(wrapped);

  const std::array<std::string_view, 6> titles{texts.group, texts.type,       texts.content,
                                               texts.note,  texts.created_at, texts.favorite};
  for (lxw_col_t col = 0; col < titles.size(); ++col) {
    if (lxw_error e = write_text(sheet, 0, col, titles[col], bold)) {
      return fail(writer_error(e, "write export headers"));
    }
  }
  for (lxw_col_t col = 0; col < kColumnWidths.size(); ++col) {
    const auto& [width, step] = kColumnWidths[col];
    if (lxw_error e = worksheet_set_column(sheet, col, col, width, nullptr)) {
      return fail(writer_error(e, step));
    }
  }
  worksheet_freeze_panes(sheet, 1, 0);

  lxw_row_t row_number = 0;
  for (const ExportRow& row : rows) {
    ++row_number;
    const std::string created_at = export_local_time(row.created_at);
    const std::array<std::string_view, 6> cells{
        export_group_display_name(row.group_name, language),
        export_kind_label(language, row.kind, row.sub_kind),
        row.content,
        row.note ? std::string_view(*row.note) : std::string_view(),
        created_at,
        row.is_favorite ? texts.yes : texts.no};
    for (lxw_col_t col = 0; col < cells.size(); ++col) {
      if (text::utf16_length(cells[col]) > kXlsxMaxCellUnits) {
        return fail(cell_too_long(row, language));
      }
      const lxw_error e = write_text(sheet, row_number, col, cells[col], wrapped);
      // Escapes lengthen a text; one that no longer fits the writer is too
      // long as well.
      if (e == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) return fail(cell_too_long(row, language));
      if (e) return fail(writer_error(e, "write readable-export cell"));
    }
  }
  if (lxw_error e = worksheet_autofilter(sheet, 0, 0, row_number, 5)) {
    return fail(writer_error(e, "filter readable-export worksheet"));
  }

  lxw_worksheet* info = workbook_add_worksheet(workbook, "Info");
  if (info == nullptr)
    return fail(Error("worksheet not added").context("name export information sheet"));
  if (lxw_error e = write_text(info, 0, 0, texts.notice, nullptr)) {
    return fail(writer_error(e, "write export information"));
  }
  return {};
}

}  // namespace

Result<void> write_xlsx(std::span<const ExportRow> rows, InterfaceLanguage language,
                        const std::filesystem::path& file) {
  if (rows.size() > kXlsxMaxRows) {
    return fail(errors::user_error(language, errors::UserError::ExportExceedsExcelLimits));
  }
  constexpr std::string_view kEncode = "encode readable-export workbook";
  std::error_code ec;
  const auto temp_root = std::filesystem::temp_directory_path(ec);
  if (ec) return fail(Error(ec.message()).context(std::string(kEncode)));
  auto scratch = create_unique_directory(temp_root, ".tmp", 0700);
  if (!scratch) return fail(std::move(scratch.error()).context(std::string(kEncode)));
  const DirectoryRemover remove_scratch(*scratch);

  const std::string scratch_text = core::fs::path_utf8(*scratch);
  const std::string file_text = core::fs::path_utf8(file);
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = const_cast<char*>(scratch_text.c_str());  // read only by the library
  Workbook workbook(workbook_new_opt(file_text.c_str(), &options));
  if (!workbook) return fail(Error("workbook not created").context(std::string(kEncode)));

  SV_TRY(fill_workbook(workbook.get(), rows, language));
  // workbook_close frees the workbook whatever it reports.
  if (lxw_error e = workbook_close(workbook.release())) return fail(writer_error(e, kEncode));
  return {};
}

}  // namespace sv::core::readable_export
