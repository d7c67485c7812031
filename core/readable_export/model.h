#pragma once

// The readable export: a copy of the history, or of a chosen part of it, as a
// document that people read (one XLSX workbook or Markdown file, or one file
// per group in a new folder). It is not a backup: nothing of it can be
// restored, and images and files appear only as their stored references.
//
// These are its records: the request, the rows read from the item store, and
// the snapshot that a preview shows and a confirmed run writes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json/record.h"

namespace sv::core::readable_export {

enum class ExportFormat : std::uint8_t { Markdown, Xlsx };

// The request. Its JSON form is part of the fingerprint.
struct ExportOptions {
  ExportFormat format = ExportFormat::Markdown;
  bool favorites_only = false;
  // The groups to include; none means every group (and include_ungrouped is
  // then ignored).
  std::optional<std::vector<std::string>> group_ids;
  bool include_ungrouped = false;
  // One file per group in a new folder instead of one file.
  bool split_by_group = false;
  // Items marked sensitive are exported too, with their stored content.
  bool include_sensitive = false;

  friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

// One row of the export query, fields as stored.
struct ExportRow {
  std::string id;
  std::optional<std::string> group_id;
  std::optional<std::string> group_name;  // none when the group row is missing
  std::int64_t group_order = -1;          // the group's sort order, -1 without one
  std::string kind;
  std::optional<std::string> sub_kind;
  std::string content;
  std::optional<std::string> note;
  std::string created_at;  // RFC 3339 text as stored
  bool is_favorite = false;
  bool is_sensitive = false;

  friend bool operator==(const ExportRow&, const ExportRow&) = default;
};

// One group of the selection as the preview lists it.
struct ExportGroupSummary {
  std::string id;    // empty for items without a group
  std::string name;  // the display name
  std::uint64_t count = 0;

  friend bool operator==(const ExportGroupSummary&, const ExportGroupSummary&) = default;
};

// What the preview shows of a selection.
struct ExportPreview {
  std::string fingerprint;                 // 64 lower-case hex digits
  std::vector<ExportGroupSummary> groups;  // in group order
  std::uint64_t rows = 0;
  // Files a run writes: 0 without rows, else one per group when split, else 1.
  std::uint64_t files = 0;
  // Selected rows left out because they are sensitive.
  std::uint64_t sensitive_skipped = 0;
  std::uint64_t text_rows = 0;  // exported rows of kind "text"

  friend bool operator==(const ExportPreview&, const ExportPreview&) = default;
};

// The selection as a run writes it: the preview and the exported rows, group
// after group in the order of `preview.groups`, each group's rows in query
// order (the first preview.groups[0].count rows form the first group, and so
// on).
struct ExportSnapshot {
  ExportPreview preview;
  std::vector<ExportRow> grouped_rows;
};

}  // namespace sv::core::readable_export

namespace sv::core::json {

template <>
struct EnumNames<readable_export::ExportFormat> {
  static constexpr std::array<std::string_view, 2> json{"markdown", "xlsx"};
  static constexpr std::array<std::string_view, 2> rendered{"Markdown", "Xlsx"};
};

template <>
struct Record<readable_export::ExportOptions> {
  using R = readable_export::ExportOptions;
  static constexpr std::string_view name = "ExportOptions";
  static constexpr auto fields = std::tuple{
      field("format", "format", &R::format, kRequired),
      field("favoritesOnly", "favorites_only", &R::favorites_only, kRequired),
      field("groupIds", "group_ids", &R::group_ids),
      field("includeUngrouped", "include_ungrouped", &R::include_ungrouped, kRequired),
      field("splitByGroup", "split_by_group", &R::split_by_group, kRequired),
      field("includeSensitive", "include_sensitive", &R::include_sensitive, kRequired),
  };
};

// Written only, for the fingerprint.
template <>
struct Record<readable_export::ExportRow> {
  using R = readable_export::ExportRow;
  static constexpr std::string_view name = "ExportRow";
  static constexpr auto fields = std::tuple{
      field("id", "id", &R::id),
      field("group_id", "group_id", &R::group_id),
      field("group_name", "group_name", &R::group_name),
      field("group_order", "group_order", &R::group_order),
      field("kind", "kind", &R::kind),
      field("sub_kind", "sub_kind", &R::sub_kind),
      field("content", "content", &R::content),
      field("note", "note", &R::note),
      field("created_at", "created_at", &R::created_at),
      field("is_favorite", "is_favorite", &R::is_favorite),
      field("is_sensitive", "is_sensitive", &R::is_sensitive),
  };
};

}  // namespace sv::core::json
