/*
 * Builds the list of shortcuts and shows it in a dialog. open_shortcut_sheet asks
 * shortcut_sheet_body for a scrolling list, which adds one panel_shortcut_row per action in the
 * fixed order. Each row takes its key caps from panel_shortcut_parts, which works on plain strings
 * and needs no widgets. Strokes come from the settings at the moment of opening, and the dialog
 * request takes over the finished list.
 */
#include "app/clipboard/keys/shortcut_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/clipboard/model/key_display.h"
#include "app/i18n/i18n.h"
#include "core/settings/panel_keys.h"
#include "ui/divided_row.h"
#include "ui/dialog.h"
#include "ui/kbd.h"
#include "ui/scroll_area.h"
#include "ui/theme.h"

namespace sv::app::clipboard {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Rounds to whole pixels, since Qt's margins and heights here are ints.
int px(float rems) { return static_cast<int>(std::lround(ui::rems(rems))); }

// Two steps per stroke: it is split into names such as "CmdOrCtrl" and "k", then each name becomes
// a cap text, here "Ctrl" and "K".
void add_stroke_parts(std::vector<ShortcutPart>& parts, std::string_view stroke) {
  for (const std::string& part : shortcut_display_text(stroke)) {
    parts.push_back({panel_key_display(part)});
  }
}

}  // namespace

std::string panel_action_label(PanelShortcutAction action) {
  return i18n::i18n_text("clipboard:shortcuts." +
                         std::string(core::settings::panel_shortcut_action_key(action)));
}

std::vector<ShortcutPart> panel_shortcut_parts(PanelShortcutAction action,
                                               const std::vector<std::string>& strokes) {
  std::vector<ShortcutPart> parts;
  // Must come first, as front() below is undefined on an empty list. The row takes the empty
  // result as "not set".
  if (strokes.empty()) return parts;
  if (core::settings::panel_action_is_fixed(action)) {
    for (const std::string& stroke : strokes) {
      // Skipped for the first stroke, so the separator stands between strokes and not before them:
      // ↑ / ↓.
      if (!parts.empty()) parts.push_back({"/", true});
      add_stroke_parts(parts, stroke);
    }
    return parts;
  }
  add_stroke_parts(parts, strokes.front());
  // The last part is the digit, since modifiers come before it. Ctrl and 1 become Ctrl and 1-0,
  // one row standing for all ten slots.
  if (action == PanelShortcutAction::PasteNth) parts.back() = {"1-0"};
  return parts;
}

QWidget* panel_shortcut_row(PanelShortcutAction action, const std::vector<std::string>& strokes,
                            std::size_t index, QWidget* parent) {
  const ui::Palette& palette = ui::theme_palette();
  auto* row = new ui::DividedRow(index == 0, parent);
  // The stable name lets a row be found by its action's key, whatever the language of its label.
  row->setObjectName(QStringLiteral("clipboard-shortcut-") +
                     qs(std::string(core::settings::panel_shortcut_action_key(action))));
  row->setMinimumHeight(px(2.25F));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, px(0.25F), 0, px(0.25F));
  line->setSpacing(px(1.0F));
  auto* label = new QLabel(qs(panel_action_label(action)), row);
  label->setFont(ui::text_size_font(ui::TextSize::Small));
  label->setMinimumWidth(0);
  // A long label wraps beside its keys in a narrow panel instead of being
  // cut off.
  label->setWordWrap(true);
  // Ignored lets the layout set the width without regard to the text's own length;
  // height-for-width then lets the row grow by the lines the text wraps into.
  QSizePolicy wrapping(QSizePolicy::Ignored, QSizePolicy::Preferred);
  wrapping.setHeightForWidth(true);
  label->setSizePolicy(wrapping);
  // A changed copy is set back, because palette() returns a const reference.
  QPalette ink = label->palette();
  ink.setColor(QPalette::WindowText, palette.text);
  label->setPalette(ink);
  // Stretch 1 gives the label the spare width; the keys are added with none and keep their own
  // size at the right.
  line->addWidget(label, 1);
  const std::vector<ShortcutPart> parts = panel_shortcut_parts(action, strokes);
  if (parts.empty()) {
    auto* unset = new QLabel(qs(i18n::i18n_text("preferences:controls.shortcutNotSet")), row);
    unset->setFont(ui::text_size_font(ui::TextSize::XSmall));
    QPalette faint = unset->palette();
    faint.setColor(QPalette::WindowText, palette.tertiary);
    unset->setPalette(faint);
    line->addWidget(unset, 0, Qt::AlignVCenter);
    return row;
  }
  auto* keys = new QHBoxLayout();
  keys->setContentsMargins(0, 0, 0, 0);
  keys->setSpacing(static_cast<int>(std::lround(ui::shortcut_style().gap)));
  for (const ShortcutPart& part : parts) {
    // The cast gives both branches a common type, as a conditional expression cannot find the
    // shared base class by itself. `row` is the parent and so owns the cap.
    QWidget* cap = part.separator ? static_cast<QWidget*>(new ui::ShortcutSeparator(row))
                                  : new ui::Kbd(qs(part.text), row);
    keys->addWidget(cap, 0, Qt::AlignVCenter);
  }
  line->addLayout(keys);
  return row;
}

int shortcut_sheet_max_height(int viewport_height) {
  // The upper limit is applied last and wins. A viewport of 300 px gives 100, raised to 160; one
  // of 500 px gives 300; a very high one stops at 30 rem.
  return std::min(std::max(viewport_height - 200, 160), px(30.0F));
}

std::unique_ptr<QWidget> shortcut_sheet_body(const core::settings::Settings& settings,
                                             int viewport_height) {
  auto list = std::make_unique<ui::ScrollArea>(QStringLiteral("clipboard-shortcuts"));
  list->content_layout()->setContentsMargins(0, 0, px(0.75F), 0);
  list->content_layout()->setSpacing(0);
  for (std::size_t i = 0; i < kShortcutSheetOrder.size(); ++i) {
    const PanelShortcutAction action = kShortcutSheetOrder.at(i);
    // `i` tells the row whether it is the first, the one without a divider.
    list->content_layout()->addWidget(panel_shortcut_row(
        action, core::settings::panel_action_strokes(settings.shortcuts.panel, action), i,
        list->content()));
  }
  // As high as the rows, up to the limit; beyond it the list scrolls.
  const int rows = list->content()->sizeHint().height();
  // Fixed after the loop, because the size hint covers just the rows added so far.
  list->setFixedHeight(std::min(rows, shortcut_sheet_max_height(viewport_height)));
  return list;
}

void open_shortcut_sheet(QWidget* window, const core::settings::Settings& settings) {
  ui::DialogRequest request;
  request.title = qs(i18n::i18n_text("clipboard:shortcuts.title"));
  // The library's OK ("common:ui.ok") follows the language while it shows.
  request.show_cancel = false;
  // The height is read once here; the list does not follow a later resize of the window.
  request.body = shortcut_sheet_body(settings, window->height());
  // Only OK closes it; its answer tells nothing.
  (void)ui::open_dialog(window, std::move(request));
}

}  // namespace sv::app::clipboard
