#pragma once

// The contexts of the file errors of an update download and its package
// check: "failed to read {path}", "failed to create {path}", "failed to write
// {path}", "failed to flush {path}", each over its cause.

#include <filesystem>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/fs/path_text.h"

namespace sv::updater {

[[nodiscard]] inline Error read_file_context(Error cause, const std::filesystem::path& path) {
  return std::move(cause).context("failed to read " + core::fs::path_utf8(path));
}
[[nodiscard]] inline Error update_file_create_context(Error cause,
                                                      const std::filesystem::path& path) {
  return std::move(cause).context("failed to create " + core::fs::path_utf8(path));
}
[[nodiscard]] inline Error update_file_write_context(Error cause,
                                                     const std::filesystem::path& path) {
  return std::move(cause).context("failed to write " + core::fs::path_utf8(path));
}
[[nodiscard]] inline Error update_file_flush_context(Error cause,
                                                     const std::filesystem::path& path) {
  return std::move(cause).context("failed to flush " + core::fs::path_utf8(path));
}

}  // namespace sv::updater
