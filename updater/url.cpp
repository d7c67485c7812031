#include "updater/url.h"

#include <curl/curl.h>

namespace sv::updater {
namespace {

struct UrlHandle {
  CURLU* url = curl_url();
  ~UrlHandle() { curl_url_cleanup(url); }
  UrlHandle() = default;
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;

  Result<std::string> part(CURLUPart which) const {
    char* text = nullptr;
    if (const CURLUcode code = curl_url_get(url, which, &text, 0); code != CURLUE_OK) {
      return fail(curl_url_strerror(code));
    }
    std::string out(text);
    curl_free(text);
    return out;
  }
};

}  // namespace

Result<Url> Url::parse(std::string_view text) {
  // The parser reads a C string, which would end at a NUL.
  if (text.find('\0') != std::string_view::npos) return fail("the address holds a NUL byte");
  UrlHandle handle;
  if (handle.url == nullptr) return fail("out of memory");
  const std::string owned(text);
  if (const CURLUcode code =
          curl_url_set(handle.url, CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK) {
    return fail(curl_url_strerror(code));
  }
  Url url;
  SV_TRY(url.text_, handle.part(CURLUPART_URL));
  SV_TRY(url.scheme_, handle.part(CURLUPART_SCHEME));
  // A URL of a scheme without hosts ("mailto:") has none.
  url.host_ = handle.part(CURLUPART_HOST).value_or("");
  return url;
}

}  // namespace sv::updater
