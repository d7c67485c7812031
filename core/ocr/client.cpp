#include "core/ocr/client.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>

#include "core/extensions/frame.h"
#include "core/runtime/thread_name.h"

namespace sv::core::ocr {

// The two one-item channels between the owner and the "ext-pipe" thread, in
// one place under one mutex: the request slot, the reply slot, and whether
// each side has gone.
struct PipeExchange {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<ExtensionRequest> request;
  std::optional<Result<Response>> reply;
  bool owner_gone = false;  // the request sender and the reply receiver are dropped
  bool pipe_gone = false;   // the pipe thread has finished
};

namespace {

Result<Response> exchange_frames(const ExtensionRequest& request, int input, int output,
                                 std::string& buffer) {
  try {
    SV_TRY(extensions::write_extension_frame(input, encode_request(request), buffer,
                                             extensions::kOcrFrameLimit));
  } catch (const std::exception& e) {
    // A text that is not UTF-8 cannot be written as JSON.
    return fail(e.what());
  }
  SV_TRY(auto body,
         extensions::read_extension_frame_body(output, buffer, extensions::kOcrFrameLimit,
                                               extensions::kHelperClosedMessage));
  return decode_response_text(body);
}

// The "ext-pipe" thread: one request, one reply, until the owner goes away
// or an exchange fails. Closing the child's input on the way out is the
// child's signal to end.
void run_extension_pipe(std::shared_ptr<PipeExchange> exchange, fs::UniqueFd input,
                        fs::UniqueFd output) {
  std::string buffer;
  for (;;) {
    std::unique_lock lock(exchange->mutex);
    exchange->changed.wait(lock, [&] { return exchange->owner_gone || exchange->request; });
    if (exchange->owner_gone) break;
    const ExtensionRequest request = std::move(*exchange->request);
    exchange->request.reset();
    lock.unlock();

    Result<Response> result = exchange_frames(request, input.get(), output.get(), buffer);
    const bool failed = !result.has_value();

    lock.lock();
    if (exchange->owner_gone) break;
    exchange->reply.emplace(std::move(result));
    exchange->changed.notify_all();
    if (failed) break;
  }
  input.reset();
  output.reset();
  std::lock_guard lock(exchange->mutex);
  exchange->pipe_gone = true;
  exchange->changed.notify_all();
}

}  // namespace

Result<std::unique_ptr<ExtensionProcess>> spawn_extension_process(
    const std::filesystem::path& executable, std::chrono::milliseconds reply_timeout) {
  SV_TRY(auto started, extensions::start_extension_child("ocr", executable, {}));
  std::unique_ptr<ExtensionProcess> process(new ExtensionProcess());
  process->reply_timeout_ = reply_timeout;
  process->exchange_ = std::make_shared<PipeExchange>();
  process->child_ = started.child;
  fs::UniqueFd input = std::move(started.input);
  fs::UniqueFd output = std::move(started.output);
  process->started_ = std::move(started);
  std::promise<void> pipe_ended;
  process->pipe_done_ = pipe_ended.get_future();
  auto pipe = [exchange = process->exchange_, input = std::move(input), output = std::move(output),
               ended = std::move(pipe_ended)]() mutable {
    run_extension_pipe(std::move(exchange), std::move(input), std::move(output));
    ended.set_value();
  };
  try {
    process->pipe_thread_ = std::thread(std::move(pipe));
  } catch (const std::system_error& e) {
    // Dropping the record kills the child, lets its error-output thread run
    // out and closes the pipes.
    process->torn_down_ = true;
    extensions::kill_extension_child(*process->child_);
    return fail(std::string("cannot start the ext-pipe thread: ") + e.what());
  }
  runtime::name_thread(process->pipe_thread_, "ext-pipe");
  return process;
}

void ExtensionProcess::tear_down() {
  torn_down_ = true;
  {
    std::lock_guard lock(exchange_->mutex);
    exchange_->owner_gone = true;
    exchange_->request.reset();
    exchange_->reply.reset();
  }
  exchange_->changed.notify_all();
  extensions::kill_extension_child(*child_);
}

Result<Response> extension_request(ExtensionProcess& process, const ExtensionRequest& request) {
  ExtensionRequest copy = request;
  if (process.torn_down_) return fail("extension input closed");
  const auto failed = [&](Error error) -> Result<Response> {
    process.tear_down();
    return fail(std::move(error));
  };
  PipeExchange& exchange = *process.exchange_;
  std::unique_lock lock(exchange.mutex);
  if (exchange.pipe_gone) {
    lock.unlock();
    return failed(Error("extension input disconnected"));
  }
  if (exchange.request) {
    lock.unlock();
    return failed(Error("extension request already pending"));
  }
  exchange.request.emplace(std::move(copy));
  exchange.changed.notify_all();

  const auto deadline = std::chrono::steady_clock::now() + process.reply_timeout_;
  const bool answered = exchange.changed.wait_until(
      lock, deadline, [&] { return exchange.reply.has_value() || exchange.pipe_gone; });
  if (!answered) {
    lock.unlock();
    return failed(Error("timed out waiting on channel"));
  }
  if (!exchange.reply) {
    lock.unlock();
    return failed(Error("channel is empty and sending half is closed"));
  }
  Result<Response> reply = std::move(*exchange.reply);
  exchange.reply.reset();
  lock.unlock();
  if (!reply) return failed(std::move(reply.error()));
  return reply;
}

ExtensionProcess::~ExtensionProcess() {
  if (exchange_) {
    std::lock_guard lock(exchange_->mutex);
    exchange_->owner_gone = true;
    exchange_->changed.notify_all();
  }
  if (child_) {
    const auto deadline = std::chrono::steady_clock::now() + kExtensionStopGrace;
    while (!child_->poll()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        extensions::kill_extension_child(*child_);
        break;
      }
      std::this_thread::sleep_for(kExtensionStopPoll);
    }
  }
  extensions::join_reader(pipe_thread_, pipe_done_, "output");
  // started_ joins the error-output thread as it goes; the last share of the
  // child closes what is left of it.
}

}  // namespace sv::core::ocr
