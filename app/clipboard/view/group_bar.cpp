/*
 * Shows the bar of range chips, kind chips and group tabs, and reports what the user does with it
 * as groupBarEvent signals. A click does not change the bar's own selection: the owner answers the
 * event and passes the new filter to group_bar_set_selection, which restyles the chips. Groups
 * come in through group_bar_replace_groups and are looked up by id when a menu opens. New entries
 * or a new layout rebuild the chips, while a new selection or view mode only refreshes the
 * existing ones. The layout row calls back into the bar through the handlers set in the
 * constructor.
 */
#include "app/clipboard/view/group_bar.h"

#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/clipboard/model/qt_text.h"
#include "app/i18n/i18n.h"
#include "ui/asset_source.h"
#include "ui/tooltip.h"

namespace sv::app::clipboard {
namespace {

using ui::ChipState;
using ui::IconName;
using ui::MenuEntry;
namespace ev = group_bar_event;

struct RangeRow {
  const char* name;
  IconName icon;
};
// The order matters: row 0 is the favourites range, and a kind reads the row at its numeric value
// plus one. A kind of value 1 reads row 2, "image". Reordering ClipboardKind or these rows alone
// would give chips the wrong label and icon.
constexpr std::array<RangeRow, 4> kRangeRows{{
    {"favorite", IconName::LetsIconsStar},
    {"text", IconName::FileDock},
    {"image", IconName::ImgBox},
    {"files", IconName::FolderFileAlt},
}};

// Kind chips and separators both answer false, so a caller that cares about the difference has to
// sort out separators first.
bool is_range(BarChip chip) { return chip == BarChip::All || chip == BarChip::Favorite; }

BarChip chip_of(GroupBarEntry entry) {
  switch (entry) {
    case GroupBarEntry::Favorite:
      return BarChip::Favorite;
    case GroupBarEntry::Text:
      return BarChip::Text;
    case GroupBarEntry::Image:
      return BarChip::Image;
    case GroupBarEntry::Files:
      return BarChip::Files;
  }
  return BarChip::Text;
}

// All, Favorite and Separator would come out as Text here, so callers rule them out beforehand, as
// rebuild_chips and refresh_chips do.
ClipboardKind kind_of(BarChip chip) {
  switch (chip) {
    case BarChip::Image:
      return ClipboardKind::Image;
    case BarChip::Files:
      return ClipboardKind::Files;
    default:
      return ClipboardKind::Text;
  }
}

const char* kind_id(ClipboardKind kind) {
  switch (kind) {
    case ClipboardKind::Text:
      return "group-text";
    case ClipboardKind::Image:
      return "group-image";
    case ClipboardKind::Files:
      return "group-files";
  }
  return "group-text";
}

// The row's range part holds whichever chips the bar passes to set_range_part, kind chips
// included, which is why KindsOnly goes with RangesOnly.
ui::GroupBarKind row_kind(GroupBarLayoutMode layout) {
  switch (layout) {
    case GroupBarLayoutMode::Top:
      return ui::GroupBarKind::Top;
    case GroupBarLayoutMode::KindsOnly:
      return ui::GroupBarKind::RangesOnly;
    case GroupBarLayoutMode::Side:
      return ui::GroupBarKind::Side;
  }
  return ui::GroupBarKind::Top;
}

ui::IconSource group_icon(const Group& group) {
  return ui::IconSource::from_path(ui::svg_icon_from_path(qs(group.icon)));
}

}  // namespace

GroupRangeLabel group_range_label(int index) {
  // at() throws for an index outside 0 to 3; a negative one becomes a huge unsigned value and
  // throws as well.
  const RangeRow& row = kRangeRows.at(static_cast<std::size_t>(index));
  return {i18n::i18n_text(std::string("clipboard:groups.") + row.name), row.icon};
}

// Top starts with All and puts a separator at each change between range and kind chips. Favorite,
// Text, Image gives All, Favorite, Separator, Text, Image; with Text, Favorite, Image each entry
// is preceded by a separator. KindsOnly drops Favorite and needs no separators. Side ignores the
// entries and shows Favorite alone.
std::vector<BarChip> group_bar_chip_sequence(std::span<const GroupBarEntry> entries,
                                             GroupBarLayoutMode layout) {
  std::vector<BarChip> chips;
  switch (layout) {
    case GroupBarLayoutMode::Side:
      return {BarChip::Favorite};
    case GroupBarLayoutMode::KindsOnly:
      for (const GroupBarEntry entry : entries) {
        if (entry != GroupBarEntry::Favorite) chips.push_back(chip_of(entry));
      }
      return chips;
    case GroupBarLayoutMode::Top:
      break;
  }
  chips.push_back(BarChip::All);
  for (const GroupBarEntry entry : entries) {
    const BarChip chip = chip_of(entry);
    // A line where range chips and kind chips meet.
    const auto last = std::find_if(chips.rbegin(), chips.rend(),
                                   [](BarChip c) { return c != BarChip::Separator; });
    // All is already in the list, so a last chip is found; the rend() test guards the dereference
    // should that first push ever go.
    if (last != chips.rend() && is_range(*last) != is_range(chip)) {
      chips.push_back(BarChip::Separator);
    }
    chips.push_back(chip);
  }
  return chips;
}

// In the side layout the single chip is active while no group is selected, whatever the range is.
// Elsewhere a selected group plays no part: the chip of the current range is active. In the key
// hint view mode a chip that is not current carries "Q", so with range All the hint sits on
// Favorite, and with Favorites on All.
RangeChipLook group_bar_range_look(GroupBarLayoutMode layout, std::uint8_t view_mode,
                                   ListRange range, bool group_selected, ListRange chip) {
  if (layout == GroupBarLayoutMode::Side) {
    return {group_selected ? ChipState::Normal : ChipState::Active, std::nullopt};
  }
  if (view_mode == kKeyHintViewMode && range != chip) return {ChipState::Normal, "Q"};
  return {range == chip ? ChipState::Active : ChipState::Normal, std::nullopt};
}

// Keeps the order of the groups, leaving out the hidden ones.
std::vector<std::string> visible_group_ids(const std::vector<Group>& groups) {
  std::vector<std::string> ids;
  for (const Group& group : groups) {
    if (!group.is_hidden) ids.push_back(group.id.str());
  }
  return ids;
}

ui::ChipButton* chip_button(const QString& id, const QString& label,
                            std::optional<ui::IconName> leading_icon,
                            std::optional<QString> trailing_hint, ui::ChipState state,
                            QWidget* parent) {
  auto* chip = new ui::ChipButton(id, label, parent);
  if (leading_icon) chip->set_leading_icon(ui::IconSource::named(*leading_icon));
  chip->set_hint(std::move(trailing_hint));
  chip->set_state(state);
  return chip;
}

GroupBar::GroupBar(std::vector<GroupBarEntry> entries, GroupBarLayoutMode layout, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)), layout_(layout) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The handlers and menu callbacks hold a QPointer, not `this`, because a menu can still be open
  // when the bar is destroyed. They then do nothing or return an empty menu.
  QPointer<GroupBar> self(this);
  ui::GroupBarHandlers handlers;
  handlers.tab = [self](const QString& id) {
    if (self) self->group_bar_request_select(id.toStdString());
  };
  handlers.tab_menu = [self](const QString& id) {
    // The id is resolved when the menu opens, so the entries carry the group as it is at that
    // moment. An id that is no longer known gives an empty menu.
    const Group* group = self ? self->find_group(id) : nullptr;
    return group ? self->group_tab_menu(*group) : std::vector<MenuEntry>{};
  };
  handlers.more_menu = [self](const std::vector<QString>& overflow) {
    if (!self) return std::vector<MenuEntry>{};
    std::vector<Group> groups;
    for (const QString& id : overflow) {
      if (const Group* group = self->find_group(id)) groups.push_back(*group);
    }
    return self->group_more_menu(groups);
  };
  handlers.create = [self] {
    if (self) self->group_bar_request_add();
  };
  handlers.create_menu = [self] {
    return self ? self->group_bar_menu() : std::vector<MenuEntry>{};
  };
  row_ = new ui::GroupBarLayout(row_kind(layout_), std::move(handlers), this);
  column->addWidget(row_);
  ui::attach_context_menu(
      *row_, [self] { return self ? self->group_bar_menu() : std::vector<MenuEntry>{}; });
  // Comes last because it fills row_, which has to exist by then.
  rebuild_chips();
}

// The result points into groups_ and is valid only until group_bar_replace_groups assigns a new
// list. Whoever keeps a group longer has to copy it, as the menus do. Returns null for an unknown
// id.
const Group* GroupBar::find_group(const QString& id) const {
  const std::string key = id.toStdString();
  const auto found = std::find_if(groups_.begin(), groups_.end(),
                                  [&](const Group& group) { return group.id.view() == key; });
  return found == groups_.end() ? nullptr : &*found;
}

void GroupBar::set_entries(std::vector<GroupBarEntry> entries) {
  // Equal entries leave the existing buttons and their state alone instead of creating them anew.
  if (entries == entries_) return;
  entries_ = std::move(entries);
  rebuild_chips();
}

void GroupBar::set_layout_mode(GroupBarLayoutMode layout) {
  if (layout == layout_) return;
  layout_ = layout;
  row_->set_kind(row_kind(layout_));
  rebuild_chips();
}

// Makes new buttons for the current entries and layout and hands them to the row. The old list is
// emptied first, so the closing refresh touches only the new buttons. Separators go to the row but
// not into chips_, which lets refresh_chips treat a chip that is not a range as a kind.
void GroupBar::rebuild_chips() {
  chips_.clear();
  std::vector<ui::GroupBarRangeElement> elements;
  QPointer<GroupBar> self(this);
  for (const BarChip chip : group_bar_chip_sequence(entries_, layout_)) {
    if (chip == BarChip::Separator) {
      // An element without a button stands for the separator.
      elements.push_back({});
      continue;
    }
    ui::ChipButton* button = nullptr;
    if (chip == BarChip::All) {
      button = chip_button(QStringLiteral("group-range-all"), tr_key("clipboard:groups.all"),
                           IconName::Widget, std::nullopt, ChipState::Normal);
      connect(button, &QAbstractButton::clicked, this, [self] {
        if (self) Q_EMIT self->groupBarEvent(ev::RangeChosen{ListRange::All});
      });
    } else if (chip == BarChip::Favorite) {
      const GroupRangeLabel label = group_range_label(0);
      button = chip_button(QStringLiteral("group-range-favorite"), qs(label.label), label.icon,
                           std::nullopt, ChipState::Normal);
      connect(button, &QAbstractButton::clicked, this, [self] {
        if (self) Q_EMIT self->groupBarEvent(ev::RangeChosen{ListRange::Favorites});
      });
    } else {
      const ClipboardKind kind = kind_of(chip);
      // Plus one skips the favourites row at the head of kRangeRows.
      const GroupRangeLabel label = group_range_label(static_cast<int>(kind) + 1);
      button = chip_button(QString::fromLatin1(kind_id(kind)), qs(label.label), label.icon,
                           std::nullopt, ChipState::Normal);
      connect(button, &QAbstractButton::clicked, this, [self, kind] {
        if (self) Q_EMIT self->groupBarEvent(ev::KindChosen{kind});
      });
    }
    // Square chips: the bar keeps its room for the group tabs; the label is
    // the chip's tooltip and accessible name.
    button->set_icon_only(true);
    ui::with_tooltip(button, button->text());
    chips_.emplace_back(button, chip);
    elements.push_back({button});
  }
  row_->set_range_part(std::move(elements));
  // The buttons were created in the normal state without a hint; this brings back the current
  // selection and view mode.
  refresh_chips();
}

// Range and kind are judged separately, so two chips can be active together: in the top layout,
// range All with category Image lights both All and Image.
void GroupBar::refresh_chips() {
  for (const auto& [button, chip] : chips_) {
    if (is_range(chip)) {
      const ListRange own = chip == BarChip::All ? ListRange::All : ListRange::Favorites;
      const RangeChipLook look =
          group_bar_range_look(layout_, view_mode_, range_, selected_group_.has_value(), own);
      button->set_state(look.state);
      button->set_hint(look.hint ? std::optional<QString>(qs(*look.hint)) : std::nullopt);
    } else {
      button->set_state(category_ == kind_of(chip) ? ChipState::Active : ChipState::Normal);
    }
  }
  row_->set_current(selected_group_ ? std::optional<QString>(qs(*selected_group_)) : std::nullopt);
  // A hint changes a chip's width, and with it how many tabs fit.
  row_->refit();
}

void GroupBar::group_bar_set_selection(const ListFilter& query) {
  range_ = query.range;
  category_ = query.category;
  selected_group_ = query.group_id;
  refresh_chips();
}

// Hidden groups are passed to the row with their flag, not dropped here. The selection is left as
// it was. Pointers from find_group into the former list are invalid after the move.
void GroupBar::group_bar_replace_groups(std::vector<Group> groups) {
  groups_ = std::move(groups);
  std::vector<ui::GroupBarTab> tabs;
  for (const Group& group : groups_) {
    tabs.push_back({qs(group.id), qs(group.name), qs(group.icon), group.is_hidden});
  }
  row_->set_groups(std::move(tabs));
  update();
}

// The early return also spares the row a refit when the mode stays the same.
void GroupBar::group_bar_set_view_mode(std::uint8_t mode) {
  if (mode == view_mode_) return;
  view_mode_ = mode;
  refresh_chips();
}

// This and the request methods below only emit; carrying out the change is left to the receiver of
// the signal. The group travels by value, so the event does not depend on groups_ staying
// unchanged.
void GroupBar::group_bar_request_select(std::string id) {
  Q_EMIT groupBarEvent(ev::GroupChosen{std::move(id)});
}
void GroupBar::group_bar_request_edit(Group group) {
  Q_EMIT groupBarEvent(ev::EditGroup{std::move(group)});
}
void GroupBar::group_bar_request_hide(Group group) {
  Q_EMIT groupBarEvent(ev::HideGroup{std::move(group)});
}
void GroupBar::group_bar_request_delete(Group group) {
  Q_EMIT groupBarEvent(ev::DeleteGroup{std::move(group)});
}
void GroupBar::group_bar_request_add() { Q_EMIT groupBarEvent(ev::NewGroup{}); }
void GroupBar::group_bar_request_manage() { Q_EMIT groupBarEvent(ev::ManageGroups{}); }

// Each action captures its own copy of the group, since groups_ may be replaced while the menu is
// open. The action then reports the group as it was when the menu was built.
std::vector<MenuEntry> GroupBar::group_tab_menu(const Group& group) {
  QPointer<GroupBar> self(this);
  std::vector<MenuEntry> entries;
  entries.push_back(MenuEntry::item(tr_key("clipboard:groups.edit"), [self, group] {
                      if (self) self->group_bar_request_edit(group);
                    }).icon(IconName::Pencil));
  entries.push_back(MenuEntry::item(tr_key("clipboard:groups.hide"), [self, group] {
                      if (self) self->group_bar_request_hide(group);
                    }).icon(IconName::LucideEyeOff));
  entries.push_back(MenuEntry::separator());
  entries.push_back(MenuEntry::item(tr_key("clipboard:groups.delete"),
                                    [self, group] {
                                      if (self) self->group_bar_request_delete(group);
                                    })
                        .icon(IconName::Trash2)
                        .danger());
  return entries;
}

// Lists the groups passed in, then a separator, the add entry and the bar's own menu: two groups
// make five entries. The selected group is checked if it is among them.
std::vector<MenuEntry> GroupBar::group_more_menu(const std::vector<Group>& groups) {
  QPointer<GroupBar> self(this);
  std::vector<MenuEntry> entries;
  for (const Group& group : groups) {
    // Only the id is captured: selecting needs no more, and the vector behind `group` is a local
    // of the calling handler.
    MenuEntry entry = MenuEntry::item(qs(group.name), [self, id = group.id.str()] {
                        if (self) self->group_bar_request_select(id);
                      }).checked(selected_group_ && group.id.view() == *selected_group_);
    // A group's icon comes from a path, not from an IconName, so it is written into the item
    // directly. std::get relies on MenuEntry::item having produced a MenuItem and would throw
    // otherwise.
    std::get<ui::MenuItem>(entry.value).icon = group_icon(group);
    entries.push_back(std::move(entry));
  }
  entries.push_back(MenuEntry::separator());
  entries.push_back(MenuEntry::item(tr_key("clipboard:groups.add"), [self] {
                      if (self) self->group_bar_request_add();
                    }).icon(IconName::Plus));
  std::vector<MenuEntry> manage = group_bar_menu();
  for (MenuEntry& entry : manage) entries.push_back(std::move(entry));
  return entries;
}

// Shared by the context menu of the row, the menu of the create button and the end of the "more"
// menu, so an entry added here appears in all three.
std::vector<MenuEntry> GroupBar::group_bar_menu() {
  QPointer<GroupBar> self(this);
  std::vector<MenuEntry> entries;
  entries.push_back(MenuEntry::item(tr_key("clipboard:groups.manage"), [self] {
                      if (self) self->group_bar_request_manage();
                    }).icon(IconName::LucideSettings2));
  return entries;
}

}  // namespace sv::app::clipboard
