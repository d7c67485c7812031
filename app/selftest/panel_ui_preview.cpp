// The panel self-test's item preview: the hover preview opens after the
// hover delay without taking the foreground, Escape closes an open preview
// before anything else, a keyboard preview follows the active row, holding
// the space bar previews the active row until it is released, and the
// wheel closes a hover preview.

#include <fmt/format.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWheelEvent>
#include <chrono>
#include <functional>
#include <memory>

#include "app/clipboard/list/list.h"
#include "app/selftest/panel_harness.h"
#include "app/viewers/hover_preview.h"
#include "app/viewers/previewing.h"

#if defined(__linux__)
#include "os/x11/connection.h"
#include "os/x11/foreground.h"
#endif

namespace sv::app::selftest {

namespace cb = sv::app::clipboard;
namespace vw = sv::app::viewers;
using PreviewClock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::milliseconds kMinHoverDelay{450};

// What the scenario reads of the list's preview.
struct PreviewSnapshot {
  std::optional<vw::PreviewTarget> target;
  bool visible = false;
  std::uint64_t window = 0;
};

vw::Previewing* preview_of(const PanelHarness& h) {
  return dynamic_cast<vw::Previewing*>(h.list().hover_preview());
}

PreviewSnapshot preview_snapshot(const PanelHarness& h) {
  const vw::Previewing* previewing = preview_of(h);
  if (previewing == nullptr) return {};
  return {previewing->target(), previewing->previewing_window_visible(),
          previewing->window() != nullptr ? previewing->window()->handle() : 0};
}

std::string_view preview_source_name(vw::PreviewSource source) {
  switch (source) {
    case vw::PreviewSource::Hover:
      return "Hover";
    case vw::PreviewSource::Key:
      return "Key";
    case vw::PreviewSource::KeyThenPointer:
      return "KeyThenPointer";
    case vw::PreviewSource::SplitWords:
      return "SplitWords";
  }
  return "?";
}

std::string preview_debug(const PreviewSnapshot& snapshot) {
  if (!snapshot.target) return fmt::format("None (visible {})", snapshot.visible);
  return fmt::format("Some({} \"{}\", visible {})", preview_source_name(snapshot.target->source),
                     snapshot.target->id, snapshot.visible);
}

// Whether the preview window is the desktop's foreground window
// (_NET_ACTIVE_WINDOW on X11).
bool preview_is_foreground(std::uint64_t window) {
  if (window == 0) return false;
#if defined(__linux__)
  static const auto connection = os::x11::Connection::open({});
  if (!connection || !*connection) return false;
  const auto active = os::x11::active_window(**connection);
  return active && *active == window;
#else
  return false;
#endif
}

bool preview_is_hover_of(const PreviewSnapshot& s, const std::optional<std::string>& id) {
  return s.visible && s.target && s.target->source == vw::PreviewSource::Hover && id &&
         s.target->id == *id;
}

// The list's settings with the space-bar preview switched.
void preview_set_space(PanelHarness& h, bool on) {
  core::settings::Settings settings = h.list().display();
  settings.clipboard.preview.space_enabled = on;
  h.list().list_apply_settings(settings);
}

cb::ListItemPtr preview_first_unpinned(const PanelHarness& h) {
  for (std::uint64_t row = 0; row < h.list().row_count(); ++row) {
    cb::ListItemPtr item = h.row_item(row);
    if (item && !item->is_pinned) return item;
  }
  return nullptr;
}

// The pointer comes to rest on the row's card, moving a few pixels as a
// hand does, so that the list takes it as the pointer's hover; `done` gets
// whether the card was found.
void preview_hover_row(PanelHarness& h, const cb::ListItem& item, std::function<void(bool)> done) {
  h.selftest_card_center(item.id.str(), [&h, done = std::move(done)](std::optional<QPointF> at) {
    if (!at) return done(false);
    // Finding the card marked it hovered, and a move outside the list sends
    // the list no leave: the pointer enters the row anew.
    h.list().set_card_pointer(std::nullopt, std::nullopt);
    h.selftest_hover_at(*at - QPointF(0, 4));
    h.selftest_hover_at(*at);
    done(true);
  });
}

struct PreviewState {
  cb::ListItemPtr hovered;
  std::size_t requests_before = 0;
  bool was_open = false;
  // No card to hover: the scenario ends after its first check.
  bool ended = false;
};

// One wheel notch toward the end of the list, at a point of its viewport.
void preview_wheel_notch(PanelHarness& h, QPointF point) {
  QWidget* viewport = h.list().viewport();
  QWheelEvent wheel(point, viewport->mapToGlobal(point), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(viewport, &wheel);
}

}  // namespace

std::vector<Step> panel_ui_preview_steps(PanelHarness& h) {
  auto s = std::make_shared<PreviewState>();
  std::vector<Step> steps;
  // 1 to 3. The hover preview opens after the delay, without the foreground.
  steps.push_back([&h, s](Next next) {
    h.selftest_focus_list();
    s->hovered = preview_first_unpinned(h);
    if (!s->hovered) {
      h.selftest_check("preview: a card under the pointer", false, "nothing hovered");
      s->ended = true;
      return next();
    }
    preview_hover_row(h, *s->hovered, [&h, s, next](bool) {
      const PreviewClock::time_point started = PreviewClock::now();
      h.poll([&h] { return preview_is_hover_of(preview_snapshot(h), h.list().hovered_id()); },
             [&h, s, started, next](bool opened) {
               const auto after = PreviewClock::now() - started;
               const PreviewSnapshot seen = preview_snapshot(h);
               const bool foreground = preview_is_foreground(seen.window);
               h.selftest_check(
                   "hovering a card opens its preview after the delay, without the foreground",
                   opened && after >= kMinHoverDelay && !foreground,
                   fmt::format("opened {} after {}ms, foreground {}, visible {}, session {}, "
                               "hovered {}, wanted \"{}\"",
                               opened,
                               std::chrono::duration_cast<std::chrono::milliseconds>(after).count(),
                               foreground, seen.visible, preview_debug(seen),
                               id_debug(h.list().hovered_id()), s->hovered->id.view()));
               next();
             });
    });
  });
  // 4. Escape closes the open preview and does nothing else.
  steps.push_back([&h, s](Next next) {
    if (s->ended) return next();
    const PreviewSnapshot before = preview_snapshot(h);
    s->was_open = before.target.has_value() && before.visible;
    s->requests_before = h.context().requests.requests().size();
    h.selftest_press_keys("escape");
    h.poll(
        [&h] {
          const PreviewSnapshot now = preview_snapshot(h);
          return !now.target && !now.visible;
        },
        [&h, s, next](bool closed) {
          const std::size_t after = h.context().requests.requests().size();
          h.selftest_check("escape closes the preview before anything else",
                           s->was_open && closed && after == s->requests_before,
                           fmt::format("open before {}, closed {}, requests {} -> {}", s->was_open,
                                       closed, s->requests_before, after));
          h.selftest_hover_at(kOffCardPoint);
          next();
        });
  });
  // 5. A keyboard preview moves with the active row.
  steps.push_back([&h, s](Next next) {
    if (s->ended) return next();
    if (const cb::ListItemPtr current = h.list().list_current_item()) {
      if (vw::Previewing* previewing = preview_of(h)) {
        previewing->previewing_open_preview_window(current->id.str(), vw::PreviewSource::Key);
      }
    }
    h.selftest_press_keys("down");
    h.poll(
        [&h] {
          const PreviewSnapshot now = preview_snapshot(h);
          const cb::ListItemPtr current = h.list().list_current_item();
          return now.visible && now.target && current && now.target->id == current->id.view();
        },
        [&h, next](bool ok) {
          h.selftest_check("a keyboard preview follows the active row", ok,
                           "preview did not follow");
          next();
        });
  });
  // 6. Holding space previews the active row; releasing it closes the
  // preview. The switch is on for this check only.
  steps.push_back([&h, s](Next next) {
    if (s->ended) return next();
    h.list().list_close_preview();
    preview_set_space(h, true);
    h.selftest_key_event("space", QEvent::KeyPress);
    h.poll(
        [&h] {
          const PreviewSnapshot now = preview_snapshot(h);
          return now.visible && now.target && now.target->source == vw::PreviewSource::Key;
        },
        [&h, next](bool held) {
          h.selftest_key_event("space", QEvent::KeyRelease);
          h.poll([&h] { return !preview_snapshot(h).target; },
                 [&h, held, next](bool released) {
                   h.selftest_check("holding space previews the active row, releasing closes it",
                                    held && released,
                                    fmt::format("held {}, released {}", held, released));
                   preview_set_space(h, false);
                   next();
                 });
        });
  });
  // 7. The wheel closes a hover preview; one that never opened fails.
  steps.push_back([&h, s](Next next) {
    if (s->ended) return next();
    const cb::ListItemPtr row = preview_first_unpinned(h);
    if (!row) return next();
    const std::string id = row->id.str();
    preview_hover_row(h, *row, [&h, id, next](bool) {
      h.poll(
          [&h, id] {
            const PreviewSnapshot now = preview_snapshot(h);
            return now.target && now.target->id == id;
          },
          [&h, next](bool opened) {
            if (!opened) {
              h.selftest_check("scrolling closes a hover preview", false, "never opened");
              h.selftest_hover_at(kOffCardPoint);
              return next();
            }
            preview_wheel_notch(h, h.list().viewport()->mapFrom(h.context().window, kCardPoint));
            h.poll([&h] { return !preview_snapshot(h).target; },
                   [&h, next](bool closed) {
                     h.selftest_check("scrolling closes a hover preview", closed, "still open");
                     h.selftest_hover_at(kOffCardPoint);
                     next();
                   });
          });
    });
  });
  return steps;
}

}  // namespace sv::app::selftest
