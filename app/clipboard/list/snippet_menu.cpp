/*
 * Builds a chip's menu entries in order, moving each callback out of the by-value actions into its
 * entry; snippet_open_target decides whether a third entry follows Paste and Copy.
 */
#include "app/clipboard/list/snippet_menu.h"

#include <utility>

#include "app/clipboard/model/qt_text.h"
#include "app/clipboard/model/row_parts.h"

namespace sv::app::clipboard {

std::vector<ui::MenuEntry> snippet_context_menu(SnippetKind kind, std::string_view text,
                                                SnippetMenuActions actions) {
  std::vector<ui::MenuEntry> entries;
  entries.push_back(ui::MenuEntry::item(tr_key("clipboard:menu.paste"), std::move(actions.paste)));
  entries.push_back(ui::MenuEntry::item(tr_key("clipboard:menu.copy"), std::move(actions.copy)));
  // Without an open target, actions.open is discarded uncalled. With one, kind only picks the
  // label: anything other than Link gets the sendEmail key.
  if (snippet_open_target(kind, text)) {
    const std::string_view key =
        kind == SnippetKind::Link ? "clipboard:menu.openLink" : "clipboard:menu.sendEmail";
    entries.push_back(ui::MenuEntry::item(tr_key(key), std::move(actions.open)));
  }
  return entries;
}

}  // namespace sv::app::clipboard
