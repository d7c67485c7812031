#pragma once

// Keymap: named actions and the key bindings that trigger them.
//
// Actions are registered by name with a help text. A binding ties a key
// stroke of the settings' notation ("secondary-shift-k") to an action inside
// a key-context predicate: "ClipboardPanel" holds while the focus is inside
// a widget of that key context, "ClipboardSearch > Input" while it is inside
// an "Input" context directly within a "ClipboardSearch" one. A window that
// the keymap watches dispatches each key press (and the shortcut override
// before it, so that Qt's own shortcuts do not take it) to the best
// binding: the one whose predicate matches deepest in the focus path, the
// later one among equals. A binding that does not reach the focus path's
// innermost context yields to a focused widget that takes the key itself
// (a text field keeps its Ctrl+C, Delete and Backspace). The action goes to
// the nearest widget, from the focus up to the window, that handles it.

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/settings/key_chord.h"

class QKeyEvent;
class QWidget;

namespace sv::ui {

using core::settings::KeyChord;

// An action value: its registered name and, for the few actions that carry
// one, a 32-bit value. Equal when both agree.
struct KeyAction {
  QString name;
  std::optional<std::uint32_t> value;
  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

// A key-context predicate: context names, outermost first, each directly
// within the one before.
struct KeyContextPredicate {
  QStringList path;
  [[nodiscard]] QString text() const { return path.join(QStringLiteral(" > ")); }
  friend bool operator==(const KeyContextPredicate&, const KeyContextPredicate&) = default;
};
// "A > B" -> {A, B}; nothing for an empty name or characters other than
// letters, digits and "_".
[[nodiscard]] std::optional<KeyContextPredicate> parse_key_context(const QString& text);

struct KeyBinding {
  KeyChord chord;
  KeyAction action;
  std::optional<KeyContextPredicate> context;  // none: anywhere
};

// One key press that reached a watched window, as the bindings took it.
struct Keystroke {
  const QKeyEvent* event = nullptr;
  std::optional<KeyChord> chord;    // none for keys no chord names
  QWidget* receiver = nullptr;      // the widget it was sent to; null once gone
  std::optional<KeyAction> action;  // the action the bindings chose for it
};

class Keymap final : public QObject {
  Q_OBJECT

 public:
  explicit Keymap(QObject* parent = nullptr);
  ~Keymap() override;

  // The application's keymap.
  static Keymap& instance();

  // Registers an action; `buildable` says whether a description may name it
  // without a value (all actions but those that carry one).
  void register_action(const QString& name, const QString& help, bool buildable = true);
  [[nodiscard]] bool has_action(const QString& name) const;
  [[nodiscard]] QString action_help(const QString& name) const;
  // The action of a description by name; nothing, with `error` set, for an
  // unknown one or one that cannot be built.
  [[nodiscard]] std::optional<KeyAction> build_action(const QString& name,
                                                      QString* error = nullptr) const;

  // Binds a stroke; false when the stroke is not in the notation.
  bool bind(const QString& stroke, KeyAction action, std::optional<KeyContextPredicate> context);
  [[nodiscard]] const std::vector<KeyBinding>& bindings() const { return bindings_; }
  void clear_bindings() { bindings_.clear(); }
  void add_bindings(std::vector<KeyBinding> bindings);

  // The key context of a widget ("ClipboardPanel"); empty for none.
  static void set_key_context(QWidget* widget, const QString& context);
  [[nodiscard]] static QString key_context(const QWidget* widget);
  // The contexts from the window down to `focus`, outermost first.
  [[nodiscard]] static QStringList focus_path(const QWidget* focus);

  // Lets `widget` handle an action while the focus is in or below it.
  static void set_handler(QWidget* widget, const QString& action,
                          std::function<void(const KeyAction&)> handler);

  // The binding that a chord triggers with the focus on `focus`.
  [[nodiscard]] const KeyBinding* match(const KeyChord& chord, const QWidget* focus) const;
  // Triggers that binding's action; true when a widget handled it.
  bool dispatch(const KeyChord& chord, QWidget* focus);

  // Dispatches the key presses of a window and its children.
  void watch(QWidget* window);
  // Calls `observer` once for every key press that reaches a watched
  // window, after the bindings have had it, while `owner` lives.
  void observe_keystrokes(QObject* owner, std::function<void(const Keystroke&)> observer);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Registered {
    QString name;
    QString help;
    bool buildable;
  };
  std::vector<Registered> actions_;
  std::vector<KeyBinding> bindings_;
  // Whether the binding is ours with the focus on `focus`, or the focused
  // widget's own key.
  [[nodiscard]] bool yields_to_widget(const KeyBinding& binding, QWidget* focus,
                                      const QKeyEvent& event);

  void notify_keystroke(const Keystroke& keystroke);

  std::vector<QPointer<QWidget>> windows_;
  std::vector<std::pair<QPointer<QObject>, std::function<void(const Keystroke&)>>> observers_;
  bool asking_widget_ = false;
};

}  // namespace sv::ui
