/*
 * Decides when the hover preview of a clipboard list opens, moves to another item and closes,
 * driven by row hovering, the Space key, focus moves, setting changes and events from the preview
 * panel. An open records the target and a new generation, loads the content asynchronously, waits
 * for the item's card to be painted if need be, then computes the geometry, fills the panel, and
 * places and shows the window. The target's source decides which inputs may move or close the
 * preview. Opening and closing both raise the generation, so an answer that arrives late finds a
 * different number and is dropped. Delays for hovering, following and closing sit in slots that
 * hold one timer apiece, and closing empties them all.
 */
#include "app/viewers/previewing.h"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "app/clipboard/view/item_operations.h"
#include "app/clipboard/list/list_operations.h"
#include "app/probe/probe_log.h"
#include "core/log/log.h"
#include "core/ops/action_text.h"
#include "ui/theme.h"

namespace sv::app::viewers {
namespace {

namespace pe = preview_event;
using clipboard::ClipboardList;
using clipboard::ListItemPtr;
using clipboard::SharedText;
using core::settings::PreviewTextView;

// Writes "preview" with whether the window shows and, when it does, the
// item, the window, the side and the window's physical rectangle.
void probe_preview(const viewers::PreviewGeometry* shown, std::string_view id) {
  // A null geometry stands for a hidden preview, so no id or rectangle is written.
  if (!shown) {
    probe::probe_log_event("preview", R"(,"shown":false)");
    return;
  }
  const os::Rect& r = shown->window;
  probe::probe_log_event(
      "preview",
      fmt::format(R"(,"shown":true,"id":{},"window":{},"side":{},"rect":[{},{},{},{}])",
                  probe::probe_json_string(id), shown->preview_handle,
                  static_cast<int>(shown->placement.side), r.left, r.top, r.right, r.bottom));
}

}  // namespace

// The final return covers a value outside the listed ones, which then waits 500 ms like Ms500.
std::chrono::milliseconds preview_hover_delay(core::settings::HoverDelay delay) {
  switch (delay) {
    case core::settings::HoverDelay::Ms300:
      return std::chrono::milliseconds(300);
    case core::settings::HoverDelay::Ms500:
      return std::chrono::milliseconds(500);
    case core::settings::HoverDelay::Ms1000:
      return std::chrono::milliseconds(1000);
  }
  return std::chrono::milliseconds(500);
}

// The returned factory keeps its own copy of the desktop services and copies it into every preview
// it makes. The raw pointer is not for the caller to delete: the constructor makes the list the
// QObject parent, so the preview dies with its list. Without a list the answer is null.
clipboard::HoverPreviewFactory hover_preview_factory(PreviewDesktop desktop) {
  return [desktop = std::move(desktop)](
             const clipboard::ItemMenuTargets& targets) -> clipboard::ListHoverPreview* {
    if (!targets.list) return nullptr;
    return new Previewing(
        *targets.list,
        {.desktop = desktop, .operations = targets.operations, .items = targets.items});
  };
}

// ---- DelaySlot

void Previewing::DelaySlot::set(QObject* context, std::chrono::milliseconds delay,
                                std::function<void()> done) {
  // One slot holds one delay, so setting it again restarts the wait instead of adding a second
  // timer.
  clear();
  id_ = ui::DelayScheduler::instance().schedule(context, delay, [this, done = std::move(done)] {
    // The id is zeroed before the callback runs, so a callback that sets this slot again keeps the
    // new id, and one that clears it does not cancel a delay that has already fired.
    id_ = 0;
    done();
  });
}

void Previewing::DelaySlot::clear() {
  if (id_ != 0) ui::DelayScheduler::instance().cancel(id_);
  id_ = 0;
}

bool Previewing::DelaySlot::pending() const {
  return id_ != 0 && ui::DelayScheduler::instance().pending(id_);
}

// ---- Previewing

Previewing::Previewing(ClipboardList& list, PreviewingServices services)
    : QObject(&list),
      list_(list),
      services_(std::move(services)),
      operations_(services_.operations),
      items_(services_.items) {}

// The frame connection is cut here while the members are still alive; QObject's own destructor
// would cut it only after they are gone.
Previewing::~Previewing() { QObject::disconnect(frame_wait_); }

std::optional<std::string> Previewing::shown_id() const {
  if (!target_) return std::nullopt;
  return target_->id;
}

// The override wins over the saved setting. It is set by split_words() and lasts until the preview
// closes, the setting changes or the user picks a view in the panel.
clipboard::TextView Previewing::effective_text_view() const {
  if (text_view_override_) return *text_view_override_;
  return list_.display().clipboard.preview.text_view == PreviewTextView::Words
             ? clipboard::TextView::Words
             : clipboard::TextView::Plain;
}

void Previewing::previewing_hover_start(const std::string& id, bool hovered) {
  if (!hovered) {
    // A preview that follows the pointer closes a little after it left,
    // unless it comes back.
    if (target_ && !source_follows_focus(target_->source)) schedule_close();
    return;
  }
  // Rows passing under a resting pointer during keyboard use, or hovering during a selection, must
  // neither open nor move a preview.
  if (!list_.panel_visible() || !list_.pointer_mode() || list_.selection().active) return;
  // Reaching any row calls off a pending close, so moving from one card to the next within the
  // delay keeps the window open.
  close_task_.clear();
  const core::settings::Preview& settings = list_.display().clipboard.preview;
  if (!target_) {
    if (!settings.hover_enabled) return;
    hover_task_.set(this, preview_hover_delay(settings.hover_delay_ms), [this, id] {
      // Leaving the row does not cancel this wait, so the conditions are tested again when it
      // ends. If the pointer rests on A and is on no row when the delay runs out, hovered_id() no
      // longer matches and nothing opens.
      if (list_.hovered_id() == id && list_.panel_visible() &&
          list_.display().clipboard.preview.hover_enabled) {
        previewing_open_preview_window(id, PreviewSource::Hover);
      }
    });
    return;
  }
  if (id == target_->id) return;
  switch (target_->source) {
    case PreviewSource::Key:
      // A Space preview follows the pointer even with hover previews off.
      previewing_open_preview_window(id, PreviewSource::Key);
      break;
    case PreviewSource::Hover:
    // The source becomes Hover here, so a preview that began with Space is from now on bound to
    // the hover setting in settings_changed().
    case PreviewSource::KeyThenPointer:
      if (settings.hover_enabled) previewing_open_preview_window(id, PreviewSource::Hover);
      break;
    // A split-words preview stays on its item while the pointer crosses other rows, so the words
    // being picked are not replaced.
    case PreviewSource::SplitWords:
      break;
  }
}

void Previewing::schedule_close() {
  close_task_.set(this, kPreviewCloseDelay, [this] {
    // Both conditions are read when the delay ends, not when it starts: the pointer may by then be
    // inside the preview window or back on the card it belongs to.
    if (pointer_inside_) return;
    if (target_ && list_.hovered_id() == target_->id) return;
    previewing_close_preview();
  });
}

void Previewing::previewing_toggle_preview(bool show) {
  if (!list_.display().clipboard.preview.space_enabled) return;
  if (show) {
    // Key repeat sends further shows while Space is held; they must not load the same preview
    // again. A preview opened by hovering does not stop here and is reopened for the current item
    // with Key as its source.
    if (target_ && target_->source == PreviewSource::Key) return;
    if (const ListItemPtr item = list_.list_current_item()) {
      previewing_open_preview_window(item->id.str(), PreviewSource::Key);
    }
    return;
  }
  // Releasing Space ends only a preview that still belongs to the key; one the pointer has taken
  // over is left alone.
  if (!target_ || target_->source != PreviewSource::Key) return;
  if (pointer_inside_) {
    // Released over the preview: it stays until the pointer leaves.
    target_->source = PreviewSource::KeyThenPointer;
  } else {
    previewing_close_preview();
  }
}

void Previewing::focus_moved() {
  if (!target_ || !source_follows_focus(target_->source)) return;
  // Key repeat restarts the wait: the preview moves once the focus rests.
  follow_task_.set(this, kPreviewFollowDelay, [this] {
    // The target may have closed or changed its source during the wait, so both are checked again
    // and the current item is read now rather than when the focus moved.
    if (!target_ || !source_follows_focus(target_->source)) return;
    if (const ListItemPtr item = list_.list_current_item()) {
      previewing_open_preview_window(item->id.str(), target_->source);
    }
  });
}

void Previewing::previewing_open_preview_window(const std::string& id, PreviewSource source) {
  // The window is created on the first open and reused afterwards. A failure is remembered in
  // unavailable_, so later opens return at once and the warning is logged a single time.
  if (!window_) {
    if (unavailable_) return;
    Result<std::unique_ptr<HoverPreviewWindow>> opened =
        HoverPreviewWindow::open(services_.desktop.preview_window);
    if (!opened) {
      core::log::warn(kPreviewingTarget, "the preview window is unavailable: {}",
                      opened.error().full());
      unavailable_ = true;
      return;
    }
    window_ = std::move(*opened);
    connect(&window_->panel(), &PreviewPanel::preview_event, this,
            &Previewing::previewing_on_preview_event);
  }
  // Answers still under way for an earlier open become stale here. If A opens as generation 4 and
  // B as 5, a late result for A carries 4 and previewing_apply_loaded() ignores it.
  ++generation_;
  // The id may refer to the string inside target_, as when reopen() calls. The temporary copies it
  // before the assignment, and the string then in place has the same text, so id stays usable
  // below; resetting target_ first would break that.
  target_ = PreviewTarget{id, source};
  hover_task_.clear();
  // The choice to see an image's recognised text belongs to one item and does not carry over to
  // the next.
  if (image_text_item_ && *image_text_item_ != id) image_text_item_.reset();
  Load load{.id = id, .generation = generation_, .source = source};
  // Only an image whose row has recognised text offers its text.
  const ListItemPtr item = list_.list_item_by_id(id);
  // A missing text_recognition callback counts as enabled. For other items image_view stays unset,
  // and image_text keeps its default.
  if (item && item->kind == clipboard::ClipboardKind::Image && item->has_image_text &&
      (!services_.desktop.text_recognition || services_.desktop.text_recognition())) {
    load.image_text = image_text_item_ == id;
    load.image_view = load.image_text ? clipboard::ImageView::Text : clipboard::ImageView::Image;
  }
  start_load(std::move(load));
}

void Previewing::start_load(Load load) {
  // A load still running for the previous target is dropped before the new one starts, so
  // load_task_ stands for the latest request.
  load_task_.drop();
  const SharedText id(load.id);
  auto answer =
      load.image_text ? list_.source()->image_text_preview(id) : list_.source()->item_preview(id);
  load_task_ = std::move(answer).start(
      this, [this, load = std::move(load)](Loaded result) { loaded(load, std::move(result)); });
}

void Previewing::loaded(Load load, Loaded answer) {
  std::optional<clipboard::LoadedPreview> preview;
  if (answer) {
    // A failed load is logged and carried on as an empty preview, so the window can still be
    // placed and the panel is given no content.
    preview = std::move(*answer);
  } else {
    core::log::warn(kPreviewingTarget, "preview of {} is unavailable: {}", load.id,
                    answer.error().full());
  }
  if (!preview && load.image_text) {
    // No recognised text after all: the picture, under the image view.
    load.image_text = false;
    // The retry clears image_text, so it cannot come back to this branch: at most one second load
    // follows, even if the picture fails as well.
    load.image_view = clipboard::ImageView::Image;
    start_load(std::move(load));
    return;
  }
  // The geometry needs the card's rectangle, which exists only once the list has painted the row.
  if (card_bounds_lookup(list_.card_bounds(), load.id)) {
    show_loaded(load, std::move(preview));
    return;
  }
  // The card is painted in the next frame of the list.
  QObject::disconnect(frame_wait_);
  // An earlier wait is replaced, so one frame triggers one result. If the card is still missing
  // after that frame, previewing_apply_loaded() closes the preview instead of waiting again.
  frame_wait_ = connect(&list_, &ClipboardList::frame_painted, this,
                        [this, load = std::move(load), preview = std::move(preview)] {
                          // The captures belong to the connection that is cut two lines below, so
                          // load and preview are copied to locals first and do not depend on its
                          // lifetime.
                          const Load waited = load;
                          std::optional<clipboard::LoadedPreview> content = preview;
                          QObject::disconnect(frame_wait_);
                          show_loaded(waited, std::move(content));
                        });
  list_.request_frame();
}

void Previewing::show_loaded(const Load& load, std::optional<clipboard::LoadedPreview> preview) {
  // The panel gets its content before the window is moved and shown, so the old item does not
  // appear at the new place. When placing fails the window is not shown and no probe event is
  // written.
  const std::optional<viewers::PreviewGeometry> geometry =
      previewing_apply_loaded(load, std::move(preview));
  if (!geometry || !window_) return;
  if (Result<void> placed = window_->place(geometry->window, geometry->dpi); !placed) {
    core::log::warn(kPreviewNativeTarget, "preview window could not be placed: {}",
                    placed.error().full());
    return;
  }
  window_->show_no_activate();
  probe_preview(&*geometry, load.id);
}

std::optional<viewers::PreviewGeometry> Previewing::previewing_apply_loaded(
    const Load& load, std::optional<clipboard::LoadedPreview> preview) {
  // This test comes before any change of state: a stale answer must not reset the newer target's
  // image view or close its preview.
  if (load.generation != generation_) return std::nullopt;
  // After the fallback from missing text to the picture, forgetting the item makes the next reopen
  // load the picture directly.
  if (load.image_view != clipboard::ImageView::Text) image_text_item_.reset();
  const std::optional<QRectF> card = card_bounds_lookup(list_.card_bounds(), load.id);
  if (!card) {
    core::log::debug(kPreviewingTarget, "preview of {} has no card on screen", load.id);
    previewing_close_preview();
    return std::nullopt;
  }
  if (!services_.desktop.panel_window) return std::nullopt;
  const core::settings::Settings& settings = list_.display();
  viewers::PreviewGeometryInput input;
  input.item_id = load.id;
  input.card = *card;
  input.panel = viewers::panel_window_state(*services_.desktop.panel_window,
                                            list_.window()->devicePixelRatioF());
  if (preview) {
    // These pointers reach into the local preview, so its content may be moved out only after
    // preview_geometry() has returned.
    input.content = &preview->content;
    input.layout = &preview->layout;
  }
  input.text_view = effective_text_view();
  input.follows_pointer =
      load.source == PreviewSource::Hover || load.source == PreviewSource::KeyThenPointer;
  input.pointer = list_.last_pointer();
  // The previous placement is fed into the next computation and replaced by its result; closing
  // clears it, so a new preview starts without one.
  input.last = last_placement_;
  input.gap = settings.clipboard.preview.gap;
  input.snippet_colors = settings.clipboard.display.quick_snippet_colors;
  input.text_scale = ui::theme_text_scale();
  input.preview_handle = window_ ? window_->handle() : 0;
  std::optional<viewers::PreviewGeometry> geometry = viewers::preview_geometry(input);
  if (!geometry) return std::nullopt;
  last_placement_ = geometry->placement;
  if (window_) {
    const PreviewOptions options{.text_view = geometry->text_view,
                                 .snippet_colors = input.snippet_colors,
                                 .open_snippet_links = false,
                                 .image_display_size = geometry->image_size,
                                 .image_view = load.image_view};
    std::optional<clipboard::PreviewContent> content;
    if (preview) content = std::move(preview->content);
    window_->panel().set_content(std::move(content), options, geometry->lines,
                                 geometry->lines_width);
  }
  return geometry;
}

// Also runs when nothing is shown, to cancel a hover that is still waiting or a load under way.
// The result tells whether there was a preview to close.
bool Previewing::previewing_close_preview() {
  hover_task_.clear();
  close_task_.clear();
  follow_task_.clear();
  pointer_inside_ = false;
  image_text_item_.reset();
  last_placement_.reset();
  text_view_override_.reset();
  ++generation_;
  load_task_.drop();
  QObject::disconnect(frame_wait_);
  const bool was_open = std::exchange(target_, std::nullopt).has_value();
  if (was_open && window_) {
    window_->panel().release();
    // Hiding waits for the event loop because a close can begin inside an event of the panel
    // itself, such as OpenFile. The generation is captured after the increment: if the close makes
    // it 8 and an open makes it 9 before this step runs, the panel is not set back to loading.
    later([this, generation = generation_] {
      if (!window_) return;
      window_->hide_release_capture();
      probe_preview(nullptr, {});
      // A preview opened meanwhile keeps what it shows.
      if (generation_ == generation) window_->panel().set_loading();
    });
  }
  return was_open;
}

void Previewing::previewing_close_if_showing(std::string_view id) {
  if (target_ && target_->id == id) previewing_close_preview();
}

void Previewing::settings_changed(const core::settings::Settings& before) {
  const core::settings::Preview& now = list_.display().clipboard.preview;
  // A changed view setting is a newer choice than the override, so the override gives way before
  // the preview is reopened.
  if (before.clipboard.preview.text_view != now.text_view) text_view_override_.reset();
  if (!target_) return;
  const bool by_hover = target_->source == PreviewSource::Hover;
  const bool by_space =
      target_->source == PreviewSource::Key || target_->source == PreviewSource::KeyThenPointer;
  // A split-words preview depends on neither switch, so it is reopened with the new settings
  // instead of closed.
  if ((by_hover && !now.hover_enabled) || (by_space && !now.space_enabled)) {
    previewing_close_preview();
  } else {
    reopen();
  }
}

void Previewing::split_words(const std::string& id) {
  if (!target_ || target_->id != id) {
    previewing_close_preview();
    // Must follow the close, which clears the override; set earlier, the preview would open in the
    // view of the settings.
    text_view_override_ = clipboard::TextView::Words;
    previewing_open_preview_window(id, PreviewSource::SplitWords);
  } else if (effective_text_view() == clipboard::TextView::Words) {
    // Asking again while the words show goes back to plain text and keeps the source, so what
    // closes the preview does not change.
    text_view_override_ = clipboard::TextView::Plain;
    previewing_open_preview_window(id, target_->source);
  } else {
    text_view_override_ = clipboard::TextView::Words;
    previewing_open_preview_window(id, PreviewSource::SplitWords);
  }
}

std::optional<PickedWords> Previewing::previewing_picked_words() const {
  if (!target_ || !window_ || !window_->shown()) return std::nullopt;
  const PreviewPanel& panel = window_->panel();
  const std::optional<clipboard::PreviewContent>& content = panel.content();
  // While another item is loading, the panel can still hold the previous content; its word indices
  // must not be applied to the new target.
  if (!content || content->id != target_->id) return std::nullopt;
  if (panel.text_view() != clipboard::TextView::Words || content->words.empty())
    return std::nullopt;
  const std::set<std::size_t>& selected = panel.word_selection().selected();
  if (selected.empty()) return std::nullopt;
  // The set is ordered, so the indices come out ascending whatever the order of picking: words 5,
  // 2, 3 become 2, 3, 5.
  return PickedWords{target_->id, {selected.begin(), selected.end()}};
}

bool Previewing::preview_words_action(WordsActionKind action) {
  const std::optional<PickedWords> picked = previewing_picked_words();
  if (!picked || !operations_ || !services_.desktop.host) return false;
  core::ops::ActionTextSource words = core::ops::action_source::Fragments{picked->indices};
  // Indices picked in recognised text count words of that text, not of the item's own content,
  // hence the separate source. This has to be settled before the paste branch closes the preview,
  // which resets image_text_item_.
  if (image_text_item_ == picked->item_id) {
    words = core::ops::action_source::ImageFragments{picked->indices};
  }
  const SharedText id(picked->item_id);
  if (action == WordsActionKind::Paste) {
    core::log::info(kPreviewingTarget, "preview words paste requested for {}", picked->item_id);
    // Pasting closes the preview first, while copying leaves it open with its selection.
    previewing_close_preview();
    operations_->spawn(clipboard::kLabelPaste,
                       services_.desktop.host->paste_action_text(id, words));
  } else {
    operations_->spawn(clipboard::kLabelCopy, services_.desktop.host->copy_action_text(id, words),
                       [operations = operations_] {
                         if (operations) operations->show_toast("commands:messages.copied");
                       });
  }
  return true;
}

bool Previewing::previewing_window_visible() const { return window_ && window_->shown(); }

// Runs the whole open again for the same item and source, with a new generation and a new load, so
// changed settings or views take effect.
void Previewing::reopen() {
  if (target_) previewing_open_preview_window(target_->id, target_->source);
}

void Previewing::later(std::function<void()> step) {
  // The step runs from the event loop after the current handler has returned. Since this object is
  // the receiver, Qt discards the step if the object is destroyed first.
  QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void Previewing::previewing_on_preview_event(const PreviewEvent& event) {
  if (const auto* hover = std::get_if<pe::Hover>(&event)) {
    if (!target_) return;
    pointer_inside_ = hover->inside;
    if (hover->inside) {
      close_task_.clear();
      // The pointer took over a split-words preview: it now closes as a
      // pointer's preview does.
      if (target_->source == PreviewSource::SplitWords) {
        target_->source = PreviewSource::KeyThenPointer;
      }
    } else if (!source_follows_focus(target_->source)) {
      schedule_close();
    }
    return;
  }
  if (const auto* changed = std::get_if<pe::TextViewChanged>(&event)) {
    const PreviewTextView view = changed->view == clipboard::TextView::Words
                                     ? PreviewTextView::Words
                                     : PreviewTextView::Plain;
    list_.list_set_preview_text_view(view);
    // The override would hide the view just chosen, because effective_text_view() prefers it to
    // the setting.
    text_view_override_.reset();
    save_task_.drop();
    save_task_ = list_.source()->set_text_view_mode(view).start(this, [this](Result<void> saved) {
      // The preview is reopened whether or not saving worked; a failure is only logged.
      if (!saved) {
        core::log::warn(kPreviewingTarget, "preview text view could not be saved: {}",
                        saved.error().full());
      }
      // Sized again for the view the user chose.
      reopen();
    });
    return;
  }
  if (const auto* words = std::get_if<pe::WordsAction>(&event)) {
    preview_words_action(words->action);
    return;
  }
  if (const auto* file = std::get_if<pe::OpenFile>(&event)) {
    // Closing comes first, so the preview goes away even when no open_file service is set or the
    // opening fails.
    previewing_close_preview();
    if (!services_.desktop.open_file) return;
    if (Result<void> opened = services_.desktop.open_file(file->path); !opened) {
      core::log::warn(kPreviewingTarget, "a file of the preview could not be opened: {}",
                      opened.error().full());
    }
    return;
  }
  // The rest acts on the item the preview shows.
  if (!target_) return;
  // A copy, because the steps queued below run later, when target_ may be empty or name another
  // item.
  const std::string id = target_->id;
  if (const auto* image = std::get_if<pe::ImageViewChanged>(&event)) {
    image_text_item_.reset();
    // Set before reopen(), which reads it to choose between loading the recognised text and the
    // picture.
    if (image->view == clipboard::ImageView::Text) image_text_item_ = id;
    reopen();
  } else if (const auto* copy = std::get_if<pe::CopyText>(&event)) {
    if (!operations_ || !services_.desktop.host) return;
    operations_->spawn(clipboard::kLabelCopy,
                       services_.desktop.host->copy_action_text(
                           SharedText(id), core::ops::action_source::Selection{copy->text}),
                       [operations = operations_] {
                         if (operations) operations->show_toast("commands:messages.copied");
                       });
  } else if (const auto* paste = std::get_if<pe::PasteText>(&event)) {
    if (operations_) operations_->paste_fragment(id, paste->text);
  } else if (const auto* snippet = std::get_if<pe::OpenSnippet>(&event)) {
    if (!operations_) return;
    operations_->open_link_text(id, snippet->text,
                                snippet->kind == clipboard::SnippetKind::Email
                                    ? clipboard::LinkKind::Email
                                    : clipboard::LinkKind::Url);
  } else if (const auto* content = std::get_if<pe::OpenContent>(&event)) {
    const clipboard::OpenMode mode = content->kind == OpenContentKind::Email
                                         ? clipboard::OpenMode::Email
                                         : clipboard::OpenMode::Link;
    // The captured items pointer is tested when the step runs, not now, as it may have become null
    // in between.
    later([items = items_, id, mode] {
      if (items) items->open_item(id, mode);
    });
  } else if (std::holds_alternative<pe::OpenImage>(event)) {
    later([items = items_, id] {
      if (items) items->open_image_viewer(id);
    });
  } else if (std::holds_alternative<pe::Activate>(event)) {
    // The item's content in the editor.
    later([items = items_, id] {
      if (items) items->edit_content(id);
    });
  }
}

}  // namespace sv::app::viewers
