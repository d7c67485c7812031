#pragma once

// The WeType section, the body of the open "wetype" card while the
// companion is installed and switched on: the pairing state with Pair or
// Unpair, the phones in the group, the companion's last error while it runs,
// and the three switches of what is sent and received. The pairing dialog
// and the unpair confirmation with their tasks belong here. The section
// reads the companion's status anew on every refresh: a WeType or extension
// event of the core, a change of the settings copy.
//
// Names and errors from the companion are shown as plain text; the typed
// pairing code is never logged.

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/wetype/service.h"
#include "ui/one_shot.h"

class QVBoxLayout;

namespace sv::ui {
class Switch;
}

namespace sv::app::preferences::view {

class Preferences;

namespace wetype {

inline constexpr std::string_view kInvalidCodeMessage = "pairing code must contain six digits";

// The typed code trimmed of white space at both ends when it is then exactly
// six ASCII digits; else the error "pairing code must contain six digits".
[[nodiscard]] Result<std::string> wetype_pairing_code(std::string_view typed);

class WeTypeSection final : public QWidget {
  Q_OBJECT

 public:
  explicit WeTypeSection(Preferences& view, QWidget* parent = nullptr);

  // Reads the companion's status (an empty one without a core) and shows it.
  void refresh();
  // Shows `status`; `desktop_program`: the WeType desktop program runs here.
  void show_status(const core::wetype::WeTypeStatus& status, bool desktop_program);

 private:
  Preferences& view_;
  QVBoxLayout* state_rows_;
  std::vector<ui::Switch*> switches_;
  std::vector<QWidget*> switch_rows_;
};

// The pairing dialog and its task; nothing without a core.
void wetype_pair_dialog(Preferences& view);
// After OK: checks the typed code and pairs with it; the outcome shows as a
// toast (wetype_pair_result).
void wetype_pair_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                      std::shared_ptr<std::optional<std::string>> typed);
// "Paired. Copied items now sync automatically.", or the error's message.
void wetype_pair_result(Preferences& view, const Result<void>& result);

// The unpair confirmation and its task; nothing without a core.
void wetype_unpair_confirm(Preferences& view);
// After OK: unpairs; a failure shows its message in a toast.
void wetype_unpair_task(Preferences& view, ui::OneShot<bool>::Receiver answer);

}  // namespace wetype
}  // namespace sv::app::preferences::view
