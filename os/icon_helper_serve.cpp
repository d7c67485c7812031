/*
 * Answers icon requests on the calling thread while a detached thread reads them through a channel
 * that holds one item. The reader passes on whatever it decoded, the end of input and errors
 * included, and stops after the first item that is not a request. The serving loop ends on such an
 * item, on an idle timeout or on a failed write, and then closes the channel to release a waiting
 * reader.
 */
#include "os/icon_helper_serve.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

namespace sv::os {
namespace {

// Room for one item: the reader waits while the server still has one.
class InputChannel {
 public:
  bool send(IconRequestRead item) {
    std::unique_lock lock(mutex_);
    // Closing must end this wait too, or a reader with a full slot would hang once the server has
    // stopped.
    cv_.wait(lock, [&] { return !item_ || closed_; });
    if (closed_) return false;
    item_ = std::move(item);
    cv_.notify_all();
    return true;
  }
  std::optional<IconRequestRead> receive(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return item_.has_value(); })) return std::nullopt;
    std::optional<IconRequestRead> item = std::move(item_);
    // A moved-from optional still counts as filled, so without the reset send would wait for ever.
    item_.reset();
    cv_.notify_all();
    return item;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<IconRequestRead> item_;
  bool closed_ = false;
};

// The "icon-helper-input" thread: decodes requests until the input ends,
// fails, or the server is gone.
void read_requests(const ReadSome& read, const std::shared_ptr<InputChannel>& channel) {
  for (;;) {
    IconRequestRead item = read_icon_request(read);
    const bool go_on = std::holds_alternative<IconRequest>(item);
    if (!channel->send(std::move(item)) || !go_on) return;
  }
}

}  // namespace

std::optional<std::string> serve_icon_requests(const IconHelperMode& mode) {
  auto channel = std::make_shared<InputChannel>();
  try {
    // The thread can outlive this call and `mode`, so it owns copies of the functions and a share
    // of the channel.
    std::thread reader([read = mode.read, name_thread = mode.name_thread, channel] {
      name_thread("icon-helper-input");
      read_requests(read, channel);
    });
    // The reader may sit in a read that never returns; it ends with the
    // process.
    reader.detach();
  } catch (const std::system_error& e) {
    return e.what();
  }
  std::optional<std::string> error;
  while (!error) {
    std::optional<IconRequestRead> item = channel->receive(mode.idle);
    if (!item || std::holds_alternative<EndOfInput>(*item)) break;
    if (auto* failed = std::get_if<ReadError>(&*item)) {
      // The read error is what gets reported, whether or not this last answer goes out.
      [[maybe_unused]] const Result<void> ignored = mode.write(encode_icon_response(std::nullopt));
      error = failed->text;
      break;
    }
    const std::optional<std::string> png = mode.icon_png(std::get<IconRequest>(*item));
    if (Result<void> written = mode.write(encode_icon_response(png)); !written) {
      error = "writing the response failed: " + written.error().full();
    }
  }
  channel->close();
  return error;
}

}  // namespace sv::os
