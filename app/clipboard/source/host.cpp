#include "app/clipboard/source/host.h"

#include "app/clipboard/source/core_source.h"
#include "app/clipboard/source/fixture_source.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::app::clipboard {

namespace {

namespace log = core::log;

void ask(const HostPanel& panel, HostPanelRequest request) {
  if (panel.request) panel.request(request);
}

bool pinned(const HostPanel& panel) { return panel.pinned && panel.pinned(); }

}  // namespace

HostTask HostTask::succeeded() {
  return HostTask([](QObject* context, HostDone done) {
    auto begin = [](bridge::UiReply<void> reply) { reply.send(Result<void>()); };
    return bridge::UiTask::start_replying<void>(context, std::move(begin), std::move(done));
  });
}

HostTask host_run_copy(SourceFuture<bool> copy, HostPanel panel) {
  auto operation = std::make_shared<SourceFuture<bool>>(std::move(copy));
  return HostTask([operation, panel = std::move(panel)](QObject* context, HostDone done) {
    auto finish = [panel, done = std::move(done)](Result<bool> hide) {
      if (!hide) {
        done(sv::fail(std::move(hide).error()));
        return;
      }
      if (pinned(panel)) {
        ask(panel, HostPanelRequest::ReleaseInput);
      } else if (*hide) {
        ask(panel, HostPanelRequest::HideAfterCopy);
      }
      done(Result<void>());
    };
    return std::move(*operation).start(context, std::move(finish));
  });
}

HostTask ForeignSourceHost::paste_item(const SharedText& id, bool plain,
                                       std::optional<SelectionContext> /*selection*/) const {
  log::info(log::target::kClipboardHost,
            "no paste chain for {} (plain: {}): the data is not the host core's", id.view(), plain);
  return HostTask::succeeded();
}

HostTask ForeignSourceHost::paste_image_file(const SharedText& id) const {
  log::info(log::target::kClipboardHost,
            "no image-file paste chain for {}: the data is not the host core's", id.view());
  return HostTask::succeeded();
}

HostTask ForeignSourceHost::paste_action_text(const SharedText& id,
                                              core::ops::ActionTextSource /*source*/) const {
  log::info(log::target::kClipboardHost,
            "no paste chain for a fragment of {}: the data is not the host core's", id.view());
  return HostTask::succeeded();
}

HostTask ForeignSourceHost::copy_item(const SharedText& id, bool plain,
                                      std::optional<SelectionContext> /*selection*/) const {
  return host_run_copy(source_->copy_item(id, plain), panel_);
}

HostTask ForeignSourceHost::copy_action_text(const SharedText& id,
                                             core::ops::ActionTextSource source) const {
  if (std::holds_alternative<core::ops::action_source::ImageText>(source)) {
    return host_run_copy(source_->copy_image_text(id), panel_);
  }
  log::info(log::target::kClipboardHost,
            "fragment of {} not copied: the data is not the host core's", id.view());
  if (pinned(panel_)) ask(panel_, HostPanelRequest::ReleaseInput);
  return HostTask::succeeded();
}

HostTask ForeignSourceHost::drag_out(const SharedText& id,
                                     std::optional<SelectionContext> /*selection*/,
                                     QObject* /*window*/) const {
  log::info(log::target::kClipboardHost, "no drag-out for {}: the data is not the host core's",
            id.view());
  return HostTask::succeeded();
}

PanelWiring panel_wiring(const PanelStartOptions& options) {
  if (options.self_test_source && options.self_test) {
    return {options.self_test_source,
            std::make_shared<ForeignSourceHost>(options.self_test_source, options.panel)};
  }
  if (options.self_test_source) {
    log::warn(log::target::kClipboardHost,
              "a data source of its own is only taken in a self-test run; the panel uses the core");
  }
  HostHandle host = options.platform_host ? options.platform_host() : nullptr;
  if (options.core) return {std::make_shared<CoreSource>(options.core), std::move(host)};
  return {std::make_shared<FixtureSource>(FixtureContent{}, options.fixture_assets),
          std::move(host)};
}

}  // namespace sv::app::clipboard
