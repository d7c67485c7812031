#pragma once

// Header (key context "ClipboardSearch"): the panel's top row. The search
// field with the active filters as chips inside it (two at most, then "+N"),
// the filter button with its popup, the update badge and the pin button.
// It owns the search text and the popup filters and tells the panel about
// changes through its signals; it never touches the lists. The update badge
// follows the `UpdateState` entity of the `UpdateStateHost`, when one exists
// as the header is made.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/clipboard/model/filter.h"
#include "app/clipboard/view/filter_popup.h"
#include "app/clipboard/list/image_cache.h"
#include "app/commands/panel_commands.h"
#include "core/interface_language.h"
#include "ui/delay.h"
#include "updater/state.h"

namespace sv::ui {
class Button;
class TextInput;
}  // namespace sv::ui

namespace sv::app::clipboard {

inline constexpr std::string_view kHeaderTarget = "Skelvoran::clipboard::view::header";
// Typing reaches the lists this long after the last edit.
inline constexpr std::chrono::milliseconds kSearchDelay{200};

// What a click on the update badge reaches.
struct HeaderUpdateClickServices {
  std::function<void(panel::PanelCommand)> send_panel_command;
  std::function<void(sv::updater::UpdateStatus)> show_update_window;
};
// The running program's: the panel command channel and the update client's
// window opener.
[[nodiscard]] HeaderUpdateClickServices header_update_click_services();

// A click on the update badge, with the update state as it stands then:
// while it offers a release (as the badge does) the panel hides as on an
// outside click and the update window shows that release; otherwise
// nothing happens.
void header_update_click(const HeaderUpdateClickServices& services);

class Header final : public QWidget {
  Q_OBJECT

 public:
  explicit Header(QWidget* parent = nullptr);
  ~Header() override;

  [[nodiscard]] ui::TextInput* search_input() const { return search_input_; }
  [[nodiscard]] const SearchFilters& filters() const { return filters_; }
  [[nodiscard]] const std::vector<SourceApp>& filter_apps() const { return filter_apps_; }
  [[nodiscard]] bool search_pending() const;
  [[nodiscard]] bool pinned() const { return pinned_; }
  [[nodiscard]] bool search_focused() const { return search_focused_; }
  [[nodiscard]] std::uint8_t view_mode() const { return view_mode_; }
  [[nodiscard]] SvImageCache& icon_cache() { return icon_cache_; }
  // The version the update badge shows: the offered release of the
  // `UpdateStateHost`'s status; none without the host or an offer.
  [[nodiscard]] std::optional<std::string> header_update_badge_visible() const;

  // Every edit of the field: the trimmed text reaches the lists 200 ms
  // after the last one.
  void header_on_search_input(const QString& text);
  // Writes the field and searches as typing does.
  void header_set_search_text(const QString& text);
  // Cancels a pending search, clears the filters and the field; tells
  // nobody (the panel clears the panes itself).
  void header_reset();
  void header_focus_search();
  void header_remove_chip(const FilterChip& chip);
  // Runs a popup choice and tells the panel.
  void header_choose_filter(const FilterChoice& choice);
  // The popup's entries for the current state.
  // The popup's entries for the current state; an application icon that is
  // still decoding shows the next time the popup opens.
  [[nodiscard]] std::vector<ui::MenuEntry> filter_popup();

  void set_filter_apps(std::vector<SourceApp> apps);
  void set_pinned(bool pinned);
  void set_view_mode(std::uint8_t mode) { view_mode_ = mode; }
  void set_search_focused(bool focused) { search_focused_ = focused; }
  void clear_icon_cache() { icon_cache_.clear(); }
  // Sets the placeholder when the interface language changed.
  void refresh_language();

 Q_SIGNALS:
  void filtersChanged(const sv::app::clipboard::SearchFilters& filters);
  void searchChanged(const QString& text);
  void editingRequested(sv::app::panel::EditingMode source);
  void pinToggled();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild_chips();
  // Shows or hides the badge for the update state as it stands.
  void refresh_update_badge();
  void open_filter_popup();
  void filters_changed();

  SearchFilters filters_;
  std::vector<SourceApp> filter_apps_;
  ui::DelayId pending_search_ = 0;
  int chips_width_ = 0;  // the field's width the chips were fitted to
  ui::TextInput* search_input_ = nullptr;
  SvImageCache icon_cache_;
  std::uint8_t view_mode_ = 0;
  bool pinned_ = false;
  bool search_focused_ = false;
  std::optional<core::InterfaceLanguage> placeholder_language_;
  ui::Button* filter_button_ = nullptr;
  ui::Button* update_badge_ = nullptr;
  ui::Button* pin_button_ = nullptr;
};

}  // namespace sv::app::clipboard
