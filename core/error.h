#pragma once

// Errors are values: every fallible operation returns sv::Result<T>.
//
// An Error keeps a chain of messages, outermost first. The plain text is the
// outermost message ("failed to insert clipboard item"); the full text joins
// the chain with ": " ("failed to insert clipboard item: disk I/O error").

#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace sv {

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // Puts `outer` in front of this error's chain: the result reads
  // "outer: <this error's full text>".
  [[nodiscard]] Error context(std::string outer) const& {
    Error e = *this;
    e.chain_.insert(e.chain_.begin(), std::move(outer));
    return e;
  }
  [[nodiscard]] Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }

  // The outermost message alone.
  [[nodiscard]] const std::string& message() const { return chain_.front(); }

  // Every message of the chain joined with ": ".
  [[nodiscard]] std::string full() const {
    std::string out = chain_.front();
    for (std::size_t i = 1; i < chain_.size(); ++i) {
      out += ": ";
      out += chain_[i];
    }
    return out;
  }

  [[nodiscard]] const std::vector<std::string>& chain() const { return chain_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::vector<std::string> chain_;
};

template <class T>
using Result = tl::expected<T, Error>;

// Shorthand for returning a failure: `return sv::fail("no such item");`
[[nodiscard]] inline tl::unexpected<Error> fail(std::string message) {
  return tl::unexpected<Error>(Error(std::move(message)));
}
[[nodiscard]] inline tl::unexpected<Error> fail(Error error) {
  return tl::unexpected<Error>(std::move(error));
}

}  // namespace sv
