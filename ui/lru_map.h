#pragma once

// LruMap: a map of at most `capacity` values that forgets the least
// recently used one to make room. The widgets keep what is costly to make
// and asked for again frame after frame (shaped text lines, wrapped body
// texts) in one.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace sv::ui {

template <class Key, class Value, class Hash = std::hash<Key>>
class LruMap {
 public:
  explicit LruMap(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

  // The value of the key, made by `make()` when it is missing; either way
  // it becomes the most recently used.
  template <class Make>
  Value& get_or_make(const Key& key, Make&& make) {
    if (auto it = slots_.find(key); it != slots_.end()) {
      order_.splice(order_.begin(), order_, it->second.order);
      return it->second.value;
    }
    Value made = std::forward<Make>(make)();
    if (slots_.size() >= capacity_) {
      slots_.erase(order_.back());
      order_.pop_back();
    }
    order_.push_front(key);
    return slots_.emplace(key, Slot{std::move(made), order_.begin()}).first->second.value;
  }

  [[nodiscard]] std::size_t size() const { return slots_.size(); }
  void clear() {
    slots_.clear();
    order_.clear();
  }

 private:
  struct Slot {
    Value value;
    typename std::list<Key>::iterator order;
  };

  std::size_t capacity_;
  std::unordered_map<Key, Slot, Hash> slots_;
  std::list<Key> order_;  // most recent first
};

}  // namespace sv::ui
