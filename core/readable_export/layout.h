#pragma once

// The layout of a readable export file: a Markdown document or an XLSX
// workbook made from rows in group order. Labels and the notice follow the
// message language (English or Chinese). Content is written as stored: images
// and files appear as their stored references, HTML and RTF keep their
// markup, as the notice in every file says.
//
// Markdown: a title and the notice, then a "## group" heading wherever the
// group changes, and per row a numbered "### n" heading, a line of facts
// (type, local time, favourite), the content as a fenced block and the note
// as another when the row has one.
//
// XLSX: a sheet "Skelvoran" with a bold title row that stays visible, the
// columns Group, Type, Content, Note, Created at, Favorite, an autofilter
// over them and every value as wrapped text; a sheet "Info" with the notice.
// Characters that the sheet's XML cannot hold are written as the format's
// escapes, so that every text reads back as stored.
// Excel's limits are checked as the rows are written: rows beyond
// kXlsxMaxRows fail before anything is written, and a cell longer than
// kXlsxMaxCellUnits fails with the user error "exceeds Excel limits" naming
// the record (its local time and first words); the caller drops the file.
//
// Both layouts write the file as they go: no whole document is held in
// memory.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/interface_language.h"
#include "core/readable_export/model.h"

namespace sv::core::readable_export {

// Excel's 1,048,576 rows less the title row.
inline constexpr std::size_t kXlsxMaxRows = 1'048'575;
// The longest text of one cell, in UTF-16 code units.
inline constexpr std::size_t kXlsxMaxCellUnits = 32'767;

// The labels and the notice in one language.
struct ExportTexts {
  std::string_view title;
  std::string_view group;
  std::string_view ungrouped;
  std::string_view type;
  std::string_view content;
  std::string_view note;
  std::string_view created_at;
  std::string_view favorite;
  std::string_view yes;
  std::string_view no;
  std::string_view notice;
};

[[nodiscard]] const ExportTexts& export_texts(InterfaceLanguage language);

// The name shown for a group: its stored name, or "Ungrouped" ("未分组").
[[nodiscard]] std::string_view export_group_display_name(const std::optional<std::string>& name,
                                                         InterfaceLanguage language);

// Writes one export file into the empty file `file`, open for writing as
// `fd` (the Markdown text goes through the descriptor, the workbook's writer
// opens the path). A failed write is "write readable export" with the cause.
[[nodiscard]] Result<void> render_readable_export(std::span<const ExportRow> rows,
                                                  ExportFormat format, InterfaceLanguage language,
                                                  const std::filesystem::path& file, int fd);

// The label of an item's type: its sub-kind when it has one, else its kind,
// by the table of known names; any other value unchanged.
[[nodiscard]] std::string_view export_kind_label(InterfaceLanguage language, std::string_view kind,
                                                 const std::optional<std::string>& sub_kind);

// A stored RFC 3339 time in the local time zone as "%Y-%m-%d %H:%M:%S"; a
// value that does not parse is shown unchanged.
[[nodiscard]] std::string export_local_time(std::string_view stored);

// The text as a Markdown fenced block of type "text": the fence is one
// backtick longer than the longest run of backticks inside, at least three;
// nothing inside is escaped.
[[nodiscard]] std::string markdown_fenced_block(std::string_view text);

// A group name as Markdown heading text: control characters become blanks,
// Markdown's special characters get a backslash.
[[nodiscard]] std::string markdown_heading_text(std::string_view name);

// The two layouts that render_readable_export chooses between. The Markdown
// document goes to `out` piece by piece; the workbook is written at `file`.
using TextSink = std::function<void(std::string_view)>;
void render_markdown(std::span<const ExportRow> rows, InterfaceLanguage language,
                     const TextSink& out);
[[nodiscard]] Result<void> write_xlsx(std::span<const ExportRow> rows, InterfaceLanguage language,
                                      const std::filesystem::path& file);

}  // namespace sv::core::readable_export
