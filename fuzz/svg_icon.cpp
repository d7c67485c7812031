// The SVG icon check against Qt's XML reader: an icon that the check accepts
// must be a well-formed document for Qt too, or it would be stored and draw
// nothing.
#include "core/db/svg_icon.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view svg(reinterpret_cast<const char*>(data), size);
  if (sv::core::db::svg_icon_violation(svg)) return 0;
  QXmlStreamReader reader(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
  while (!reader.atEnd()) reader.readNext();
  if (reader.hasError()) {
    std::fprintf(stderr, "accepted, but Qt reads: %s\n", qPrintable(reader.errorString()));
    std::abort();
  }
  return 0;
}
