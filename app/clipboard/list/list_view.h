#pragma once

// The list's view tree below the panel: the ClipboardList (its rows, or the
// empty state once a loaded list has nothing) and the bar at the bottom: the
// footer with the position and its chips, or, in multi-select mode, the
// selection bar with its counts and actions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/clipboard/model/filter.h"
#include "app/clipboard/source/source.h"
#include "core/settings/shortcuts.h"

class QLabel;
class QHBoxLayout;

namespace sv::ui {
class ChipButton;
}

namespace sv::app::clipboard {

class ClipboardList;

// The empty state's message for a query: the key of
// empty_state_message_key with the keyword, the kind tab's name and the
// group's name (or "clipboard:empty.groupFallback" for a group that is
// gone) as its arguments, each only where it applies.
[[nodiscard]] QString empty_state_text(const ListFilter& query, std::span<const Group> groups);

// What the bottom bar shows.
struct ListBarState {
  std::uint64_t total = 0;
  std::uint64_t focus_row = 0;
  bool secondary = false;
  // Multi-select mode and its selection.
  bool selecting = false;
  std::size_t checked = 0;
  bool all_checked = false;
  bool select_all_loading = false;
  friend bool operator==(const ListBarState&, const ListBarState&) = default;
};

class ListBottomBar final : public QWidget {
  Q_OBJECT

 public:
  explicit ListBottomBar(QWidget* parent = nullptr);

  void set_state(const ListBarState& state);
  // The key hints of the chips, from the panel shortcuts.
  void set_shortcuts(const core::settings::Shortcuts& shortcuts);
  [[nodiscard]] const ListBarState& state() const { return state_; }
  // The whole text; the label shows it cut with "…" when the chips leave it
  // too little room.
  [[nodiscard]] QString text() const { return full_text_; }
  // The key hints the chips show now: some give way on a narrow bar.
  [[nodiscard]] std::vector<QString> shown_hints() const;

 Q_SIGNALS:
  void select_requested();
  void shortcuts_requested();
  void preferences_requested();
  void toggle_all_requested();
  void paste_requested();
  void delete_requested();
  void exit_requested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void fit_chips();
  void fit_text();

  ListBarState state_;
  QString full_text_;
  QLabel* text_;
  ui::ChipButton* select_;
  ui::ChipButton* shortcuts_;
  ui::ChipButton* preferences_;
  ui::ChipButton* toggle_all_;
  ui::ChipButton* paste_;
  ui::ChipButton* delete_;
  ui::ChipButton* exit_;
  // Each chip's key hint as the shortcuts give it.
  std::vector<std::pair<ui::ChipButton*, std::optional<QString>>> hints_;
};

// The list with its bottom bar.
class ClipboardListView final : public QWidget {
  Q_OBJECT

 public:
  explicit ClipboardListView(SourceHandle source, QWidget* parent = nullptr);

  [[nodiscard]] ClipboardList& list() const { return *list_; }
  [[nodiscard]] ListBottomBar& bar() const { return *bar_; }
  void set_secondary(bool secondary);
  // Brings the bar up to the list after a frame.
  void refresh_bar();

 private:
  ClipboardList* list_;
  ListBottomBar* bar_;
  bool secondary_ = false;
};

}  // namespace sv::app::clipboard
