#pragma once

// ClipboardHost: the one object through which the item list sends every
// request out of the panel (pastes, copies, drag-out). The platform host
// runs them through the core and the desktop; the foreign-source host
// serves a panel whose data is not the running core's (the self-test modes
// only): it refuses what needs the core's paste chain, logging why, and
// copies through its data source.
//
// Every request answers a HostTask: started on the UI thread, it reports
// success or an error there; the list runs it under a label and shows a
// failure.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

#include "app/bridge/ui_task.h"
#include "app/clipboard/model/filter.h"
#include "app/clipboard/source/source.h"
#include "core/db/item_queries.h"
#include "core/ops/action_text.h"
#include "core/root/core_root.h"

namespace sv::app::clipboard {

// The checked rows that travel with a paste, copy or drag-out: present only
// when two or more items are selected.
struct SelectionContext {
  std::vector<SharedText> ids;
  core::db::ItemQuery query;  // the list's query in the core's form
};

// What a request asks of the panel window, through the editing router.
enum class HostPanelRequest : std::uint8_t {
  ReleaseInput,   // input capture off: the keyboard goes back to the application in front
  HideAfterCopy,  // hide with the trigger "copy"
};

// The panel window as the host sees it.
struct HostPanel {
  std::function<bool()> pinned;                   // the panel pin state
  std::function<void(HostPanelRequest)> request;  // the editing router
};

using HostDone = std::function<void(Result<void>)>;

class [[nodiscard]] HostTask {
 public:
  using Start = std::function<bridge::UiTask(QObject*, HostDone)>;
  explicit HostTask(Start start) : start_(std::move(start)) {}

  // A task that has already succeeded.
  static HostTask succeeded();

  // `done` runs on the UI thread while `context` lives.
  bridge::UiTask start(QObject* context, HostDone done) && {
    return std::move(start_)(context, std::move(done));
  }

 private:
  Start start_;
};

class ClipboardHost {
 public:
  virtual ~ClipboardHost() = default;

  virtual HostTask paste_item(const SharedText& id, bool plain,
                              std::optional<SelectionContext> selection) const = 0;
  virtual HostTask paste_image_file(const SharedText& id) const = 0;
  // A piece of the item: a literal text, picked words of its text or of its
  // recognised text, a range of its recognised text, or its QR code.
  virtual HostTask paste_action_text(const SharedText& id,
                                     core::ops::ActionTextSource source) const = 0;
  virtual HostTask copy_item(const SharedText& id, bool plain,
                             std::optional<SelectionContext> selection) const = 0;
  // The same pieces as paste_action_text, and the whole recognised text.
  virtual HostTask copy_action_text(const SharedText& id,
                                    core::ops::ActionTextSource source) const = 0;
  // `window` is the window the drag began in.
  virtual HostTask drag_out(const SharedText& id, std::optional<SelectionContext> selection,
                            QObject* window) const = 0;
};

using HostHandle = std::shared_ptr<const ClipboardHost>;

// Awaits a copy of the data source; on success releases the input when the
// panel is pinned, else hides it when the answer asks for that.
[[nodiscard]] HostTask host_run_copy(SourceFuture<bool> copy, HostPanel panel);

class ForeignSourceHost final : public ClipboardHost {
 public:
  ForeignSourceHost(SourceHandle source, HostPanel panel)
      : source_(std::move(source)), panel_(std::move(panel)) {}

  HostTask paste_item(const SharedText& id, bool plain,
                      std::optional<SelectionContext> selection) const override;
  HostTask paste_image_file(const SharedText& id) const override;
  HostTask paste_action_text(const SharedText& id,
                             core::ops::ActionTextSource source) const override;
  HostTask copy_item(const SharedText& id, bool plain,
                     std::optional<SelectionContext> selection) const override;
  // The whole recognised text through the data source; any other piece
  // is only logged.
  HostTask copy_action_text(const SharedText& id,
                            core::ops::ActionTextSource source) const override;
  HostTask drag_out(const SharedText& id, std::optional<SelectionContext> selection,
                    QObject* window) const override;

 private:
  SourceHandle source_;
  HostPanel panel_;
};

// How the panel start wires the list.
struct PanelStartOptions {
  // The data source a self-test brings along; none on a normal start.
  SourceHandle self_test_source;
  // The self-test gate is open. A source of its own is taken only then, so a
  // normal start never answers "success" for pastes it did not make.
  bool self_test = false;
  // The running core; none when it did not start.
  std::shared_ptr<core::root::CoreRoot> core;
  // Builds the platform host.
  std::function<HostHandle()> platform_host;
  // The fixture asset folder of the empty source of a panel without a core.
  std::filesystem::path fixture_assets;
  HostPanel panel;
};

struct PanelWiring {
  SourceHandle source;
  HostHandle host;
};

// A self-test's own source with a ForeignSourceHost on it; otherwise the
// platform host with a CoreSource on the running core, or with an empty
// fixture source when no core is running.
[[nodiscard]] PanelWiring panel_wiring(const PanelStartOptions& options);

}  // namespace sv::app::clipboard
