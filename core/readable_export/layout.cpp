/*
 * Turns export rows into a readable file in one of two layouts. Markdown is produced as a stream
 * of text pieces, which a buffered writer sends to the descriptor, while a workbook is handed by
 * path to its own writer. Type labels and local times fall back to the stored text when a value is
 * not recognised. The Markdown walk expects the rows of a group to stand next to each other, and
 * its write errors surface only when the writer is finished.
 */
#include "core/readable_export/layout.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "core/fs/fd.h"
#include "core/text/utf8.h"
#include "core/time/rfc3339.h"

namespace sv::core::readable_export {

namespace {

constexpr ExportTexts kEnglish{
    .title = "Skelvoran data export",
    .group = "Group",
    .ungrouped = "Ungrouped",
    .type = "Type",
    .content = "Content",
    .note = "Note",
    .created_at = "Created at",
    .favorite = "Favorite",
    .yes = "Yes",
    .no = "No",
    .notice =
        "This is an unencrypted readable export, not a restorable backup. Images and files "
        "retain references only; resources are not included and may be unavailable on "
        "another computer. HTML / RTF retain their original markup.",
};

constexpr ExportTexts kChinese{
    .title = "斯凯沃数据导出",
    .group = "分组",
    .ungrouped = "未分组",
    .type = "类型",
    .content = "内容",
    .note = "备注",
    .created_at = "创建时间",
    .favorite = "收藏",
    .yes = "是",
    .no = "否",
    .notice =
        "这是未加密的可读内容，不是可恢复备份。图片和文件仅保留原始引用，不包含实际资源；"
        "换电脑后可能无法访问。HTML / RTF 保留原始标记。",
};

struct KindLabel {
  std::string_view value;
  std::string_view english;
  std::string_view chinese;
};

// Kinds and sub-kinds share one table because the lookup searches for whichever of them applies.
// The size is fixed, so a new entry needs a larger count to compile.
constexpr std::array<KindLabel, 9> kKindLabels{{
    {"text", "Text", "文本"},
    {"image", "Image", "图片"},
    {"files", "Files", "文件"},
    {"rtf", "RTF", "RTF"},
    {"html", "HTML", "HTML"},
    {"url", "Link", "链接"},
    {"email", "Email", "邮箱"},
    {"color", "Color", "颜色"},
    {"path", "Path", "路径"},
}};

// Covers the ASCII controls, DEL and the range 0x80 to 0x9F. Tab and line feed are among them; a
// line feed would end a heading early.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The fence of a fenced block: one backtick more than the longest run of
// backticks in the text, at least three.
std::string markdown_fence(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    // Any other character ends the run, so runs of 5 and 2 leave the longest at 5 and give a fence
    // of 6.
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

// Collects small pieces and writes them to the descriptor in large blocks.
// The first failure stops the writing and is reported by finish().
class BufferedWriter {
 public:
  explicit BufferedWriter(int fd) : fd_(fd) { buffer_.reserve(kBlock); }

  void append(std::string_view piece) {
    if (!status_) return;
    // What is held goes out before a large piece, which keeps the bytes in order. With 200 KiB
    // held, a 100 KiB piece is buffered after the flush, while a 300 KiB piece is written directly
    // without a copy.
    if (buffer_.size() + piece.size() > kBlock) {
      flush();
      if (piece.size() >= kBlock) {
        write(piece);
        return;
      }
    }
    buffer_ += piece;
  }

  [[nodiscard]] Result<void> finish() {
    // The last partial block leaves only here, as no destructor writes it. The status is moved
    // out, so this is called once, after the last append.
    flush();
    return std::move(status_);
  }

 private:
  static constexpr std::size_t kBlock = 256 * 1024;

  void flush() {
    write(buffer_);
    buffer_.clear();
  }
  void write(std::string_view bytes) {
    if (!status_ || bytes.empty()) return;
    auto written = core::fs::write_all(fd_, bytes);
    if (!written) status_ = fail(std::move(written.error()).context("write readable export"));
  }

  int fd_;
  std::string buffer_;
  Result<void> status_;
};

}  // namespace

const ExportTexts& export_texts(InterfaceLanguage language) {
  return language == InterfaceLanguage::EnUS ? kEnglish : kChinese;
}

std::string_view export_group_display_name(const std::optional<std::string>& name,
                                           InterfaceLanguage language) {
  // A stored empty name still counts as a name. The view points into the caller's string, which
  // must outlive it.
  if (name) return *name;
  return export_texts(language).ungrouped;
}

Result<void> render_readable_export(std::span<const ExportRow> rows, ExportFormat format,
                                    InterfaceLanguage language, const std::filesystem::path& file,
                                    int fd) {
  switch (format) {
    case ExportFormat::Markdown: {
      BufferedWriter writer(fd);
      // The sink cannot report an error, so after a failed write the rendering runs on to the last
      // row and its pieces are discarded.
      render_markdown(rows, language, [&writer](std::string_view piece) { writer.append(piece); });
      return writer.finish();
    }
    case ExportFormat::Xlsx:
      return write_xlsx(rows, language, file);
  }
  return fail("unknown export format");
}

std::string_view export_kind_label(InterfaceLanguage language, std::string_view kind,
                                   const std::optional<std::string>& sub_kind) {
  // A sub-kind decides alone: kind "text" with the unknown sub-kind "phone" shows "phone", not
  // "Text".
  const std::string_view value = sub_kind ? std::string_view(*sub_kind) : kind;
  for (const KindLabel& label : kKindLabels) {
    if (label.value == value)
      return language == InterfaceLanguage::EnUS ? label.english : label.chinese;
  }
  return value;
}

std::string export_local_time(std::string_view stored) {
  auto parsed = time::parse_rfc3339(stored);
  if (!parsed) return std::string(stored);
  // floor rounds towards the past, also before 1970: half a second before the epoch becomes -1,
  // where a plain cast would give 0 and show the next second.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(*parsed);
  const std::time_t t = static_cast<std::time_t>(seconds.time_since_epoch().count());
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return std::string(stored);
  std::array<char, 64> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
  // strftime returns 0 when the text does not fit, and the buffer's contents are then unspecified.
  if (length == 0) return std::string(stored);
  return std::string(text.data(), length);
}

std::string markdown_fenced_block(std::string_view text) {
  const std::string fence = markdown_fence(text);
  std::string block;
  block.reserve(text.size() + 2 * fence.size() + 8);
  block += fence;
  block += "text\n";
  block += text;
  block += '\n';
  block += fence;
  block += '\n';
  return block;
}

std::string markdown_heading_text(std::string_view name) {
  constexpr std::string_view kEscaped = "\\`*_{}[]<>!#|";
  std::string out;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t start = pos;
    const auto scalar = text::decode_utf8(name, pos);
    if (!scalar) {
      out += name[pos++];  // a stray byte is kept as it is
      continue;
    }
    if (is_control(*scalar)) {
      out += ' ';
    } else {
      // Every character in the list is ASCII, and a multi-byte UTF-8 sequence starts at 0x80 or
      // above, so testing the first byte is enough.
      if (kEscaped.find(name[start]) != std::string_view::npos) out += '\\';
      out.append(name.substr(start, pos - start));
    }
  }
  return out;
}

void render_markdown(std::span<const ExportRow> rows, InterfaceLanguage language,
                     const TextSink& out) {
  const ExportTexts& texts = export_texts(language);
  // One row's text at a time; its content is handed on without a copy.
  std::string piece;
  // Whatever has gathered in piece is sent before the text, or the content would overtake its own
  // heading. The closing fence stays in piece for the next send.
  const auto fenced = [&](std::string_view text) {
    const std::string fence = markdown_fence(text);
    piece += fence;
    piece += "text\n";
    out(piece);
    piece.clear();
    out(text);
    piece += '\n';
    piece += fence;
    piece += "\n\n";
  };
  fmt::format_to(std::back_inserter(piece), "# {}\n\n{}\n\n", texts.title, texts.notice);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ExportRow& row = rows[i];
    // Ids are compared rather than names, so two neighbouring groups with the same name keep
    // separate headings. The test for the first row also keeps rows[i - 1] in range.
    if (i == 0 || row.group_id != rows[i - 1].group_id) {
      fmt::format_to(std::back_inserter(piece), "## {}\n\n",
                     markdown_heading_text(export_group_display_name(row.group_name, language)));
    }
    fmt::format_to(std::back_inserter(piece), "### {}\n\n{}: {} \u00b7 {}: {} \u00b7 {}: {}\n\n",
                   i + 1, texts.type, export_kind_label(language, row.kind, row.sub_kind),
                   texts.created_at, export_local_time(row.created_at), texts.favorite,
                   row.is_favorite ? texts.yes : texts.no);
    fenced(row.content);
    // A note that is present but empty still gets its label and an empty block.
    if (row.note) {
      fmt::format_to(std::back_inserter(piece), "{}:\n\n", texts.note);
      fenced(*row.note);
    }
    out(piece);
    piece.clear();
  }
  // Without rows this sends the title and the notice. Otherwise piece is already empty here, so a
  // sink has to accept an empty text.
  out(piece);
}

}  // namespace sv::core::readable_export
