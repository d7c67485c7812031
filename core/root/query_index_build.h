#pragma once

// The background build of the list query indexes that the item database
// lacks (core/db/query_indexes.h). A long history opened for the first time
// by this release has none of them, and building them takes seconds at a
// million items; the store answers at once and the indexes are built behind
// it. Each index is one statement run under `store_lock` held exclusively, so
// writers wait for it instead of running into SQLite's busy timeout against
// its write, and get their turn between two indexes; reads go on throughout.
// A request that a person waits on (an item edit, a capture, a delete; see
// store_hold.h) does not wait for the index: the build gives way to it,
// stopping the statement in flight, and builds that index again afterwards.
// A process ended during a build loses nothing: the index in flight is
// rolled back and the next start builds what is still missing.

#include <cstddef>
#include <memory>

#include <asio/awaitable.hpp>

#include "core/error.h"

namespace sv::core::root {

class CoreRoot;

// Builds the missing indexes of the current pool now and answers how many it
// built (0 when none was missing).
[[nodiscard]] asio::awaitable<Result<std::size_t>> build_missing_query_indexes(
    std::shared_ptr<CoreRoot> root);

// Spawns the build with a weak reference to the root and logs when it starts
// building, when it is done and when it fails. Its abort handle joins
// `index_build_slot`: once called, no further index is started and the
// statement in flight is interrupted (its index is left for the next start).
void start_query_index_build(const std::shared_ptr<CoreRoot>& root);

}  // namespace sv::core::root
