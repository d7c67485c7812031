// A desktop probe for the pin: a panel window run by the panel command loop,
// and real native file dialogs opened through the pin wrappers. It reads
// commands from its standard input, one per line:
//   open | save     opens the dialog; prints "dialog open|save <window id>"
//   outside-click   sends the hide of an outside click to the loop
//   quit
// and prints what the panel window is told and does:
//   hide-on-outside-click true|false, hidden <source>, refused outside-click,
//   open-result <paths or none>, save-result <path or none>.

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <iostream>
#include <sys/types.h>
#include <string>
#include <unistd.h>

#include "app/commands/panel_commands.h"
#include "app/clipboard/view/panel_pin.h"

namespace {

using namespace sv::app;

void say(const std::string& line) { std::cout << line << std::endl; }

// The panel window as the loop sees it: a plain stays-on-top tool window.
class ProbePanel final : public panel::PanelWindowControl {
 public:
  explicit ProbePanel(QWidget& window) : window_(window) {}
  bool is_visible() override { return window_.isVisible(); }
  void show(const panel::PanelTrigger&) override { window_.show(); }
  void raise() override { window_.raise(); }
  void set_hidden(const panel::PanelTrigger& trigger) override {
    window_.hide();
    say("hidden " + std::string(panel::trigger_source_name(trigger.source)));
  }
  void begin_editing(panel::EditingMode) override {}
  void end_editing() override {}
  void set_text_scale(double) override {}
  void set_layout(bool) override {}
  void apply_material(const panel::command::SetMaterial&) override {}
  void set_input_capture(bool) override {}
  bool capture_active() override { return false; }
  void emit_event(panel::PanelEvent event) override {
    if (event == panel::PanelEvent::PopupsDismissed) say("refused outside-click");
  }
  void set_hide_on_outside_click(bool hide) override {
    hide_ = hide;
    say(std::string("hide-on-outside-click ") + (hide ? "true" : "false"));
  }
  bool hide_on_outside_click() const override { return hide_; }

 private:
  QWidget& window_;
  bool hide_ = true;
};

// Prints the window id of the dialog named `name` once it is shown.
void report_dialog(const QString& name, const char* kind) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name && widget->isVisible()) {
      say(std::string("dialog ") + kind + " " + std::to_string(widget->winId()));
      return;
    }
  }
  QTimer::singleShot(50, [name, kind] { report_dialog(name, kind); });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("pin-probe-panel"));
  window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  window.setGeometry(900, 100, 300, 400);
  window.show();

  ProbePanel control(window);
  auto [sender, receiver] = panel::PanelCommandChannel::create();
  panel::install_panel_sender(sender);
  panel::PanelCommandLoop loop(std::move(receiver), control);

  const auto run = [&app](const std::string& line) {
    if (line == "open") {
      clipboard::pin_open_file_dialog({.title = QStringLiteral("Import an icon")}, &app,
                                      [](auto paths) {
                                        std::string text = paths ? "" : " none";
                                        if (paths) {
                                          for (const auto& path : *paths)
                                            text += " " + path.string();
                                        }
                                        say("open-result" + text);
                                      });
      report_dialog(QStringLiteral("pin-open-dialog"), "open");
    } else if (line == "save") {
      clipboard::pin_save_file_dialog(
          QString::fromLocal8Bit(qgetenv("PROBE_DIR")), QStringLiteral("backup.zip"), &app,
          [](auto path) { say("save-result " + (path ? path->string() : "none")); });
      report_dialog(QStringLiteral("pin-save-dialog"), "save");
    } else if (line == "outside-click") {
      panel::send_panel_command(panel::command::Hide{
          panel::PanelTrigger::with_instant_now(panel::TriggerSource::OutsideClick)});
    } else if (line == "quit") {
      QApplication::quit();
    }
  };
  // Several lines may arrive in one read.
  std::string pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[256];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      input.setEnabled(false);
      QApplication::quit();
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      run(line);
    }
  });
  say("ready " + std::to_string(window.winId()));
  return QApplication::exec();
}
