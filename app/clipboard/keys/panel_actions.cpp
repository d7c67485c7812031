/*
 * Turns the shortcut settings into keymap bindings and into the list of hook keys.
 * register_panel_actions makes the action names and help texts known; panel_key_bindings then
 * reads the strokes of each shortcut id, parses them and pairs each with an action from
 * action_for. Everything is built in local lists first, so an error on the way leaves the keymap
 * and the hook keys untouched. Bindings of other contexts are carried over on each rebuild.
 */
#include "app/clipboard/keys/panel_actions.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/log/log.h"
#include "core/settings/key_chord.h"
#include "core/settings/panel_keys.h"
#include "os/keyboard.h"

namespace sv::app::clipboard {
namespace {

using A = core::settings::PanelShortcutAction;
namespace pa = panel_action;

// Both pointers refer to string literals or constants, so an entry owns nothing and the table can
// be constexpr.
struct ActionInfo {
  const char* name;
  const char* help;
};

// The size is written out: one entry too many fails to compile, but one too few leaves null
// pointers at the end. Change the number together with the list.
constexpr std::array<ActionInfo, 25> kActions{{
    {pa::kDismiss, "Esc：按多选、分组、分类、窗口的顺序逐层退出。"},
    {pa::kPasteSelected, "Enter：粘贴当前项；多选时勾选 / 取消当前项。"},
    {pa::kPasteSelectedPlain, "Mod+Enter：粘贴为纯文本 / 路径。"},
    {pa::kQuickPaste,
     "Mod+数字：粘贴第 N 个可见项（包含置顶行）（`slot` 0–9 对应数字键 1–9、0）。"},
    {pa::kSelectNext, "↓：当前项下移。"},
    {pa::kSelectPrevious, "↑：当前项上移。"},
    {pa::kSelectAll, "Mod+A：进入多选并全选 / 取消全选。"},
    {pa::kCopySelected, "Mod+C：复制当前项。"},
    {pa::kDeleteSelected,
     "Delete / Mod+Delete / Mod+Backspace：删除当前项；多选时删除已勾选的记录。"},
    {pa::kToggleFavorite, "Mod+D：收藏 / 取消收藏当前项。"},
    {pa::kTogglePinned, "Mod+T：置顶 / 取消置顶当前项。"},
    {pa::kEditNote, "Mod+M：编辑当前项的备注。"},
    {pa::kEditContent, "Mod+E：编辑当前项的内容。"},
    {pa::kSplitSelected, "Mod+S：拆词。"},
    {pa::kOpenSelected, "Mod+O：打开链接 / 邮箱 / 文件位置。"},
    {pa::kFocusSearch, "Mod+F：聚焦搜索框（进入编辑态）。"},
    {pa::kToggleRange, "Mod+Q：切换全部 / 收藏。"},
    {pa::kNextCategory, "→：下一个分类。"},
    {pa::kPreviousCategory, "←：上一个分类。"},
    {pa::kNextGroup, "Tab：下一个自定义分组。"},
    {pa::kPreviousGroup, "Shift+Tab：上一个自定义分组。"},
    {pa::kNewGroup, "Mod+N：新增分组。"},
    {pa::kShowShortcuts, "Mod+K：快捷键列表。"},
    {pa::kPinWindow, "Mod+P：固定 / 取消固定窗口。"},
    {pa::kOpenPreferences, "Mod+,：打开偏好设置。"},
}};

// The action of a shortcut id: the first one for its first stroke, the
// second for every later one (navigate, switchCategory, switchCustomGroup);
// nothing for the space-bar ids, which the list handles itself.
std::optional<const char*> action_for(A id, std::size_t position) {
  // `position` is the stroke's index within its id: 0 takes the first action, 1 and above the
  // later one.
  const auto pick = [position](const char* first, const char* later) {
    return position == 0 ? first : later;
  };
  // There is no default label, so a compiler that checks enum switches can point out an id added
  // later without a case.
  switch (id) {
    case A::PasteSelected:
      return pa::kPasteSelected;
    case A::PasteSelectedPlain:
      return pa::kPasteSelectedPlain;
    case A::PasteNth:
      return pa::kQuickPaste;
    case A::CopySelected:
      return pa::kCopySelected;
    case A::FavoriteSelected:
      return pa::kToggleFavorite;
    case A::PinSelected:
      return pa::kTogglePinned;
    case A::NoteSelected:
      return pa::kEditNote;
    case A::EditContent:
      return pa::kEditContent;
    case A::SplitSelected:
      return pa::kSplitSelected;
    case A::OpenSelected:
      return pa::kOpenSelected;
    case A::DeleteSelected:
      return pa::kDeleteSelected;
    case A::SelectAll:
      return pa::kSelectAll;
    case A::Navigate:
      // The order of the strokes carries the meaning: up comes first in the defaults, so index 0
      // selects the previous item and index 1 the next.
      return pick(pa::kSelectPrevious, pa::kSelectNext);
    case A::SwitchCategory:
      return pick(pa::kPreviousCategory, pa::kNextCategory);
    case A::SwitchCustomGroup:
      // The other way round from the two pairs above: the first stroke is Tab, which goes forward,
      // and the second is Shift+Tab, which goes back.
      return pick(pa::kNextGroup, pa::kPreviousGroup);
    case A::FocusSearch:
      return pa::kFocusSearch;
    case A::ToggleRange:
      return pa::kToggleRange;
    case A::CreateGroup:
      return pa::kNewGroup;
    case A::PreviewSelected:
    case A::ViewImage:
      return std::nullopt;
    case A::PinWindow:
      return pa::kPinWindow;
    case A::ShowShortcuts:
      return pa::kShowShortcuts;
    case A::OpenPreference:
      return pa::kOpenPreferences;
    case A::ClosePreviewFilterWindow:
      return pa::kDismiss;
  }
  // Reached only with a value that none of the cases names.
  return std::nullopt;
}

// The ids whose keys also work while the search field has the focus.
bool also_in_search(A id) {
  return id == A::PasteSelected || id == A::PasteSelectedPlain || id == A::Navigate ||
         id == A::SwitchCustomGroup || id == A::FocusSearch || id == A::ClosePreviewFilterWindow;
}

}  // namespace

void register_panel_actions(ui::Keymap& keymap) {
  for (const ActionInfo& action : kActions) {
    const QString name = QString::fromUtf8(action.name);
    // The last argument is false for QuickPaste alone. That action needs a slot value taken from
    // its stroke, and building it by name without one is refused.
    keymap.register_action(name, QString::fromUtf8(action.help),
                           name != QLatin1String(pa::kQuickPaste));
  }
}

void panel_key_bindings(const std::map<std::string, std::string>& panel, ui::Keymap& keymap) {
  const auto panel_context = ui::parse_key_context(QString::fromLatin1(kPanelContext));
  const auto search_context = ui::parse_key_context(QString::fromLatin1(kSearchInputContext));
  // Checked before anything is built, because a missing context would make a panel binding apply
  // everywhere.
  if (!panel_context || !search_context) {
    core::log::error(kPanelKeysTarget, "could not build panel key bindings: {}",
                     "the panel key contexts do not parse");
    return;
  }

  std::vector<ui::KeyBinding> built;
  os::HookKeys hook_keys;
  for (const A id : core::settings::panel_actions()) {
    const auto strokes = core::settings::panel_action_strokes(panel, id);
    for (std::size_t position = 0; position < strokes.size(); ++position) {
      const std::string& stroke = strokes[position];
      const auto chord = core::settings::parse_keystroke(stroke);
      // A single stroke that does not parse gives up the whole rebuild, not just its own binding.
      // The return comes before the keymap is touched, so the former keys go on working.
      if (!chord) {
        core::log::error(kPanelKeysTarget,
                         "could not build panel key bindings: {} is no key stroke", stroke);
        return;
      }
      // Two ids may share a chord; the hook list holds it once.
      if (std::find(hook_keys.begin(), hook_keys.end(), *chord) == hook_keys.end()) {
        hook_keys.push_back(*chord);
      }
      // The hook key is already recorded at this point. The strokes of PreviewSelected and
      // ViewImage therefore reach the hook list although they get no binding.
      const auto name = action_for(id, position);
      if (!name) continue;
      ui::KeyAction action{QString::fromUtf8(*name), std::nullopt};
      // The slot travels as the character code of the stroke's last character: a stroke ending in
      // "7" gives 55, the code of '7', not the number 7.
      if (id == A::PasteNth) action.value = static_cast<std::uint32_t>(stroke.back());
      built.push_back({*chord, action, panel_context});
      // A second binding of the same chord, since a context holds for one predicate; without it
      // the key would do nothing in the search field.
      if (also_in_search(id)) built.push_back({*chord, action, search_context});
    }
  }

  // Copied out before clear_bindings empties the list they are read from. The panel's former
  // bindings are filtered out here, which keeps repeated calls from piling up duplicates.
  std::vector<ui::KeyBinding> kept = collect(keymap_foreign_bindings(keymap.bindings()));
  keymap.clear_bindings();
  // The foreign bindings go in first and so keep their place ahead of the panel's.
  keymap.add_bindings(std::move(kept));
  keymap.add_bindings(std::move(built));
  // Published last, when no error return is left, so the hook keys and the bindings change
  // together.
  os::publish_hook_keys(std::move(hook_keys));
}

}  // namespace sv::app::clipboard
