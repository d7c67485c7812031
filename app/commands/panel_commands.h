#pragma once

// The one vocabulary that drives the pop-up panel: trigger sources, panel
// commands and panel events, the command channel that any thread sends into,
// and the command loop on the UI thread that runs the commands one at a time
// on the panel window.

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sv::app::panel {

inline constexpr std::string_view kPanelTarget = "Skelvoran::platform::panel";

enum class TriggerSource : std::uint8_t {
  Hotkey = 0,
  Tray = 1,
  SecondInstance = 2,
  OutsideClick = 3,
  WinV = 4,
  MouseButton = 5,
  DoubleTap = 6,
  Ui = 7,
  Paste = 8,
  Copy = 9,
  Selftest = 10,
};

// "hotkey", "tray", "second-instance", ... as in log and probe lines.
[[nodiscard]] std::string_view trigger_source_name(TriggerSource source);
// The name back; nothing for an unknown one.
[[nodiscard]] std::optional<TriggerSource> trigger_source_of(std::string_view name);
// The hotkey, Win+V, the mouse button and the double tap.
[[nodiscard]] bool is_global_trigger(TriggerSource source);

// Ticks of the steady clock in nanoseconds: raw time stamps of probe lines.
[[nodiscard]] std::int64_t ticks_now();
inline constexpr double kTicksPerSecond = 1e9;

struct PanelTrigger {
  TriggerSource source = TriggerSource::Ui;
  std::int64_t ticks = 0;
  // Every sender builds its trigger at the moment it decides to send.
  [[nodiscard]] static PanelTrigger with_instant_now(TriggerSource source) {
    return {source, ticks_now()};
  }
};

enum class EditingMode : std::uint8_t { Mouse = 0, Keyboard = 1 };
[[nodiscard]] std::string_view editing_mode_name(EditingMode mode);

namespace command {
struct Toggle {
  PanelTrigger trigger;
};
struct Show {
  PanelTrigger trigger;
};
struct Hide {
  PanelTrigger trigger;
};
struct BeginEditing {
  EditingMode mode = EditingMode::Keyboard;
};
struct EndEditing {};
struct SetTextScale {
  double scale = 1;
};
struct SetLayout {
  bool wide = false;
};
struct SetMaterial {
  bool dark = false;
  std::string requested;
  std::string effective;
};
struct YieldForPaste {
  bool keep_visible = false;
  // Answers whether the panel was visible; called exactly once.
  std::function<void(bool)> done;
};
struct SetHideOnOutsideClick {
  bool hide = true;
};
struct SetInputCapture {
  bool on = false;
};
struct DismissPopup {};
}  // namespace command

using PanelCommand =
    std::variant<command::Toggle, command::Show, command::Hide, command::BeginEditing,
                 command::EndEditing, command::SetTextScale, command::SetLayout,
                 command::SetMaterial, command::YieldForPaste, command::SetHideOnOutsideClick,
                 command::SetInputCapture, command::DismissPopup>;

// "Toggle(PanelTrigger { source: hotkey, ticks: 12 })", "EndEditing", ...
[[nodiscard]] std::string debug_form(const PanelCommand& command);

enum class PanelEvent : std::uint8_t {
  Shown = 0,
  Hidden = 1,
  EditingStarted = 2,
  EditingRefused = 3,
  EditingEnded = 4,
  PopupsDismissed = 5,
};
[[nodiscard]] std::string_view panel_event_name(PanelEvent event);

// Emits panel events to the panel's views; holds no state.
class PanelEvents final : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  void emit_event(PanelEvent event) { Q_EMIT panelEvent(event); }

 Q_SIGNALS:
  void panelEvent(sv::app::panel::PanelEvent event);
};

// The command channel: unbounded, many senders, one receiver. Sending never
// blocks and never waits for the loop.
class PanelCommandChannel {
 public:
  struct State {
    std::mutex mutex;
    std::deque<PanelCommand> queue;
    bool closed = false;
    // Called after each send, on the sending thread, with the mutex held.
    std::function<void()> wake;
  };

  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Queues the command; when the loop has ended, logs the warning
    // "panel command loop has stopped; dropped " with its debug form.
    bool send(PanelCommand command) const;
    [[nodiscard]] bool valid() const { return state_ != nullptr; }

   private:
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) = default;
    Receiver& operator=(Receiver&&) = default;
    ~Receiver() { close(); }
    // The next command, or nothing when none is waiting.
    std::optional<PanelCommand> try_receive();
    void set_wake(std::function<void()> wake);
    // Later sends are dropped with the warning.
    void close();

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> create();
};

using PanelSender = PanelCommandChannel::Sender;

// What the loop runs the commands on: the native panel window.
class PanelWindowControl {
 public:
  virtual ~PanelWindowControl() = default;
  [[nodiscard]] virtual bool is_visible() = 0;
  virtual void show(const PanelTrigger& trigger) = 0;
  virtual void raise() = 0;
  virtual void set_hidden(const PanelTrigger& trigger) = 0;
  virtual void begin_editing(EditingMode mode) = 0;
  // Gives the foreground back and emits EditingEnded (the EndEditing command).
  virtual void end_editing() = 0;
  virtual void set_text_scale(double scale) = 0;
  virtual void set_layout(bool wide) = 0;
  virtual void apply_material(const command::SetMaterial& material) = 0;
  virtual void set_input_capture(bool on) = 0;
  // Whether the keyboard capture is active for the window in front; checks
  // first that the foreground has not moved away from the panel and its
  // target.
  [[nodiscard]] virtual bool capture_active() = 0;
  virtual void emit_event(PanelEvent event) = 0;
  virtual void set_hide_on_outside_click(bool hide) = 0;
  [[nodiscard]] virtual bool hide_on_outside_click() const = 0;
};

// Runs one command on the panel window: the dispatch of the command loop.
void run_panel_command(PanelWindowControl& panel, PanelCommand command);

// The command loop: drains the channel on the UI thread, one command at a
// time in the order sent.
class PanelCommandLoop final : public QObject {
  Q_OBJECT

 public:
  PanelCommandLoop(PanelCommandChannel::Receiver receiver, PanelWindowControl& panel,
                   QObject* parent = nullptr);

 private:
  void drain();

  PanelCommandChannel::Receiver receiver_;
  PanelWindowControl& panel_;
};

// The `Panel` global: the sending end of the command channel. Before the
// platform start installs it, commands are dropped silently.
void install_panel_sender(PanelSender sender);
void clear_panel_sender();
void send_panel_command(PanelCommand command);

// Creation options of the panel window.
struct PanelWindowOptions {
  double width = 360;
  double height = 600;
  double min_width = 280;
  double min_height = 400;
};
[[nodiscard]] PanelWindowOptions panel_window_options(bool wide);

}  // namespace sv::app::panel
