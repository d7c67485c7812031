/*
 * Exercises the drag's parts by calling their COM methods directly, without running a real drag
 * loop. The text object is checked byte by byte through GetData, and the drop source is asked for
 * its verdict with made-up key states. Two tests write to the process-wide drag_out_state and must
 * restore it, or later tests would see a cancelled or running drag. Where Wine's shell lacks a
 * service, the tests skip or accept that particular failure.
 */
#include "os/win/drag_out.h"

#include <windows.h>

#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/win/testing/support.h"

using namespace sv::os;
using namespace sv::os::win;

namespace {

// OLE for the test's thread, as the UI thread has it.
class WinDragOut : public ::testing::Test {
 protected:
  // The shell and imaging objects used below need COM on this thread. SUCCEEDED also accepts
  // S_FALSE, which OleInitialize returns if the thread was already initialised; that too must be
  // balanced by OleUninitialize.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr))); }
  void TearDown() override { ::OleUninitialize(); }
};

// Builds a request of the same shape the text object enumerates. Passing another tymed lets a test
// ask for a medium the object does not serve.
FORMATETC format_of(CLIPFORMAT format, DWORD tymed = TYMED_HGLOBAL) {
  return {format, nullptr, DVASPECT_CONTENT, -1, tymed};
}

// The bytes GetData hands out for a format; empty when it fails.
std::string data_of(IDataObject* data, CLIPFORMAT format) {
  FORMATETC request = format_of(format);
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&request, &medium))) return {};
  const auto* bytes = static_cast<const char*>(::GlobalLock(medium.hGlobal));
  // The length comes from GlobalSize, not from a search for a 0 byte, so terminators and embedded
  // zeros stay in the result and can be compared.
  std::string out(bytes, ::GlobalSize(medium.hGlobal));
  ::GlobalUnlock(medium.hGlobal);
  ::ReleaseStgMedium(&medium);
  return out;
}

// Keeps the order of the enumerator, because that order is the preference shown to drop targets. A
// failed enumeration gives an empty list.
std::vector<CLIPFORMAT> enumerated(IDataObject* data) {
  IEnumFORMATETC* formats = nullptr;
  std::vector<CLIPFORMAT> out;
  if (FAILED(data->EnumFormatEtc(DATADIR_GET, &formats))) return out;
  FORMATETC format{};
  while (formats->Next(1, &format, nullptr) == S_OK) out.push_back(format.cfFormat);
  formats->Release();
  return out;
}

TEST_F(WinDragOut, TextObjectOffersItsFormatsWithCfHtmlOffsets) {
  const auto data = drag_data_object_for_text("hello", "<b>hello</b>", std::nullopt);
  ASSERT_TRUE(data) << data.error().full();
  EXPECT_EQ(enumerated(data->Get()),
            (std::vector<CLIPFORMAT>{html_clipboard_format(), CF_UNICODETEXT, CF_TEXT}));
  const std::string html = data_of(data->Get(), html_clipboard_format());
  // The header says the HTML ends at 185, and the terminating 0 byte makes 186; the offsets do not
  // count it.
  ASSERT_EQ(html.size(), 186u);
  EXPECT_EQ(html.back(), '\0');
  // The header is 105 bytes long, which is why StartHTML is 105. The fragment runs from 139 to
  // 151, exactly the 12 bytes of "<b>hello</b>".
  EXPECT_EQ(html.substr(0, 105),
            "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000185\r\n"
            "StartFragment:0000000139\r\nEndFragment:0000000151\r\n");
  EXPECT_EQ(html.substr(139, 12), "<b>hello</b>");
  std::printf("CF_HTML header: %s", html.substr(13, 92).c_str());
  // Five letters and the terminator are 6 units of 2 bytes, low byte first. The explicit length is
  // needed because a plain literal would stop at the first 0.
  EXPECT_EQ(data_of(data->Get(), CF_UNICODETEXT), std::string("h\0e\0l\0l\0o\0\0\0", 12));
  EXPECT_EQ(data_of(data->Get(), CF_TEXT), std::string("hello\0", 6));

  const auto plain = drag_data_object_for_text("plain", std::nullopt, "{\\rtf1 plain}");
  ASSERT_TRUE(plain);
  EXPECT_EQ(enumerated(plain->Get()),
            (std::vector<CLIPFORMAT>{rtf_clipboard_format(), CF_UNICODETEXT, CF_TEXT}));
  // The RTF has 13 characters, and the object adds the terminator as the 14th byte.
  EXPECT_EQ(data_of(plain->Get(), rtf_clipboard_format()), std::string("{\\rtf1 plain}\0", 14));
}

TEST_F(WinDragOut, TextOutsideTheCodePageKeepsItsUnicodeForm) {
  // These three UTF-8 bytes are one character, U+4E2D. As UTF-16 it is 2D 4E, followed by a 2-byte
  // terminator.
  const auto data = drag_data_object_for_text("\xe4\xb8\xad", std::nullopt, std::nullopt);
  ASSERT_TRUE(data);
  EXPECT_EQ(data_of(data->Get(), CF_UNICODETEXT), std::string("\x2d\x4e\0\0", 4));
  // The ANSI bytes depend on the system's code page, and an unmappable character becomes a
  // substitute, so the test asks just for some content.
  EXPECT_FALSE(data_of(data->Get(), CF_TEXT).empty());
  EXPECT_EQ(drag_data_object_for_text("", std::nullopt, std::nullopt).error().full(),
            "drag-out text is empty");
}

TEST_F(WinDragOut, QueriesAndStoredFormats) {
  const auto data = drag_data_object_for_text("x", std::nullopt, std::nullopt);
  ASSERT_TRUE(data);
  IDataObject* object = data->Get();
  // The format is offered but not as a stream, so the medium alone must cause the refusal.
  FORMATETC stream_only = format_of(CF_UNICODETEXT, TYMED_ISTREAM);
  EXPECT_EQ(object->QueryGetData(&stream_only), DV_E_FORMATETC);
  EXPECT_EQ(object->QueryGetData(nullptr), DV_E_FORMATETC);
  FORMATETC unicode = format_of(CF_UNICODETEXT);
  EXPECT_EQ(object->QueryGetData(&unicode), S_OK);

  // What the shell's image service stores: the second value of a format wins.
  const auto custom = static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(L"SkelvoranTestFormat"));
  FORMATETC format = format_of(custom);
  // Both values fill exactly 6 bytes: "first" with its terminator, "second" without one. The
  // second call makes the object release the first medium.
  for (const char* value : {"first", "second"}) {
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = ::GlobalAlloc(GMEM_FIXED, 6);
    std::memcpy(medium.hGlobal, value, 6);
    // Passing TRUE gives the memory to the object, so the test must not free it.
    ASSERT_EQ(object->SetData(&format, &medium, TRUE), S_OK);
  }
  EXPECT_EQ(object->QueryGetData(&format), S_OK);
  // Cut to 6 bytes because a stored medium is copied at its GlobalSize, which may be larger than
  // the size requested.
  EXPECT_EQ(data_of(object, custom).substr(0, 6), std::string("second", 6));
  STGMEDIUM kept{};
  // With FALSE the caller would keep the medium, and the object does not store such data.
  EXPECT_EQ(object->SetData(&format, &kept, FALSE), E_NOTIMPL);
  // Stored formats are not listed.
  EXPECT_EQ(enumerated(object), (std::vector<CLIPFORMAT>{CF_UNICODETEXT, CF_TEXT}));
  EXPECT_EQ(object->DAdvise(&format, 0, nullptr, nullptr), OLE_E_ADVISENOTSUPPORTED);
  EXPECT_EQ(object->GetDataHere(&unicode, &kept), E_NOTIMPL);
}

TEST_F(WinDragOut, DropSourceCancelsOnEscapeAndDropsOnRelease) {
  const auto source = drag_drop_source_new(std::chrono::steady_clock::now());
  // These tests install no drop guard, so the answer depends on Escape and the left button alone,
  // not on the window under the cursor.
  EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_LBUTTON), S_OK);
  EXPECT_EQ(source->QueryContinueDrag(FALSE, 0), DRAGDROP_S_DROP);
  EXPECT_EQ(source->QueryContinueDrag(TRUE, 0), DRAGDROP_S_CANCEL);
  // The keyboard hook's Escape cancels too, even with the button up.
  drag_out_state().escape_seen = true;
  EXPECT_EQ(source->QueryContinueDrag(FALSE, 0), DRAGDROP_S_CANCEL);
  // The flag is shared by the whole process; left set, it would cancel for any later drop source.
  drag_out_state().escape_seen = false;
  EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
}

TEST_F(WinDragOut, FilesObjectCarriesThePathsInOrder) {
  win::testing::TempFolder folder;
  const auto b = folder.write("b c.txt", "b");
  const auto a = folder.write("a.txt", "a");
  EXPECT_EQ(drag_data_object_for_files({}).error().full(), "drag-out file list is empty");
  // The first path exists and the second does not, so the failure comes after one id list has been
  // made and must be freed.
  const std::vector<std::filesystem::path> missing{b, folder.path() / "gone" / "x.txt"};
  const auto refused = drag_data_object_for_files(missing);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().full().find(" has no shell item"), std::string::npos)
      << refused.error().full();

  // Deliberately not alphabetical: a sorted result would fail the checks below.
  const std::vector<std::filesystem::path> paths{b, a};
  const auto data = drag_data_object_for_files(paths);
  // The skip needs both Wine and the code 0x80004001, which is E_NOTIMPL. Any other error still
  // fails the test.
  if (!data && win::testing::running_under_wine() &&
      data.error().full().find("0x80004001") != std::string::npos) {
    GTEST_SKIP() << "Wine's shell has no data object for item arrays: " << data.error().full();
  }
  ASSERT_TRUE(data) << data.error().full();
  FORMATETC request = format_of(CF_HDROP);
  STGMEDIUM medium{};
  ASSERT_EQ(data->Get()->GetData(&request, &medium), S_OK);
  auto* drop = static_cast<HDROP>(::GlobalLock(medium.hGlobal));
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  ASSERT_EQ(::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
  wchar_t name[MAX_PATH];
  ::DragQueryFileW(drop, 0, name, MAX_PATH);
  EXPECT_EQ(std::filesystem::path(name), b);
  ::DragQueryFileW(drop, 1, name, MAX_PATH);
  EXPECT_EQ(std::filesystem::path(name), a);
  ::GlobalUnlock(medium.hGlobal);
  ::ReleaseStgMedium(&medium);
}

TEST_F(WinDragOut, DragImageDecodesOrFailsWithItsCall) {
  const auto data = drag_data_object_for_text("x", std::nullopt, std::nullopt);
  ASSERT_TRUE(data);
  // The memory stream accepts any bytes, so the text gets as far as choosing a decoder, and the
  // error must name that call.
  const auto broken = attach_drag_image(data->Get(), "not an image");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().full().find("CreateDecoderFromStream failed"), std::string::npos)
      << broken.error().full();
  // A 2 x 2 PNG decodes; the shell's image service takes it where it exists.
  const std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02"
      "\x00\x00\x00\x02\x08\x06\x00\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41"
      "\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x84\x19\x60\x0c\x00\x47\xca\x07\xf9\x67\x59"
      "\x6e\xb7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      74);
  const auto attached = attach_drag_image(data->Get(), png);
  // (Wine decodes it but its image service implements no bitmap images.)
  if (!attached) {
    // Of the calls named in errors, just the two shell steps contain "Helper". A failure while
    // decoding or building the bitmap would therefore not pass here.
    EXPECT_NE(attached.error().full().find("Helper"), std::string::npos) << attached.error().full();
  }
}

TEST_F(WinDragOut, ASecondDragWhileOneRunsFails) {
  // Pretends a drag is running. drag_out_do must return before it looks at the window or the
  // payload, which is why a null window will do.
  drag_out_state().armed = true;
  const auto report =
      drag_out_do(DragOutText{.text = "x", .html = {}, .rtf = {}}, std::nullopt, nullptr);
  // Reset before the assertions, since a failing ASSERT leaves the test at once and would keep the
  // state armed.
  drag_out_state().armed = false;
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().full(), "a drag-out is already running");
}

TEST_F(WinDragOut, NoFilterWithoutARegisteredDropTarget) {
  // The window is never registered with OLE, so it lacks the property in which the drop target is
  // looked up.
  HWND window = ::CreateWindowExW(0, L"STATIC", L"no drop target", WS_OVERLAPPED, 0, 0, 10, 10,
                                  nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const auto installed = install_self_drop_filter(window);
  ASSERT_FALSE(installed);
  // Position 0 means the message starts with this text; the HRESULT that follows it is not
  // checked.
  EXPECT_EQ(installed.error().full().find("the window has no OLE drop target"), 0u);
  ::DestroyWindow(window);
}

}  // namespace
