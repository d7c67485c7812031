/*
 * Puts the list and its bottom bar together and keeps the bar in step with the list. When the list
 * has painted a frame or its total changes, the view gathers focus, selection and total into one
 * state, from which the bar derives its text, labels and usable chips. The bar's width is then
 * shared out in two steps: chips may give up key hints, and the label cuts a text that still does
 * not fit. Apart from that, the message of an empty list is built from the query's filters.
 */
#include "app/clipboard/list/list_view.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "app/clipboard/model/key_display.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/model/qt_text.h"
#include "app/i18n/i18n.h"
#include "ui/chip_button.h"
#include "ui/theme.h"

namespace sv::app::clipboard {

namespace {

using core::settings::PanelShortcutAction;

std::string_view category_key(ClipboardKind kind) {
  switch (kind) {
    case ClipboardKind::Image:
      return "clipboard:empty.categories.image";
    case ClipboardKind::Files:
      return "clipboard:empty.categories.files";
    default:
      return "clipboard:empty.categories.text";
  }
}

}  // namespace

// The flags that come with the message key decide which arguments are added. Keyword "abc", kind
// Files and group "g1" named Work give all three: the keyword, the translated kind and "Work".
QString empty_state_text(const ListFilter& query, std::span<const Group> groups) {
  const EmptyState state = empty_state_message_key(query);
  std::vector<i18n::TranslationArg> args;
  if (state.search) args.push_back({"keyword", query.keyword});
  if (state.category) args.push_back({"category", i18n::i18n_text(category_key(*state.category))});
  if (state.group && query.group_id) {
    // Holds the fallback until a group with the query's id overwrites it.
    std::string name = i18n::i18n_text("clipboard:empty.groupFallback");
    for (const Group& group : groups) {
      if (group.id == *query.group_id) name = group.name.str();
    }
    args.push_back({"group", std::move(name)});
  }
  return qs(i18n::i18n_text_args(state.message_key, args));
}

ListBottomBar::ListBottomBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("clipboard-list-bar"));
  auto* row = new QHBoxLayout(this);
  const int margin = static_cast<int>(std::lround(ui::rems(0.5F)));
  // With a margin of 8 this gives 12 on the left, 4 above and below, and 8 on the right.
  row->setContentsMargins(margin + margin / 2, margin / 2, margin, margin / 2);
  row->setSpacing(static_cast<int>(std::lround(ui::rems(0.25F))));
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("clipboard-list-bar-text"));
  text_->setFont(ui::text_size_font(ui::TextSize::XSmall));
  text_->setForegroundRole(QPalette::PlaceholderText);
  text_->setMinimumWidth(0);
  // Ignored keeps the text's own width out of the layout: a long text cannot widen the bar, and
  // the label takes what the chips leave.
  text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The layout settles the label's width after the bar's own resize, so the cut has to follow the
  // label's resize events.
  text_->installEventFilter(this);
  row->addWidget(text_, 1);
  // A click is passed straight on as one of the bar's request signals; the bar itself acts on none
  // of them. The order of the calls below is the order of the chips from left to right.
  auto chip = [&](const char* id, auto signal) {
    auto* button = new ui::ChipButton(QString::fromLatin1(id), {}, this);
    connect(button, &QAbstractButton::clicked, this, signal);
    row->addWidget(button);
    return button;
  };
  select_ = chip("footer-select", &ListBottomBar::select_requested);
  shortcuts_ = chip("footer-shortcuts", &ListBottomBar::shortcuts_requested);
  preferences_ = chip("footer-preferences", &ListBottomBar::preferences_requested);
  toggle_all_ = chip("selection-toggle-all", &ListBottomBar::toggle_all_requested);
  paste_ = chip("selection-paste", &ListBottomBar::paste_requested);
  delete_ = chip("selection-delete", &ListBottomBar::delete_requested);
  exit_ = chip("selection-exit", &ListBottomBar::exit_requested);
  // Needs all seven chips to exist, as does refresh(). The default shortcuts apply until the owner
  // passes its own.
  set_shortcuts(core::settings::Shortcuts{});
  refresh();
}

void ListBottomBar::set_shortcuts(const core::settings::Shortcuts& shortcuts) {
  auto hint = [&](PanelShortcutAction action) -> std::optional<QString> {
    if (auto text = shortcut_hint_for_action(shortcuts, action)) return qs(*text);
    return std::nullopt;
  };
  // Listed from left to right, which fit_chips() relies on to drop the rightmost hint first. The
  // full hint stays here even while its chip does without it. Select and toggle-all can share one
  // action because only one of them is visible at a time.
  hints_ = {{select_, hint(PanelShortcutAction::SelectAll)},
            {shortcuts_, hint(PanelShortcutAction::ShowShortcuts)},
            {preferences_, hint(PanelShortcutAction::OpenPreference)},
            {toggle_all_, hint(PanelShortcutAction::SelectAll)},
            {paste_, std::nullopt},
            {delete_, hint(PanelShortcutAction::DeleteSelected)},
            {exit_, hint(PanelShortcutAction::ClosePreviewFilterWindow)}};
  fit_chips();
}

std::vector<QString> ListBottomBar::shown_hints() const {
  std::vector<QString> shown;
  for (const auto& [chip, hint] : hints_) {
    // isHidden() looks at the chip's own flag, so the result also holds while the bar is not on
    // screen.
    if (!chip->isHidden() && chip->hint()) shown.push_back(*chip->hint());
  }
  return shown;
}

void ListBottomBar::set_state(const ListBarState& state) {
  // Labels follow the language too: refresh even when the state is the same.
  state_ = state;
  refresh();
}

bool ListBottomBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == text_ && event->type() == QEvent::Resize) fit_text();
  return QWidget::eventFilter(watched, event);
}

// Settles the hints for the new width; the label's text is cut later, when the layout resizes the
// label.
void ListBottomBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fit_chips();
}

// With every hint the chips can leave the text too little room (the
// selection bar's four chips in English). Hints then give way, the rightmost
// first, as far as that lets the whole text show; a text that would not fit
// even so keeps every hint and is cut with "…" (fit_text).
void ListBottomBar::fit_chips() {
  const auto* row = static_cast<QHBoxLayout*>(layout());
  const QMargins margins = row->contentsMargins();
  std::vector<std::pair<ui::ChipButton*, int>> hinted;  // shown with a hint: what it saves
  int room = width() - margins.left() - margins.right();
  for (const auto& [chip, hint] : hints_) {
    // Each pass starts from the full hints, which is how dropped ones return when the bar gets
    // wider.
    chip->set_hint(hint);
    if (chip->isHidden()) continue;
    const int full = chip->sizeHint().width();
    // The label stands before the chips, so each visible chip brings exactly one gap with it.
    room -= full + row->spacing();
    if (!hint) continue;
    // The saving is measured by taking the hint off for a moment, so it includes any spacing that
    // goes with the hint.
    chip->set_hint(std::nullopt);
    hinted.emplace_back(chip, full - chip->sizeHint().width());
    chip->set_hint(hint);
  }
  // A pixel to spare: the label cuts a text whose fractional width exceeds it.
  const int needed =
      static_cast<int>(std::ceil(QFontMetricsF(text_->font()).horizontalAdvance(full_text_))) + 1;
  // Only counts so far, without touching a chip. With room 50, needed 80 and savings of 20, 25 and
  // 15 from left to right, the room grows to 65 and then 90: two hints go and the leftmost stays.
  std::size_t dropped = 0;
  while (room < needed && dropped < hinted.size()) {
    room += hinted[hinted.size() - 1 - dropped].second;
    ++dropped;
  }
  // Dropping every hint would not be enough, so none is dropped.
  if (room < needed) return;
  for (std::size_t i = 0; i < dropped; ++i)
    hinted[hinted.size() - 1 - i].first->set_hint(std::nullopt);
}

// A text cut to its first few characters says nothing: the bar then leaves
// it out.
void ListBottomBar::fit_text() {
  constexpr qsizetype kFewestShown = 6;
  const QString shown =
      QFontMetrics(text_->font()).elidedText(full_text_, Qt::ElideRight, text_->width());
  // The size includes the "…": "Choos…" has 6 characters and is left out, "Choose…" has 7 and
  // stays. A whole text shows however short it is.
  const bool readable = shown == full_text_ || shown.size() > kFewestShown;
  // full_text_ stays uncut, so a wider label can show the whole text again.
  text_->setText(readable ? shown : QString());
}

void ListBottomBar::refresh() {
  const ListBarState& s = state_;
  const auto count = static_cast<std::int64_t>(s.selecting ? s.checked : s.total);
  if (s.selecting) {
    full_text_ = s.checked > 0 ? qs(i18n::i18n_text_count("clipboard:selection.selected", count))
                               : qs(i18n::i18n_text("clipboard:selection.hint"));
  } else if (s.total > 0) {
    // Rows count from 0 but are shown from 1: focus row 0 of 120 reads "1 of 120 items".
    const std::vector<i18n::TranslationArg> index{{"index", std::to_string(s.focus_row + 1)}};
    full_text_ = qs(i18n::i18n_text_count("clipboard:footer.position", count, index));
  } else {
    full_text_ = qs(i18n::i18n_text_count("clipboard:footer.total", 0));
  }
  // Needed even though the event filter cuts the text too: if the label keeps its width, no resize
  // event comes and the old text would stay.
  fit_text();
  select_->set_label(qs(i18n::i18n_text("clipboard:footer.select")));
  shortcuts_->set_label(qs(i18n::i18n_text("clipboard:footer.shortcuts")));
  preferences_->set_label(qs(i18n::i18n_text("clipboard:footer.preferences")));
  toggle_all_->set_label(qs(i18n::i18n_text(s.all_checked ? "clipboard:selection.clear"
                                                          : "clipboard:selection.selectAll")));
  paste_->set_label(qs(i18n::i18n_text("clipboard:selection.paste")));
  delete_->set_label(qs(i18n::i18n_text("clipboard:selection.delete")));
  exit_->set_label(qs(i18n::i18n_text("clipboard:selection.exit")));

  select_->setVisible(!s.selecting);
  select_->setEnabled(s.total > 0);
  shortcuts_->setVisible(!s.selecting && !s.secondary);
  preferences_->setVisible(!s.selecting && !s.secondary);
  for (ui::ChipButton* button : {toggle_all_, paste_, delete_, exit_}) {
    button->setVisible(s.selecting);
  }
  // While all ids are being fetched the actions on the selection are locked. The exit chip is left
  // out here, so the mode can still be left.
  toggle_all_->setEnabled(!s.select_all_loading);
  paste_->setEnabled(!s.select_all_loading && s.checked > 0);
  delete_->setEnabled(!s.select_all_loading && s.checked > 0);
  // Comes last because the labels and visibility set above determine the widths it measures.
  fit_chips();
}

ClipboardListView::ClipboardListView(SourceHandle source, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("clipboard-list-view"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Read before the handle is moved into the list on the next line. This happens once: later
  // shortcut changes have to reach the bar through set_shortcuts().
  const core::settings::Shortcuts shortcuts = source->settings().shortcuts;
  list_ = new ClipboardList(std::move(source), this);
  bar_ = new ListBottomBar(this);
  bar_->set_shortcuts(shortcuts);
  column->addWidget(list_, 1);
  column->addWidget(bar_);
  connect(list_, &ClipboardList::frame_painted, this, &ClipboardListView::refresh_bar);
  // A total can change without any row being painted, for instance while the view is not shown, so
  // frame_painted alone would leave the footer behind.
  connect(list_, &ClipboardList::total_changed, this, &ClipboardListView::refresh_bar);
  refresh_bar();
}

void ClipboardListView::set_secondary(bool secondary) {
  list_->set_secondary(secondary);
  secondary_ = secondary;
  refresh_bar();
}

// Rebuilds the whole state from the list each time, so it can be called at any moment and repeated
// calls do no harm.
void ClipboardListView::refresh_bar() {
  ListBarState state;
  state.secondary = secondary_;
  const ListSelection& selection = list_->selection();
  state.selecting = selection.active;
  state.checked = selection.checked.size();
  state.all_checked = selection.all_checked;
  state.select_all_loading = selection.select_all_loading;
  // While the count of a new query is on its way the bar keeps the last one.
  state.total = list_->counting() ? bar_->state().total : list_->model().total;
  // During a count the row already belongs to the new query while the total is still the last one,
  // as in "1 of 10000 items" before "1 of 3 items". Without any items the row stays 0.
  state.focus_row = state.total > 0 ? list_focused_row(list_->focus(), list_->model()) : 0;
  bar_->set_state(state);
}

}  // namespace sv::app::clipboard
