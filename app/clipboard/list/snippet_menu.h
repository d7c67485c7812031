#pragma once

// The context menu of a quick-snippet chip, shared by the list's cards and
// the preview: Paste, Copy and, when the snippet has an open target, Open
// link (links) or Send e-mail (e-mail addresses).

#include <functional>
#include <string_view>
#include <vector>

#include "app/clipboard/model/list_item.h"
#include "ui/popup_menu.h"

namespace sv::app::clipboard {

struct SnippetMenuActions {
  std::function<void()> paste;
  std::function<void()> copy;
  std::function<void()> open;
};

[[nodiscard]] std::vector<ui::MenuEntry> snippet_context_menu(SnippetKind kind,
                                                              std::string_view text,
                                                              SnippetMenuActions actions);

}  // namespace sv::app::clipboard
