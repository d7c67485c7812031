/*
 * Reads the X11 clipboard over the backend's own connection and hands everything written to the
 * shared service. A read looks up the offered targets, picks a suitable one and passes it to
 * convert, which waits for the owner's answer and collects large data in parts. Each conversion is
 * bounded by a reply time-out, an overall deadline, the size limit and the owner change count.
 * connection_mutex_ admits one conversion at a time, as they share the connection's events, while
 * cache_mutex_ guards the target list remembered for one change count.
 */
#include "os/x11/clipboard_backend.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/clipboard/image_codec.h"
#include "core/text/utf8.h"
#include "os/x11/clipboard_formats.h"

namespace sv::os::x11 {

namespace clip = core::clipboard;

// The atoms are asked of connection_, the member, because the parameter has been moved from by
// then. This needs connection_ to be declared ahead of the atoms in the class.
X11ClipboardBackend::X11ClipboardBackend(std::shared_ptr<ClipboardService> service,
                                         std::unique_ptr<Connection> connection)
    : service_(std::move(service)),
      connection_(std::move(connection)),
      clipboard_(connection_->atom("CLIPBOARD")),
      targets_atom_(connection_->atom("TARGETS")),
      incr_(connection_->atom("INCR")),
      property_(connection_->atom("SKELVORAN_SELECTION")) {}

// Returns the next event of whatever kind, or null with `why` set, so callers may dereference
// `why` after a null. The owner check comes first in each round: once a change is counted, no
// further event of the old transfer is handed out.
EventPtr X11ClipboardBackend::next_event(const ReadBounds& bounds, Clock::time_point step,
                                         std::string_view step_missed, std::optional<Error>& why) {
  // The owner changes are counted by the service's thread; they are looked
  // at between events and at least this often.
  constexpr auto kOwnerCheck = std::chrono::milliseconds(50);
  const Clock::time_point until = std::min(step, bounds.deadline);
  for (;;) {
    if (service_->change_count() != bounds.change) {
      why = Error("the clipboard changed owner during the read");
      return nullptr;
    }
    // Waits in slices of at most 50 ms. An empty slice is no failure by itself; the loop ends only
    // on a lost connection, an owner change or the time limit.
    if (EventPtr event = connection_->wait_for_event(std::min(until, Clock::now() + kOwnerCheck))) {
      return event;
    }
    if (connection_->broken()) {
      why = Error("the connection to the X display was lost");
      return nullptr;
    }
    if (Clock::now() >= until) {
      // If the step and the whole read run out at the same moment, the read deadline is the one
      // reported.
      why = until == bounds.deadline ? clip::read_deadline_error(service_->options().read_deadline)
                                     : Error(std::string(step_missed));
      return nullptr;
    }
  }
}

// Asks the owner for one target. An empty optional means the owner refused, an empty string means
// it answered with no data, and a failure covers time-outs, limits, owner changes and a lost
// connection. Past the window's creation every path leaves the loop by break, so that the window
// is destroyed below; an early return would leave it behind.
Result<std::optional<std::string>> X11ClipboardBackend::convert(xcb_atom_t target) {
  std::lock_guard lock(connection_mutex_);
  const ReadBounds bounds{Clock::now() + service_->options().read_deadline,
                          service_->change_count()};
  // A window per conversion: a late answer to an earlier request that timed
  // out goes to a window that no longer exists.
  const xcb_window_t window = connection_->create_window(XCB_EVENT_MASK_PROPERTY_CHANGE);
  xcb_convert_selection(connection_->get(), window, clipboard_, target, property_,
                        XCB_CURRENT_TIME);
  // XCB buffers requests, so the flush sends this one before the wait for its answer begins.
  connection_->flush();
  const auto step = Clock::now() + service_->options().reply_timeout;
  std::optional<Error> why;
  Result<std::optional<std::string>> result = std::optional<std::string>();
  for (;;) {
    EventPtr event = next_event(bounds, step, "the clipboard owner did not answer in time", why);
    if (!event) {
      result = fail(std::move(*why));
      break;
    }
    // The window also reports property changes, among them the one that stores the answer, so
    // these are passed over until the notice itself comes.
    if (event_type(*event) != XCB_SELECTION_NOTIFY) continue;
    const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(*event);
    if (notify.requestor != window) continue;
    if (notify.property == XCB_ATOM_NONE) break;
    Result<std::optional<Property>> value = read_limited(window, 0);
    if (!value) {
      result = fail(std::move(value).error());
    } else if (!*value) {
      result = std::optional<std::string>(std::string());
    } else if ((*value)->type == incr_) {
      // The INCR value is a lower bound of the whole size.
      const std::vector<std::uint32_t> announced = (*value)->items32();
      // The announced size allows an early refusal. It may be too low, so receive_in_parts still
      // checks the running total against the limit.
      if (!announced.empty() && announced.front() > read_limit_.load()) {
        result = fail(clip::read_limit_error(read_limit_.load()));
      } else if (Result<std::string> parts = receive_in_parts(window, bounds); parts) {
        result = std::optional<std::string>(std::move(*parts));
      } else {
        result = fail(std::move(parts).error());
      }
    } else {
      result = std::optional<std::string>(std::move((*value)->bytes));
    }
    break;
  }
  // A lost connection overrides whatever was gathered, even data that looked complete.
  if (connection_->broken()) result = fail("the connection to the X display was lost");
  connection_->destroy_window(window);
  connection_->flush();
  return result;
}

Result<std::string> X11ClipboardBackend::receive_in_parts(xcb_window_t window,
                                                          const ReadBounds& bounds) {
  // Reading (and deleting) the INCR property asked for the first part; each
  // new value of the property is the next part, and an empty one ends. Each
  // part must come within the reply time-out, and all of them within the
  // read's deadline.
  std::string data;
  const auto timeout = service_->options().reply_timeout;
  auto step = Clock::now() + timeout;
  std::optional<Error> why;
  while (EventPtr event =
             next_event(bounds, step, "the clipboard owner stopped an incremental transfer", why)) {
    if (event_type(*event) != XCB_PROPERTY_NOTIFY) continue;
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
    // Deleting a property raises a notice too, so our own reads would be taken for new parts
    // without the state check.
    if (notify.window != window || notify.atom != property_ ||
        notify.state != XCB_PROPERTY_NEW_VALUE) {
      continue;
    }
    SV_TRY(std::optional<Property> part, read_limited(window, data.size()));
    // A notice whose value is already gone does not end the transfer; only a value that is present
    // and empty does.
    if (!part) continue;
    if (part->bytes.empty()) return data;
    data += part->bytes;
    // Only a part with data renews the step. Unrelated events do not, so they cannot keep a
    // stalled transfer alive.
    step = Clock::now() + timeout;
  }
  return fail(std::move(*why));
}

// Each check loads the limit anew, so a change also reaches a read that is under way, from its
// next check on.
void X11ClipboardBackend::set_read_limit(std::uint64_t max_bytes) { read_limit_ = max_bytes; }

// Takes the property's value if it fits with the `received` bytes already held; an empty optional
// means there is no such property. The read also deletes it, which is the owner's signal to send
// the next part.
Result<std::optional<Property>> X11ClipboardBackend::read_limited(xcb_window_t window,
                                                                  std::uint64_t received) {
  // The size is asked first, so nothing above the limit is ever allocated.
  const std::optional<std::uint64_t> size = connection_->property_size(window, property_);
  if (!size) return std::optional<Property>();
  // A total equal to the limit passes: with a limit of 1000 and 900 received, a part of 100 is
  // taken and one of 101 refused.
  if (received + *size > read_limit_.load())
    return fail(clip::read_limit_error(read_limit_.load()));
  return connection_->read_property(window, property_, true);
}

Result<std::vector<xcb_atom_t>> X11ClipboardBackend::offered_targets() {
  // Taken before asking, so a change during the question makes the next
  // call ask again.
  const std::uint32_t change = service_->change_count();
  {
    // Held only for the lookup and again for the store, not while the owner is asked, so a slow
    // owner does not block callers that find their answer in the cache.
    std::lock_guard lock(cache_mutex_);
    if (targets_cache_ && targets_cache_->first == change) return targets_cache_->second;
  }
  std::vector<xcb_atom_t> targets;
  const XcbPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection_->get(), xcb_get_selection_owner(connection_->get(), clipboard_), nullptr));
  if (!owner) return fail("the connection to the X display was lost");
  if (owner->owner != XCB_WINDOW_NONE) {
    SV_TRY(std::optional<std::string> list, convert(targets_atom_));
    // A list shorter than one atom offers nothing (and has no items to copy).
    if (list && list->size() >= sizeof(xcb_atom_t)) {
      // The division drops trailing bytes that make no whole atom: 10 bytes give 2 atoms, and the
      // copy below takes just those 8 bytes.
      targets.resize(list->size() / sizeof(xcb_atom_t));
      std::memcpy(targets.data(), list->data(), targets.size() * sizeof(xcb_atom_t));
    }
  }
  std::lock_guard lock(cache_mutex_);
  // An empty list is remembered as well, whether there is no owner or the owner refused. A failed
  // question returns earlier and is asked again by the next call.
  targets_cache_.emplace(change, targets);
  return targets;
}

// A failed question counts as not offered, since the answer has no room for an error.
bool X11ClipboardBackend::offers(std::string_view target) {
  const Result<std::vector<xcb_atom_t>> targets = offered_targets();
  if (!targets) return false;
  return std::find(targets->begin(), targets->end(), connection_->atom(target)) != targets->end();
}

// The order of `targets` is the order of preference. A target that is offered but then refused
// gives way to the next one, while a failed conversion ends the search with its error. `kind` only
// serves the message.
Result<std::string> X11ClipboardBackend::read_first_of(
    std::initializer_list<std::string_view> targets, std::string_view kind) {
  SV_TRY(std::vector<xcb_atom_t> offered, offered_targets());
  for (const std::string_view target : targets) {
    const xcb_atom_t atom = connection_->atom(target);
    if (std::find(offered.begin(), offered.end(), atom) == offered.end()) continue;
    SV_TRY(std::optional<std::string> data, convert(atom));
    if (data) return std::move(*data);
  }
  return fail("clipboard has no " + std::string(kind) + " content");
}

bool X11ClipboardBackend::has(const clip::ClipboardFormat& format) {
  using Kind = clip::ClipboardFormat::Kind;
  switch (format.kind) {
    case Kind::Text:
      return offers(kUtf8StringTarget) || offers(kPlainTextTarget);
    case Kind::Html:
      return offers(kHtmlTarget);
    case Kind::Rtf:
      return offers(kRtfTarget);
    case Kind::Image:
      return offers(kPngTarget) || offers(kBmpTarget);
    case Kind::Files:
      return offers(kUriListTarget);
    case Kind::Named:
      // The PNG format name is mapped to its X11 target; other names are looked up as target names
      // unchanged.
      return offers(format.name == clip::kPngFormatName ? kPngTarget : format.name);
  }
  return false;
}

Result<std::string> X11ClipboardBackend::read_text() {
  SV_TRY(std::string text, read_first_of({kUtf8StringTarget, kPlainTextTarget}, "text"));
  return core::text::utf8_with_replacements(text);
}

Result<std::string> X11ClipboardBackend::read_html() {
  SV_TRY(std::string html, read_first_of({kHtmlTarget}, "html"));
  return html_as_utf8(std::move(html));
}

Result<std::string> X11ClipboardBackend::read_rtf() { return read_first_of({kRtfTarget}, "rtf"); }

Result<std::vector<std::string>> X11ClipboardBackend::read_files() {
  SV_TRY(std::string list, read_first_of({kUriListTarget}, "files"));
  return paths_from_uri_list(list);
}

Result<std::string> X11ClipboardBackend::read_png() { return read_first_of({kPngTarget}, "png"); }

// Tries PNG before BMP and encodes the decoded picture as PNG again, unlike read_png, which
// returns the owner's bytes. Data that does not decode lets the next target try, and its error is
// reported only if no target succeeds. A failed conversion or encoding ends the read at once.
Result<clip::ClipboardImage> X11ClipboardBackend::read_image() {
  std::optional<Error> last_error;
  for (const std::string_view target : {kPngTarget, kBmpTarget}) {
    if (!offers(target)) continue;
    SV_TRY(std::optional<std::string> bytes, convert(connection_->atom(target)));
    if (!bytes) continue;
    Result<QImage> image = clip::decode_image(*bytes);
    if (!image) {
      last_error = std::move(image).error();
      continue;
    }
    SV_TRY(std::string png, clip::encode_png(*image));
    return clip::ClipboardImage{std::move(png), static_cast<std::uint32_t>(image->width()),
                                static_cast<std::uint32_t>(image->height())};
  }
  if (last_error) return fail(std::move(*last_error));
  return fail("no image data in clipboard");
}

Result<void> X11ClipboardBackend::write_text(std::string_view text) {
  return write_contents({{clip::ClipboardContent::Format::Text, std::string(text)}});
}

// Collects the targets of all contents into a single offer; separate offers would each be a
// clipboard of their own.
Result<void> X11ClipboardBackend::write_contents(
    const std::vector<clip::ClipboardContent>& contents) {
  std::vector<OfferedTarget> targets;
  for (const clip::ClipboardContent& content : contents) {
    // Both text targets share this one copy of the data.
    auto data = std::make_shared<const std::string>(content.data);
    switch (content.format) {
      case clip::ClipboardContent::Format::Text:
        targets.push_back({std::string(kUtf8StringTarget), data});
        targets.push_back({std::string(kPlainTextTarget), data});
        break;
      case clip::ClipboardContent::Format::Rtf:
        targets.push_back({std::string(kRtfTarget), data});
        break;
      case clip::ClipboardContent::Format::Html:
        targets.push_back({std::string(kHtmlTarget), data});
        break;
    }
  }
  return service_->offer(std::move(targets));
}

// Offers the same paths in two notations, so a program can take whichever of the two targets it
// understands.
Result<void> X11ClipboardBackend::write_files(const std::vector<std::string>& paths) {
  return service_->offer({{std::string(kUriListTarget),
                           std::make_shared<const std::string>(uri_list_from_paths(paths))},
                          {std::string(kGnomeCopiedFilesTarget),
                           std::make_shared<const std::string>(gnome_copied_files(paths))}});
}

Result<void> X11ClipboardBackend::write_png(std::string_view png) {
  // Offered unchanged, but only when it is an image others can decode.
  SV_TRY(QImage image, clip::decode_image(png));
  // The decoded picture serves only for these checks; the bytes offered below are the caller's
  // own.
  if (image.width() == 0 || image.height() == 0) return fail("the image is empty");
  return service_->offer({{std::string(kPngTarget), std::make_shared<const std::string>(png)}});
}

// Without the hint the answer is false and nothing is converted. A hint that is offered but
// refused also gives false, whereas a failed read is passed on as an error, so the caller can tell
// "not secret" from "not known".
Result<bool> X11ClipboardBackend::source_marked_secret() {
  SV_TRY(std::vector<xcb_atom_t> offered, offered_targets());
  const xcb_atom_t hint = connection_->atom(kPasswordHintTarget);
  if (std::find(offered.begin(), offered.end(), hint) == offered.end()) return false;
  SV_TRY(std::optional<std::string> value, convert(hint));
  // White space around the value is ignored, so a trailing line break does not hide the mark.
  return value && core::text::trim_unicode_whitespace(*value) == kPasswordHintSecret;
}

}  // namespace sv::os::x11
