// The parts of the atomic write that POSIX and Windows share (the writes
// themselves: atomic_file.cpp, atomic_file_win.cpp).

#include "core/fs/atomic_file.h"

#include <fmt/format.h>

#include "core/fs/path_text.h"

namespace sv::core::fs {

// replace_extension adds the dot that the argument lacks. The result stays in the target's folder,
// which keeps the later rename within one directory.
std::filesystem::path tmp_sibling(const std::filesystem::path& target) {
  auto tmp = target;
  tmp.replace_extension("json.tmp");
  return tmp;
}

// Passes no access argument, so files written this way get FileAccess::Shared.
Result<void> write_file_atomically_or_error(const std::filesystem::path& target,
                                            std::string_view bytes) {
  auto written = write_file_atomically(target, bytes);
  if (written) return {};
  const auto& e = written.error();
  std::string what;
  switch (e.stage) {
    case AtomicWriteStage::Create:
      what = fmt::format("failed to create {}", path_utf8(e.tmp_path));
      break;
    case AtomicWriteStage::Write:
      what = fmt::format("failed to write {}", path_utf8(e.tmp_path));
      break;
    case AtomicWriteStage::Promote:
      // The only stage that involves both files, so both are named.
      what = fmt::format("failed to promote {} to {}", path_utf8(e.tmp_path), path_utf8(target));
      break;
  }
  // The system's text is the inner error and the sentence built above is its context, which makes
  // that sentence what message() returns.
  return fail(Error(e.cause.message()).context(std::move(what)));
}

}  // namespace sv::core::fs
