#pragma once

// The asset source: every SVG document the widgets draw, by asset path.
//   "sv-icons/<file>"  the system's own icon files (compiled in)
//   "icons/<name>.svg" the built-in icon set (compiled in)
//   "sv-svg/<hash>.svg" inline documents registered at run time
// Safe to call from any thread.
//
// Inline documents come from stored group icons. They are drawn only when
// the application's check admits them (plain vector drawing, nothing that
// loads another file), are at most kMaxInlineSvgBytes long, and the registry
// keeps at most kMaxInlineSvgTotalBytes; anything else draws as the folder
// icon.

#include <cstddef>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace sv::ui {

inline constexpr std::size_t kMaxInlineSvgBytes = 262144;
inline constexpr std::size_t kMaxInlineSvgTotalBytes = 16 * 1024 * 1024;

inline constexpr const char* kFolderIconPath = "sv-icons/lets-icons-folder.svg";

// A load: the document, nothing (an unknown own or inline path), or an error
// (an unknown path anywhere else).
struct AssetLoad {
  std::optional<QByteArray> bytes;
  QString error;
};

[[nodiscard]] AssetLoad asset_load(const QString& path);
// The built-in files that begin with `prefix`, then the own files that do,
// in table order; inline documents are never listed.
[[nodiscard]] QStringList asset_list(const QString& prefix);

// The own icon files and the built-in files, sorted by path.
[[nodiscard]] const QStringList& own_icon_files();
[[nodiscard]] const QStringList& builtin_icon_files();

// A group's stored icon text to the asset path that draws it: an inline
// document, an own file by its "i-set:name" form, else the folder icon.
[[nodiscard]] QString svg_icon_from_path(const QString& stored);

// The path of an inline document ("sv-svg/" + 16 hex digits + ".svg"); the
// folder icon's path when the document is refused or the registry is full.
[[nodiscard]] QString register_inline_svg(const QString& svg);

// SipHash-1-3 with a zero key over the bytes and one 0xFF byte.
[[nodiscard]] std::uint64_t inline_svg_hash(QByteArrayView utf8);

}  // namespace sv::ui
