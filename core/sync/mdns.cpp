/*
 * Validates TXT properties before they are announced, and hands browse events from the mDNS
 * service to a waiting reader.
 */
#include "core/sync/mdns.h"

namespace sv::core::sync {

Result<void> check_txt_properties(const TxtProperties& txt) {
  for (const auto& [key, value] : txt) {
    if (key.empty()) return fail("a TXT property has an empty key");
    if (key.find('=') != std::string::npos) return fail("the TXT key \"" + key + "\" has a \"=\"");
    // The 1 is the "=": a 5-byte key leaves 249 bytes for its value.
    if (key.size() + 1 + value.size() > kMaxTxtEntryBytes) {
      return fail("the TXT property \"" + key + "\" is longer than 255 bytes");
    }
  }
  return {};
}

void MdnsEventQueue::push(MdnsBrowseEvent event) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    events_.push_back(std::move(event));
  }
  // Notifying after the unlock spares the woken reader a wait for the mutex.
  ready_.notify_one();
}

void MdnsEventQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::optional<MdnsBrowseEvent> MdnsEventQueue::next() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return closed_ || !events_.empty(); });
  // Testing for emptiness, not closed_, lets queued events drain after a close.
  if (events_.empty()) return std::nullopt;
  auto event = std::move(events_.front());
  events_.pop_front();
  return event;
}

}  // namespace sv::core::sync
