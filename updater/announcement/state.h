#pragma once

// What the device remembers of the announcements, "announcements.json" of
// the environment folder: the ids dismissed and the day each was last
// shown. Read and written apart from the service, which fetches and shows.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "updater/announcement/document.h"

namespace sv::updater::announcement {

inline constexpr std::string_view kAnnouncementStateFile = "announcements.json";
inline constexpr std::size_t kRememberedLimit = 200;

// The state in the file; the fresh state when it is missing, unreadable,
// malformed or of another version.
[[nodiscard]] Remembered load_announcement_state(const std::filesystem::path& path);
// Writes the compact JSON through a temporary sibling and a rename. Errors:
// "announcement state has no parent directory", "create announcement state
// directory" or "save announcement state", each over its cause.
[[nodiscard]] Result<void> save_announcement_state(const std::filesystem::path& path,
                                                   const Remembered& state);
[[nodiscard]] std::string announcement_state_text(const Remembered& state);

// Records a showing on `today`, keeping at most kRememberedLimit entries:
// the earliest day goes first, the smallest id among equal days.
void record_shown(Remembered& state, const std::string& id, const Day& today);
// Records a dismissal, keeping the newest kRememberedLimit ids.
void record_dismissed(Remembered& state, const std::string& id);

}  // namespace sv::updater::announcement
