/*
 * Owns the CLIPBOARD selection for the program and counts its changes. A writer calls offer(),
 * which queues the data, wakes the serving thread and waits for its answer. That thread asks the X
 * server for a timestamp, takes the selection with it and then answers other programs' requests,
 * sending large data in parts at the requestor's pace. XFixes events raise the change count on
 * which watchers sleep. mutex_ guards what writers share with the thread, changes_mutex_ the
 * wake-ups of watchers; the owned data and the transfers belong to the thread alone.
 */
#include "os/x11/clipboard_service.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "os/x11/clipboard_backend.h"
#include "os/x11/connection.h"

namespace sv::os::x11 {
namespace {

// Data above this size goes out in parts (an INCR transfer).
constexpr std::size_t kLargestPart = 256 * 1024;

// The loss of an owner counts as a change too, whether its window is destroyed or its connection
// closes, so a clipboard that becomes empty is noticed.
constexpr std::uint32_t kSelectionChanges =
    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;

}  // namespace

// Takes over the connection and wake_fd. Once the constructor has started the thread, other
// threads may only touch the queue, the flags and the change count; X requests are left to the
// serving thread.
class ClipboardService::Server {
 public:
  Server(std::unique_ptr<Connection> connection, std::chrono::milliseconds reply_timeout,
         std::function<void()> on_lost, int wake_fd, std::uint8_t xfixes_first_event)
      : connection_(std::move(connection)),
        reply_timeout_(reply_timeout),
        on_lost_(std::move(on_lost)),
        wake_fd_(wake_fd),
        xfixes_notify_(
            static_cast<std::uint8_t>(xfixes_first_event + XCB_XFIXES_SELECTION_NOTIFY)) {
    // Property changes on this window must be reported, because the timestamp for taking the
    // selection arrives in such an event.
    window_ = connection_->create_window(XCB_EVENT_MASK_PROPERTY_CHANGE);
    clipboard_ = connection_->atom("CLIPBOARD");
    targets_ = connection_->atom("TARGETS");
    timestamp_ = connection_->atom("TIMESTAMP");
    multiple_ = connection_->atom("MULTIPLE");
    incr_ = connection_->atom("INCR");
    atom_pair_ = connection_->atom("ATOM_PAIR");
    stamp_property_ = connection_->atom("SKELVORAN_TIMESTAMP");
    const std::size_t request_bytes =
        std::size_t{xcb_get_maximum_request_length(connection_->get())} * 4;
    // The request length counts units of four bytes, and 1024 bytes are kept back for the
    // request's own header. A limit of 65535 units is 262140 bytes, so a part then holds at most
    // 261116 instead of 262144.
    largest_part_ = std::min(kLargestPart, request_bytes - 1024);
    xcb_xfixes_select_selection_input(connection_->get(), window_, clipboard_, kSelectionChanges);
    connection_->flush();
    // Started last: run() uses the window, the atoms and the part size without a lock.
    thread_ = std::thread([this] { run(); });
  }

  ~Server() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    // A sleeping poll sees stopping_ only after a wake-up. The descriptor is closed after the
    // join, as the thread polls it until it ends.
    wake();
    thread_.join();
    ::close(wake_fd_);
  }

  std::uint32_t change_count() const { return changes_.load(); }

  std::uint32_t wait_for_change(std::uint32_t seen, std::chrono::milliseconds timeout,
                                std::stop_token stop) {
    std::unique_lock lock(changes_mutex_);
    // Returns at once when the count already differs from `seen`, so a change between the caller's
    // last look and this call is not lost. After a time-out or a stop the result may equal `seen`.
    changes_cv_.wait_for(lock, stop, timeout, [&] { return changes_.load() != seen; });
    return changes_.load();
  }

  // Blocks until the serving thread has answered or twice the reply time-out has passed. It must
  // not be called on that thread, which would then wait for itself.
  Result<void> offer(std::vector<OfferedTarget> targets) {
    std::future<Result<void>> done;
    {
      std::lock_guard lock(mutex_);
      // lost_ is set under the same lock that fails the queued offers, so no offer can slip in
      // behind that and wait for nobody.
      if (stopping_ || lost_) return fail("the connection to the X display was lost");
      pending_.push_back({std::move(targets), {}});
      // The future is fetched while the lock is held, since the serving thread may move the entry
      // out of the queue as soon as it is released.
      done = pending_.back().done.get_future();
    }
    wake();
    if (done.wait_for(reply_timeout_ * 2) != std::future_status::ready) {
      return fail("timed out taking the clipboard");
    }
    return done.get();
  }

 private:
  struct PendingOffer {
    std::vector<OfferedTarget> targets;
    std::promise<Result<void>> done;
  };
  struct OwnedTarget {
    xcb_atom_t target;
    // Shared with running transfers, so these can finish after owned_ was cleared or replaced.
    std::shared_ptr<const std::string> data;
  };
  // An INCR transfer to a requestor: the next part goes out each time the
  // requestor deletes the property.
  struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    std::shared_ptr<const std::string> data;
    // Bytes already handed out, and so the offset of the next part.
    std::size_t sent;
    // Set anew with every part: it limits the requestor's silence, not the length of the whole
    // transfer.
    Clock::time_point deadline;
  };

  void wake() {
    const std::uint64_t one = 1;
    // Adds to the eventfd's counter, which makes the descriptor readable. The result can be
    // ignored: a write is turned down only when the counter is full, and then the poll wakes
    // anyway.
    [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
  }

  void run() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        // Each offer needs a fresh server time to own the selection with; a
        // zero-length append to our own property brings one.
        if (!pending_.empty() && !stamp_requested_) {
          xcb_change_property(connection_->get(), XCB_PROP_MODE_APPEND, window_, stamp_property_,
                              XCB_ATOM_INTEGER, 8, 0, nullptr);
          stamp_requested_ = true;
        }
      }
      connection_->flush();
      // The queue is emptied before sleeping, because events that xcb has already read from the
      // socket no longer make it readable for poll.
      while (EventPtr event{xcb_poll_for_event(connection_->get())}) {
        handle(*event);
        connection_->flush();
      }
      expire_transfers();
      connection_->flush();
      if (connection_->broken()) {
        core::log::warn(core::log::target::kOsX11Clipboard,
                        "the connection to the X display was lost");
        {
          std::lock_guard lock(mutex_);
          lost_ = true;
          // Writers still waiting get their error now instead of running into their time-out.
          for (PendingOffer& pending : pending_) {
            pending.done.set_value(fail("the connection to the X display was lost"));
          }
          pending_.clear();
        }
        // Called without mutex_, so the callback may call offer(), which fails at once. It runs on
        // the serving thread and must not destroy the service, whose destructor joins this thread.
        if (on_lost_) on_lost_();
        break;
      }
      wait_for_work();
    }
  }

  void wait_for_work() {
    // Without transfers there is no deadline to watch, and -1 lets poll sleep until an event or a
    // wake-up.
    int timeout_ms = -1;
    if (!transfers_.empty()) {
      const auto nearest = std::min_element(
          transfers_.begin(), transfers_.end(),
          [](const Transfer& a, const Transfer& b) { return a.deadline < b.deadline; });
      // Rounded up: with 0.4 ms left, a cut to 0 would make the loop spin until the deadline is
      // reached.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(nearest->deadline - Clock::now()).count();
      // A deadline already past gives a negative number, which poll would take as no limit at all.
      timeout_ms = static_cast<int>(std::max<std::int64_t>(left, 0));
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(connection_->get()), POLLIN, 0},
                     {wake_fd_, POLLIN, 0}};
    ::poll(fds, 2, timeout_ms);
    if ((fds[1].revents & POLLIN) != 0) {
      // One read sets the counter back to zero however many wake-ups it holds; left unread, it
      // would end every later poll at once.
      std::uint64_t count = 0;
      [[maybe_unused]] const auto read = ::read(wake_fd_, &count, sizeof count);
    }
  }

  void handle(const xcb_generic_event_t& event) {
    const std::uint8_t type = event_type(event);
    // The server assigns the numbers of extension events at run time, so this one cannot be a case
    // of the switch.
    if (type == xfixes_notify_) {
      const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
      // Our own taking of the clipboard is reported here as well and counts as a change.
      if (notify.selection == clipboard_) count_change();
      return;
    }
    switch (type) {
      case XCB_PROPERTY_NOTIFY:
        on_property(reinterpret_cast<const xcb_property_notify_event_t&>(event));
        break;
      case XCB_SELECTION_REQUEST:
        on_request(reinterpret_cast<const xcb_selection_request_event_t&>(event));
        break;
      case XCB_SELECTION_CLEAR: {
        const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
        // Another program owns the clipboard now. Running transfers keep their data through their
        // own pointers.
        if (clear.selection == clipboard_ && clear.owner == window_) owned_.clear();
        break;
      }
      default:
        break;  // errors of requests to vanished requestors end in time-outs
    }
  }

  void count_change() {
    {
      // The lock keeps the increment from falling between a waiter's check of the count and its
      // going to sleep, where the notification would be missed.
      std::lock_guard lock(changes_mutex_);
      changes_.fetch_add(1);
    }
    changes_cv_.notify_all();
  }

  void on_property(const xcb_property_notify_event_t& event) {
    // The event matters only for its server time; the property itself stays empty.
    if (event.window == window_ && event.atom == stamp_property_) {
      take_ownership(event.time);
      return;
    }
    // Writing a part is reported as a new value on the same property. Only the deletion says that
    // the requestor has taken it.
    if (event.state != XCB_PROPERTY_DELETE) return;
    const auto transfer = std::find_if(
        transfers_.begin(), transfers_.end(),
        [&](const Transfer& t) { return t.requestor == event.window && t.property == event.atom; });
    if (transfer != transfers_.end()) send_next_part(transfer);
  }

  void take_ownership(xcb_timestamp_t time) {
    std::optional<PendingOffer> pending;
    {
      std::lock_guard lock(mutex_);
      stamp_requested_ = false;
      if (pending_.empty()) return;
      pending.emplace(std::move(pending_.front()));
      pending_.pop_front();
    }
    xcb_set_selection_owner(connection_->get(), window_, clipboard_, time);
    // Setting the owner brings no reply, and the server ignores a time older than the current
    // owner's, so success is learned by asking who owns the selection.
    const XcbPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_->get(), xcb_get_selection_owner(connection_->get(), clipboard_), nullptr));
    if (!owner || owner->owner != window_) {
      pending->done.set_value(fail("another program kept the clipboard"));
      return;
    }
    owned_.clear();
    for (OfferedTarget& target : pending->targets) {
      // The names become atoms here because requests identify their target by atom.
      owned_.push_back({connection_->atom(target.target), std::move(target.data)});
    }
    // Kept as the answer to TIMESTAMP and as the earliest time at which a request is accepted.
    owned_since_ = time;
    pending->done.set_value({});
  }

  void on_request(const xcb_selection_request_event_t& request) {
    xcb_selection_notify_event_t reply{};
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = request.time;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    // None means refused and stays unless a conversion succeeds. The reply goes out in either
    // case, so that a refused requestor need not wait for its time-out.
    reply.property = XCB_ATOM_NONE;
    // Clients from before ICCCM 2 name no property: the target stands in.
    const xcb_atom_t property =
        request.property != XCB_ATOM_NONE ? request.property : request.target;
    // Requests from before our ownership are refused; server times wrap
    // around, so the comparison goes by their difference.
    const bool current = request.selection == clipboard_ && !owned_.empty() &&
                         (request.time == XCB_CURRENT_TIME ||
                          static_cast<std::int32_t>(request.time - owned_since_) >= 0);
    // With ownership taken at 0xFFFFFFF0, a request at time 5 gives a difference of 21 and is
    // served, one at 0xFFFFFFE0 gives -16 and is refused.
    if (current) {
      // MULTIPLE reads its pairs from the property, so here the target cannot stand in for a
      // missing one.
      const bool served = request.target == multiple_
                              ? request.property != XCB_ATOM_NONE &&
                                    convert_multiple(request.requestor, request.property)
                              : convert(request.requestor, request.target, property);
      if (served) reply.property = property;
    }
    // Sent after the property was written, because the requestor reads it on receiving this event.
    xcb_send_event(connection_->get(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&reply));
  }

  // MULTIPLE: the property holds pairs of target and property; a pair that
  // cannot be converted gets None as its property.
  bool convert_multiple(xcb_window_t requestor, xcb_atom_t property) {
    const std::optional<Property> pairs = connection_->read_property(requestor, property);
    if (!pairs || pairs->format != 32) return false;
    std::vector<std::uint32_t> items = pairs->items32();
    // Steps by whole pairs; an odd item at the end is written back untouched. A MULTIPLE inside
    // the list is refused.
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
      if (items[i] == multiple_ || !convert(requestor, items[i], items[i + 1])) {
        items[i + 1] = XCB_ATOM_NONE;
      }
    }
    // The list goes back with its None entries, which is how the requestor learns which pairs
    // failed.
    xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, requestor, property, atom_pair_,
                        32, static_cast<std::uint32_t>(items.size()), items.data());
    return true;
  }

  // Puts the selection, in the form of `target`, on the requestor's property. False means the
  // target is not on offer, and nothing was written.
  bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
    if (target == targets_) {
      std::vector<xcb_atom_t> atoms{targets_, timestamp_, multiple_};
      // The three targets answered from the server's own state come first, then those of the
      // current offer.
      for (const OwnedTarget& owned : owned_) atoms.push_back(owned.target);
      xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, requestor, property,
                          XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(atoms.size()),
                          atoms.data());
      return true;
    }
    if (target == timestamp_) {
      xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, requestor, property,
                          XCB_ATOM_INTEGER, 32, 1, &owned_since_);
      return true;
    }
    const auto owned = std::find_if(owned_.begin(), owned_.end(),
                                    [&](const OwnedTarget& o) { return o.target == target; });
    if (owned == owned_.end()) return false;
    const std::string& data = *owned->data;
    if (data.size() <= largest_part_) {
      xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, requestor, property, target, 8,
                          static_cast<std::uint32_t>(data.size()), data.data());
      return true;
    }
    // Counts as served although only the announcement is written now; the data follows as the
    // requestor deletes the property.
    start_transfer(requestor, property, target, owned->data);
    return true;
  }

  void start_transfer(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                      std::shared_ptr<const std::string> data) {
    // Deletions are matched by window and property alone, so a new request for the same pair has
    // to replace the old transfer.
    std::erase_if(transfers_, [&](const Transfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Must precede the INCR property: a requestor that deletes it quickly would otherwise go
    // unnoticed and the transfer would stall.
    xcb_change_window_attributes(connection_->get(), requestor, XCB_CW_EVENT_MASK, &mask);
    // INCR carries the size as a hint in a 32-bit value, so larger data is announced with the
    // greatest value that fits.
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(data->size(), UINT32_MAX));
    xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, requestor, property, incr_, 32,
                        1, &size);
    transfers_.push_back(
        {requestor, property, type, std::move(data), 0, Clock::now() + reply_timeout_});
  }

  void send_next_part(std::vector<Transfer>::iterator transfer) {
    // With parts of 262144 bytes, data of 600000 goes out as 262144, 262144, 75712 and finally 0
    // bytes.
    const std::size_t size = std::min(largest_part_, transfer->data->size() - transfer->sent);
    xcb_change_property(connection_->get(), XCB_PROP_MODE_REPLACE, transfer->requestor,
                        transfer->property, transfer->type, 8, static_cast<std::uint32_t>(size),
                        transfer->data->data() + transfer->sent);
    transfer->sent += size;
    transfer->deadline = Clock::now() + reply_timeout_;
    // The zero-length part ends the transfer.
    if (size == 0) end_transfer(transfer);
  }

  void end_transfer(std::vector<Transfer>::iterator transfer) {
    // Copied first, as the erase invalidates the iterator.
    const xcb_window_t requestor = transfer->requestor;
    transfers_.erase(transfer);
    const bool still_used =
        std::any_of(transfers_.begin(), transfers_.end(),
                    [&](const Transfer& t) { return t.requestor == requestor; });
    // The event mask belongs to the window, not to the property: another transfer to the same
    // window still needs its deletions reported.
    if (!still_used) {
      const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
      xcb_change_window_attributes(connection_->get(), requestor, XCB_CW_EVENT_MASK, &none);
    }
  }

  void expire_transfers() {
    const auto now = Clock::now();
    for (auto t = transfers_.begin(); t != transfers_.end();) {
      if (t->deadline > now) {
        ++t;
        continue;
      }
      core::log::debug(core::log::target::kOsX11Clipboard,
                       "a clipboard requestor stopped taking an incremental transfer");
      // Ending a transfer erases it from the vector and invalidates `t`; the same index then names
      // the element that moved up.
      const auto index = t - transfers_.begin();
      end_transfer(t);
      t = transfers_.begin() + index;
    }
  }

  std::unique_ptr<Connection> connection_;
  std::chrono::milliseconds reply_timeout_;
  std::function<void()> on_lost_;
  int wake_fd_;
  std::uint8_t xfixes_notify_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_atom_t clipboard_ = XCB_ATOM_NONE;
  xcb_atom_t targets_ = XCB_ATOM_NONE;
  xcb_atom_t timestamp_ = XCB_ATOM_NONE;
  xcb_atom_t multiple_ = XCB_ATOM_NONE;
  xcb_atom_t incr_ = XCB_ATOM_NONE;
  xcb_atom_t atom_pair_ = XCB_ATOM_NONE;
  xcb_atom_t stamp_property_ = XCB_ATOM_NONE;
  std::size_t largest_part_ = kLargestPart;

  // Shared with writers, under mutex_.
  std::mutex mutex_;
  std::deque<PendingOffer> pending_;
  // True from the request for a timestamp until its event arrives, so that only one is under way
  // at a time.
  bool stamp_requested_ = false;
  bool stopping_ = false;
  bool lost_ = false;

  // The serving thread's own.
  std::vector<OwnedTarget> owned_;
  xcb_timestamp_t owned_since_ = XCB_CURRENT_TIME;
  std::vector<Transfer> transfers_;

  // Raised under changes_mutex_ but atomic, so change_count() can read it without the lock.
  std::atomic<std::uint32_t> changes_{0};
  std::mutex changes_mutex_;
  // The _any variant is needed for a wait that a stop token can end.
  std::condition_variable_any changes_cv_;

  std::thread thread_;
};

Result<std::shared_ptr<ClipboardService>> ClipboardService::start(ClipboardOptions options) {
  SV_TRY(std::unique_ptr<Connection> connection, Connection::open(options.display));
  xcb_connection_t* c = connection->get();
  // This reply belongs to the connection's cache and must not be freed, hence the plain pointer.
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (xfixes == nullptr || xfixes->present == 0) {
    return fail("the X display has no XFixes extension");
  }
  // XFixes expects a client to state its version before it uses other requests of the extension,
  // so this comes before the server selects its events.
  const XcbPtr<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
      c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
  if (!version || version->major_version < 1) {
    return fail("the X display's XFixes extension is too old");
  }
  // Non-blocking, so that neither a wake-up nor the read that clears it can hold up its thread.
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return fail(std::string("eventfd failed: ") + std::strerror(errno));
  auto server = std::make_unique<Server>(std::move(connection), options.reply_timeout,
                                         options.on_display_lost, wake_fd, xfixes->first_event);
  return std::shared_ptr<ClipboardService>(
      new ClipboardService(std::move(options), std::move(server)));
}

ClipboardService::ClipboardService(ClipboardOptions options, std::unique_ptr<Server> server)
    : options_(std::move(options)), server_(std::move(server)) {}

ClipboardService::~ClipboardService() = default;

std::uint32_t ClipboardService::change_count() const { return server_->change_count(); }

std::uint32_t ClipboardService::wait_for_change(std::uint32_t seen,
                                                std::chrono::milliseconds timeout,
                                                std::stop_token stop) {
  return server_->wait_for_change(seen, timeout, std::move(stop));
}

Result<void> ClipboardService::offer(std::vector<OfferedTarget> targets) {
  return server_->offer(std::move(targets));
}

// The backend gets a connection of its own, so its waiting for events does not take any from the
// serving thread. It also holds a reference that keeps the service alive, which requires that the
// service is itself held by a shared_ptr, as start() returns it.
Result<std::unique_ptr<core::clipboard::ClipboardBackend>> ClipboardService::open_backend() {
  SV_TRY(std::unique_ptr<Connection> connection, Connection::open(options_.display));
  return std::unique_ptr<core::clipboard::ClipboardBackend>(
      std::make_unique<X11ClipboardBackend>(shared_from_this(), std::move(connection)));
}

}  // namespace sv::os::x11
