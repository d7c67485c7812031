#pragma once

// The page body: the right-hand part of the preferences window. It shows
// the current page as a column of section boxes built from the schema, or,
// while the search field holds text, the matching rows of every page under
// "{{tab}} · {{section}}" titles. Rows the schema marks as secondary sit
// behind the page's "More options" fold. The overview dashboard, the LAN-sync
// section and the extension manager are hosts that their pages fill; every
// row and host is an anchor that a page switch can scroll to.
//
// A page's rows are built once, the first time the page is shown or
// searched; later the body only shows, hides and refreshes them, so focus
// and caret survive typing. A folded row moves between its section's main
// box and its fold box only when a search starts or ends.

#include <QLabel>
#include <QWidget>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/preferences/schema.h"
#include "app/preferences/settings_values.h"

namespace sv::ui {
class Button;
class ScrollArea;
}  // namespace sv::ui

namespace sv::app::preferences::view {

class Preferences;
class SettingSectionBox;
class TitledGroupBox;

// The settings search: the query trimmed of Unicode white space and with
// its ASCII letters lower-cased matches every row when empty, else a row
// whose label or one of whose keywords, lower-cased the same way, holds it.
// Other letters are compared as they are; there is no fuzzy matching.
[[nodiscard]] bool row_matches_query(std::string_view query, std::string_view label,
                                     std::span<const std::string_view> keywords);

// Whether a control is drawn in the pass: not hidden by its condition,
// matching the search, and, while nothing is searched, folded exactly when
// the pass is the fold pass. "ocr.status" shows only with the text
// recognition extension's status.
[[nodiscard]] bool control_visible(const Control& control, const Preferences& view,
                                   std::string_view query, bool fold_pass);
// The controls of `controls` that control_visible keeps, in order.
[[nodiscard]] std::vector<const Control*> visible_setting_controls(
    std::span<const Control> controls, const Preferences& view, std::string_view query,
    bool fold_pass);
// Whether a control of `controls` belongs to the page `tab`.
[[nodiscard]] bool page_has_any_control(std::span<const Control* const> controls,
                                        const std::vector<Tab>& schema, PreferenceTab tab);
// Whether a section of page `tab` holds a control with the id `key`.
[[nodiscard]] bool page_has_control_key(const std::vector<Tab>& schema, PreferenceTab tab,
                                        std::string_view key);

// The scroll container of a body: element id `id`; its vertical offset is
// the scroll position the body keeps.
[[nodiscard]] ui::ScrollArea* tracked_scroll_area(const QString& id, QWidget* parent = nullptr);

// The anchor element ids and keys of the composite sections.
inline constexpr std::string_view kOverviewAnchor = "overview.dashboard";
inline constexpr std::string_view kPanelShortcutsAnchor = "shortcuts.panel";
inline constexpr std::string_view kSyncAnchor = "sync.lan.devices";
inline constexpr std::string_view kExtensionsAnchor = "extensions.manager";

class PreferencesBody final : public QWidget {
  Q_OBJECT

 public:
  PreferencesBody(Preferences& view, QWidget* parent = nullptr);
  ~PreferencesBody() override;

  [[nodiscard]] ui::ScrollArea* scroll() const { return scroll_; }
  [[nodiscard]] QLabel* title() const { return title_; }
  // Whether the search field holds more than white space.
  [[nodiscard]] bool searching() const;

  // Shows what the page, the search and the fold now ask for.
  void refresh();
  // The rows follow a change of the settings copy.
  void refresh_settings();
  // The texts follow a change of the language or the theme.
  void retranslate();
  // The element registered under an anchor key on `page` (a control id or
  // a composite section's key), building the page first; none when the key
  // names nothing there.
  [[nodiscard]] QWidget* anchor(PreferenceTab page, std::string_view key);
  // Builds the pages not built yet, one per turn of the event loop, so that
  // the first keystroke of a search finds them ready.
  void build_pages_when_idle();
  // The host of a composite section (one of the anchor keys above), which
  // its page fills; none before the page is built.
  [[nodiscard]] QWidget* composite_host(std::string_view key) const;

 private:
  struct Row;
  struct SectionView;
  struct PageView;

  PageView& page_view(PreferenceTab tab);
  void build_page(PreferenceTab tab);
  void build_section(PageView& page, const Tab& tab, const Section& section);
  void retranslate_page(PageView& page);
  // Shows the page when used; whether it shows anything.
  bool show_page(PageView& page, bool used, bool searching, const std::string& query);
  void place_row(SectionView& section, std::size_t index, bool in_fold);
  void toggle_fold(PreferenceTab tab);

  Preferences& view_;
  QLabel* title_;
  ui::ScrollArea* scroll_;
  QWidget* empty_;
  QLabel* empty_text_;
  // The shortcuts page's detail pages, shown in place of its sections.
  QWidget* shortcut_detail_;
  std::array<std::unique_ptr<PageView>, kTabCount> pages_;
  std::map<std::string, QWidget*, std::less<>> anchors_;
};

}  // namespace sv::app::preferences::view
