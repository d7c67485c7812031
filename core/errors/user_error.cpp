/*
 * Maps each UserError code to a fixed English and Chinese text and builds Errors from it. The
 * code's number is the row index into one constant table, so the row order must follow the enum.
 * user_error looks up the text through user_error_message, then attaches the code, so the text and
 * the code of an Error come from the same row.
 */
#include "core/errors/user_error.h"

#include <array>
#include <string>

namespace sv::core::errors {

namespace {

// Views of string literals, which last for the whole run, so the returned views need no owner.
struct Texts {
  std::string_view english;
  std::string_view chinese;
};

// Row n belongs to the code numbered n: QrCodeNotFound is 13 and takes the fourteenth row. A new
// code needs its row at the same position and a higher kUserErrorCount. Too many rows do not
// compile, but too few do, and leave empty texts at the end. Within a row, the comma separates the
// languages; neighbouring literals without one join into a single text.
constexpr std::array<Texts, kUserErrorCount> kTexts{{
    {"Select at least one group or Ungrouped", "请选择至少一个分组或未分组"},
    {"Export data changed. Preview again before confirming", "导出内容已变化，请重新预览后确认"},
    {"There are no records to export in this scope", "所选范围没有可导出的记录"},
    {"Choose a valid export folder or a file path with the matching extension",
     "请选择有效的导出目录或对应格式的文件路径"},
    {"Content exceeds Excel cell or row limits. Use Markdown or a smaller scope",
     "内容超过 Excel 的单元格或行数限制，请改用 Markdown 或缩小导出范围"},
    {"This backup contains only some records. Import it with Merge instead",
     "这个备份只包含部分记录，请用合并导入"},
    {"The dragged source files no longer exist", "拖拽源文件已不存在"},
    {"The image file no longer exists", "图片文件已不存在"},
    {"Text content is empty", "文本内容为空"},
    {"Only links starting with http or https can be opened", "只能打开 http 或 https 开头的链接"},
    {"The selected text is no longer in this record", "所选内容已不在这条记录中"},
    {"Text can't be merged with images or files", "文本不能和图片、文件一起合并"},
    {"None of the selected images or files exist anymore", "选中的图片和文件都已不存在"},
    {"No QR code was found in this image", "图片里没有识别到二维码"},
    {"Only text records can be split into words", "只有文本记录可以拆词"},
    {"Sensitive content is redacted and can't be split", "敏感内容已脱敏显示，不能拆词"},
    {"Skelvoran Portable always keeps its data in the data folder next to the app",
     "便携版的数据固定保存在程序文件夹的 data 目录里"},
    {"There is not enough free space on the target disk to move your data",
     "目标磁盘的可用空间不足，无法迁移数据"},
    {"Cannot read the target disk\u2019s free space. Check folder permissions and connectivity",
     "无法读取目标磁盘的可用空间，请检查目录权限或连接状态"},
    {"The target directory already contains Skelvoran data", "目标目录里已有斯凯沃数据"},
    {"The data directory can't be inside the Skelvoran install folder; it may be deleted on "
     "uninstall or reinstall",
     "数据目录不能放在斯凯沃的安装目录里，卸载或重装时可能被一并删除"},
    {"The custom data directory is unavailable. Reconnect it and restart Skelvoran before "
     "changing directories",
     "自定义数据目录当前不可用，请重新连接后重启斯凯沃再更改目录"},
    {"Turn on LAN sync first", "请先开启局域网同步"},
    {"The pairing code is 6 digits", "配对码是 6 位数字"},
    {"The pairing code is incorrect", "配对码不正确"},
    {"The pairing code has expired. Refresh it on the other device",
     "对方的配对码已失效，请在对方设备上刷新配对码"},
    {"Can't reach this device. Make sure both are on the same network and LAN sync is on",
     "连不上这台设备，请确认两台设备在同一网络，且对方已开启局域网同步"},
    {"Enter an address like 192.168.1.8:41573 or [fe80::1%12]:41573",
     "地址格式不正确，例如 192.168.1.8:41573 或 [fe80::1%12]:41573"},
    {"The other device runs an incompatible Skelvoran version. Update both to the latest",
     "对方的斯凯沃版本与本机不兼容，请把两台设备都更新到最新版"},
    {"The other device runs an older Skelvoran. Update it first",
     "对方的斯凯沃版本过旧，请先在对方设备上升级"},
    {"This device runs an older Skelvoran. Update it first", "本机的斯凯沃版本过旧，请先升级本机"},
    {"This device isn't paired yet. Pair it with a code first",
     "这台设备还没有与本机配对，请先用配对码配对"},
    {"This device is no longer in the nearby list", "这台设备已不在附近设备列表中"},
    {"You can't pair this device with itself", "不能与本机配对"},
}};

}  // namespace

// `code` must be one of the enumerators, as its number indexes the table with no range check.
std::string_view user_error_message(InterfaceLanguage language, UserError code) {
  const Texts& texts = kTexts[static_cast<std::size_t>(code)];
  // Every language other than EnUS gets the Chinese text.
  return language == InterfaceLanguage::EnUS ? texts.english : texts.chinese;
}

// The text is copied into a string because Error owns its messages. It is the chain's single
// entry, so message() and full() agree until context is added. with_user_error takes an rvalue,
// which the temporary Error is.
Error user_error(InterfaceLanguage language, UserError code) {
  return Error(std::string(user_error_message(language, code))).with_user_error(code);
}

}  // namespace sv::core::errors
