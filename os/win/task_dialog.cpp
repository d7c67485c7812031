/*
 * Shows a modal task dialog built from a list of labels and maps the pressed button back to its
 * label's index. Labels become wide strings, the strings become buttons with consecutive ids, and
 * the id that comes back is turned into an index again. The configuration holds only pointers into
 * local variables, which therefore have to live until the dialog closes.
 */
#include "os/win/task_dialog.h"

#include <windows.h>
#include <commctrl.h>

#include <string_view>
#include <vector>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

// Lies above the predefined ids such as IDCANCEL (2), so a cancelled dialog can't be taken for a
// label.
constexpr int kFirstButtonId = 1000;

}  // namespace

std::optional<std::size_t> task_dialog_show(const std::string& title, const std::string& content,
                                            std::span<const std::string> labels) {
  if (labels.empty()) return std::nullopt;
  std::vector<std::wstring> texts;
  texts.reserve(labels.size());
  for (const std::string& label : labels) texts.push_back(to_wide(label));
  // Built only once `texts` is complete: another push_back there could move the strings and leave
  // these pointers dangling.
  std::vector<TASKDIALOG_BUTTON> buttons;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    buttons.push_back({kFirstButtonId + static_cast<int>(i), texts[i].c_str()});
  }
  const std::wstring wide_title = to_wide(title);
  const std::wstring wide_content = to_wide(content);

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  if (HMODULE module = GetModuleHandleW(nullptr)) {
    if (HICON icon = LoadIconW(module, MAKEINTRESOURCEW(1))) {
      config.hMainIcon = icon;
      config.dwFlags |= TDF_USE_HICON_MAIN;
    }
  }
  config.pszWindowTitle = wide_title.c_str();
  config.pszMainInstruction = wide_title.c_str();
  config.pszContent = wide_content.c_str();
  config.cButtons = static_cast<UINT>(buttons.size());
  config.pButtons = buttons.data();
  config.nDefaultButton = kFirstButtonId;

  int chosen = 0;
  if (const HRESULT result = TaskDialogIndirect(&config, &chosen, nullptr, nullptr);
      FAILED(result)) {
    core::log::warn(core::log::target::kOsDialogsWindows, "TaskDialogIndirect failed: {}",
                    hresult_text(result));
    return std::nullopt;
  }
  // With three labels 1000 to 1002 are accepted and 1002 gives index 2; IDCANCEL falls outside.
  if (chosen < kFirstButtonId || chosen >= kFirstButtonId + static_cast<int>(buttons.size())) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(chosen - kFirstButtonId);
}

}  // namespace sv::os::win
