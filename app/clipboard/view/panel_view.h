#pragma once

// The panel's views: `PanelRoot`, the panel window's root, which paints the
// window background and reports the first frame after a show; and
// `ClipboardPanel` (key context "ClipboardPanel"), which holds the header
// and one or two item panes, keeps the panes' queries in line with the
// settings when the panel opens and hides, routes the search field's editing
// requests, and handles the panel's actions that leave the list.

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/ui_task.h"
#include "app/clipboard/view/context_menu.h"
#include "app/clipboard/view/group_bar.h"
#include "app/clipboard/view/header.h"
#include "app/clipboard/source/host.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/list/list_operations.h"
#include "app/clipboard/list/list_view.h"
#include "app/commands/panel_commands.h"
#include "app/clipboard/source/source.h"
#include "os/panel_geometry.h"

namespace sv::ui {
class TextInput;
}

namespace sv::app::clipboard {

inline constexpr std::string_view kPanelViewTarget = "Skelvoran::clipboard::view::panel";

// The group named by "clipboard.window.selectGroupOnOpen": "group:<id>",
// taken as given before the first group listing and checked against it
// afterwards; nothing for other values or an unknown group.
[[nodiscard]] std::optional<std::string> group_on_open(std::string_view setting, bool groups_loaded,
                                                       const std::vector<Group>& groups);

// The main pane's query when the panel opens, from its current one and the
// window and search settings.
[[nodiscard]] ListFilter main_query_on_open(ListFilter query, const core::settings::Settings& s,
                                            bool split, const std::optional<std::string>& group);
// The second pane's query when the panel opens.
[[nodiscard]] ListFilter second_query_on_open(ListFilter query, const core::settings::Settings& s,
                                              const std::optional<std::string>& group);

// Makes the hover preview of a list: an object that the list owns (a child
// of it), or none.
using HoverPreviewFactory = std::function<ListHoverPreview*(const ItemMenuTargets& targets)>;

class ClipboardPanel final : public QWidget {
  Q_OBJECT

 public:
  // With a host, each list sends its pastes and copies through list
  // operations with `hooks`; a toast without a hook of its own shows in the
  // panel's window.
  ClipboardPanel(SourceHandle source, HostHandle host, panel::PanelEvents* events,
                 ListOperationsHooks hooks = {}, QWidget* parent = nullptr);
  ~ClipboardPanel() override;

  [[nodiscard]] ClipboardList* list() const { return list_; }
  [[nodiscard]] ClipboardList* second_list() const { return second_list_; }
  [[nodiscard]] Header* header() const { return header_; }
  [[nodiscard]] ui::TextInput* search() const { return header_->search_input(); }
  [[nodiscard]] bool layout_is_split() const;
  [[nodiscard]] const std::vector<Group>& groups() const { return groups_; }
  [[nodiscard]] bool groups_loaded() const { return groups_loaded_; }

  void apply_layout();
  // Gives each list, and each list made later, its hover preview.
  void set_hover_preview_factory(HoverPreviewFactory factory);
  void reload_groups();
  void focus_list();
  void refocus_search();
  void load_filter_apps();
  // The user's pin: an outside click no longer hides the panel.
  void panel_toggle_pin();

  // The group bars and the group operations they ask for (panel_groups.cpp).
  [[nodiscard]] GroupBar* group_bar() const { return group_bar_; }
  [[nodiscard]] GroupBar* second_group_bar() const { return second_group_bar_; }
  [[nodiscard]] const ListFilter& main_query() const { return main_query_; }
  [[nodiscard]] const ListFilter& second_query() const { return second_query_; }
  // The bar's entries of the settings ("clipboard.window.groupBar") changed.
  void refresh_group_bar_entries();
  void panel_select_group(const std::optional<std::string>& id);
  void panel_select_second_pane_group(const std::optional<std::string>& id);
  void panel_cycle_group(bool forward);
  void panel_cycle_category(bool forward);
  void on_toggle_range();
  void on_next_category();
  // Escape: leaves one layer per press (list_dismiss_step), last the window.
  void panel_dismiss();
  // 1 is the key-hint view, shown while the platform modifier is held
  // alone: the header, the group bars and the active list show their keys.
  void panel_set_view_mode(std::uint8_t mode);
  [[nodiscard]] std::uint8_t view_mode() const { return view_mode_; }
  // The group editor over the panel's source, for adding (no group) or
  // editing; its result comes back through panel_group_saved.
  void panel_open_group_editor(const std::optional<Group>& group);
  void panel_group_saved(const QWidget* window, const Result<Group>& saved);
  void panel_hide_group(const Group& group);
  void panel_confirm_delete_group(const Group& group);
  // The group manager over the panel's groups; each change it stored
  // reloads the groups (panel_groups_changed).
  void panel_open_group_manager();
  void panel_groups_changed();
  void panel_open_group_dialog_by_key(std::string_view key, const std::optional<Group>& group);
  void panel_report_failure(std::string_view label_key, const Error& error);
  // The keyboard sheet over the panel (the action and the footer's chip);
  // nothing while a popup menu is open.
  void panel_show_shortcuts();

  // The panel window's notifications.
  void on_shown();
  void on_hidden();
  void on_editing(panel::PanelEvent event);

 Q_SIGNALS:
  // Each pane's intents after its list operations ran, in order.
  void listIntent(const sv::app::clipboard::PanelIntent& intent);
  // The footer chip or the panel's action asks for the preferences window.
  void preferencesRequested();

 protected:
  // Follows the modifier keys that reach this window for the key-hint view.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply_main(ListFilter query);
  void apply_second(ListFilter query);
  void on_search_changed(const QString& text);
  void on_filters_changed(const SearchFilters& filters);
  void paste_selected(bool plain);
  // The list with the keyboard focus, the main one unless the second has it.
  [[nodiscard]] ClipboardList* active_list() const;
  [[nodiscard]] ListOperations* operations_of(const ClipboardList* list) const;
  void quick_paste(char key);
  // The list operations of a new list with its item operations, its
  // multi-selection and its context menu, when the panel has a host.
  ListOperations* follow_list(ClipboardList* list);
  void install_hover_preview(ClipboardList* list);
  // The footer's chips of a pane ask for the shortcuts sheet and the
  // preferences window through the pane's intents.
  void follow_bar(ListBottomBar& bar, ClipboardList* list);
  // Every intent of a pane, from its list operations, its footer or the
  // panel's keys: the panel acts on it, then hands it on.
  void panel_on_list_intent(ClipboardList* list, const PanelIntent& intent);
  [[nodiscard]] ItemMenuTargets targets_of(ClipboardList* list) const;
  void bind_actions();
  void bind_group_actions();
  void panel_on_group_bar_event(const GroupBarEvent& event);
  void panel_on_second_group_bar_event(const GroupBarEvent& event);
  void panel_delete_group(const Group& group);
  [[nodiscard]] bool second_is_active() const;
  [[nodiscard]] GroupBar* new_group_bar(GroupBarLayoutMode layout, bool second);
  void show_success(std::string_view key);
  // The probe line of the main bar's tabs for the desktop tests.
  void probe_log_group_bar();

  SourceHandle source_;
  HostHandle host_;
  ListOperationsHooks hooks_;
  QPointer<panel::PanelEvents> events_;
  Header* header_ = nullptr;
  // Each pane is a list with its footer; list_ and second_list_ are the
  // lists inside the panes.
  ClipboardListView* list_view_ = nullptr;
  ClipboardListView* second_view_ = nullptr;
  // The second pane: its group bar above its list.
  QWidget* second_pane_ = nullptr;
  GroupBar* group_bar_ = nullptr;
  GroupBar* second_group_bar_ = nullptr;
  ClipboardList* list_ = nullptr;
  ClipboardList* second_list_ = nullptr;
  // Children of their lists.
  ListOperations* operations_ = nullptr;
  ListOperations* second_operations_ = nullptr;
  ListFilter main_query_;
  ListFilter second_query_;
  std::vector<Group> groups_;
  bool groups_loaded_ = false;
  bool shown_ = false;
  // The filter's source apps load after the first frame of this show.
  bool apps_after_frame_ = false;
  std::uint8_t view_mode_ = 0;
  bridge::UiTask groups_task_;
  bridge::UiTask apps_task_;
  HoverPreviewFactory hover_preview_factory_;
};

// Where the panel root sends its own move and resize drag: a left press
// on the caption or a border, the moves while the button is held and the
// release. Positions are the pointer's on the screen, in physical pixels.
struct PanelDragHandler {
  std::function<void(os::PanelHit hit, QPoint screen)> begin;
  std::function<void(QPoint screen)> move;
  std::function<void()> end;
};

// The panel window's root view. The panel has no frame: a press that no
// child takes, on the root's background or inside a widget marked with
// kCaptionProperty (the header around the search field), is on its
// caption; a band along its edges, above the content, resizes it.
class PanelRoot final : public QWidget {
  Q_OBJECT

 public:
  // The width of the resize band along each edge.
  static constexpr int kBorderBand = 6;
  // A dynamic property: true on a widget whose free area is caption.
  static constexpr const char* kCaptionProperty = "panelCaption";

  explicit PanelRoot(QWidget* parent = nullptr);

  void set_drag_handler(PanelDragHandler handler) { drag_ = std::move(handler); }
  // The installed handler, for a self-test that records presses in its place.
  [[nodiscard]] const PanelDragHandler& drag_handler() const { return drag_; }
  // The border under a point of the root; nothing off the band.
  [[nodiscard]] std::optional<os::PanelHit> border_at(QPoint point) const;

  // The content, placed over the whole window.
  void set_content(QWidget* content);
  [[nodiscard]] QWidget* content() const { return content_; }
  // Calls `first_frame` once with the ticks of the next frame painted;
  // several may wait for the same frame.
  void on_next_frame(std::function<void(std::int64_t)> first_frame);
  // No background of its own behind a window material.
  void set_transparent(bool transparent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  friend class PanelEdge;
  // The drag steps, shared by the caption and the edges.
  void drag_press(os::PanelHit hit, QMouseEvent* event);
  bool drag_motion(QMouseEvent* event);
  bool drag_release(QMouseEvent* event);
  [[nodiscard]] QPoint screen_physical(const QMouseEvent* event) const;
  void place_edges();

  PanelDragHandler drag_;
  bool dragging_ = false;
  // Left, top, right, bottom: above the content.
  std::array<QWidget*, 4> edges_{};
  QWidget* content_ = nullptr;
  std::vector<std::function<void(std::int64_t)>> first_frame_;
  bool transparent_ = false;
};

}  // namespace sv::app::clipboard
