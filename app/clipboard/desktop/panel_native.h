#pragma once

// The native panel glue of this build's desktop: the window layer's
// operations on the Qt window that holds the panel, the panel's activation
// counters and the check that its styling is in place. CMake compiles one
// implementation (panel_x11.cpp on Linux).

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/clipboard/view/panel_window.h"
#include "app/probe/switches.h"
#include "core/error.h"
#include "core/log/log.h"

namespace sv::app::clipboard {

// Fails when the window is not one of this desktop's native windows ("the
// panel is not an X11 window"). The window counts its activations from then
// on.
[[nodiscard]] Result<std::unique_ptr<panel::PanelNativeOps>> make_panel_native_ops(
    QWidget* window, std::function<void(std::function<void(std::int64_t)>)> on_next_frame,
    std::function<void(bool)> set_transparent);

// What the window layer's operations do alike on every desktop: they hold
// the Qt window of the panel, leave its first frame and its transparency to
// the panel's own callbacks, and tell the window when the pointer left it.
class QtPanelOps : public panel::PanelNativeOps {
 public:
  std::uint64_t handle() override { return window_->winId(); }
  Result<void> prepare_first_frame(std::function<void(std::int64_t)> first_frame) override {
    on_next_frame_(std::move(first_frame));
    return {};
  }
  void pointer_left() override {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window_, &leave);
  }
  void set_transparent(bool transparent) override { set_transparent_(transparent); }

 protected:
  QtPanelOps(QWidget* window, std::function<void(std::function<void(std::int64_t)>)> on_next_frame,
             std::function<void(bool)> set_transparent)
      : window_(window),
        on_next_frame_(std::move(on_next_frame)),
        set_transparent_(std::move(set_transparent)) {}

  QWidget* window_;

 private:
  std::function<void(std::function<void(std::int64_t)>)> on_next_frame_;
  std::function<void(bool)> set_transparent_;
};

// How often the panel window was activated (it got the input focus), and
// how often of those outside editing, where it never asks for the focus: a
// phantom activation took the focus from the application in front.
struct PanelActivationStats {
  std::uint64_t activations = 0;
  std::uint64_t phantom_activations = 0;
};

namespace activation_detail {
inline std::atomic<std::uint64_t> activations{0};
inline std::atomic<std::uint64_t> phantom_activations{0};
}  // namespace activation_detail

[[nodiscard]] inline PanelActivationStats panel_activation_stats() {
  return {activation_detail::activations.load(), activation_detail::phantom_activations.load()};
}

// Counts one activation of the panel window (the window layer calls it);
// answers the phantom count after it, or none for an activation while
// editing.
inline std::optional<std::uint64_t> record_panel_activation(bool editing) {
  ++activation_detail::activations;
  if (editing) return std::nullopt;
  return ++activation_detail::phantom_activations;
}

// Counts the activations of the panel window among the native events Qt
// receives, from its construction to its destruction: `is_activation`, the
// desktop's part, tells an event (Qt's event type name and the event) that
// gives the panel window the focus; `editing` whether the panel asked for it.
// Under "--selftest-panel-invariants" a phantom activation is logged.
class PanelActivationWatch final : public QAbstractNativeEventFilter {
 public:
  using Predicate = std::function<bool(const QByteArray& type, void* message)>;
  PanelActivationWatch(Predicate is_activation, std::function<bool()> editing)
      : is_activation_(std::move(is_activation)),
        editing_(std::move(editing)),
        log_phantoms_(probe::has_selftest_argument("--selftest-panel-invariants")) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~PanelActivationWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  PanelActivationWatch(const PanelActivationWatch&) = delete;
  PanelActivationWatch& operator=(const PanelActivationWatch&) = delete;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (!is_activation_(type, message)) return false;
    const std::optional<std::uint64_t> phantom = record_panel_activation(editing_());
    if (phantom && log_phantoms_) {
      core::log::error(panel::kNativeTarget,
                       "panel was activated outside editing (phantom activation #{})", *phantom);
    }
    return false;
  }

 private:
  Predicate is_activation_;
  std::function<bool()> editing_;
  bool log_phantoms_;
};

// Whether the panel window's styling is in place: it does not take the input
// focus, stays above the other windows and is left out of task bars and
// pagers. False when the window's state cannot be read.
[[nodiscard]] bool panel_styling_in_place(std::uint64_t window);

}  // namespace sv::app::clipboard
