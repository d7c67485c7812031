#pragma once

// The core's UTF-8 texts and the translated texts as Qt strings, for the
// panel's widgets.

#include <QString>
#include <string_view>

#include "app/clipboard/model/shared_text.h"
#include "app/i18n/i18n.h"

namespace sv::app::clipboard {

inline QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString qs(const SharedText& text) { return qs(text.view()); }

// The text of a translation key in the current language.
inline QString tr_key(std::string_view key) { return qs(i18n::i18n_text(key)); }

}  // namespace sv::app::clipboard
