/*
 * Runs the WeType extension as a child process and restarts it after failures. One supervisor task
 * starts the process, handles its events and pauses between runs; two threads per run move
 * commands and events between bounded queues and the pipes. Senders reach the current run through
 * service.sender, and pairing or unpairing waits in a slot that an event, a stop or a timeout
 * empties. The status, the sender and the slots each have their own mutex. Commands are accepted
 * only after a State event of the run has set `ready`.
 */
#include "core/wetype/service.h"

#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "core/extensions/frame.h"
#include "core/extensions/process.h"
#include "core/extensions/registry.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/root/core_root.h"
#include "core/sync/local_device.h"
#include "core/wetype/received.h"
#include "core/runtime/thread_name.h"

namespace sv::core::wetype {
namespace {

using root::CoreRoot;

// The clock used when the timings bring none. A wake ends its sleep early, so callers must measure
// the time left again.
class SteadyClock final : public WeTypeClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  asio::awaitable<void> sleep(std::chrono::steady_clock::duration duration,
                              runtime::Notify& wake) override {
    (void)co_await wake.notified_within(duration);
  }
};

void post_changed(CoreRoot& root) {
  root::emit_core_event(root, root::core_event::WeTypeChanged{});
}

// A running extension process with its two pipe threads.
struct WeTypeProcess {
  extensions::ExtensionChild child;
  std::shared_ptr<CommandQueue> commands;
  std::shared_ptr<EventQueue> events;
  std::thread writer;
  std::thread reader;
};

// The "ext-writer" thread: one frame per command, until the queue ends or a
// write fails; the failure goes to the supervisor as an event item.
void write_wetype_command(const std::shared_ptr<CommandQueue>& commands,
                          const std::shared_ptr<EventQueue>& events, fs::UniqueFd input) {
  std::string buffer;
  while (auto command = commands->pop_blocking()) {
    Result<void> written;
    try {
      written = extensions::write_extension_frame(input.get(), encode_wetype_command(*command),
                                                  buffer, extensions::kWeTypeFrameLimit);
    } catch (const std::exception& e) {  // text that is not UTF-8
      written = fail(std::string("invalid command: ") + e.what());
    }
    // The error is handed over before sender_done, so the supervisor sees the cause and not just a
    // drained queue.
    if (!written) {
      (void)events->push_blocking(fail(std::move(written).error()));
      break;
    }
  }
  // Closing makes later puts fail as closed, also when a write error ended the loop. Resetting the
  // input then closes this end of the pipe, which tells the process that no command will follow.
  commands->close();
  input.reset();
  events->sender_done();
}

// The "ext-reader" thread: every frame decoded as one event, until the
// first error (also the end of the output), which is handed over last.
void read_wetype_events(const std::shared_ptr<EventQueue>& events, fs::UniqueFd output) {
  std::string buffer;
  for (;;) {
    auto body = extensions::read_extension_frame_body(
        output.get(), buffer, extensions::kWeTypeFrameLimit, extensions::kExtensionClosedMessage);
    EventItem item = body ? decode_wetype_event(*body) : EventItem(fail(std::move(body).error()));
    const bool failed = !item.has_value();
    if (!events->push_blocking(std::move(item)) || failed) break;
  }
  output.reset();
  events->sender_done();
}

Result<WeTypeProcess> start_wetype_process(CoreRoot& root,
                                           const std::shared_ptr<RunSignal>& signal) {
  auto exe = extensions::installed_extension_exe(root.extensions, extensions::kWeTypeExtensionId);
  if (!exe) return fail("WeType executable missing");
  const auto state_dir = root.extensions.dir() / "wetype" / "state";
  SV_TRY(auto child, extensions::start_extension_child(
                         "wetype", *exe, {"--state", core::fs::path_utf8(state_dir)}));
  WeTypeProcess process;
  // The command queue ends by close(), as nothing here calls sender_done on it. The event queue
  // counts the reader and the writer, so it is drained only after both have ended.
  process.commands = std::make_shared<CommandQueue>(kQueueSize, 1);
  process.events =
      std::make_shared<EventQueue>(kQueueSize, 2, [signal] { signal->wake.notify_one(); });
  try {
    process.writer =
        std::thread(write_wetype_command, process.commands, process.events, std::move(child.input));
    runtime::name_thread(process.writer, "ext-writer");
    process.reader = std::thread(read_wetype_events, process.events, std::move(child.output));
    runtime::name_thread(process.reader, "ext-reader");
  } catch (const std::system_error& e) {
    // Reached when a thread can't be started. The queues are closed before the join, or a writer
    // waiting for a command would not return, and a joinable thread must be joined before it is
    // destroyed.
    if (child.child) extensions::kill_extension_child(*child.child);
    process.commands->close();
    process.events->close();
    if (process.writer.joinable()) process.writer.join();
    return fail(e.what());
  }
  process.child = std::move(child);
  return process;
}

// Blocking: lets the process end by itself for a moment (its input closes
// with the command queue), then kills it, and joins every thread.
void stop_wetype_process(WeTypeProcess& process) {
  // Ends the writer, which closes the input and so asks the process to end. Closing the event
  // queue frees a thread that waits for room in it.
  process.commands->close();
  process.events->close();
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  auto& child = process.child.child;
  bool exited = false;
  while (child) {
    if (child->poll()) {
      exited = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (child && !exited) extensions::kill_extension_child(*child);
  // Joined only after the process is gone, since a read or write blocked on its pipe could
  // otherwise go on without end.
  if (process.reader.joinable()) process.reader.join();
  if (process.writer.joinable()) process.writer.join();
  // Ending the child joins its error-output thread.
  { extensions::ExtensionChild ended = std::move(process.child); }
}

void complete_waiter(std::mutex& mutex, std::shared_ptr<ReplyWaiter>& slot, Result<void> result) {
  std::shared_ptr<ReplyWaiter> waiter;
  {
    std::lock_guard lock(mutex);
    // Emptying the slot under the lock lets one waiter be answered by one result; a result that
    // finds the slot empty is ignored. The waiter is completed outside the lock.
    waiter = std::exchange(slot, nullptr);
  }
  if (waiter) waiter->complete(std::move(result));
}

void drop_waiter(std::mutex& mutex, std::shared_ptr<ReplyWaiter>& slot) {
  std::lock_guard lock(mutex);
  slot.reset();
}

asio::awaitable<Result<void>> handle_event(const std::shared_ptr<CoreRoot>& root,
                                           WeTypeEvent event) {
  WeTypeService& service = root->wetype;
  if (auto* state = std::get_if<StateEvent>(&event)) {
    std::vector<std::pair<std::uint64_t, std::string>> devices;
    devices.reserve(state->devices.size());
    for (const auto& device : state->devices) devices.emplace_back(device.uin, device.name);
    // A failed merge ends the run before this event sets `ready`.
    SV_CO_TRY(service.devices.merge(devices));
    service.ready = true;
    {
      std::lock_guard lock(service.status_mutex);
      service.status.self_name = state->self_name;
      service.status.devices = state->devices;
      service.status.error = state->error;
      service.status.running = true;
      service.status.paired = state->paired;
    }
    // Unpairing has no result event of its own, so a State answers it: an error fails it, and
    // being unpaired with an empty self name completes it. A State that is still paired, or
    // unpaired but named, leaves the waiter in place.
    if (state->error) {
      complete_waiter(service.unpair_mutex, service.unpair_waiter, fail(*state->error));
    } else if (!state->paired && state->self_name.empty()) {
      complete_waiter(service.unpair_mutex, service.unpair_waiter, Result<void>{});
    }
    post_changed(*root);
    co_return Result<void>{};
  }
  if (auto* result = std::get_if<PairResultEvent>(&event)) {
    complete_waiter(service.pair_mutex, service.pair_waiter,
                    result->ok
                        ? Result<void>{}
                        : Result<void>(fail(result->error.value_or("WeType operation failed"))));
    post_changed(*root);
    co_return Result<void>{};
  }
  if (auto* result = std::get_if<SendResultEvent>(&event)) {
    if (result->ok) co_return Result<void>{};
    const std::string message = result->error.value_or("WeType send failed");
    // No caller waits for the result of a send, so a failure shows only in the log and in the
    // status, where it stays until something newer replaces it.
    log::warn(kLogTarget, "WeType send failed: {}", message);
    {
      std::lock_guard lock(service.status_mutex);
      service.status.error = message;
    }
    post_changed(*root);
    co_return Result<void>{};
  }
  co_return co_await wetype_handle_received(root, std::get<ReceivedEvent>(std::move(event)));
}

// The events of one run until it ends: its last error, none after a stop.
asio::awaitable<std::optional<std::string>> run_events(const std::shared_ptr<CoreRoot>& root,
                                                       WeTypeProcess& process, RunSignal& signal) {
  thread_local std::minstd_rand coin(std::random_device{}());
  for (;;) {
    // Which of the two is looked at first changes at random, so that
    // neither a busy extension nor a stop can starve the other.
    const bool stop_first = (coin() & 1U) != 0;
    if (stop_first && signal.stop) co_return std::nullopt;
    // Two levels: the outer one is empty when nothing is queued now, the inner one may hold the
    // final error of a pipe thread.
    if (auto item = process.events->try_pop()) {
      if (!*item) co_return item->error().full();
      auto handled = co_await handle_event(root, std::move(**item));
      if (!handled) co_return handled.error().full();
      continue;
    }
    if (signal.stop) co_return std::nullopt;
    if (process.events->drained()) co_return std::string("extension events disconnected");
    // Woken by each put, by the end of a pipe thread and by a stop, so the loop checks all of them
    // again.
    co_await signal.wake.notified();
  }
}

// One round is one run: start, events, cleanup, pause. Each round locks the core anew, and the
// task ends on a stop, when the core is gone or when the extension is no longer ready.
asio::awaitable<Result<void>> wetype_supervisor(std::weak_ptr<CoreRoot> weak,
                                                std::shared_ptr<RunSignal> signal) {
  unsigned failures = 0;
  for (;;) {
    auto root = weak.lock();
    if (!root || signal->stop ||
        !extensions::extension_is_ready(root->extensions, extensions::kWeTypeExtensionId)) {
      co_return Result<void>{};
    }
    WeTypeService& service = root->wetype;
    WeTypeClock& clock = *service.clock;
    std::optional<std::string> last_error;

    auto started = start_wetype_process(*root, signal);
    if (started) {
      auto process = std::make_shared<WeTypeProcess>(std::move(*started));
      {
        std::lock_guard lock(service.sender_mutex);
        service.sender = process->commands;
      }
      {
        std::lock_guard lock(service.status_mutex);
        service.status.running = true;
      }
      root->wetype_clipboard = true;
      post_changed(*root);
      const auto run_start = clock.now();
      last_error = co_await run_events(root, *process, *signal);
      root->wetype_clipboard = false;
      {
        // Taken back before the process is stopped, so no new command goes to a run that is
        // ending.
        std::lock_guard lock(service.sender_mutex);
        service.sender.reset();
      }
      auto stop = [process]() -> Result<void> {
        stop_wetype_process(*process);
        return {};
      };
      auto stopped = co_await root->runtime.spawn_blocking(std::move(stop));
      if (!stopped) log::warn(kLogTarget, "WeType stop task failed: {}", stopped.error().full());
      // A long enough run clears the count, so the next pause is the shortest again. Runs that
      // fail sooner keep lengthening it.
      if (clock.now() - run_start >= kStableRun) failures = 0;
    } else {
      last_error = started.error().full();
    }

    if (last_error) log::warn(kLogTarget, "WeType process failed: {}", *last_error);
    wetype_mark_stopped(service, std::move(last_error));
    post_changed(*root);
    if (signal->stop ||
        !extensions::extension_is_ready(root->extensions, extensions::kWeTypeExtensionId)) {
      co_return Result<void>{};
    }
    const auto deadline = clock.now() + wetype_backoff(failures);
    if (failures < 64) ++failures;
    // The clock is reached through the core, so the wait needs a reference of its own.
    auto clock_keep = service.clock;
    root.reset();  // the core may go away during the wait
    // The event queue uses the same wake as a stop, so an early return from the sleep proves
    // nothing; only the deadline or the flag ends the wait.
    while (!signal->stop) {
      const auto left = deadline - clock_keep->now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      co_await clock_keep->sleep(left, signal->wake);
    }
    if (signal->stop) co_return Result<void>{};
  }
}

// Pairing and unpairing end the same way when no answer came: the process
// is restarted.
asio::awaitable<void> restart(CoreRoot& root) {
  co_await wetype_stop(root);
  co_await wetype_ensure_started(root);
}

}  // namespace

// Doubles with each failure: 0 gives 1 s, 3 gives 8 s and 5 gives 32 s. The exponent stops at 6,
// whose 64 s are cut to 60, which also keeps the shift in range for a large count.
std::chrono::seconds wetype_backoff(unsigned failures) {
  const unsigned exponent = failures < 6 ? failures : 6;
  const auto wait = std::chrono::seconds(1LL << exponent);
  return wait < std::chrono::seconds(60) ? wait : std::chrono::seconds(60);
}

// Sent in the pairing and compared with the sender of a received item, so both sides must take the
// name from here. The limit counts bytes, not characters.
std::string wetype_device_name() {
  std::string name = "Skelvoran · " + sync::default_device_name();
  if (name.size() <= kDeviceNameLimit) return name;
  // If a three-byte character has only its first byte within the limit, name[cut] is a
  // continuation byte and cut goes back by one, which drops the whole character.
  std::size_t cut = kDeviceNameLimit;
  // Back over continuation bytes to the start of the character that the
  // limit splits.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0U) == 0x80U) --cut;
  name.resize(cut);
  return name;
}

void ReplyWaiter::complete(Result<void> result) {
  {
    std::lock_guard lock(mutex);
    if (outcome) return;
    outcome = std::move(result);
  }
  done.notify_one();
}

// None means no answer in time, unlike a failure, which is an outcome. The outcome is looked at
// before the time, so one that came before the wait, or just at its end, still counts.
asio::awaitable<std::optional<Result<void>>> ReplyWaiter::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (outcome) co_return outcome;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) co_return std::nullopt;
    (void)co_await done.notified_within(left);
  }
}

WeTypeService::WeTypeService(std::filesystem::path devices_path, DeviceMap devices,
                             WeTypeTimings timings)
    : devices(std::move(devices_path), std::move(devices)),
      clock(timings.clock ? std::move(timings.clock) : std::make_shared<SteadyClock>()),
      reply_timeout(timings.reply_timeout) {}

// Held weakly, since the core holds this service and a strong pointer would make a cycle. Another
// core is ignored as long as the bound one lives.
void WeTypeService::bind_core(const std::shared_ptr<root::CoreRoot>& core) {
  std::lock_guard lock(core_mutex_);
  if (core_.expired()) core_ = core;
}

std::weak_ptr<root::CoreRoot> WeTypeService::core_weak() const {
  std::lock_guard lock(core_mutex_);
  return core_;
}

asio::awaitable<void> wetype_ensure_started(CoreRoot& root) {
  WeTypeService& service = root.wetype;
  // Starts and stops take turns, so a start waits until a stop in progress has joined the old
  // supervisor.
  auto guard = co_await service.start_stop_lock.lock();
  if (service.shut_down ||
      !extensions::extension_is_ready(root.extensions, extensions::kWeTypeExtensionId)) {
    co_return;
  }
  // A plain mutex held to the end of the function, so no co_await may come after it.
  std::lock_guard lock(service.slot_mutex);
  if (service.slot) co_return;
  auto signal = std::make_shared<RunSignal>();
  auto task = root.runtime.spawn(wetype_supervisor(service.core_weak(), signal));
  service.slot.emplace(WeTypeService::Supervisor{std::move(signal), std::move(task)});
}

// Must not be awaited from the supervisor's own task, as it joins that task. The join also takes
// in the grace given to the process.
asio::awaitable<void> wetype_stop(CoreRoot& root) {
  WeTypeService& service = root.wetype;
  auto guard = co_await service.start_stop_lock.lock();
  std::optional<WeTypeService::Supervisor> supervisor;
  {
    std::lock_guard lock(service.slot_mutex);
    supervisor = std::exchange(service.slot, std::nullopt);
  }
  if (supervisor) {
    // The flag goes first, so that the woken supervisor finds it set.
    supervisor->signal->stop = true;
    supervisor->signal->wake.notify_one();
    auto joined = co_await supervisor->task.join();
    if (!joined) log::warn(kLogTarget, "WeType supervisor join failed: {}", joined.error().full());
  }
  {
    std::lock_guard lock(service.sender_mutex);
    service.sender.reset();
  }
  // Runs even when there was no supervisor: it fails waiters that are left and clears the last
  // error.
  wetype_mark_stopped(service, std::nullopt);
}

asio::awaitable<void> wetype_shutdown(CoreRoot& root) {
  // Set before the stop, so that a start still waiting for the lock sees it and gives up.
  root.wetype.shut_down = true;
  co_await wetype_stop(root);
}

Result<void> wetype_send_command(WeTypeService& service, WeTypeCommand command) {
  if (!service.ready) return fail("WeType process is not ready");
  std::lock_guard lock(service.sender_mutex);
  if (!service.sender) return fail("WeType process is not running");
  switch (service.sender->try_push(std::move(command))) {
    case runtime::SendStatus::Sent:
      return {};
    case runtime::SendStatus::Full:
      return fail("WeType command queue unavailable: sending on a full channel");
    case runtime::SendStatus::Closed:
      break;
  }
  return fail("WeType command queue unavailable: sending on a closed channel");
}

void wetype_mark_stopped(WeTypeService& service, std::optional<std::string> error) {
  service.ready = false;
  {
    std::lock_guard lock(service.sender_mutex);
    service.sender.reset();
  }
  std::shared_ptr<ReplyWaiter> pair;
  std::shared_ptr<ReplyWaiter> unpair;
  {
    // The status lock is the outer one and the waiter mutexes are taken inside it. Elsewhere here
    // they are taken alone, so no opposite order exists; keep it that way.
    std::lock_guard status_lock(service.status_mutex);
    service.status.running = false;
    service.status.paired = false;
    service.status.error = std::move(error);
    {
      std::lock_guard pair_lock(service.pair_mutex);
      pair = std::exchange(service.pair_waiter, nullptr);
    }
    {
      std::lock_guard unpair_lock(service.unpair_mutex);
      unpair = std::exchange(service.unpair_waiter, nullptr);
    }
  }
  // Completed after the locks are released. A pairing or unpairing in progress so fails at once
  // instead of running into its timeout.
  if (pair) pair->complete(fail("WeType process stopped"));
  if (unpair) unpair->complete(fail("WeType process stopped"));
}

// Clears what is remembered of devices, status and item markers; the process, its queues and the
// waiters stay as they are.
void wetype_reset(WeTypeService& service) {
  service.devices.clear();
  {
    std::lock_guard lock(service.status_mutex);
    service.status = WeTypeStatus{};
  }
  for (sync::ReceivedMarker* marker : {&service.received, &service.sent}) {
    std::lock_guard lock(marker->mutex);
    marker->last.reset();
  }
}

asio::awaitable<Result<void>> wetype_pair(CoreRoot& root, std::string code) {
  WeTypeService& service = root.wetype;
  // No waiting: a second pairing or unpairing fails at once. The shared permit also means that a
  // slot is not overwritten while its waiter is in use.
  auto permit = co_await service.operation_permit.acquire_within(std::chrono::milliseconds(0));
  if (!permit) co_return fail("WeType operation already pending");
  if (wetype_status(root).paired) co_return fail("WeType is already paired");
  auto waiter = std::make_shared<ReplyWaiter>();
  {
    // Placed in the slot before the command goes out, or a quick answer would find nobody.
    std::lock_guard lock(service.pair_mutex);
    service.pair_waiter = waiter;
  }
  if (auto sent = wetype_send_command(service, PairCommand{std::move(code), wetype_device_name()});
      !sent) {
    drop_waiter(service.pair_mutex, service.pair_waiter);
    co_return sent;
  }
  auto answer = co_await waiter->wait(service.reply_timeout);
  if (answer) co_return std::move(*answer);
  // Emptied first, so that a late answer or the stop within the restart finds no waiter.
  drop_waiter(service.pair_mutex, service.pair_waiter);
  co_await restart(root);
  co_return fail("WeType pairing timed out");
}

asio::awaitable<Result<void>> wetype_unpair(CoreRoot& root) {
  WeTypeService& service = root.wetype;
  auto permit = co_await service.operation_permit.acquire_within(std::chrono::milliseconds(0));
  if (!permit) co_return fail("WeType operation already pending");
  auto waiter = std::make_shared<ReplyWaiter>();
  {
    std::lock_guard lock(service.unpair_mutex);
    service.unpair_waiter = waiter;
  }
  // Sent without asking whether there is a pairing; the answer comes as a State event, not as a
  // result of its own.
  if (auto sent = wetype_send_command(service, UnpairCommand{}); !sent) {
    drop_waiter(service.unpair_mutex, service.unpair_waiter);
    co_return sent;
  }
  auto answer = co_await waiter->wait(service.reply_timeout);
  if (answer) co_return std::move(*answer);
  drop_waiter(service.unpair_mutex, service.unpair_waiter);
  co_await restart(root);
  co_return fail("WeType unpair timed out or process stopped");
}

WeTypeStatus wetype_status(CoreRoot& root) {
  std::lock_guard lock(root.wetype.status_mutex);
  return root.wetype.status;
}

// Asked anew on each call, since the program can start or end at any time.
bool is_wetype_source(CoreRoot& root) {
  return root::core_host_services(root)->is_process_running(kWeTypeDesktopExe);
}

}  // namespace sv::core::wetype
