#pragma once

// A running core on a temporary data directory, for the tests of the core
// root and of the operations that run on it: a runtime, a started root with
// an event recorder, the in-memory desktop and an in-memory clipboard.

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>
#include <memory>

#include "core/clipboard/memory_backend.h"
#include "core/db/models.h"
#include "core/root/core_root.h"
#include "core/root/events.h"
#include "core/root/memory_host_services.h"
#include "core/runtime/runtime.h"
#include "testing/block_on.h"
#include "testing/temp_dir.h"

namespace sv::core::root::test_support {

// The path set of a data directory under `base` (as $XDG_DATA_HOME).
[[nodiscard]] paths::AppPaths test_paths(const std::filesystem::path& base);

class RunningCore : public ::testing::Test {
 protected:
  RunningCore();
  ~RunningCore() override;

  // Starts the core; the test fails when it does not start. The clean-up
  // worker's first run is awaited and its events dropped, so the event list
  // starts empty; then the worker is stopped, so that only the test's own
  // operations change the store and send events, unless the test keeps it.
  void start(CoreOptions options = {}, bool keep_cleanup_worker = false);
  // Shuts the core down (also done at the end of the test).
  void shut_down();

  [[nodiscard]] CoreRoot& core() { return *root_; }
  [[nodiscard]] const std::shared_ptr<CoreRoot>& root() const { return root_; }
  [[nodiscard]] runtime::RuntimeHandle runtime() const { return runtime_->handle(); }

  template <class T>
  Result<T> run(asio::awaitable<Result<T>> body) {
    return sv::testing::block_on(runtime(), std::move(body));
  }

  // SQL on the item database through a connection of the test's own: the
  // first column of the first row as text ("" for none or NULL), and
  // statements run for their effect.
  [[nodiscard]] std::filesystem::path db_file() const;
  [[nodiscard]] std::string query_text(const std::string& sql) const;
  void execute(const std::string& sql) const;

  // Items as capture stores them, inserted directly; each is a second newer
  // than the one before. Answers the stored item.
  db::ClipboardItem insert(db::ClipboardItem item);
  db::ClipboardItem insert_text(std::string_view text);
  // A PNG of the size, one colour, with its origin file in the images folder.
  db::ClipboardItem insert_image(int width, int height, std::uint32_t rgba = 0xff0000ff);
  db::ClipboardItem insert_png(const std::string& png, int width, int height);
  db::ClipboardItem insert_files(const std::vector<std::string>& paths);
  [[nodiscard]] std::optional<db::ClipboardItem> find(const std::string& id);

  // Applies a settings patch given as JSON text; the test fails when it is
  // refused.
  void patch_settings(std::string_view json);

  // Text recognition as its extension leaves it: "ocr" installed and
  // enabled (before start), and an item's recognition with its status
  // ("done", "failed" or "skipped") and text.
  void install_ocr_extension() const;
  void record_image_text(const std::string& item_id, std::string_view text,
                         std::string_view status = "done") const;

  sv::testing::TempDir temp_;
  paths::AppPaths paths_;
  std::unique_ptr<runtime::Runtime> runtime_;
  std::shared_ptr<EventRecorder> events_ = std::make_shared<EventRecorder>();
  std::shared_ptr<MemoryHostServices> host_ = std::make_shared<MemoryHostServices>();
  std::shared_ptr<clipboard::MemoryClipboard> clipboard_ =
      std::make_shared<clipboard::MemoryClipboard>();

 private:
  std::shared_ptr<CoreRoot> root_;
  int inserted_ = 0;
};

}  // namespace sv::core::root::test_support
