/*
 * Finds the binding for each key press in the watched windows and runs its action. An event filter
 * on the application sees a key first as a shortcut override, which it claims if a binding
 * applies, and then as a key press, which it dispatches. Contexts and handlers live on the widgets
 * themselves, so both are looked up by walking from the focus to its window. Handlers and
 * observers are foreign code that may change bindings or delete widgets, so what is needed after
 * calling them is copied or guarded first.
 */
#include "ui/keymap.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QWidget>
#include <algorithm>
#include <map>

#include "ui/key_event_chord.h"

namespace sv::ui {
namespace {

constexpr char kContextProperty[] = "svKeyContext";
// ActionHandlers has no Q_OBJECT, so findChild cannot tell it from other QObject children by type.
// This name alone marks it and must stay unique among a widget's direct children.
constexpr char kHandlersName[] = "sv-key-handlers";

// The action handlers of one widget, a child object that dies with it.
class ActionHandlers final : public QObject {
 public:
  explicit ActionHandlers(QWidget* owner) : QObject(owner) {
    setObjectName(QString::fromLatin1(kHandlersName));
  }
  std::map<QString, std::function<void(const KeyAction&)>> handlers;
};

ActionHandlers* handlers_of(const QWidget* widget) {
  return widget->findChild<ActionHandlers*>(QString::fromLatin1(kHandlersName),
                                            Qt::FindDirectChildrenOnly);
}

// How deep in the focus path a predicate matches: the position of its last
// name, -1 for a binding without context, nothing when it does not match.
std::optional<qsizetype> match_depth(const std::optional<KeyContextPredicate>& predicate,
                                     const QStringList& path) {
  if (!predicate) return -1;
  const QStringList& names = predicate->path;
  // Searches from the innermost context outwards, so the deepest match wins. In the path {Panel,
  // Search, Input}, the predicate {Search, Input} matches at 2 and {Panel} at 0. The lower bound
  // keeps the index below from going negative.
  for (qsizetype end = path.size() - 1; end >= names.size() - 1; --end) {
    bool all = true;
    for (qsizetype i = 0; i < names.size() && all; ++i) {
      all = path[end - names.size() + 1 + i] == names[i];
    }
    if (all) return end;
  }
  return std::nullopt;
}

// Qt sends a key first to the focus widget of its window (to the window
// itself when none has the focus), then to each parent while none takes it.
bool is_first_receiver(const QWidget* widget) {
  const QWidget* window = widget->window();
  const QWidget* focus = window->focusWidget();
  return widget == (focus != nullptr ? focus : window);
}

}  // namespace

std::optional<KeyContextPredicate> parse_key_context(const QString& text) {
  static const QRegularExpression kName(QStringLiteral("^[A-Za-z0-9_]+$"));
  KeyContextPredicate predicate;
  // Splitting yields at least one part, so an empty text, like "A >", fails on an empty name and
  // no predicate has an empty path.
  for (const QString& part : text.split(QStringLiteral(">"))) {
    const QString name = part.trimmed();
    if (!kName.match(name).hasMatch()) return std::nullopt;
    predicate.path.push_back(name);
  }
  return predicate;
}

Keymap::Keymap(QObject* parent) : QObject(parent) {}
Keymap::~Keymap() = default;

Keymap& Keymap::instance() {
  // Owned by the application object: call this only after that exists and not once it is
  // destroyed.
  static Keymap* keymap = new Keymap(qApp);
  return *keymap;
}

void Keymap::register_action(const QString& name, const QString& help, bool buildable) {
  // Replacing an entry in place keeps names unique, which the lookups that stop at the first hit
  // count on.
  for (Registered& action : actions_) {
    if (action.name == name) {
      action = {name, help, buildable};
      return;
    }
  }
  actions_.push_back({name, help, buildable});
}

bool Keymap::has_action(const QString& name) const {
  return std::any_of(actions_.begin(), actions_.end(),
                     [&](const Registered& action) { return action.name == name; });
}

QString Keymap::action_help(const QString& name) const {
  for (const Registered& action : actions_) {
    if (action.name == name) return action.help;
  }
  return {};
}

std::optional<KeyAction> Keymap::build_action(const QString& name, QString* error) const {
  for (const Registered& action : actions_) {
    if (action.name != name) continue;
    if (!action.buildable) {
      if (error) *error = name + QStringLiteral(" cannot be built from JSON");
      return std::nullopt;
    }
    return KeyAction{name, std::nullopt};
  }
  if (error) *error = QStringLiteral("no action named ") + name;
  return std::nullopt;
}

bool Keymap::bind(const QString& stroke, KeyAction action,
                  std::optional<KeyContextPredicate> context) {
  const auto chord = core::settings::parse_keystroke(stroke.toStdString());
  if (!chord) return false;
  bindings_.push_back({*chord, std::move(action), std::move(context)});
  return true;
}

void Keymap::add_bindings(std::vector<KeyBinding> bindings) {
  bindings_.insert(bindings_.end(), std::make_move_iterator(bindings.begin()),
                   std::make_move_iterator(bindings.end()));
}

void Keymap::set_key_context(QWidget* widget, const QString& context) {
  widget->setProperty(kContextProperty, context);
}

QString Keymap::key_context(const QWidget* widget) {
  return widget->property(kContextProperty).toString();
}

QStringList Keymap::focus_path(const QWidget* focus) {
  QStringList path;
  for (const QWidget* w = focus; w != nullptr; w = w->parentWidget()) {
    if (const QString context = key_context(w); !context.isEmpty()) path.prepend(context);
    // A dialog can have a parent widget in another window; the walk ends at its own window, whose
    // context still counts.
    if (w->isWindow()) break;
  }
  return path;
}

void Keymap::set_handler(QWidget* widget, const QString& action,
                         std::function<void(const KeyAction&)> handler) {
  ActionHandlers* handlers = handlers_of(widget);
  if (handlers == nullptr) handlers = new ActionHandlers(widget);
  handlers->handlers[action] = std::move(handler);
}

const KeyBinding* Keymap::match(const KeyChord& chord, const QWidget* focus) const {
  const QStringList path = focus_path(focus);
  const KeyBinding* best = nullptr;
  // Lower than the -1 of a binding without context, so that one can win when nothing deeper
  // matches. The >= below gives ties to the later binding. The result points into bindings_ and is
  // valid only until they change.
  qsizetype best_depth = -2;
  for (const KeyBinding& binding : bindings_) {
    if (binding.chord != chord) continue;
    const auto depth = match_depth(binding.context, path);
    if (depth && *depth >= best_depth) {
      best = &binding;
      best_depth = *depth;
    }
  }
  return best;
}

bool Keymap::dispatch(const KeyChord& chord, QWidget* focus) {
  const KeyBinding* binding = match(chord, focus);
  if (binding == nullptr) return false;
  // Copied: a handler may rebuild the bindings.
  const KeyAction action = binding->action;
  for (QWidget* w = focus; w != nullptr; w = w->parentWidget()) {
    if (const ActionHandlers* handlers = handlers_of(w)) {
      if (const auto found = handlers->handlers.find(action.name);
          found != handlers->handlers.end()) {
        // Copied because the handler may replace itself through set_handler or delete the widget
        // that holds it.
        const auto handler = found->second;
        handler(action);
        return true;
      }
    }
    if (w->isWindow()) break;
  }
  return false;
}

void Keymap::watch(QWidget* window) {
  std::erase_if(windows_, [](const QPointer<QWidget>& w) { return w.isNull(); });
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) {
    windows_.emplace_back(window);
  }
  // Qt runs the filter installed last first, so installing again puts the keymap ahead of
  // application filters added earlier.
  qApp->removeEventFilter(this);
  qApp->installEventFilter(this);
}

bool Keymap::yields_to_widget(const KeyBinding& binding, QWidget* focus, const QKeyEvent& event) {
  const QStringList path = focus_path(focus);
  const auto depth = match_depth(binding.context, path);
  // With the path {Outer, Field}, a binding for Field has depth 1 and is taken at once; one for
  // Outer has depth 0, so the widget is asked first.
  if (depth && *depth == path.size() - 1) return false;
  // Ask the widget as Qt does, by a shortcut override of its own.
  QKeyEvent ask(QEvent::ShortcutOverride, event.key(), event.modifiers(), event.text(),
                event.isAutoRepeat());
  ask.ignore();
  // sendEvent passes through this object's own filter too; without the flag, eventFilter would ask
  // again without end.
  asking_widget_ = true;
  QCoreApplication::sendEvent(focus, &ask);
  asking_widget_ = false;
  return ask.isAccepted();
}

bool Keymap::eventFilter(QObject* watched, QEvent* event) {
  if (asking_widget_) return false;
  const QEvent::Type type = event->type();
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr) return false;
  QWidget* window = widget->window();
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) return false;
  const auto& key_event = *static_cast<QKeyEvent*>(event);
  const auto chord = chord_from_key_event(key_event);
  const KeyBinding* binding = chord ? match(*chord, widget) : nullptr;
  if (binding != nullptr && yields_to_widget(*binding, widget, key_event)) binding = nullptr;
  if (type == QEvent::ShortcutOverride) {
    if (binding == nullptr) return false;
    // Claim the key so that it arrives as a key press.
    event->accept();
    return true;
  }
  // A key that nobody takes travels on to the parents; it is observed once,
  // at its first receiver.
  const bool first_delivery = is_first_receiver(widget);
  // Copied before dispatch, after which `binding` may dangle. Observers get the action even when
  // no widget handled it.
  std::optional<KeyAction> action;
  if (binding != nullptr) action = binding->action;
  const QPointer<QWidget> receiver(widget);
  const bool handled = binding != nullptr && dispatch(*chord, widget);
  if (first_delivery) notify_keystroke({&key_event, chord, receiver.data(), std::move(action)});
  return handled;
}

void Keymap::observe_keystrokes(QObject* owner, std::function<void(const Keystroke&)> observer) {
  observers_.emplace_back(owner, std::move(observer));
}

void Keymap::notify_keystroke(const Keystroke& keystroke) {
  std::erase_if(observers_, [](const auto& observer) { return observer.first.isNull(); });
  // Copied: an observer may add another.
  const auto observers = observers_;
  for (const auto& [owner, observer] : observers) {
    // Checked again because an earlier observer in this round may have deleted the owner.
    if (!owner.isNull()) observer(keystroke);
  }
}

}  // namespace sv::ui
