/*
 * Runs one copy-only OLE drag at a time: drag_out_do builds a data object for text or files, tries
 * to add a preview image, then blocks in DoDragDrop while OLE calls back into the drop source and
 * the window's drop target. The flags in drag_out_state tie these together: armed marks our own
 * drag for the filter in front of the drop target, and escape_seen makes the drop source cancel.
 * The filter must be installed and the data built before armed is set, because the early error
 * returns do not reset it. Self-test runs can add a process-wide guard that limits where and how
 * long a drag may go.
 */
#include "os/win/drag_out.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <wincodec.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf16.h"
#include "os/win/os_error.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

// For a call that reports success yet leaves nothing to work with, where an HRESULT message would
// read as if nothing had gone wrong.
Error no_object(std::string_view call) {
  return Error(fmt::format("{} succeeded without an object", call));
}

// A copy of `bytes` in new fixed global memory.
HRESULT global_copy(const void* bytes, std::size_t size, HGLOBAL* out) {
  // GMEM_FIXED makes the handle itself the address, so the copy below needs no GlobalLock. Empty
  // input still allocates one byte, which gives the receiver a real block. The out parameter is
  // written only on success, and the caller then owns the memory.
  HGLOBAL memory = ::GlobalAlloc(GMEM_FIXED, size == 0 ? 1 : size);
  if (memory == nullptr) return HRESULT_FROM_WIN32(::GetLastError());
  if (size > 0) std::memcpy(memory, bytes, size);
  *out = memory;
  return S_OK;
}

// COM interfaces are released through Release, never deleted through a
// pointer to them, so their missing virtual destructor is harmless here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The IUnknown part of the drag's COM objects: a reference count that starts
// at 1 and the one interface besides IUnknown that `Derived` answers to.
template <class Derived, class Interface, const IID& kInterfaceId>
class ComObject : public Interface {
 public:
  // A successful query hands out a counted reference, which the caller must Release. For an
  // unknown interface the out pointer is cleared, as COM requires, so a caller that ignores the
  // result does not use a stale pointer.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IUnknown || id == kInterfaceId) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    // The cast to Derived makes the delete run the right destructor although the interfaces have
    // no virtual one. Those destructors are private, which is why each derived class befriends
    // ComObject; nobody else can delete an object that still has references.
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

// Limits for self-test drags: the ids of the processes that may receive the drop, and the longest
// time a drag may last.
struct DropGuard {
  std::vector<DWORD> allowed;
  std::chrono::milliseconds max_duration{0};
};
std::once_flag g_guard_once;
// Null means no guard, and a released button then drops anywhere. Once set, the object is never
// replaced or freed, so a drop source can keep using the pointer throughout its drag.
const DropGuard* g_guard = nullptr;

// Serves the text from strings fixed at construction and also keeps whatever others store through
// SetData, which is how the shell's image service attaches the preview to the drag. The fixed
// formats are looked up first, so a stored value cannot replace the text that GetData returns as
// global memory.
class DragDataObject final : public ComObject<DragDataObject, IDataObject, IID_IDataObject> {
  friend ComObject;

 public:
  DragDataObject(std::wstring wide, std::optional<std::string> ansi,
                 std::optional<std::string> cf_html, std::optional<std::string> rtf)
      : wide_(std::move(wide)),
        ansi_(std::move(ansi)),
        cf_html_(std::move(cf_html)),
        rtf_(std::move(rtf)) {}
  DragDataObject(const DragDataObject&) = delete;
  DragDataObject& operator=(const DragDataObject&) = delete;

  // IDataObject
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return DV_E_FORMATETC;
    if (own_format(*format)) {
      // own_format has just confirmed that this format is offered, which own_bytes relies on when
      // it dereferences the optionals. No lock is needed, since these members are const.
      const auto [bytes, size] = own_bytes(format->cfFormat);
      HGLOBAL memory = nullptr;
      if (const HRESULT result = global_copy(bytes, size, &memory); FAILED(result)) return result;
      medium->tymed = TYMED_HGLOBAL;
      medium->hGlobal = memory;
      // With no pUnkForRelease, ReleaseStgMedium frees the global memory itself, so the receiver
      // owns this copy and may keep it after the data object is gone.
      medium->pUnkForRelease = nullptr;
      return S_OK;
    }
    std::lock_guard lock(mutex_);
    for (const auto& [stored_format, stored_medium] : stored_) {
      // The tymed values are bit masks: a caller may accept several media at once, and one shared
      // bit is enough for a match.
      if (stored_format.cfFormat != format->cfFormat ||
          (stored_format.tymed & format->tymed) == 0 ||
          stored_format.dwAspect != format->dwAspect) {
        continue;
      }
      // Only global memory can be duplicated here. A stream or other medium is kept until it is
      // replaced or the object dies, but it is not handed out again.
      if (stored_medium.tymed != TYMED_HGLOBAL) return DV_E_FORMATETC;
      const void* source = ::GlobalLock(stored_medium.hGlobal);
      if (source == nullptr) return E_NOTIMPL;
      HGLOBAL memory = nullptr;
      // GetData hands out a copy, because the stored medium stays owned by this object and can be
      // requested repeatedly. GlobalSize may exceed the size first asked for, so the copy can
      // carry extra bytes at its end.
      const HRESULT result = global_copy(source, ::GlobalSize(stored_medium.hGlobal), &memory);
      ::GlobalUnlock(stored_medium.hGlobal);
      if (FAILED(result)) return result;
      medium->tymed = TYMED_HGLOBAL;
      medium->hGlobal = memory;
      medium->pUnkForRelease = nullptr;
      return S_OK;
    }
    return DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return DV_E_FORMATETC;
    if (own_format(*format)) return S_OK;
    std::lock_guard lock(mutex_);
    for (const auto& stored : stored_) {
      if (stored.first.cfFormat == format->cfFormat && stored.first.dwAspect == format->dwAspect) {
        return S_OK;
      }
    }
    return DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    // COM expects the target device pointer to be null even when the method is not implemented,
    // because callers may look at it regardless.
    if (out != nullptr) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
    // Without release the caller keeps ownership of the medium, and storing it would need a deep
    // copy, so such calls are turned down. On S_OK the medium belongs to this object.
    if (!release || format == nullptr || medium == nullptr) return E_NOTIMPL;
    std::lock_guard lock(mutex_);
    // Entries of the same format and aspect are released and removed first, so there is at most
    // one per pair and the latest value wins. The medium type is not compared: a new stream would
    // replace stored global memory.
    for (auto it = stored_.begin(); it != stored_.end();) {
      if (it->first.cfFormat == format->cfFormat && it->first.dwAspect == format->dwAspect) {
        ::ReleaseStgMedium(&it->second);
        it = stored_.erase(it);
      } else {
        ++it;
      }
    }
    // This copies the structure, not the data behind it. The handle now lives in stored_ and is
    // released on replacement or in the destructor.
    stored_.emplace_back(*format, *medium);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    // Only the formats to read are enumerated; DATADIR_SET is not supported. Formats added through
    // SetData are left out of the list, though QueryGetData and GetData still find them.
    if (direction != DATADIR_GET || out == nullptr) return E_NOTIMPL;
    std::vector<FORMATETC> formats;
    for (const CLIPFORMAT format : offered()) {
      // An lindex of -1 asks for the whole content, the usual value for DVASPECT_CONTENT.
      formats.push_back({format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    }
    return ::SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(), out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  // Releases the media taken over by SetData. It runs from Release when the last reference goes,
  // which can be after the drag if a drop target kept the object.
  ~DragDataObject() {
    for (auto& stored : stored_) ::ReleaseStgMedium(&stored.second);
  }

  // The order is the order of preference: drop targets commonly take the first format they
  // understand, so the richer ones precede plain text. CF_UNICODETEXT is always present; the
  // others depend on what was supplied or could be converted.
  std::vector<CLIPFORMAT> offered() const {
    std::vector<CLIPFORMAT> formats;
    if (rtf_) formats.push_back(rtf_clipboard_format());
    if (cf_html_) formats.push_back(html_clipboard_format());
    formats.push_back(CF_UNICODETEXT);
    if (ansi_) formats.push_back(CF_TEXT);
    return formats;
  }
  bool own_format(const FORMATETC& format) const {
    // Global memory must be among the media the caller accepts, since the text formats are served
    // in no other way. Other bits beside it do no harm.
    if ((format.tymed & TYMED_HGLOBAL) == 0 || format.dwAspect != DVASPECT_CONTENT) return false;
    const auto formats = offered();
    return std::find(formats.begin(), formats.end(), format.cfFormat) != formats.end();
  }
  // Precondition: the format is one that offered() lists, because the optionals are dereferenced
  // unchecked and anything unrecognised falls through to RTF. Sizes are in bytes and include the
  // terminator: "hello" as wide text is (5 + 1) * 2 = 12 bytes.
  std::pair<const void*, std::size_t> own_bytes(CLIPFORMAT format) const {
    if (format == CF_UNICODETEXT) return {wide_.c_str(), (wide_.size() + 1) * sizeof(wchar_t)};
    if (format == CF_TEXT) return {ansi_->data(), ansi_->size()};
    if (format == html_clipboard_format()) return {cf_html_->data(), cf_html_->size()};
    return {rtf_->data(), rtf_->size()};
  }

  const std::wstring wide_;
  // Each with its terminating 0 byte.
  const std::optional<std::string> ansi_;
  const std::optional<std::string> cf_html_;
  const std::optional<std::string> rtf_;
  // Guards stored_ alone; the text members never change after construction.
  std::mutex mutex_;
  std::vector<std::pair<FORMATETC, STGMEDIUM>> stored_;
};

// Decides at each OLE callback whether the drag goes on, drops or is cancelled. It serves a single
// drag, because the guard's time limit counts from the start time given to the constructor.
class DragDropSource final : public ComObject<DragDropSource, IDropSource, IID_IDropSource> {
  friend ComObject;

 public:
  explicit DragDropSource(std::chrono::steady_clock::time_point started) : started_(started) {}

  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    // Escape is checked before the button, so a cancel wins even when the button is released at
    // the same moment. The flag covers an Escape seen by the keyboard hook, which OLE may not
    // report in `escape`.
    if (escape || drag_out_state().escape_seen) return DRAGDROP_S_CANCEL;
    const DropGuard* guard = g_guard;
    if (guard == nullptr) return (keys & MK_LBUTTON) == 0 ? DRAGDROP_S_DROP : S_OK;
    // The limit is tested before the button state, so it ends a drag whose button stays down and
    // also refuses a drop that comes too late.
    if (std::chrono::steady_clock::now() - started_ > guard->max_duration) {
      core::log::warn(core::log::target::kOsWinDragOut,
                      "selftest drop guard: the drag ran too long; cancelled");
      return DRAGDROP_S_CANCEL;
    }
    if ((keys & MK_LBUTTON) != 0) return S_OK;
    // The process stays 0 when the cursor position or a window under it cannot be found. The drop
    // is then cancelled unless 0 is in the allowed list.
    DWORD process = 0;
    POINT point{};
    if (::GetCursorPos(&point)) {
      if (HWND under = ::WindowFromPoint(point)) {
        ::GetWindowThreadProcessId(::GetAncestor(under, GA_ROOT), &process);
      }
    }
    if (std::find(guard->allowed.begin(), guard->allowed.end(), process) != guard->allowed.end()) {
      return DRAGDROP_S_DROP;
    }
    core::log::warn(core::log::target::kOsWinDragOut,
                    "selftest drop guard: released over process {}, which is not allowed; "
                    "cancelled",
                    process);
    return DRAGDROP_S_CANCEL;
  }
  // Lets OLE show its standard cursors for the current drop effect.
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  ~DragDropSource() = default;
  const std::chrono::steady_clock::time_point started_;
};

// Stands in front of a window's existing drop target. Foreign drags pass through unchanged, while
// our own is answered with DROPEFFECT_NONE and shown only to the shell's image helper, which keeps
// the preview moving over the window.
class SelfDropFilter final : public ComObject<SelfDropFilter, IDropTarget, IID_IDropTarget> {
  friend ComObject;

 public:
  SelfDropFilter(ComPtr<IDropTarget> inner, ComPtr<IDropTargetHelper> helper, HWND window)
      : inner_(std::move(inner)), helper_(std::move(helper)), window_(window) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point,
                                      DWORD* effect) override {
    // The choice is made once on entry and kept for the rest of the visit. Asking `armed` again in
    // later calls could send the inner target a DragOver or Drop for a drag whose DragEnter it
    // never saw.
    own_ = drag_out_state().armed.load();
    if (!own_) return inner_->DragEnter(data, keys, point, effect);
    if (effect != nullptr) *effect = DROPEFFECT_NONE;
    POINT at{point.x, point.y};
    (void)helper_->DragEnter(window_, data, &at, DROPEFFECT_NONE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override {
    if (!own_) return inner_->DragOver(keys, point, effect);
    if (effect != nullptr) *effect = DROPEFFECT_NONE;
    POINT at{point.x, point.y};
    (void)helper_->DragOver(&at, DROPEFFECT_NONE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    // The exchange reads the choice and clears it in one step, because leaving ends the visit.
    // Drop does the same, as OLE sends either DragLeave or Drop, not both.
    if (!own_.exchange(false)) return inner_->DragLeave();
    (void)helper_->DragLeave();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point,
                                 DWORD* effect) override {
    if (!own_.exchange(false)) return inner_->Drop(data, keys, point, effect);
    if (effect != nullptr) *effect = DROPEFFECT_NONE;
    POINT at{point.x, point.y};
    (void)helper_->Drop(data, &at, DROPEFFECT_NONE);
    core::log::debug(core::log::target::kOsWinDragOut,
                     "own drag-out released on the panel; not forwarded to Qt");
    return S_OK;
  }

 private:
  ~SelfDropFilter() = default;
  ComPtr<IDropTarget> inner_;
  ComPtr<IDropTargetHelper> helper_;
  const HWND window_;
  std::atomic<bool> own_{false};
};

#pragma GCC diagnostic pop

// The windows that carry the self-drop filter.
std::mutex g_filters_mutex;
std::vector<HWND> g_filtered_windows;

}  // namespace

DragOutState& drag_out_state() {
  static DragOutState state;
  return state;
}

CLIPFORMAT rtf_clipboard_format() {
  // Registered format ids lie between 0xC000 and 0xFFFF, so narrowing to the 16-bit CLIPFORMAT
  // loses nothing. Windows returns the same id to every process that registers the name, which
  // lets a drop target recognise the format.
  static const auto format =
      static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(L"Rich Text Format"));
  return format;
}

CLIPFORMAT html_clipboard_format() {
  static const auto format = static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(L"HTML Format"));
  return format;
}

Result<ComPtr<IDataObject>> drag_data_object_for_text(std::string_view text,
                                                      const std::optional<std::string>& html,
                                                      const std::optional<std::string>& rtf) {
  if (text.empty()) return fail("drag-out text is empty");
  std::wstring wide = to_wide(text);
  // The ANSI text over the whole wide buffer, its 0 unit included.
  std::optional<std::string> ansi;
  // Passing an explicit length that counts the 0 unit makes the conversion write a terminator too.
  // For "hello" that is 6 units in and 6 bytes out.
  const int units = static_cast<int>(wide.size() + 1);
  // The first call only measures, the second fills the buffer. If either fails, `ansi` stays empty
  // and CF_TEXT is simply not offered; the wide text is still there.
  const int size =
      ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), units, nullptr, 0, nullptr, nullptr);
  if (size >= 1) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), units, bytes.data(), size, nullptr,
                              nullptr) == size) {
      ansi = std::move(bytes);
    }
  }
  std::optional<std::string> cf_html;
  if (html) cf_html = drag_cf_html(*html) + '\0';
  std::optional<std::string> rtf_bytes;
  if (rtf) rtf_bytes = *rtf + '\0';
  ComPtr<IDataObject> object;
  // A new object already has a count of 1. Attach takes over that reference, whereas assigning the
  // raw pointer would add a second one and leak the object.
  object.Attach(new DragDataObject(std::move(wide), std::move(ansi), std::move(cf_html),
                                   std::move(rtf_bytes)));
  return object;
}

Result<ComPtr<IDataObject>> drag_data_object_for_files(
    std::span<const std::filesystem::path> paths) {
  if (paths.empty()) return fail("drag-out file list is empty");
  std::vector<PIDLIST_ABSOLUTE> lists;
  // The id lists belong to this function and the vector does not free them, so each return after
  // the first allocation has to call this.
  const auto free_lists = [&lists] {
    for (PIDLIST_ABSOLUTE list : lists) ::ILFree(list);
  };
  for (const auto& path : paths) {
    PIDLIST_ABSOLUTE list = ::ILCreateFromPathW(path.c_str());
    // One path that the shell cannot resolve fails the whole drag instead of dropping that file
    // silently. The lists made for earlier paths are freed first.
    if (list == nullptr) {
      free_lists();
      return fail(fmt::format("{} has no shell item", to_utf8(path.wstring())));
    }
    lists.push_back(list);
  }
  ComPtr<IShellItemArray> array;
  HRESULT result = ::SHCreateShellItemArrayFromIDLists(
      static_cast<UINT>(lists.size()), const_cast<PCIDLIST_ABSOLUTE_ARRAY>(lists.data()), &array);
  if (FAILED(result)) {
    free_lists();
    return fail(hresult_error("SHCreateShellItemArrayFromIDLists", result));
  }
  ComPtr<IDataObject> object;
  result = array->BindToHandler(nullptr, BHID_DataObject, IID_PPV_ARGS(&object));
  free_lists();
  if (FAILED(result)) return fail(hresult_error("IShellItemArray::BindToHandler", result));
  if (!object) return fail(no_object("IShellItemArray::BindToHandler"));
  return object;
}

Result<void> attach_drag_image(IDataObject* data, std::string_view image) {
  ComPtr<IWICImagingFactory> factory;
  HRESULT result = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(&factory));
  if (FAILED(result)) return fail(hresult_error("CoCreateInstance(WICImagingFactory)", result));
  ComPtr<IWICStream> stream;
  if (FAILED(result = factory->CreateStream(&stream))) {
    return fail(hresult_error("IWICImagingFactory::CreateStream", result));
  }
  // The stream reads from the caller's buffer without copying it, so `image` must stay valid while
  // the stream and decoder are in use. Both end with this function. The const_cast only satisfies
  // the signature, as decoding just reads.
  result = stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(image.data())),
                                        static_cast<DWORD>(image.size()));
  if (FAILED(result)) return fail(hresult_error("IWICStream::InitializeFromMemory", result));
  ComPtr<IWICBitmapDecoder> decoder;
  result = factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                            &decoder);
  if (FAILED(result)) return fail(hresult_error("CreateDecoderFromStream", result));
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(result = decoder->GetFrame(0, &frame))) {
    return fail(hresult_error("IWICBitmapDecoder::GetFrame", result));
  }
  UINT width = 0, height = 0;
  if (FAILED(result = frame->GetSize(&width, &height))) {
    return fail(hresult_error("IWICBitmapFrameDecode::GetSize", result));
  }
  ComPtr<IWICBitmapSource> converted;
  // The drag image needs 32-bit pixels with premultiplied alpha, so whatever format the file
  // decodes to is converted.
  if (FAILED(result = ::WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, frame.Get(),
                                               &converted))) {
    return fail(hresult_error("WICConvertBitmapSource", result));
  }
  // Four bytes per pixel and no padding. A 2 x 2 image has a stride of 8 and 16 bytes in total,
  // the same layout as a 32-bit DIB, which allows the single memcpy below.
  const UINT stride = width * 4;
  std::vector<BYTE> pixels(static_cast<std::size_t>(stride) * height);
  if (FAILED(result = converted->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()),
                                            pixels.data()))) {
    return fail(hresult_error("IWICBitmapSource::CopyPixels", result));
  }

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  // A negative height makes the bitmap top-down, matching the row order of CopyPixels. With a
  // positive one the preview would be upside down.
  info.bmiHeader.biHeight = -static_cast<LONG>(height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) return fail(last_os_error("CreateDIBSection"));
  std::memcpy(bits, pixels.data(), pixels.size());

  SHDRAGIMAGE drag_image{};
  drag_image.sizeDragImage = {static_cast<LONG>(width), static_cast<LONG>(height)};
  // Puts the cursor at the centre of the image, rounded down: for a width of 5 the offset is 2.
  drag_image.ptOffset = {static_cast<LONG>(width / 2), static_cast<LONG>(height / 2)};
  drag_image.hbmpDragImage = bitmap;
  drag_image.crColorKey = CLR_NONE;
  ComPtr<IDragSourceHelper> helper;
  result = ::CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&helper));
  if (FAILED(result)) {
    ::DeleteObject(bitmap);
    return fail(hresult_error("CoCreateInstance(DragDropHelper)", result));
  }
  // On success the shell takes ownership of the bitmap, so it is deleted here only on failure. The
  // helper stores the image in `data` through SetData, so the data object has to accept formats it
  // does not know.
  if (FAILED(result = helper->InitializeFromBitmap(&drag_image, data))) {
    ::DeleteObject(bitmap);
    return fail(hresult_error("IDragSourceHelper::InitializeFromBitmap", result));
  }
  return {};
}

ComPtr<IDropSource> drag_drop_source_new(std::chrono::steady_clock::time_point started) {
  ComPtr<IDropSource> source;
  source.Attach(new DragDropSource(started));
  return source;
}

void install_drop_guard(std::vector<DWORD> allowed, std::chrono::milliseconds max_duration) {
  // Later calls have no effect, even with other limits.
  std::call_once(g_guard_once, [&] { g_guard = new DropGuard{std::move(allowed), max_duration}; });
}

Result<void> install_self_drop_filter(HWND window) {
  // OLE keeps the registered drop target in this window property; there is no public call that
  // returns it.
  auto* registered = static_cast<IDropTarget*>(::GetPropW(window, L"OleDropTargetInterface"));
  if (registered == nullptr) {
    return fail(fmt::format("the window has no OLE drop target ({})", hresult_text(E_NOTIMPL)));
  }
  // Constructing the ComPtr adds a reference. It must happen before RevokeDragDrop, which releases
  // OLE's own and could otherwise destroy the target that the filter is about to wrap.
  ComPtr<IDropTarget> inner(registered);
  ComPtr<IDropTargetHelper> helper;
  const HRESULT result = ::CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_PPV_ARGS(&helper));
  if (FAILED(result)) return fail(hresult_error("CoCreateInstance(DragDropHelper)", result));
  ComPtr<IDropTarget> filter;
  filter.Attach(new SelfDropFilter(std::move(inner), std::move(helper), window));
  // A window can have one registered target, so the old one has to go before the filter is
  // registered. The helper and filter are created earlier so that a failure there leaves the
  // registration untouched.
  if (const HRESULT revoked = ::RevokeDragDrop(window); FAILED(revoked)) {
    return fail(hresult_error("RevokeDragDrop", revoked));
  }
  // OLE takes its own reference to the filter, which keeps it alive once the local pointer goes.
  if (const HRESULT registered_again = ::RegisterDragDrop(window, filter.Get());
      FAILED(registered_again)) {
    return fail(hresult_error("RegisterDragDrop", registered_again));
  }
  return {};
}

Result<DragReport> drag_out_do(const DragOutPayload& payload,
                               const std::optional<std::string>& image, HWND source) {
  DragOutState& state = drag_out_state();
  if (state.armed) return fail("a drag-out is already running");
  {
    std::lock_guard lock(g_filters_mutex);
    // Each window is wrapped once, as a second pass would put a filter around the filter. A failed
    // attempt is not recorded, so the next drag tries again, and the current drag goes ahead
    // without it.
    if (std::find(g_filtered_windows.begin(), g_filtered_windows.end(), source) ==
        g_filtered_windows.end()) {
      if (auto installed = install_self_drop_filter(source)) {
        g_filtered_windows.push_back(source);
      } else {
        core::log::warn(core::log::target::kOsWinDragOut,
                        "drag-out self-drop filter not installed: {}", installed.error().full());
      }
    }
  }
  Result<ComPtr<IDataObject>> data;
  if (const auto* files = std::get_if<DragOutFiles>(&payload)) {
    data = drag_data_object_for_files(files->paths);
  } else {
    const auto& text = std::get<DragOutText>(payload);
    data = drag_data_object_for_text(text.text, text.html, text.rtf);
  }
  if (!data) return fail(std::move(data).error());
  if (image) {
    // The preview is optional: a failure is logged and the drag continues without an image.
    if (auto attached = attach_drag_image(data->Get(), *image); !attached) {
      core::log::debug(core::log::target::kOsWinDragOut, "drag preview unavailable: {}",
                       attached.error().full());
    }
  }
  const ComPtr<IDropSource> drop_source = drag_drop_source_new(std::chrono::steady_clock::now());
  // The old Escape and the window are settled before `armed` goes up. Clearing escape_seen
  // afterwards could erase an Escape pressed just as the drag begins, and the hook could find no
  // window to post to.
  state.escape_seen = false;
  state.window = source;
  state.armed = true;
  DWORD effect = DROPEFFECT_NONE;
  const HRESULT result = ::DoDragDrop(data->Get(), drop_source.Get(), DROPEFFECT_COPY, &effect);
  state.armed = false;
  state.window = nullptr;
  // Reads the flag and clears it together. escape_time is used below only if the flag was set,
  // since otherwise it may hold the time from an earlier drag.
  const bool escape = state.escape_seen.exchange(false);

  DragReport report{
      .result = DragResult::Cancelled,
      .effect = effect,
      .hresult = static_cast<std::int32_t>(result),
      .cancel_requested = escape ? std::optional(state.escape_time.load()) : std::nullopt};
  if (result == DRAGDROP_S_DROP) {
    // A drop can complete without the target taking anything. If `effect` comes back as
    // DROPEFFECT_NONE the copy bit is missing, and the report says Refused instead of Dropped.
    report.result = (effect & DROPEFFECT_COPY) != 0 ? DragResult::Dropped : DragResult::Refused;
  } else if (result != DRAGDROP_S_CANCEL) {
    // S_OK means neither a drop nor a cancel here, so it is reported as an error too, with wording
    // that suits a call that did not fail.
    if (result == S_OK) return fail(no_object("DoDragDrop"));
    return fail(hresult_error("DoDragDrop", result));
  }
  return report;
}

}  // namespace sv::os::win
