// The SVG icon check and what follows it. An icon that the check accepts
// must be a well-formed document for Qt's XML reader too, or it would be
// stored and draw nothing. A group's icon, as the user imports it or a
// backup brings it, is checked as the group editor checks it, and an SVG
// that passes is drawn as the icon painter draws it, into a tinted mask.
#include "core/db/svg_icon.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/db/groups.h"
#include "core/text/utf8.h"
#include "fuzz/gui_application.h"
#include "ui/svg_image.h"

namespace db = sv::core::db;

namespace {

void draw(std::string_view svg) {
  (void)sv::ui::render_svg_mask(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())),
                                QSize(32, 32), Qt::red);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sv::fuzz::start_offscreen_gui();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!db::svg_icon_violation(text)) {
    QXmlStreamReader reader(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    while (!reader.atEnd()) reader.readNext();
    if (reader.hasError()) {
      std::fprintf(stderr, "accepted, but Qt reads: %s\n", qPrintable(reader.errorString()));
      std::abort();
    }
  }

  const auto stored = db::validate_group_icon(text);
  if (stored && stored->size() > db::kMaxGroupIconBytes) std::abort();
  const std::string_view trimmed = sv::core::text::trim_unicode_whitespace(text);
  if (trimmed.starts_with("<svg") && db::validate_svg_icon_text(trimmed)) draw(trimmed);
  return 0;
}
