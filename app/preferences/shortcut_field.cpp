/*
 * Builds the label, id and hint of a shortcut field from its state, asking the context for the
 * in-use message and the display text. Nothing is kept between calls, so the caller builds the
 * field again when the shortcut or the recording state changes.
 */
#include "app/preferences/shortcut_field.h"

#include "app/i18n/i18n.h"
#include "core/text/utf8.h"

namespace sv::app::preferences {
namespace {

QString text_of(std::string_view key) { return QString::fromStdString(i18n::i18n_text(key)); }

}  // namespace

ShortcutRecorderField shortcut_recorder_field(std::string_view field, std::string_view shortcut,
                                              bool recording, const ShortcutFieldContext& context,
                                              std::function<void()> on_click) {
  const QString record = text_of("preferences:controls.recordShortcut");
  const std::optional<QString> in_use = context.shortcut_in_use_message(field, shortcut, recording);
  QString label;
  // Recording comes first, so the prompt replaces even a set shortcut; a shortcut of nothing but
  // whitespace counts as not set.
  if (recording) {
    label = record;
  } else if (core::text::trim_unicode_whitespace(shortcut).empty()) {
    label = text_of("preferences:controls.shortcutNotSet");
  } else {
    label = context.shortcut_display_text(shortcut);
  }
  if (in_use && !recording) label += QStringLiteral(" \u26A0");
  return {.label = std::move(label),
          .element_id = QStringLiteral("shortcut-") + QString::fromUtf8(field.data(), field.size()),
          .hint = in_use.value_or(record),
          .on_click = std::move(on_click)};
}

}  // namespace sv::app::preferences
