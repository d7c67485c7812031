/*
 * Builds repeatable list records from a record number and draws the striped pictures that can
 * stand behind them. synthetic_item chains splitmix64 from the number into three hashes and takes
 * its choices from their remainders, so no random state or clock is involved and records can be
 * made in any order. Texts, names and notes come from the constant tables, while picture and icon
 * paths come from the caller's SyntheticAssets. Changing a table's length, a divisor or the order
 * of the hashes changes the records that existing numbers give. The image writer is separate and
 * touches the disk.
 */
#include "app/clipboard/source/synthetic.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <system_error>

#include <QImage>
#include <QImageReader>
#include <QString>

#include "core/fs/path_text.h"
#include "core/text/utf8.h"

namespace sv::app::clipboard {

namespace {

constexpr std::array<std::string_view, 12> kAppNames{"Editor", "Browser", "Terminal", "微信",
                                                     "Mail",   "Notes",   "Figma",    "Slack",
                                                     "Excel",  "Word",    "Finder",   "VS Code"};
constexpr std::array<std::string_view, 6> kColors{"#1677ff",        "#52c41a",
                                                  "rgb(255 136 0)", "hsl(280, 60%, 55%)",
                                                  "#ff4d4f",        "rgba(250, 173, 20, 0.6)"};
constexpr std::array<std::string_view, 6> kFileNames{"项目计划书_final_v3.docx",
                                                     "screenshot-2026-09-30.png",
                                                     "design-tokens.json",
                                                     "季度报表.xlsx",
                                                     "README.md",
                                                     "安装包"};
constexpr std::array<std::string_view, 4> kNotes{
    "发布前要用的命令", "客户的收货地址", "Review comments for the list rewrite", "下周复盘时再看"};
constexpr std::array<std::string_view, 6> kEnglishLines{
    "cmake --build build --config Release --target install",
    "The quick brown fox jumps over the lazy dog, again and again until the line wraps",
    "SELECT id, content, updated_at FROM clipboard_items ORDER BY updated_at DESC LIMIT 50;",
    "Remember to rotate the signing key before the next release",
    "fn main() { println!(\"hello, world\"); }",
    "Order #48213 shipped, tracking code 1Z999AA10123456784"};
constexpr std::array<std::string_view, 8> kChineseLines{
    "会议纪要：下周一上午十点讨论剪贴板同步方案，请提前准备数据",
    "把这段文字复制到周报里",
    "请在今天下班前确认发布清单，并同步给测试同学",
    "收货地址：上海市浦东新区世纪大道 100 号 20 楼",
    "这个接口的返回值需要再核对一下，尤其是分页字段",
    "设计稿已经更新，请查看最新版本",
    "今晚八点线上评审，记得带上数据",
    "中文与 English 混排的剪贴板条目"};
// A masked API key: a 4-character prefix, 28 asterisks, 4 trailing characters.
constexpr std::string_view kKeyLike = "sk-l****************************7f3a";

constexpr std::string_view kFilesDir = "C:/Users/demo/Desktop/";

// Joins one to four lines (seed % 4 + 1), each chosen by its own hash of seed and line index. The
// leading record number keeps texts distinct even when two records draw the same lines.
std::string generated_text(std::uint64_t n, std::uint64_t seed) {
  std::string text = fmt::format("#{} ", n);
  const std::uint64_t lines = seed % 4 + 1;
  for (std::uint64_t i = 0; i < lines; ++i) {
    if (i > 0) text += '\n';
    const std::uint64_t g = splitmix64(seed ^ i);
    // The low bit picks the language, so it is divided away before indexing. Without that, an odd
    // g would reach only entries 1, 3 and 5 of the six English lines.
    text += (g % 2 == 1) ? kEnglishLines[(g / 2) % kEnglishLines.size()]
                         : kChineseLines[(g / 2) % kChineseLines.size()];
  }
  return text;
}

// Wraps the index round the list; the empty check also keeps the modulo from dividing by zero.
template <class List>
std::optional<SharedText> pick(const List& list, std::uint64_t index) {
  if (list.empty()) return std::nullopt;
  return SharedText(std::string(list[index % list.size()]));
}

// Counts back seven minutes per record from 2026-10-02 08:00 UTC, so higher numbers are older:
// record 9 lies 63 minutes back, at 06:57.
core::time::UtcTime created_at(std::uint64_t n) {
  using namespace std::chrono;
  const auto base = sys_days(year(2026) / October / 2) + hours(8);
  return core::time::UtcTime(time_point_cast<core::time::UtcTime::duration>(
      base - minutes(7 * static_cast<long long>(n))));
}

// Clamps before the cast, because converting a double outside the target's range is undefined. The
// fraction is cut off, not rounded.
std::uint8_t channel(double value) {
  return static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, value)));
}

}  // namespace

// Unsigned arithmetic wraps by definition, so results are the same on every platform. The
// increment is added inside, which lets callers chain by passing one result in as the next state,
// and distinct states give distinct results.
std::uint64_t splitmix64(std::uint64_t state) {
  std::uint64_t z = state + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Kind and sub-kind are settled first, since the content, the snippets and the actions all depend
// on them. For record 0, h1 is 0xE220A8397B1DCDAF, so d is 35 and the record is plain text.
ListItem synthetic_item(const SyntheticAssets& assets, std::uint64_t n, std::uint64_t pinned,
                        bool thumbnails) {
  using A = ListItemAction;
  const std::uint64_t h1 = splitmix64(n);
  const std::uint64_t h2 = splitmix64(h1);
  const std::uint64_t h3 = splitmix64(h2);
  const std::uint64_t d = h1 % 100;

  ListItem item;
  item.id = SharedText(fmt::format("syn-{:06}", n));
  item.created_at = created_at(n);
  item.is_pinned = n < pinned;
  // Pinned records are favourites too; of the others about one in ten is.
  item.is_favorite = n < pinned || h2 % 10 == 0;
  item.platform = h1 % 2 == 0 ? Platform::Windows : Platform::Macos;

  bool key_like = false;
  std::string text;
  // The bounds on d are percentages: 55 plain text, 7 links, 2 e-mail addresses, 4 colours, 2
  // paths, 3 HTML, 2 RTF, 13 images and 12 file lists. The text branches never set item.kind and
  // rely on its default being Text.
  if (d <= 54) {
    key_like = h3 % 40 == 0;
    text = key_like ? std::string(kKeyLike) : generated_text(n, h2);
  } else if (d <= 61) {
    item.sub_kind = ClipboardSubKind::Url;
    text = fmt::format("https://example.com/items/{}?ref=clipboard&page={}", n, h2 % 97);
  } else if (d <= 63) {
    item.sub_kind = ClipboardSubKind::Email;
    text = fmt::format("user{}@example.com", h2 % 1000);
  } else if (d <= 67) {
    item.sub_kind = ClipboardSubKind::Color;
    text = std::string(kColors[h2 % kColors.size()]);
    item.color_preview = SharedText(text);
  } else if (d <= 69) {
    item.sub_kind = ClipboardSubKind::Path;
    text = "C:/Users/demo/Documents/" + std::string(kFileNames[h2 % kFileNames.size()]);
  } else if (d <= 74) {
    item.sub_kind = d <= 72 ? ClipboardSubKind::Html : ClipboardSubKind::Rtf;
    text = generated_text(n, h2 >> 3);
  } else if (d <= 87) {
    item.kind = ClipboardKind::Image;
  } else {
    item.kind = ClipboardKind::Files;
  }
  item.is_sensitive = key_like;

  if (item.kind == ClipboardKind::Text) {
    item.summary = SharedText(std::move(text));
    // Dividing h3 by 65536 here and by 256 below takes the percentages from different bits than
    // the h3 % 40 test above, so the traits are not tied together. Six in 100 texts get a note.
    if ((h3 / 65536) % 100 <= 5) item.note = SharedText(std::string(kNotes[h3 % kNotes.size()]));
    // Only plain text without a sub-kind qualifies, 30 in 100 of it. The first snippet is a
    // six-digit number, 100000 to 999999.
    if (!item.sub_kind && !key_like && (h3 / 256) % 100 <= 29) {
      item.quick_snippets = {
          {std::to_string(splitmix64(h3) % 900000 + 100000), SnippetKind::Number},
          {"1Z999AA10123456784", SnippetKind::Number},
          {"example.com/abc", SnippetKind::Link}};
    }
  } else if (item.kind == ClipboardKind::Image) {
    // Without image assets the record stays an image, but its content, size and thumbnail path
    // remain unset.
    if (!assets.images.empty()) {
      const auto& image = assets.images[h2 % assets.images.size()];
      item.content = SharedText(image.path);
      item.width = image.width;
      item.height = image.height;
      // Setting the flag takes thumbnails away: records with h3 divisible by 3 then lack the path.
      // With it clear, all records that have an image asset keep it.
      if (!thumbnails || h3 % 3 != 0) item.image_thumbnail_path = SharedText(image.thumbnail_path);
    }
  } else {
    std::vector<FileRow> rows;
    if (h3 % 6 == 0 && !assets.file_images.empty()) {
      const auto& image = assets.file_images[h2 % assets.file_images.size()];
      rows.push_back(FileRow{SharedText(image.path), SharedText(image.name), false, true, true,
                             std::nullopt, pick(assets.file_icons, h2), image.width, image.height});
      item.files_preview_kind = FilesPreviewKind::ImagePreview;
    } else {
      // One to three rows. Their hashes differ, but the names come from a table of six, so one
      // record can list the same path twice.
      for (std::uint64_t j = 0; j < h2 % 3 + 1; ++j) {
        const std::uint64_t g = splitmix64(j ^ h2);
        const std::string name(kFileNames[g % kFileNames.size()]);
        rows.push_back(FileRow{SharedText(std::string(kFilesDir) + name), SharedText(name),
                               name == "安装包", name.ends_with(".png"), (g / 16) % 7 != 0,
                               std::nullopt, pick(assets.file_icons, g), std::nullopt,
                               std::nullopt});
      }
      item.files_preview_kind = FilesPreviewKind::List;
    }
    // The content is the row paths joined by newlines; it has to be built before rows is moved
    // into the item.
    std::string content;
    for (const FileRow& row : rows) {
      if (!content.empty()) content += '\n';
      content += row.path.str();
    }
    item.content = SharedText(std::move(content));
    item.file_entries = std::move(rows);
  }

  // About one unpinned record in 23 names an origin device instead of an application; pinned
  // records always have an application.
  if (h3 % 23 != 0 || n < pinned) {
    // The 12 must not exceed the length of kAppNames, which is indexed unchecked. Platform also
    // comes from the parity of h1, so even application numbers always go with Windows and odd ones
    // with macOS.
    const std::uint64_t app = h1 % 12;
    item.source_app_id = SharedText(fmt::format("app.synthetic.{}", app));
    item.source_app_name = SharedText(std::string(kAppNames[app]));
    item.source_app_icon_path = pick(assets.app_icons, app);
  } else {
    item.origin_device_id = SharedText(std::string("device-synthetic"));
    item.origin_device_name = SharedText(std::string("Pixel 9"));
  }

  // The actions are listed in the order they are pushed, so moving a line reorders them. Sensitive
  // text gets no SplitWords.
  auto& actions = item.available_actions;
  const bool is_text = item.kind == ClipboardKind::Text;
  actions.push_back(A::Paste);
  if (is_text) actions.push_back(A::PasteAsPlainText);
  if (item.kind == ClipboardKind::Files) actions.push_back(A::PasteAsPath);
  actions.push_back(A::Copy);
  if (item.kind == ClipboardKind::Image) actions.push_back(A::SaveImage);
  if (is_text && !item.is_sensitive) actions.push_back(A::SplitWords);
  if (item.sub_kind == ClipboardSubKind::Url) actions.push_back(A::OpenLink);
  if (item.sub_kind == ClipboardSubKind::Email) actions.push_back(A::SendEmail);
  if (item.sub_kind == ClipboardSubKind::Path || item.kind == ClipboardKind::Files) {
    actions.push_back(A::RevealInExplorer);
  }
  actions.insert(actions.end(),
                 {A::ToggleFavorite, A::TogglePinned, A::EditNote, A::Select, A::Delete});
  return item;
}

std::pair<std::uint32_t, std::uint32_t> synthetic_thumbnail_size(std::uint32_t width,
                                                                 std::uint32_t height) {
  const std::uint32_t longer = std::max(width, height);
  // Small pictures are never enlarged. Above the limit 1200 x 800 becomes 300 x 200, and 4000 x 5
  // becomes 300 x 1, because the short side would round to 0.
  if (longer <= 300) return {width, height};
  const double scale = 300.0 / longer;
  const auto side = [&](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(v * scale)));
  };
  return {side(width), side(height)};
}

std::filesystem::path native_fixtures_dir() {
  // The error_code overload does not throw; on failure the folder becomes relative to the current
  // directory.
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) temp = ".";
  return temp / "skelvoran-native-fixtures";
}

Result<void> write_synthetic_image(const std::filesystem::path& path, std::uint32_t width,
                                   std::uint32_t height, std::uint64_t seed) {
  const QString file = QString::fromStdString(core::fs::path_utf8(path));
  {
    // Only the dimensions are compared, so a picture of the right size is kept even if another
    // seed drew it. A missing or unreadable file gives an invalid size and is drawn anew. The
    // scope closes the reader before the file is saved.
    QImageReader existing(file);
    const QSize size = existing.size();
    if (size.isValid() && size.width() == static_cast<int>(width) &&
        size.height() == static_cast<int>(height)) {
      return {};
    }
  }
  const auto fail_write = [&] { return sv::fail("could not write " + path_display_text(path)); };
  // At the limit the pixels take 16384 x 16384 x 4 bytes, which is 1 GiB; if that allocation
  // fails, the image is null and is caught below.
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return fail_write();
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
  if (image.isNull()) return fail_write();
  // The seed sets the starting red and the green strength (30 to 229), the stripe width (6 to 15
  // pixels) and the base blue (0 to 199). With these ranges no channel passes 255: red peaks at
  // 229 + 24 = 253.
  const double m = static_cast<double>(seed % 200 + 30);
  const double o = static_cast<double>((seed / 256) % 200 + 30);
  const std::uint64_t c = seed % 10 + 6;
  const auto b = static_cast<std::uint8_t>((seed / 65536) % 200);
  for (std::uint32_t y = 0; y < height; ++y) {
    uchar* line = image.scanLine(static_cast<int>(y));
    for (std::uint32_t x = 0; x < width; ++x) {
      // Runs from 0 at the top left towards 1 at the bottom right, fading red towards 30 while
      // green rises.
      const double f = (static_cast<double>(y) / height + static_cast<double>(x) / width) / 2;
      const bool stripe = ((x + y) / c) % 2 == 0;
      uchar* pixel = line + 4 * static_cast<std::size_t>(x);
      pixel[0] = static_cast<uchar>((channel(30 * f + (1 - f) * m) + (stripe ? 24 : 0)) % 256);
      pixel[1] = channel(o * f + 20);
      pixel[2] = static_cast<uchar>(b + (stripe ? 6 : 30));
      pixel[3] = 255;
    }
  }
  // Qt picks the format from the file's extension, and the parent folder must already exist.
  if (!image.save(file)) return fail_write();
  return {};
}

std::string path_display_text(const std::filesystem::path& path) {
  return core::text::utf8_with_replacements(core::fs::path_utf8(path));
}

Group demo_group(std::string id, std::string name, std::string icon) {
  return Group{SharedText(std::move(id)), SharedText(std::move(name)), SharedText(std::move(icon)),
               false};
}

}  // namespace sv::app::clipboard
