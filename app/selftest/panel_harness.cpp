/*
 * Drives an open clipboard panel with synthetic Qt key and mouse events and observes what the
 * list, the dialogs and the recorders show afterwards. Work is written as steps that each receive
 * a continuation; run_steps chains them, and the waiting methods return to the event loop through
 * single-shot timers owned by the harness. Input is sent synchronously, while repaints, reloads
 * and menus are awaited by polling with a limit. The shared context holds the panel's widgets, the
 * recorded intents and requests, and the check tally. Methods that may run after the panel has
 * closed ask alive() first. The free functions at the top turn that state into text for check
 * messages.
 */
#include "app/selftest/panel_harness.h"

#include <fmt/format.h>

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>
#include <limits>

#include "app/clipboard/source/fixture_source.h"
#include "app/clipboard/view/item_operations.h"
#include "app/clipboard/model/list_model.h"
#include "app/clipboard/view/multi_select.h"
#include "app/clipboard/view/panel_view.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "ui/modal_layer.h"

namespace sv::app::selftest {

namespace cb = sv::app::clipboard;
using Clock = std::chrono::steady_clock;

namespace {

// There is no default branch, so a compiler can warn when a new kind is added; a value outside the
// enum falls through to "?".
std::string_view harness_kind_debug(cb::ClipboardKind kind) {
  switch (kind) {
    case cb::ClipboardKind::Text:
      return "Text";
    case cb::ClipboardKind::Image:
      return "Image";
    case cb::ClipboardKind::Files:
      return "Files";
  }
  return "?";
}

// `form` turns the held value into something fmt can print, a number or a string, and is not
// called for an empty optional.
template <class T, class Form>
std::string harness_optional_debug(const std::optional<T>& value, Form form) {
  return value ? fmt::format("Some({})", form(*value)) : std::string("None");
}

// A source that fails leaves a total the list can never show.
constexpr std::uint64_t kUnreachableRows = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// Kinds and the since range appear as their enum numbers, not names. A filter with only the
// keyword hello gives: ListFilter { range: All, category: None, group_id: None, keyword: "hello",
// search: SearchFilters { since: None, apps: [], kinds: [] } }. The doubled braces in the format
// string are fmt's escape for single ones.
std::string filter_debug(const cb::ListFilter& filter) {
  const auto& search = filter.search;
  std::string apps;
  for (const cb::SourceApp& app : search.apps) {
    if (!apps.empty()) apps += ", ";
    apps += fmt::format("\"{}\"", app.name.view());
  }
  std::string kinds;
  for (const cb::FilterKind kind : search.kinds) {
    if (!kinds.empty()) kinds += ", ";
    kinds += std::to_string(static_cast<int>(kind));
  }
  return fmt::format(
      "ListFilter {{ range: {}, category: {}, group_id: {}, keyword: \"{}\", search: "
      "SearchFilters {{ since: {}, apps: [{}], kinds: [{}] }} }}",
      filter.range == cb::ListRange::Favorites ? "Favorites" : "All",
      harness_optional_debug(filter.category, harness_kind_debug), id_debug(filter.group_id),
      filter.keyword,
      harness_optional_debug(search.since,
                             [](cb::SinceRange since) { return static_cast<int>(since); }),
      apps, kinds);
}

std::string request_debug(const std::optional<panel::PanelCommand>& request) {
  return request ? panel::debug_form(*request) : std::string("None");
}

std::string intent_debug(const std::optional<cb::PanelIntent>& intent) {
  return intent ? cb::debug_form(*intent) : std::string("None");
}

std::string intents_debug(const IntentRecorder& intents) {
  std::string text = "[";
  // The text starts as one bracket, so a size above 1 means that an entry is already there and a
  // separator is due.
  for (const cb::PanelIntent& intent : intents) {
    if (text.size() > 1) text += ", ";
    text += cb::debug_form(intent);
  }
  return text + "]";
}

std::string ids_debug(const std::vector<std::string>& ids) {
  std::string text = "[";
  for (const std::string& id : ids) {
    if (text.size() > 1) text += ", ";
    text += fmt::format("\"{}\"", id);
  }
  return text + "]";
}

// The quotes distinguish an empty id, Some(""), from a missing one, None. Quotes inside an id are
// not escaped.
std::string id_debug(const std::optional<std::string>& id) {
  return harness_optional_debug(id, [](const std::string& text) { return "\"" + text + "\""; });
}

std::string point_debug(const std::optional<QPointF>& point) {
  return harness_optional_debug(
      point, [](QPointF p) { return fmt::format("({:.1f}, {:.1f})", p.x(), p.y()); });
}

std::string rect_debug(const std::optional<QRectF>& rect) {
  return harness_optional_debug(rect, [](const QRectF& r) {
    return fmt::format("{{x: {:.1f}, y: {:.1f}, w: {:.1f}, h: {:.1f}}}", r.x(), r.y(), r.width(),
                       r.height());
  });
}

// The window becomes the QObject parent, so the harness is destroyed with it at the latest. The
// panel must exist already, since its list and source are read here.
PanelHarness::PanelHarness(PanelUiSelftestParts parts, Requests requests)
    : QObject(parts.window), logs_requests_(requests == Requests::Logged) {
  context_.window = parts.window;
  context_.panel = parts.panel;
  context_.list = parts.panel->list();
  context_.events = parts.events;
  // Only a fixture source has a store that records can be inserted into; with another source the
  // store stays unset and selftest_insert_record does nothing.
  if (const auto* fixture = dynamic_cast<const cb::FixtureSource*>(context_.list->source().get())) {
    context_.store = fixture->store();
  }
  // The log receives a pointer into this object, so it must be uninstalled before the object goes,
  // which the destructor does. In the other mode nothing is installed and the destructor leaves
  // the log alone.
  if (logs_requests_) editing::install_request_log(&context_.requests);
  // Passing `this` as the context ends both connections when the harness is destroyed, so the
  // lambdas never touch a dead context.
  connect(parts.panel, &cb::ClipboardPanel::listIntent, this,
          [this](const cb::PanelIntent& intent) { context_.intents.push_back(intent); });
  connect(parts.panel, &cb::ClipboardPanel::preferencesRequested, this,
          [this] { ++context_.preferences; });
}

PanelHarness::~PanelHarness() {
  if (logs_requests_) editing::install_request_log(nullptr);
}

// Runs the steps one after another; each must call its continuation, or the chain ends there and
// `done` is not called. Steps that continue at once nest on the stack, while those that wait
// resume from the event loop.
void PanelHarness::run_steps(std::vector<Step> steps, Next done) {
  auto shared = std::make_shared<std::vector<Step>>(std::move(steps));
  auto run = std::make_shared<std::function<void(std::size_t)>>();
  // The runner holds itself through the continuation it hands each step.
  *run = [this, shared, run_weak = std::weak_ptr(run), done = std::move(done)](std::size_t index) {
    // Checked before each step, so a stop or a closed panel skips the remaining steps but still
    // reaches `done`. An empty list goes straight there.
    if (index >= shared->size() || !alive() || context_.stopped) {
      done();
      return;
    }
    // The lambda stores only a weak pointer to itself, as a strong one would be a cycle that never
    // frees. The lock succeeds because the caller, first run_steps and later a continuation, still
    // holds the runner.
    const auto self = run_weak.lock();
    (*shared)[index]([self, index] { (*self)(index + 1); });
  };
  (*run)(0);
}

// `build` is called when the section's turn comes, not when it is declared, so its steps can
// depend on the state left by earlier ones. A stop inside the section ends the inner chain, and
// the outer chain then sees the same flag.
Step PanelHarness::section(std::function<std::vector<Step>()> build) {
  return [this, build = std::move(build)](Next next) { run_steps(build(), std::move(next)); };
}

void PanelHarness::selftest_check(std::string_view name, bool ok, std::string_view detail) {
  selftest::selftest_check(context_.tally, name, ok, detail);
}

void PanelHarness::selftest_wait_ms(int ms, Next next) {
  // With the harness as context the timer is dropped when the harness dies, and `next` then does
  // not run.
  QTimer::singleShot(ms, this, std::move(next));
}

// The first test happens at once, so `done` may run before poll returns. It gets false both when
// the time limit passes and when the panel has gone.
void PanelHarness::poll(std::function<bool()> condition, std::function<void(bool)> done,
                        int interval_ms) {
  const Clock::time_point started = Clock::now();
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [this, condition = std::move(condition), done = std::move(done), started, interval_ms,
              weak = std::weak_ptr(attempt)] {
    // The condition is tested before the clock, so one that becomes true during the last interval
    // still counts. It is not evaluated once alive() is false, which lets conditions read the list
    // without their own check.
    if (alive() && condition()) return done(true);
    if (!alive() || Clock::now() - started >= kSettleLimit) return done(false);
    // The pending timer holds the only strong reference to the attempt between two tries; without
    // it the function would be freed before it could run again.
    QTimer::singleShot(interval_ms, this, [again = weak.lock()] { (*again)(); });
  };
  (*attempt)();
}

QWidget* PanelHarness::key_receiver() const {
  // An open popup menu takes the keys first, as it does typed keys.
  QWidget* target = QApplication::activePopupWidget();
  if (target != nullptr && target->focusWidget() != nullptr) target = target->focusWidget();
  // The window's own focus widget is used, not the application's, because it is known even while
  // the window is not active. The list is the last resort, so the result is not null while the
  // panel lives.
  if (target == nullptr) target = context_.window->focusWidget();
  if (target == nullptr) target = context_.list;
  return target;
}

void PanelHarness::selftest_press_keys(std::string_view text) {
  QPointer<QWidget> receiver;
  // Handling the press can delete its receiver, for example when a menu closes; the QPointer is
  // then null and no release is sent. A successful press also proves that the text parses, which
  // is why the second parse is used unchecked.
  if (!selftest_key_event(text, QEvent::KeyPress, &receiver) || !receiver) return;
  // The release reaches the widget that took the press.
  const auto keystroke = parse_selftest_keystroke(text);
  QKeyEvent up(QEvent::KeyRelease, keystroke->key, Qt::KeyboardModifiers(keystroke->modifiers),
               QString::fromStdString(keystroke->text));
  QCoreApplication::sendEvent(receiver, &up);
}

// Returns whether the event was sent, not whether a widget accepted it. sendEvent delivers
// synchronously, so direct effects are visible on return, while those that need a frame or a
// reload must be polled for.
bool PanelHarness::selftest_key_event(std::string_view text, QEvent::Type type,
                                      QPointer<QWidget>* receiver) {
  const auto keystroke = parse_selftest_keystroke(text);
  if (!keystroke) {
    core::log::error(core::log::target::kClipboardViewSelftest, "bad keystroke {}", text);
    return false;
  }
  if (!alive()) return false;
  QPointer<QWidget> target = key_receiver();
  QKeyEvent event(type, keystroke->key, Qt::KeyboardModifiers(keystroke->modifiers),
                  QString::fromStdString(keystroke->text));
  QCoreApplication::sendEvent(target, &event);
  if (receiver != nullptr) *receiver = target;
  return true;
}

// Holding lasts until a call with false; nothing releases the key by itself. The modifier flags
// describe the state after the event, so the press carries Control and the release does not. An
// open popup is not considered here, unlike for typed keys.
void PanelHarness::selftest_set_modifier(bool held) {
  if (!alive()) return;
  QWidget* target = context_.window->focusWidget();
  if (target == nullptr) target = context_.list;
  QKeyEvent event(held ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Control,
                  held ? Qt::ControlModifier : Qt::NoModifier);
  QCoreApplication::sendEvent(target, &event);
}

void PanelHarness::selftest_emit_panel_event(panel::PanelEvent event) {
  if (context_.events) context_.events->emit_event(event);
}

void PanelHarness::selftest_focus_list() {
  if (alive()) context_.list->setFocus(Qt::OtherFocusReason);
}

// The window's own dispatch finds the widget under the point, keeps the
// pressed widget as the receiver of the moves and the release, routes
// input to an open popup menu and turns a right press into the context
// menu, as for the pointer.
void PanelHarness::send_mouse(QEvent::Type type, QPointF point, Qt::MouseButton button,
                              Qt::MouseButtons buttons) {
  if (!alive()) return;
  // The native window exists only after the widget has been created on the platform; before that,
  // pointer input is silently dropped.
  QWindow* window = context_.window->windowHandle();
  if (window == nullptr) return;
  const QPointF global = context_.window->mapToGlobal(point);
  // The event goes to the top-level window, so the local and the window position are the same
  // point, in panel window coordinates.
  QMouseEvent event(type, point, point, global, button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &event);
}

void PanelHarness::selftest_hover_at(QPointF point) {
  send_mouse(QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton);
}

void PanelHarness::selftest_drag_move(QPointF point) {
  // A move has no button of its own; the held left button appears only in the button state, and
  // that is what makes it a drag and not a hover.
  send_mouse(QEvent::MouseMove, point, Qt::NoButton, Qt::LeftButton);
}

void PanelHarness::selftest_mouse_down(QPointF point) {
  send_mouse(QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
}

void PanelHarness::selftest_mouse_up(QPointF point) {
  // The state after a release no longer contains the button, hence NoButton as the last argument.
  send_mouse(QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
}

void PanelHarness::selftest_right_click(QPointF point) {
  send_mouse(QEvent::MouseButtonPress, point, Qt::RightButton, Qt::RightButton);
  send_mouse(QEvent::MouseButtonRelease, point, Qt::RightButton, Qt::NoButton);
}

// One move covers the whole distance. Without `release` the button stays down, so a test can look
// at the drag in progress and must send selftest_mouse_up itself.
void PanelHarness::selftest_drag(QPointF start, QPointF end, bool release) {
  selftest_mouse_down(start);
  selftest_drag_move(end);
  if (release) selftest_mouse_up(end);
}

void PanelHarness::selftest_drag_from_card(QPointF end) { selftest_drag(kCardPoint, end, true); }

void PanelHarness::selftest_settle_drag_out(Next next) {
  // The list starts a drag-out at its next frame.
  selftest_wait_ms(50, [this, next = std::move(next)] {
    // The first wait gives the drag time to start, as cancelling earlier would find nothing to
    // cancel. The second lets the events that follow the cancel be handled before the next step.
    QDrag::cancel();
    selftest_wait_ms(50, next);
  });
}

// Reports the centre of a card once the list has recorded its bounds, or none when the panel goes
// or 100 tries fail. The card is left hovered, which later steps may have to undo.
void PanelHarness::selftest_card_center(const std::string& id,
                                        std::function<void(std::optional<QPointF>)> done) {
  auto attempts = std::make_shared<int>(0);
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [this, id, done = std::move(done), attempts, weak = std::weak_ptr(attempt)] {
    if (!alive()) return done(std::nullopt);
    // Hovering the card asks the list to paint it, so that its bounds are
    // in the next frame.
    context_.list->set_hovered_id(id);
    // update() only schedules a repaint, so the lookup below sees bounds from an earlier frame or
    // none; a miss is retried after the next wait.
    context_.list->viewport()->update();
    if (const auto bounds = cb::card_bounds_lookup(context_.list->card_bounds(), id)) {
      return done(bounds->center());
    }
    if (++*attempts >= 100) return done(std::nullopt);
    QTimer::singleShot(kPollMs, this, [again = weak.lock()] { (*again)(); });
  };
  (*attempt)();
}

// Moves the pointer onto the card point until the list reports a hovered card that is in its
// model, then hands over that item. It gives null when the panel goes or after 100 tries of two
// waits each.
void PanelHarness::selftest_hover_first_card(std::function<void(cb::ListItemPtr)> done) {
  auto attempts = std::make_shared<int>(0);
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [this, done = std::move(done), attempts, weak = std::weak_ptr(attempt)] {
    if (!alive()) return done(nullptr);
    // Each try starts 4 pixels above the target, so that the second move is a real change of
    // position even when the pointer already rested on the card.
    selftest_hover_at(QPointF(kCardPoint.x(), kCardPoint.y() - 4));
    // The strong reference travels through both nested waits, since the attempt may have to start
    // again at the end of the inner one.
    selftest_wait_ms(kPollMs, [this, done, attempts, again = weak.lock()] {
      selftest_hover_at(kCardPoint);
      selftest_wait_ms(kPollMs, [this, done, attempts, again] {
        if (!alive()) return done(nullptr);
        if (const auto& hovered = context_.list->hovered_id()) {
          if (cb::ListItemPtr item = item_of(*hovered)) return done(std::move(item));
        }
        if (++*attempts >= 100) return done(nullptr);
        (*again)();
      });
    });
  };
  (*attempt)();
}

std::uint64_t PanelHarness::selftest_active_row() const {
  return cb::list_focused_row(context_.list->focus(), context_.list->model());
}

std::optional<panel::PanelCommand> PanelHarness::selftest_last_request() const {
  // This recorder is handed to the editing code only in the Logged mode, so the result is
  // meaningful for a harness built that way.
  const auto& requests = context_.requests.requests();
  if (requests.empty()) return std::nullopt;
  return requests.back();
}

bool PanelHarness::selftest_dialog_open() const {
  return context_.window && ui::dialog_is_open(context_.window);
}

bool PanelHarness::selftest_popup_menu_open() const {
  QWidget* popup = QApplication::activePopupWidget();
  // Another popup, such as a drop-down list, can be active too, so only a QMenu counts.
  if (popup == nullptr || !context_.window || qobject_cast<QMenu*>(popup) == nullptr) return false;
  // A menu of the panel: its parent chain leads into the panel window.
  for (QObject* parent = popup->parent(); parent != nullptr; parent = parent->parent()) {
    if (parent == context_.window) return true;
  }
  return false;
}

bool PanelHarness::selftest_search_focused() const {
  QWidget* focus = context_.window->focusWidget();
  QWidget* search = context_.panel->search();
  // The focus may sit on the search widget itself or on a child inside it; both count. The call
  // needs a live panel, as it does not ask alive().
  return focus != nullptr && (focus == search || search->isAncestorOf(focus));
}

const cb::SourceHandle& PanelHarness::selftest_list_source() const {
  return context_.list->source();
}

// Adds a copy of `record` under a new identity: `name` becomes its id, so item_of(name) can find
// it once the list has loaded it. Pin, favourite, note, group and snippets are cleared, so that it
// is an ordinary row whatever the template was.
void PanelHarness::selftest_insert_record(const cb::ListItem& record, std::string_view name) {
  if (!context_.store) return;
  auto fresh = std::make_shared<cb::ListItem>(record);
  const std::string text = fmt::format("新记录 {}", name);
  fresh->id = cb::SharedText(std::string(name));
  fresh->summary = cb::SharedText(text);
  fresh->is_pinned = false;
  fresh->is_favorite = false;
  fresh->note.reset();
  fresh->group_id.reset();
  fresh->quick_snippets.clear();
  {
    // The lock covers only the insertion and ends before the refresh, so a refresh that reads the
    // store does not wait on a mutex this thread still holds.
    const std::lock_guard lock(context_.store->mutex);
    context_.store->store.insert_record(std::move(fresh));
  }
  if (alive()) context_.list->list_refresh_in_place();
}

// Looks for the first drag-out intent; other kinds are passed over, and none means that no
// drag-out was recorded.
std::optional<cb::PanelIntent> PanelHarness::selftest_find_intent(const IntentRecorder& intents) {
  for (const cb::PanelIntent& intent : intents) {
    if (intent.kind == cb::PanelIntent::Kind::DragOut) return intent;
  }
  return std::nullopt;
}

// Waits in either direction: true for a menu to open, false for it to close. `done` learns whether
// that state was reached in time.
void PanelHarness::selftest_wait_popup_menu(bool expected, std::function<void(bool)> done) {
  poll([this, expected] { return selftest_popup_menu_open() == expected; }, std::move(done));
}

// A loaded model may still belong to an older query; only when the applied number equals that of
// the newest reload does the list show what was last asked for.
bool PanelHarness::settled() const {
  return context_.list->model().loaded &&
         context_.list->applied_seq() == context_.list->reload_seq();
}

// Asks the source directly how many rows the filter has, then waits until the list shows that
// filter with that many rows. The expected number thus comes from the same source without passing
// through the list. When the panel is already gone it continues without recording a check.
void PanelHarness::selftest_expect_filter(cb::ListFilter expected, std::string name, Next next) {
  if (!alive()) return next();
  cb::ListQuery query = cb::list_page_query_for(expected, context_.list->display());
  // Only the total matters, so one row from the start is enough.
  query.offset = 0;
  query.limit = 1;
  auto expect_rows = [this, expected, name, next](std::uint64_t want) {
    poll(
        [this, expected, want] {
          // All four conditions are needed: a row count alone could match by chance under the old
          // filter, or be read while a reload or a count is still running.
          return cb::list_filter_eq(context_.list->query(), expected) && settled() &&
                 !context_.list->counting() && context_.list->row_count() == want;
        },
        [this, expected, want, name, next](bool reached) {
          // The wait can also end because the panel closed; the list must not be read for the
          // message then.
          const bool live = alive();
          selftest_check(
              name, reached,
              fmt::format("want {} with {} rows, got {} with {}", filter_debug(expected), want,
                          live ? filter_debug(context_.list->query()) : std::string("None"),
                          live ? context_.list->row_count() : 0));
          next();
        });
  };
  // The task is kept in a member because the request outlasts this call. A page without a finished
  // count leads to a second request that asks for the total alone.
  page_task_ = selftest_list_source()->list_page(query).start(
      this, [this, query, expect_rows](Result<cb::ItemPage> page) {
        if (page && !page->counted) {
          count_task_ = selftest_list_source()->count_items(query).start(
              this, [expect_rows](Result<std::uint64_t> count) {
                // A failed count becomes a total no list reaches, so the check fails after the
                // full wait and the chain goes on.
                expect_rows(count ? *count : kUnreachableRows);
              });
          return;
        }
        expect_rows(page ? page->total : kUnreachableRows);
      });
}

Step PanelHarness::keys_then_filter(std::vector<std::string> keys, cb::ListFilter expected,
                                    std::string name) {
  return [this, keys = std::move(keys), expected = std::move(expected),
          name = std::move(name)](Next next) {
    // All keys go out before anything is awaited, so only the filter after the last key is
    // checked, not those in between.
    for (const std::string& key : keys) selftest_press_keys(key);
    selftest_expect_filter(expected, name, std::move(next));
  };
}

// Makes the first matching row the active one and returns its id. A row without an item is
// skipped, and when nothing matches the focus stays where it was.
std::optional<std::string> PanelHarness::pick_row(
    const std::function<bool(const cb::ListItem&)>& condition) {
  if (!alive()) return std::nullopt;
  for (std::uint64_t row = 0; row < context_.list->row_count(); ++row) {
    const cb::ListItemPtr item = row_item(row);
    if (item && condition(*item)) {
      context_.list->list_focus_item(item->id.str());
      return item->id.str();
    }
  }
  return std::nullopt;
}

std::size_t PanelHarness::checked() const { return context_.list->selection().checked.size(); }

cb::ListItemPtr PanelHarness::row_item(std::uint64_t row) const {
  return cb::list_model_item_at(context_.list->model(), row);
}

cb::ListItemPtr PanelHarness::item_of(std::string_view id) const {
  const auto found = cb::list_model_find_by_id(context_.list->model(), id);
  return found ? found->second : nullptr;
}

std::vector<std::string> PanelHarness::row_ids(std::size_t count) const {
  std::vector<std::string> ids;
  for (std::uint64_t row = 0; row < count; ++row) {
    const cb::ListItemPtr item = row_item(row);
    // The result has `count` entries even when fewer rows have items; a dash keeps the later ids
    // at their row positions.
    ids.push_back(item ? item->id.str() : std::string("-"));
  }
  return ids;
}

cb::ItemMenuTargets PanelHarness::targets() const {
  cb::ClipboardList* list = context_.list;
  // findChild searches the list's descendants by type and gives null when there is none, so a
  // target can be null if the list was built without that helper.
  return {list, list->findChild<cb::ListOperations*>(), list->findChild<cb::ItemOperations*>(),
          list->findChild<cb::MultiSelect*>()};
}

}  // namespace sv::app::selftest
