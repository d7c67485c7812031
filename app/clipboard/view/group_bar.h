#pragma once

// GroupBar: the strip of chips beside an item list with which the user
// narrows it: the range chips (all items, favourites), the kind chips
// (text, image, files) and one tab per user group, with the tabs' menus, the
// "more" dropdown and the bar's own menu. It filters nothing itself: it
// shows the query its panel hands it and turns clicks and menu choices into
// GroupBarEvent values, which the panel applies.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/clipboard/model/filter.h"
#include "app/clipboard/source/source.h"
#include "ui/chip_button.h"
#include "ui/group_bar_layout.h"
#include "ui/icon_name.h"
#include "ui/popup_menu.h"

namespace sv::app::clipboard {

namespace group_bar_event {
struct RangeChosen {
  ListRange range = ListRange::All;
};
struct KindChosen {
  ClipboardKind kind = ClipboardKind::Text;
};
struct GroupChosen {
  std::optional<std::string> id;
};
struct EditGroup {
  Group group;
};
struct HideGroup {
  Group group;
};
struct DeleteGroup {
  Group group;
};
struct NewGroup {};
struct ManageGroups {};
}  // namespace group_bar_event

// The eight events, numbered in this order.
using GroupBarEvent = std::variant<group_bar_event::RangeChosen, group_bar_event::KindChosen,
                                   group_bar_event::GroupChosen, group_bar_event::EditGroup,
                                   group_bar_event::HideGroup, group_bar_event::DeleteGroup,
                                   group_bar_event::NewGroup, group_bar_event::ManageGroups>;

enum class GroupBarLayoutMode : std::uint8_t {
  Top = 0,        // range and kind chips, then group tabs
  KindsOnly = 1,  // kind chips alone
  Side = 2,       // the favourites chip, then group tabs
};

// The key-hint view: chips show the key that reaches them.
inline constexpr std::uint8_t kKeyHintViewMode = 1;

struct GroupRangeLabel {
  std::string label;  // translated
  ui::IconName icon;
};
// Index 0 favourites, 1 text, 2 image, 3 files.
[[nodiscard]] GroupRangeLabel group_range_label(int index);

// What the bar shows, left to right, before the group tabs.
enum class BarChip : std::uint8_t { All, Favorite, Text, Image, Files, Separator };
[[nodiscard]] std::vector<BarChip> group_bar_chip_sequence(std::span<const GroupBarEntry> entries,
                                                           GroupBarLayoutMode layout);

// The state and hint of the range chip for `chip` on a bar.
struct RangeChipLook {
  ui::ChipState state = ui::ChipState::Normal;
  std::optional<std::string> hint;
  friend bool operator==(const RangeChipLook&, const RangeChipLook&) = default;
};
[[nodiscard]] RangeChipLook group_bar_range_look(GroupBarLayoutMode layout, std::uint8_t view_mode,
                                                 ListRange range, bool group_selected,
                                                 ListRange chip);

// The ids of the groups that are not hidden, in order.
[[nodiscard]] std::vector<std::string> visible_group_ids(const std::vector<Group>& groups);

// One chip of a bar, the header or the list: id, label, leading icon,
// trailing hint and state.
[[nodiscard]] ui::ChipButton* chip_button(const QString& id, const QString& label,
                                          std::optional<ui::IconName> leading_icon,
                                          std::optional<QString> trailing_hint, ui::ChipState state,
                                          QWidget* parent = nullptr);

class GroupBar final : public QWidget {
  Q_OBJECT

 public:
  explicit GroupBar(std::vector<GroupBarEntry> entries,
                    GroupBarLayoutMode layout = GroupBarLayoutMode::Top, QWidget* parent = nullptr);

  [[nodiscard]] const std::vector<GroupBarEntry>& entries() const { return entries_; }
  [[nodiscard]] const std::vector<Group>& groups() const { return groups_; }
  [[nodiscard]] const std::optional<std::string>& selected_group() const { return selected_group_; }
  [[nodiscard]] ListRange range() const { return range_; }
  [[nodiscard]] std::optional<ClipboardKind> category() const { return category_; }
  [[nodiscard]] std::uint8_t view_mode() const { return view_mode_; }
  [[nodiscard]] GroupBarLayoutMode layout_mode() const { return layout_; }
  [[nodiscard]] ui::GroupBarLayout& row() const { return *row_; }

  // The pane's query: its favourites range, kind and group.
  void group_bar_set_selection(const ListFilter& query);
  void group_bar_replace_groups(std::vector<Group> groups);
  void group_bar_set_view_mode(std::uint8_t mode);
  void set_entries(std::vector<GroupBarEntry> entries);
  void set_layout_mode(GroupBarLayoutMode layout);

  // Each emits one event while the bar exists.
  void group_bar_request_select(std::string id);
  void group_bar_request_edit(Group group);
  void group_bar_request_hide(Group group);
  void group_bar_request_delete(Group group);
  void group_bar_request_add();
  void group_bar_request_manage();

  // The menus, built afresh each time one opens.
  [[nodiscard]] std::vector<ui::MenuEntry> group_tab_menu(const Group& group);
  [[nodiscard]] std::vector<ui::MenuEntry> group_more_menu(const std::vector<Group>& groups);
  [[nodiscard]] std::vector<ui::MenuEntry> group_bar_menu();

 Q_SIGNALS:
  void groupBarEvent(const sv::app::clipboard::GroupBarEvent& event);

 private:
  void rebuild_chips();
  void refresh_chips();
  [[nodiscard]] const Group* find_group(const QString& id) const;

  std::vector<GroupBarEntry> entries_;
  std::vector<Group> groups_;
  std::optional<std::string> selected_group_;
  ListRange range_ = ListRange::All;
  std::uint8_t view_mode_ = 0;
  GroupBarLayoutMode layout_;
  std::optional<ClipboardKind> category_;
  ui::GroupBarLayout* row_ = nullptr;
  // The chips as built, with what each stands for.
  std::vector<std::pair<ui::ChipButton*, BarChip>> chips_;
};

}  // namespace sv::app::clipboard
