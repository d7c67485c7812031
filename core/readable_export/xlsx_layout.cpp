// The XLSX workbook of a readable export, through libxlsxwriter.
//
// The library writes workbooks to a named file only, so the workbook is
// built in a private scratch folder under the system's temporary folder and
// read back. It runs in constant-memory mode: each finished row goes to a
// temporary file in that folder instead of staying in memory, which keeps
// the writer's own memory flat however many rows there are.

#include <array>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <string>

#include <xlsxwriter.h>

#include "core/errors/user_error.h"
#include "core/fs/atomic_file.h"
#include "core/fs/path_text.h"
#include "core/readable_export/layout.h"
#include "core/readable_export/temp_files.h"
#include "core/text/utf16.h"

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
    const std::string title(titles[col]);
    if (lxw_error e = worksheet_write_string(sheet, 0, col, title.c_str(), bold)) {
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

  static const std::string kNoNote;
  lxw_row_t row_number = 0;
  for (const ExportRow& row : rows) {
    ++row_number;
    const std::string group(export_group_display_name(row.group_name, language));
    const std::string type(export_kind_label(language, row.kind, row.sub_kind));
    const std::string created_at = export_local_time(row.created_at);
    const std::string favorite(row.is_favorite ? texts.yes : texts.no);
    const std::array<const std::string*, 6> cells{
        &group, &type, &row.content, row.note ? &*row.note : &kNoNote, &created_at, &favorite};
    for (lxw_col_t col = 0; col < cells.size(); ++col) {
      if (text::utf16_length(*cells[col]) > kXlsxMaxCellUnits) {
        return fail(errors::user_error(language, errors::UserError::ExportExceedsExcelLimits));
      }
      if (lxw_error e =
              worksheet_write_string(sheet, row_number, col, cells[col]->c_str(), wrapped)) {
        return fail(writer_error(e, "write readable-export cell"));
      }
    }
  }
  if (lxw_error e = worksheet_autofilter(sheet, 0, 0, row_number, 5)) {
    return fail(writer_error(e, "filter readable-export worksheet"));
  }

  lxw_worksheet* info = workbook_add_worksheet(workbook, "Info");
  if (info == nullptr)
    return fail(Error("worksheet not added").context("name export information sheet"));
  const std::string notice(texts.notice);
  if (lxw_error e = worksheet_write_string(info, 0, 0, notice.c_str(), nullptr)) {
    return fail(writer_error(e, "write export information"));
  }
  return {};
}

}  // namespace

Result<std::string> render_xlsx(std::span<const ExportRow> rows, InterfaceLanguage language) {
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
  const std::string file = core::fs::path_utf8(*scratch / "export.xlsx");
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = const_cast<char*>(scratch_text.c_str());  // read only by the library
  Workbook workbook(workbook_new_opt(file.c_str(), &options));
  if (!workbook) return fail(Error("workbook not created").context(std::string(kEncode)));

  SV_TRY(fill_workbook(workbook.get(), rows, language));
  // workbook_close frees the workbook whatever it reports.
  if (lxw_error e = workbook_close(workbook.release())) return fail(writer_error(e, kEncode));
  auto bytes = fs::read_file(file);
  if (!bytes) return fail(Error(bytes.error().message()).context(std::string(kEncode)));
  return std::move(*bytes);
}

}  // namespace sv::core::readable_export
