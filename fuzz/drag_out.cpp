// What a drag of an item out of the panel builds from the stored item: the
// files of a files item (its lines that name existing paths), the image
// file of an image item (inside the images folder whatever the stored name
// says), and the "HTML Format" document of an HTML item, whose offsets
// give back exactly the item's HTML.
#include "os/drag_out.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/clipboard/cf_html.h"
#include "core/clipboard/image_files.h"
#include "core/text/utf8.h"
#include "fuzz/scratch.h"

namespace fs = std::filesystem;

namespace {

fs::path sandbox;

bool inside(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sandbox = sv::fuzz::scratch_folder("drag-out");
  fs::create_directories(sandbox / "folder");
  sv::fuzz::write_file(sandbox / "file.txt", "text\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The lines are taken as the stored text has them; relative ones are read
  // against the sandbox.
  fs::current_path(sandbox);
  for (const fs::path& path : sv::os::existing_paths(text)) {
    std::error_code error;
    if (!fs::exists(path, error) || path.empty()) std::abort();
    const std::string line = path.string();
    if (text.find(line) == std::string_view::npos || line.find('\n') != std::string::npos) {
      std::abort();
    }
  }

  const fs::path images = sandbox / "clipboard-images";
  for (const auto& path : {sv::core::clipboard::origin_image_path(images, text),
                           sv::core::clipboard::thumbnail_image_path(images, text)}) {
    if (!inside(path, images)) std::abort();
  }

  // Stored texts are valid UTF-8.
  if (sv::core::text::is_valid_utf8(text)) {
    const auto fragment = sv::core::clipboard::read_cf_html_fragment(sv::os::drag_cf_html(text));
    if (!fragment || *fragment != text) std::abort();
  }
  return 0;
}
