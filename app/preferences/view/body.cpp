/*
 * Shows the pages of the preferences window below a title and the search input. Pages are built
 * once, when first needed, and kept; afterwards refresh() only moves, hides and retitles their
 * widgets. It picks the pages to use, show_page() filters each page's controls, and place_row()
 * puts every row into its section's main or fold box. The settings, the current page, the search
 * text and the unfolded tabs belong to the Preferences view, so a change there shows once
 * refresh(), refresh_settings() or retranslate() runs.
 */
#include "app/preferences/view/body.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/i18n/i18n.h"
#include "app/preferences/view/actions.h"
#include "app/preferences/view/controls/badges.h"
#include "app/preferences/view/extensions/extensions.h"
#include "app/preferences/view/overview/dashboard.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/shortcuts/detail_page.h"
#include "app/preferences/view/shortcuts/recording.h"
#include "app/preferences/view/sync/sync.h"
#include "app/preferences/view/view_text.h"
#include "core/text/utf8.h"
#include "ui/button.h"
#include "ui/icon.h"
#include "ui/scroll_area.h"
#include "ui/scrollbar.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace sv::app::preferences::view {
namespace {

// Keeps "no description" apart from an empty one, since the label block takes an optional.
std::optional<QString> described(const Control& control) {
  const auto text = control_description(control);
  return text ? std::optional<QString>(qs(*text)) : std::nullopt;
}

// Trims the query and lowers its ASCII letters: "  Tab " becomes "tab", and a query of blanks
// becomes empty, which counts as not searching.
std::string normalized_query(std::string_view query) {
  return core::text::ascii_lower(core::text::trim_unicode_whitespace(query));
}

// The search result of a composite control stands in for its section.
bool shown_as_search_result(ControlKind kind) {
  // Outside a search show_page() hides the rows of these kinds, and build_section() gives them a
  // button that opens their page instead of a setting to change.
  return kind == ControlKind::OverviewDashboard || kind == ControlKind::LanDevices ||
         kind == ControlKind::ExtensionsManager || kind == ControlKind::OcrStatus;
}

// The first member becomes the host widget's object name, the second its key in anchors_.
struct CompositeAnchor {
  std::string_view element_id;
  std::string_view key;
};

// The section drawn as a composite view while nothing is searched.
std::optional<CompositeAnchor> composite_anchor(const Tab& tab, const Section& section) {
  // The first control of a composite kind decides for the whole section; the others in it get no
  // host of their own.
  for (const Control& control : section.controls) {
    if (control.kind == ControlKind::OverviewDashboard) {
      return CompositeAnchor{"preferences-overview-anchor", kOverviewAnchor};
    }
    if (control.kind == ControlKind::LanDevices) {
      return CompositeAnchor{"preferences-sync-anchor", kSyncAnchor};
    }
  }
  // The extensions section is recognised by its tab and id, not by the kind of a control in it.
  if (tab.tab == PreferenceTab::Extensions && section.id == "extensions") {
    return CompositeAnchor{"preferences-extensions-anchor", kExtensionsAnchor};
  }
  return std::nullopt;
}

// Such a section gets the reset button and therefore keeps its title even when it is the page's
// only section.
bool holds_panel_shortcuts(const Section& section) {
  return std::any_of(section.controls.begin(), section.controls.end(),
                     [](const Control& c) { return c.kind == ControlKind::PanelShortcuts; });
}

// The fold of a page: "More options" with a chevron that turns over while
// the page is unfolded.
class FoldButton final : public QAbstractButton {
 public:
  explicit FoldButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("preferences-more-options"));
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the button when the pointer enters or leaves, which the underMouse() checks
    // in paintEvent() rely on.
    setAttribute(Qt::WA_Hover);
    // With a fixed policy the layout takes sizeHint() as it is, so the button stays as wide as its
    // label.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  void set_unfolded(bool unfolded) {
    unfolded_ = unfolded;
    update();
  }
  void set_label(const QString& label) {
    setText(label);
    setAccessibleName(label);
    // The width depends on the text, so a new label must ask the layout for a new size. Turning
    // the chevron changes no size and needs a repaint only.
    updateGeometry();
  }
  [[nodiscard]] bool unfolded() const { return unfolded_; }
  // The extra 2.25 covers what paintEvent() draws around the text: 0.5 padding on each side and
  // 1.0 for the chevron, which leaves 0.25 between text and chevron. Rounding up keeps the last
  // letter from being cut.
  [[nodiscard]] QSize sizeHint() const override {
    const QFontMetricsF metrics(ui::text_size_font(ui::TextSize::Small));
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + ui::rems(2.25F))),
            px(2.0F)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ui::Palette& palette = ui::theme_palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(palette.fill_tertiary);
      painter.drawRoundedRect(QRectF(rect()), ui::corner_radius(), ui::corner_radius());
    }
    const QColor ink = underMouse() ? palette.text : palette.secondary;
    painter.setPen(ink);
    painter.setFont(ui::text_size_font(ui::TextSize::Small));
    const int pad = px(0.5F);
    painter.drawText(QRect(pad, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    const int icon = px(1.0F);
    // Rendered for the screen's pixel ratio and then drawn into a rectangle in logical pixels, so
    // it stays sharp on scaled displays.
    const QImage chevron = ui::render_icon(ui::icon_asset_path(badge_icon(badge::kChevronDown)),
                                           icon, ink, devicePixelRatioF());
    // Moves the origin to the chevron's centre, so that the half turn below rotates it in place;
    // the image is then drawn from minus half its size.
    painter.translate(width() - pad - icon / 2.0, height() / 2.0);
    if (unfolded_) painter.rotate(180.0);
    painter.drawImage(QRectF(-icon / 2.0, -icon / 2.0, icon, icon), chevron);
  }

 private:
  bool unfolded_ = false;
};

}  // namespace

// A blank query matches everything. Otherwise the query must occur somewhere in the label or in a
// single keyword: " TAB " finds "Table". Only ASCII letters ignore case, and several words are
// matched as one text, not one by one.
bool row_matches_query(std::string_view query, std::string_view label,
                       std::span<const std::string_view> keywords) {
  const std::string wanted = normalized_query(query);
  if (wanted.empty()) return true;
  if (core::text::ascii_lower(label).find(wanted) != std::string::npos) return true;
  return std::any_of(keywords.begin(), keywords.end(), [&](std::string_view keyword) {
    return core::text::ascii_lower(keyword).find(wanted) != std::string::npos;
  });
}

namespace {

// "ocr.status" has content only with the text recognition extension's
// status, which the extensions page reads; until then it never shows.
bool ocr_status_available(const Preferences&) { return false; }

}  // namespace

// Tells whether a control shows in one of the two passes. Without a search, a control belongs to
// exactly one pass, folded or not. During a search the fold is ignored and both passes would give
// the same result, so a caller must run just one of them.
bool control_visible(const Control& control, const Preferences& view, std::string_view query,
                     bool fold_pass) {
  if (control.id == "ocr.status" && !ocr_status_available(view)) return false;
  if (control_is_hidden(control, view.settings())) return false;
  if (!row_matches_query(query, control_title(control), control.keywords)) return false;
  if (!normalized_query(query).empty()) return true;
  // Whether a control is folded can depend on the number of history rules, so adding or removing a
  // rule may move a row between the boxes.
  return control_is_folded(control, view.settings().clipboard.history.rules.size()) == fold_pass;
}

// Keeps the order of the schema. The pointers refer into `controls`, which must outlive the
// result.
std::vector<const Control*> visible_setting_controls(std::span<const Control> controls,
                                                     const Preferences& view,
                                                     std::string_view query, bool fold_pass) {
  std::vector<const Control*> shown;
  for (const Control& control : controls) {
    if (control_visible(control, view, query, fold_pass)) shown.push_back(&control);
  }
  return shown;
}

// Controls are compared by address, so they must come from this very schema; an equal copy isn't
// found.
bool page_has_any_control(std::span<const Control* const> controls, const std::vector<Tab>& schema,
                          PreferenceTab tab) {
  // The tab's number is its index in the schema, so the enum and the schema must keep the same
  // order.
  const Tab& page = schema.at(static_cast<std::size_t>(tab));
  return std::any_of(controls.begin(), controls.end(), [&](const Control* control) {
    return std::any_of(page.sections.begin(), page.sections.end(), [&](const Section& section) {
      return std::any_of(section.controls.begin(), section.controls.end(),
                         [&](const Control& each) { return &each == control; });
    });
  });
}

// Unlike the check above, this one compares ids, so the key may come from anywhere.
bool page_has_control_key(const std::vector<Tab>& schema, PreferenceTab tab, std::string_view key) {
  const Tab& page = schema.at(static_cast<std::size_t>(tab));
  return std::any_of(page.sections.begin(), page.sections.end(), [&](const Section& section) {
    return std::any_of(section.controls.begin(), section.controls.end(),
                       [&](const Control& control) { return control.id == key; });
  });
}

ui::ScrollArea* tracked_scroll_area(const QString& id, QWidget* parent) {
  return new ui::ScrollArea(id, parent);
}

// One row of a section: the row widget (a composite control's search
// result stands in for it) and the box it stands in now.
struct PreferencesBody::Row {
  // Points into the view's schema, as `section` and `tab` do below, so the schema must not be
  // rebuilt while the pages exist.
  const Control* control;
  SettingSectionBox* widget;
  // Must agree with the box that really holds the widget. A new row starts in the main box, hence
  // false.
  bool in_fold = false;
};

// Both boxes exist for every section, even if one stays empty and hidden. The widgets belong to
// their Qt parents; these pointers don't own them.
struct PreferencesBody::SectionView {
  const Section* section;
  TitledGroupBox* main;
  TitledGroupBox* fold;
  // The composite view shown instead of the boxes while nothing is
  // searched, with the label block it shows until its page fills it.
  QWidget* host = nullptr;
  TitledGroupBox* host_box = nullptr;
  SettingLabelBlock* host_labels = nullptr;
  // The reset of all panel keys beside the panel shortcuts' title.
  ui::Button* reset_all = nullptr;
  // In schema order. place_row() uses the index to find a row's position, so the order must not
  // change.
  std::vector<Row> rows;
};

// The fold area holds the fold boxes of all the page's sections together, below the single fold
// button.
struct PreferencesBody::PageView {
  const Tab* tab;
  QWidget* widget;
  QVBoxLayout* column;
  FoldButton* fold_button;
  QWidget* fold_area;
  QVBoxLayout* fold_column;
  std::vector<SectionView> sections;
};

// The empty text's widget is created inside the scroll area's content, so scroll_ has to be
// initialised before empty_.
PreferencesBody::PreferencesBody(Preferences& view, QWidget* parent)
    : QWidget(parent),
      view_(view),
      title_(new QLabel(this)),
      scroll_(tracked_scroll_area(QStringLiteral("preferences-scroll"), this)),
      empty_(new QWidget(scroll_->content())),
      empty_text_(new QLabel(empty_)) {
  setObjectName(QStringLiteral("preferences-body"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  const int pad = px(1.5F);
  // No margin on the right: the scroll bar reaches the window's edge, and the header and the
  // scrolled content each add their own padding.
  column->setContentsMargins(pad, px(1.0F), 0, 0);
  column->setSpacing(px(0.75F));
  auto* header = new QHBoxLayout();
  header->setContentsMargins(0, 0, pad, 0);
  title_->setObjectName(QStringLiteral("preferences-page-title"));
  QFont title_font = ui::text_size_font(ui::TextSize::XLarge);
  title_font.setWeight(QFont::DemiBold);
  title_->setFont(title_font);
  header->addWidget(title_, 1);
  ui::TextInput* search = view_.search_input();
  // The input belongs to the view and is only placed here. Changing a widget's parent hides it in
  // Qt, so it has to be shown again below.
  search->setParent(this);
  search->set_width_rems(16.0F);
  search->show();
  header->addWidget(search, 0, Qt::AlignVCenter);
  column->addLayout(header);

  scroll_->content_layout()->setContentsMargins(0, 0, pad, pad);
  scroll_->content_layout()->setSpacing(px(1.25F));
  column->addWidget(scroll_, 1);

  empty_->setObjectName(QStringLiteral("preferences-search-empty"));
  auto* empty_column = new QVBoxLayout(empty_);
  empty_column->setContentsMargins(0, px(3.0F), 0, 0);
  empty_column->setSpacing(px(0.75F));
  empty_column->addWidget(
      badge_element(badge::kMagnifier, 2.0F, ui::theme_palette().quaternary, empty_), 0,
      Qt::AlignHCenter);
  empty_text_->setFont(ui::text_size_font(ui::TextSize::Small));
  empty_text_->setAlignment(Qt::AlignHCenter);
  empty_column->addWidget(empty_text_);
  empty_->hide();
  shortcut_detail_ = new shortcuts::ShortcutDetailPages(view_, scroll_->content());
  scroll_->content_layout()->addWidget(shortcut_detail_);
  // Opening or leaving a shortcut's detail page is such a change; refresh() then swaps the pages
  // for the detail or back.
  connect(&view_.shortcut_state(), &shortcuts::ShortcutState::changed, this,
          &PreferencesBody::refresh);
  // The fixed order at the end is detail pages, empty text, stretch. Pages are later inserted
  // before them, and the stretch keeps short content at the top.
  scroll_->content_layout()->addWidget(empty_);
  scroll_->content_layout()->addStretch(1);
  // Comes last because it sets colours and texts on everything created above and, through
  // refresh(), builds the current page.
  retranslate();
}

// Defined here because PageView is complete only in this file, and the smart pointers in pages_
// need the full type to delete it.
PreferencesBody::~PreferencesBody() = default;

bool PreferencesBody::searching() const {
  return !normalized_query(view_.search_input()->text().toStdString()).empty();
}

// Builds the page on first use. Pages aren't removed afterwards, so the reference stays valid as
// long as this widget.
PreferencesBody::PageView& PreferencesBody::page_view(PreferenceTab tab) {
  auto& page = pages_.at(static_cast<std::size_t>(tab));
  if (!page) build_page(tab);
  return *page;
}

// Creates all widgets of a tab with its rows in their main boxes. Visibility, titles and the fold
// are left to show_page().
void PreferencesBody::build_page(PreferenceTab tab) {
  const Tab& record = view_.schema().at(static_cast<std::size_t>(tab));
  auto page = std::make_unique<PageView>();
  page->tab = &record;
  page->widget = new QWidget(scroll_->content());
  page->widget->setObjectName(QStringLiteral("preferences-page-") + qs(tab_id(tab)));
  page->column = new QVBoxLayout(page->widget);
  page->column->setContentsMargins(0, 0, 0, 0);
  page->column->setSpacing(px(1.25F));
  page->fold_button = new FoldButton(page->widget);
  connect(page->fold_button, &QAbstractButton::clicked, this, [this, tab] { toggle_fold(tab); });
  page->fold_area = new QWidget(page->widget);
  page->fold_column = new QVBoxLayout(page->fold_area);
  page->fold_column->setContentsMargins(0, 0, 0, 0);
  page->fold_column->setSpacing(px(1.25F));
  // The sections add their main boxes to the column first, so the fold button and the folded boxes
  // come out below all of them.
  for (const Section& section : record.sections) build_section(*page, record, section);
  page->column->addWidget(page->fold_button, 0, Qt::AlignLeft);
  page->column->addWidget(page->fold_area);
  // Pages stand in schema order above the empty text.
  int position = 0;
  // Counts the pages before this tab that are already built. If tab 3 is built while 0 and 2
  // exist, it goes to position 2, whatever the order of building.
  for (std::size_t i = 0; i < static_cast<std::size_t>(tab); ++i) {
    if (pages_.at(i)) ++position;
  }
  scroll_->content_layout()->insertWidget(position, page->widget);
  pages_.at(static_cast<std::size_t>(tab)) = std::move(page);
  // Read again from pages_, since the local pointer is empty after the move.
  retranslate_page(*pages_.at(static_cast<std::size_t>(tab)));
}

// Makes a section's main and fold box, its host if it is drawn as a composite view, and one row
// for each control.
void PreferencesBody::build_section(PageView& page, const Tab& tab, const Section& section) {
  SectionView view;
  view.section = &section;
  view.main = titled_group_box(std::nullopt, nullptr, {}, page.widget);
  view.main->setObjectName(QStringLiteral("preferences-section-") + qs(section.id));
  view.fold = titled_group_box(std::nullopt, nullptr, {}, page.fold_area);
  view.fold->setObjectName(QStringLiteral("preferences-section-") + qs(section.id) +
                           QStringLiteral("-more"));
  const auto composite = composite_anchor(tab, section);
  if (composite) {
    // Until its page fills it, a host shows its control's title and
    // description.
    view.host = new QWidget(page.widget);
    view.host->setObjectName(qs(composite->element_id));
    auto* host_column = new QVBoxLayout(view.host);
    host_column->setContentsMargins(0, 0, 0, 0);
    SettingSectionBox* placeholder = setting_row(true, {}, std::nullopt, nullptr);
    // The placeholder is built without texts; its label block is remembered so that
    // retranslate_page() can fill it in the current language.
    view.host_labels = placeholder->findChild<SettingLabelBlock*>();
    view.host_box = titled_group_box(std::nullopt, nullptr, {placeholder}, view.host);
    host_column->addWidget(view.host_box);
    // Registered before the rows are built. The row of the composite control finds its id taken
    // further down and leaves the host as the anchor.
    anchors_[std::string(composite->key)] = view.host;
    page.column->addWidget(view.host);
    if (composite->key == kSyncAnchor) sync::lan_sync_section_fill(view_, view.host);
    if (composite->key == kOverviewAnchor) overview::overview_dashboard_fill(view_, view.host);
    if (composite->key == kExtensionsAnchor) extensions::extensions_page_fill(view_, view.host);
  }
  if (holds_panel_shortcuts(section)) {
    // Replaces the name given above, so this section's box is found under the anchor's name
    // instead.
    view.main->setObjectName(QStringLiteral("preferences-panel-shortcuts-anchor"));
    view.reset_all = new ui::Button(QStringLiteral("panel-keys-reset-all"), {});
    view.reset_all->set_variant(ui::ButtonVariant::Link);
    view.reset_all->set_size(ui::ButtonSize::XSmall);
    view.reset_all->set_on_click([this] { preferences_run_action(view_, "panel-keys-reset-all"); });
    view.main->set_trailing(view.reset_all);
    anchors_[std::string(kPanelShortcutsAnchor)] = view.main;
  }
  page.column->addWidget(view.main);
  page.fold_column->addWidget(view.fold);

  for (const Control& control : section.controls) {
    Row row{.control = &control, .widget = nullptr};
    if (shown_as_search_result(control.kind)) {
      auto* open = new ui::Button(QStringLiteral("search-open-") + qs(control.id), {});
      open->set_size(ui::ButtonSize::Small);
      const PreferenceTab target = tab.tab;
      // The target tab and a copy of the id are captured, so the click doesn't depend on variables
      // of this loop.
      open->set_on_click([this, target, id = std::string(control.id)] {
        view_.preferences_select_page(target, id);
      });
      row.widget = setting_row(false, {}, std::nullopt, open);
      row.widget->setObjectName(QStringLiteral("preferences-row-") + qs(control.id));
    } else {
      row.widget = setting_control_row(control, view_, false);
    }
    view.main->rows()->addWidget(row.widget);
    // The first widget registered under an id stays its anchor.
    if (!anchors_.contains(control.id)) anchors_[std::string(control.id)] = row.widget;
    view.rows.push_back(std::move(row));
  }
  // A composite control's anchor is its host.
  page.sections.push_back(std::move(view));
}

// Moves a row to the other box if needed and keeps the schema order there. Its position is the
// number of earlier rows in that box: if rows 0 and 2 are folded, row 3 goes in at 2. Earlier rows
// must already be in place, so show_page() goes through them in ascending order.
void PreferencesBody::place_row(SectionView& section, std::size_t index, bool in_fold) {
  Row& row = section.rows.at(index);
  if (row.in_fold == in_fold) return;
  TitledGroupBox* from = row.in_fold ? section.fold : section.main;
  TitledGroupBox* to = in_fold ? section.fold : section.main;
  // The layout of the new box gives the widget a new parent, which may hide it. show_page() sets
  // the visibility afterwards for this reason.
  from->rows()->removeWidget(row.widget);
  int position = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (section.rows[i].in_fold == in_fold) ++position;
  }
  to->rows()->insertWidget(position, row.widget);
  row.in_fold = in_fold;
}

// The view holds the set of unfolded tabs; nothing is remembered here.
void PreferencesBody::toggle_fold(PreferenceTab tab) { view_.more_options_toggle(tab); }

// Brings one page up to date and returns whether it has anything to show. An unused page is hidden
// and returns false at once, with its rows left as they were.
bool PreferencesBody::show_page(PageView& page, bool used, bool searching,
                                const std::string& query) {
  page.widget->setVisible(used);
  if (!used) return false;
  const bool unfolded = view_.expanded_tabs().contains(page.tab->tab);
  const std::size_t rules = view_.settings().clipboard.history.rules.size();
  std::size_t main_sections = 0;
  std::size_t fold_sections = 0;
  // Counts the sections that appear above and below the fold; one with both kinds of controls
  // counts in both. A box gets a title only if there are at least two such sections. The counts
  // ignore hidden controls, so titles don't come and go with them.
  for (const SectionView& section : page.sections) {
    const auto& controls = section.section->controls;
    const auto folded = [rules](const Control& c) { return control_is_folded(c, rules); };
    if (!std::all_of(controls.begin(), controls.end(), folded)) ++main_sections;
    if (std::any_of(controls.begin(), controls.end(), folded)) ++fold_sections;
  }
  const QString tab_name = qs(tab_title(page.tab->tab));
  std::vector<const Control*> shown_controls;
  bool composite_shown = false;
  bool fold_shown = false;
  for (SectionView& section : page.sections) {
    const auto& controls = section.section->controls;
    std::vector<const Control*> shown = visible_setting_controls(controls, view_, query, false);
    // During a search the first pass already holds every match; a second one would add the same
    // controls again.
    if (!searching) {
      for (const Control* folded : visible_setting_controls(controls, view_, query, true)) {
        shown.push_back(folded);
      }
    }
    bool main_rows = false;
    bool fold_rows = false;
    bool first_main = true;
    bool first_fold = true;
    for (std::size_t i = 0; i < section.rows.size(); ++i) {
      Row& row = section.rows[i];
      // While searching, every row moves to the main box, so that matches from the fold appear
      // without unfolding the page.
      place_row(section, i, !searching && control_is_folded(*row.control, rules));
      // A composite control shows as a row only as a search result.
      const bool visible = std::find(shown.begin(), shown.end(), row.control) != shown.end() &&
                           (searching || !shown_as_search_result(row.control->kind));
      row.widget->setVisible(visible);
      if (!visible) continue;
      shown_controls.push_back(row.control);
      // The first visible row is tracked for each box separately, because both can be on screen at
      // once.
      bool& first = row.in_fold ? first_fold : first_main;
      row.widget->set_first(first);
      first = false;
      (row.in_fold ? fold_rows : main_rows) = true;
    }
    const bool composite_view = section.host != nullptr && !searching;
    if (section.host != nullptr) section.host->setVisible(composite_view);
    composite_shown = composite_shown || composite_view;
    // The host takes the place of the main box, so the two are never shown together.
    section.main->setVisible(main_rows && !composite_view);
    section.fold->setVisible(fold_rows && unfolded && !searching);
    fold_shown = fold_shown || (fold_rows && unfolded && !searching);
    const QString title = qs(section_title(section.section->id));
    if (searching) {
      const std::vector<i18n::TranslationArg> args{{"tab", tab_name.toStdString()},
                                                   {"section", title.toStdString()}};
      section.main->set_title(qs(i18n::i18n_text_args("preferences:search.group", args)));
    } else {
      // The reset button stands beside the title, so the panel shortcuts keep theirs even as the
      // only section.
      const bool panel_keys = section.reset_all != nullptr;
      section.main->set_title(main_sections >= 2 || panel_keys ? std::optional(title)
                                                               : std::nullopt);
      if (section.host_box != nullptr) {
        section.host_box->set_title(main_sections >= 2 ? std::optional(title) : std::nullopt);
      }
      section.fold->set_title(fold_sections >= 2 ? std::optional(title) : std::nullopt);
    }
    if (section.reset_all != nullptr) {
      // With no panel shortcuts stored in the settings there is nothing to reset.
      section.reset_all->setVisible(!searching && !view_.settings().shortcuts.panel.empty());
    }
  }
  page.fold_button->setVisible(!searching && fold_sections > 0);
  page.fold_button->set_unfolded(unfolded);
  page.fold_area->setVisible(fold_shown);
  // isVisibleTo() asks only about the button within its page. Plain visibility would be false as
  // long as the window itself isn't shown.
  const bool any = composite_shown ||
                   page_has_any_control(shown_controls, view_.schema(), page.tab->tab) ||
                   page.fold_button->isVisibleTo(page.widget);
  // Pages without a match disappear from the results. Outside a search the current page stays,
  // even if it is empty.
  if (searching) page.widget->setVisible(any);
  return any;
}

// The central update: builds the pages that are needed, shows or hides each built page, and then
// settles the detail page, the empty text and the title.
void PreferencesBody::refresh() {
  const bool searching_now = searching();
  const std::string query = view_.search_input()->text().toStdString();
  // A search covers every tab, so all pages have to exist; otherwise the current one is enough.
  if (searching_now) {
    for (std::size_t i = 0; i < kTabCount; ++i) page_view(static_cast<PreferenceTab>(i));
  } else {
    page_view(view_.page());
  }
  // A search takes precedence over an open detail page, which comes back when the query is
  // cleared.
  const bool detail = !searching_now && shortcuts::shortcut_detail_shown(view_);
  bool any = false;
  for (std::size_t i = 0; i < kTabCount; ++i) {
    if (!pages_.at(i)) continue;
    const bool used = (searching_now || static_cast<PreferenceTab>(i) == view_.page()) && !detail;
    // The call stands on the left so that it runs for each page; the other way round, pages after
    // the first hit would be skipped and keep their old state.
    any = show_page(*pages_.at(i), used, searching_now, query) || any;
  }
  shortcut_detail_->setVisible(detail);
  empty_->setVisible(!any && !detail);
  title_->setText(searching_now ? qs(i18n::i18n_text("preferences:search.title"))
                                : qs(tab_title(view_.page())));
}

// The settings are converted once and the same image goes to every row, instead of one conversion
// for each.
void PreferencesBody::refresh_settings() {
  const Document image = settings_to_json(view_.settings());
  for (const auto& page : pages_) {
    if (!page) continue;
    for (SectionView& section : page->sections) {
      for (Row& row : section.rows) {
        // Rows that only open a page are no SettingRow and hold no value, so the cast leaves them
        // out.
        if (auto* setting = qobject_cast<SettingRow*>(row.widget)) setting->refresh(image);
      }
    }
  }
  // Hidden and folded controls and the reset button depend on the settings too, so new values
  // alone wouldn't be enough.
  refresh();
}

void PreferencesBody::retranslate_page(PageView& page) {
  page.fold_button->set_label(qs(i18n::i18n_text("preferences:controls.moreOptions")));
  const std::vector<i18n::TranslationArg> tab{{"tab", tab_title(page.tab->tab)}};
  const QString open = qs(i18n::i18n_text_args("preferences:search.openTab", tab));
  for (SectionView& section : page.sections) {
    if (section.reset_all != nullptr) {
      section.reset_all->set_label(qs(i18n::i18n_text("preferences:shortcutsPage.panel.resetAll")));
    }
    if (section.host_labels != nullptr) {
      // The host takes its texts from the section's first control, so a section with a host must
      // have at least one.
      section.host_labels->set_texts(qs(control_title(section.section->controls.front())),
                                     described(section.section->controls.front()));
    }
    for (Row& row : section.rows) {
      if (auto* setting = qobject_cast<SettingRow*>(row.widget)) {
        setting->retranslate();
        continue;
      }
      // The remaining rows come from setting_row() and have a label block and a button, which get
      // their texts one by one.
      row.widget->findChild<SettingLabelBlock*>()->set_texts(qs(control_title(*row.control)),
                                                             described(*row.control));
      if (auto* button = row.widget->findChild<ui::Button*>()) {
        button->set_label(open);
        button->set_accessible_label(open);
      }
    }
  }
}

// Applies the theme's colours as well as the texts, so it serves a change of theme and of language
// alike. The section titles follow through refresh() at the end.
void PreferencesBody::retranslate() {
  const ui::Palette& palette = ui::theme_palette();
  QPalette own = this->palette();
  own.setColor(QPalette::Window, palette.bg_layout);
  setPalette(own);
  QPalette title_palette = title_->palette();
  title_palette.setColor(QPalette::WindowText, palette.text);
  title_->setPalette(title_palette);
  QPalette empty_palette = empty_text_->palette();
  empty_palette.setColor(QPalette::WindowText, palette.tertiary);
  empty_text_->setPalette(empty_palette);
  empty_text_->setText(qs(i18n::i18n_text("preferences:search.empty")));
  scroll_->scrollbar()->setAccessibleName(tr_key("preferences:windowTitle"));
  for (const auto& page : pages_) {
    if (page) retranslate_page(*page);
  }
  refresh();
}

QWidget* PreferencesBody::anchor(PreferenceTab page, std::string_view key) {
  // Anchors are registered while a page is built, so the page must exist before the lookup.
  page_view(page);
  // The composite sections' keys are their controls' ids.
  if (!page_has_control_key(view_.schema(), page, key)) return nullptr;
  // anchors_ is shared by all pages. Because the page was checked first, a key of another tab
  // gives null and not a widget that is out of sight.
  const auto found = anchors_.find(key);
  return found == anchors_.end() ? nullptr : found->second;
}

// Builds one missing page, then queues itself again, so the event loop can handle input and
// painting between two pages. When none is missing, the loop runs through and nothing more is
// queued.
void PreferencesBody::build_pages_when_idle() {
  for (std::size_t i = 0; i < kTabCount; ++i) {
    if (pages_.at(i)) continue;
    build_page(static_cast<PreferenceTab>(i));
    // No refresh() follows here, so the new page would otherwise appear beside the current one.
    pages_.at(i)->widget->hide();
    // With this widget as the timer's context, the call is dropped if the widget is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { build_pages_when_idle(); });
    return;
  }
}

// Builds nothing, unlike anchor(): it returns null until the page with that section exists.
QWidget* PreferencesBody::composite_host(std::string_view key) const {
  const auto found = anchors_.find(key);
  return found == anchors_.end() ? nullptr : found->second;
}

}  // namespace sv::app::preferences::view
