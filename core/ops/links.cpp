/*
 * Works out the link, path or file name that is handed out for a clipboard item. The three tasks
 * load the item by id through ops_load_item, whose error ends them, and then choose by sub-kind,
 * kind or content. Images go through image_item_file_path, so opening and saving resolve the file
 * alike. A blank result is an empty optional, kept apart from an error.
 */
#include "core/ops/links.h"

#include <fmt/format.h>

#include <ctime>

#include "core/fs/path_text.h"
#include "core/ops/item_helpers.h"
#include "core/root/core_root.h"
#include "core/text/utf8.h"

namespace sv::core::ops {
namespace {

// Compares plain ASCII ranges, so the answer does not depend on the locale, and bytes from 0x80 up
// fail each test and get encoded.
bool is_kept_in_mailto(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '@';
}

}  // namespace

std::string mailto_link(std::string_view address) {
  std::string link = "mailto:";
  for (const char c : address) {
    // char may be signed; the cast brings the byte into 0 to 255, so that it prints as two hex
    // digits: "+" becomes %2B, and a character of three UTF-8 bytes becomes three escapes.
    const auto byte = static_cast<unsigned char>(c);
    if (is_kept_in_mailto(byte)) {
      link += c;
    } else {
      link += fmt::format("%{:02X}", byte);
    }
  }
  return link;
}

asio::awaitable<Result<std::optional<std::string>>> ops_open_link_task(
    std::shared_ptr<root::CoreRoot> root, std::string id, bool email) {
  db::Pool pool = co_await root::db_pool(*root);
  SV_CO_TRY(auto item, co_await ops_load_item(pool, std::move(id)));
  const bool rich =
      item.sub_kind == db::ClipboardSubKind::Rtf || item.sub_kind == db::ClipboardSubKind::Html;
  const std::string_view text = text::trim_unicode_whitespace(
      rich ? std::string_view(item.search_text.value_or("")) : std::string_view(item.content));
  if (text.empty()) co_return std::optional<std::string>();
  if (email) co_return mailto_link(text);
  if (text.starts_with("www.")) co_return "https://" + std::string(text);
  co_return std::string(text);
}

asio::awaitable<Result<std::optional<std::string>>> ops_image_file_path_task(
    std::shared_ptr<root::CoreRoot> root, std::string id) {
  using Answer = std::optional<std::string>;
  db::Pool pool = co_await root::db_pool(*root);
  SV_CO_TRY(auto item, co_await ops_load_item(pool, std::move(id)));
  switch (item.kind) {
    case db::ClipboardKind::Image: {
      SV_CO_TRY(auto path, image_item_file_path(*root, item));
      co_return core::fs::path_utf8(path);
    }
    case db::ClipboardKind::Files: {
      std::string_view content = item.content;
      // A line break at position 0 means an empty line, which is dropped before looking again. For
      // "\n/tmp/second\n/tmp/third" the first round removes the break and the second finds one at
      // 11 and answers "/tmp/second". Without a further break, end is npos and substr takes the
      // rest.
      while (!content.empty()) {
        const std::size_t end = content.find('\n');
        if (end != 0) co_return std::string(content.substr(0, end));
        content.remove_prefix(1);
      }
      co_return Answer();
    }
    case db::ClipboardKind::Text: {
      const std::string_view text = text::trim_unicode_whitespace(item.content);
      if (text.empty()) co_return Answer();
      co_return std::string(text);
    }
  }
  // Reached only for a kind outside the cases above, since each of them returns.
  co_return Answer();
}

std::string suggested_image_file_name(time::UtcTime created_at) {
  // to_time_t takes the system clock's own duration, hence the cast; fractions of a second don't
  // reach the name.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(created_at));
  std::tm local{};
  // Fills the local struct instead of the static one that localtime shares between threads.
  localtime_r(&seconds, &local);
  char stamp[32];
  // A four-digit year gives 15 characters, such as "20240306-060409", well within the buffer with
  // its terminator.
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return std::string("Skelvoran-image-") + stamp + ".png";
}

asio::awaitable<Result<SaveImage>> ops_save_image_task(std::shared_ptr<root::CoreRoot> root,
                                                       std::string id) {
  db::Pool pool = co_await root::db_pool(*root);
  SV_CO_TRY(auto item, co_await ops_load_item(pool, std::move(id)));
  SV_CO_TRY(auto path, image_item_file_path(*root, item));
  co_return SaveImage{std::move(path), suggested_image_file_name(item.created_at)};
}

}  // namespace sv::core::ops
