/*
 * Turns a downloaded announcement document into checked items and picks one to show. The fetch
 * reads the body under a size limit and hands it to the parser, which checks each item on its own,
 * so a bad one is skipped and the others survive. Matching an item against platform, time and
 * version is separate from asking whether it is still due for this user. The final choice tests
 * only the latter, so a caller has to filter with announcement_matches itself.
 */
#include "updater/announcement/document.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <compare>
#include <utility>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"
#include "updater/http.h"

namespace sv::updater::announcement {
namespace {

namespace target = core::log::target;

constexpr std::size_t kMaxIdBytes = 40;
// The three text limits count Unicode scalars, not bytes: a title of 40 Chinese characters fits
// although it takes 120 bytes in UTF-8.
constexpr std::size_t kTitleLimit = 40;
constexpr std::size_t kBodyLimit = 300;
constexpr std::size_t kLabelLimit = 12;

bool is_id_start(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The emptiness test must come first, since front() and begin() + 1 need a character. A hyphen may
// stand anywhere but at the start: "a-1" passes, "-a" and "A1" do not.
bool is_valid_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes || !is_id_start(id.front())) return false;
  return std::all_of(id.begin() + 1, id.end(), [](char c) { return is_id_start(c) || c == '-'; });
}

// Covers U+0000 to U+001F, DEL and U+0080 to U+009F. Tab and carriage return are among them, so
// even a text that may have line breaks takes only a bare "\n".
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Measures and checks the text without its surrounding whitespace, so a text of spaces alone
// counts as empty. The caller's text is not changed.
Result<void> check_one_text(std::string_view text, std::size_t limit, bool line_breaks) {
  const std::string_view trimmed = core::text::trim_unicode_whitespace(text);
  const std::size_t count = core::text::count_scalars(trimmed);
  if (count == 0 || count > limit) return fail("text is empty or too long");
  std::size_t at = 0;
  // decode_utf8 moves `at` past the scalar it read, which is what ends the loop.
  while (at < trimmed.size()) {
    const std::optional<char32_t> c = core::text::decode_utf8(trimmed, at);
    if (!c) return fail("text contains control characters");  // JSON text is UTF-8
    if (is_control(*c) && !(line_breaks && *c == U'\n')) {
      return fail("text contains control characters");
    }
  }
  return {};
}

// A parsed URL, for the parts that Url does not keep.
class UrlParts {
 public:
  // curl_url() returns null when memory runs out. set() tests for that, so the other methods are
  // for use only after set() has succeeded. The class cannot be copied, because two owners would
  // free one handle twice.
  UrlParts() : url_(curl_url()) {}
  UrlParts(const UrlParts&) = delete;
  UrlParts& operator=(const UrlParts&) = delete;
  ~UrlParts() { curl_url_cleanup(url_); }

  [[nodiscard]] bool set(const std::string& text, unsigned flags = 0) {
    // c_str() would end at an embedded null character, and the parser would then judge a shorter
    // URL than the one given.
    return url_ != nullptr && text.find('\0') == std::string::npos &&
           curl_url_set(url_, CURLUPART_URL, text.c_str(), flags) == CURLUE_OK;
  }
  void clear_port() { (void)curl_url_set(url_, CURLUPART_PORT, nullptr, 0); }
  void set_host(const std::string& host) {
    (void)curl_url_set(url_, CURLUPART_HOST, host.c_str(), 0);
  }
  // The part, or none when the URL has none.
  [[nodiscard]] std::optional<std::string> part(CURLUPart which) const {
    // curl allocates the text, so it is copied and then released with curl_free.
    char* text = nullptr;
    if (curl_url_get(url_, which, &text, 0) != CURLUE_OK) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
  }

 private:
  CURLU* url_;
};

// Ranks items for the choice: importance, then the updated time (a time
// above none, a later above an earlier), then the smaller id above.
std::strong_ordering rank(const Announcement& a, const Announcement& b) {
  if (a.important != b.important) return a.important <=> b.important;
  if (a.updated.has_value() != b.updated.has_value()) {
    return a.updated.has_value() <=> b.updated.has_value();
  }
  if (a.updated && *a.updated != *b.updated) return *a.updated <=> *b.updated;
  // The operands are swapped so that the smaller id ranks higher: "a" against "b" gives greater.
  // Two items tie only when their ids are equal too.
  return b.id <=> a.id;
}

}  // namespace

// The zero padding gives each day a single spelling, such as 2024-03-05. announcement_due compares
// days as text and depends on that.
Day day_text(std::chrono::year_month_day day) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

Result<void> validate_announcement_text(const Localized& text, std::size_t limit,
                                        bool line_breaks) {
  // Both languages must pass; the Chinese text is checked first, so its error is the one reported
  // when both fail.
  SV_TRY(check_one_text(text.zh_cn, limit, line_breaks));
  return check_one_text(text.en_us, limit, line_breaks);
}

Result<std::string> check_announcement_link(std::string_view url,
                                            std::span<const std::string> allowed_hosts) {
  const auto refused = [] { return fail("link is not allowed"); };
  UrlParts parts;
  // Only the parser's own schemes: "https" is one of them.
  if (!parts.set(std::string(url))) return refused();
  const std::optional<std::string> scheme = parts.part(CURLUPART_SCHEME);
  const std::optional<std::string> host = parts.part(CURLUPART_HOST);
  if (scheme != "https" || !host || host->empty()) return refused();
  // A user name in front of the host can itself look like a host, so a link with either part is
  // refused.
  if (parts.part(CURLUPART_USER) || parts.part(CURLUPART_PASSWORD)) return refused();
  // The parser keeps a written port, the default one too, which the URL
  // standard drops.
  if (const std::optional<std::string> port = parts.part(CURLUPART_PORT)) {
    // Port 443 is the default for https; dropping it gives the same link whether or not the port
    // was written.
    if (*port != "443") return refused();
    parts.clear_port();
  }
  const std::string lower = core::text::ascii_lower(*host);
  const bool allowed =
      std::any_of(allowed_hosts.begin(), allowed_hosts.end(), [&](const std::string& listed) {
        const std::string entry = core::text::ascii_lower(listed);
        // Every string ends with an empty one, so without this line an empty entry would accept a
        // host with a trailing dot.
        if (entry.empty()) return false;
        if (lower == entry) return true;
        // Accepts subdomains only at a label boundary. For the entry "host", "docs.host" passes
        // because index 9 - 4 - 1 = 4 is the dot, while "myhost" has a "y" at index 1. The size
        // test comes first so that the index cannot wrap below zero.
        return lower.size() > entry.size() && lower.ends_with(entry) &&
               lower[lower.size() - entry.size() - 1] == '.';
      });
  if (!allowed) return refused();
  // Host names are case-insensitive; the URL standard writes them lower.
  parts.set_host(lower);
  std::optional<std::string> normalised = parts.part(CURLUPART_URL);
  if (!normalised) return refused();
  return std::move(*normalised);
}

Result<std::optional<core::text::SemVer>> parse_version_bound(
    const std::optional<std::string>& text) {
  // A missing bound is a success holding nothing, which later means no limit; only text that is
  // present but unreadable is an error.
  if (!text) return std::optional<core::text::SemVer>{};
  auto version = core::text::parse_semver(*text);
  if (!version) return fail(std::move(version).error().context("invalid app version"));
  return std::optional<core::text::SemVer>(std::move(*version));
}

Result<std::optional<core::time::UtcTime>> parse_announcement_time(
    const std::optional<std::string>& text) {
  if (!text) return std::optional<core::time::UtcTime>{};
  auto time = core::time::parse_rfc3339(*text);
  if (!time) return fail(std::move(time).error().context("invalid timestamp"));
  return std::optional<core::time::UtcTime>(*time);
}

// An item is accepted whole or refused with the first error found. An unknown level or repeat
// refuses it instead of falling back to a default.
Result<Announcement> check_announcement_item(const core::json::Node& item,
                                             std::span<const std::string> allowed_hosts) {
  auto read = core::json::read_node<RawItem>(item);
  if (!read) return fail(std::move(read).error().context("unexpected announcement shape"));
  RawItem raw = std::move(*read);
  if (!is_valid_id(raw.id)) return fail("invalid id");
  if (raw.level != "info" && raw.level != "important") return fail("unknown level");
  if (raw.repeat != "once" && raw.repeat != "daily") return fail("unknown repeat");
  SV_TRY(validate_announcement_text(raw.title, kTitleLimit, false));
  SV_TRY(validate_announcement_text(raw.body, kBodyLimit, true));
  std::optional<AnnouncementAction> action;
  if (raw.action) {
    SV_TRY(validate_announcement_text(raw.action->label, kLabelLimit, false));
    // The link kept is the normalised one that the check returns, not the text from the document.
    SV_TRY(std::string link, check_announcement_link(raw.action->url, allowed_hosts));
    action = AnnouncementAction{std::move(raw.action->label), std::move(link)};
  }
  // An empty list could match no platform, so it is refused here instead of giving an item that
  // never shows.
  if (raw.match.platforms.empty()) return fail("no platforms");

  Announcement out;
  SV_TRY(out.min_app_version, parse_version_bound(raw.match.min_app_version));
  SV_TRY(out.max_app_version, parse_version_bound(raw.match.max_app_version));
  if (raw.match.min_macos) {
    auto macos = parse_macos_version(core::text::trim_unicode_whitespace(*raw.match.min_macos));
    if (!macos) return fail("invalid macOS version");
    out.min_macos = *macos;
  }
  SV_TRY(out.starts, parse_announcement_time(raw.starts_at));
  SV_TRY(out.ends, parse_announcement_time(raw.ends_at));
  // An unreadable edit time only ranks the item as having none.
  out.updated = parse_announcement_time(raw.updated_at).value_or(std::nullopt);

  out.id = std::move(raw.id);
  out.important = raw.level == "important";
  out.daily = raw.repeat == "daily";
  out.title = std::move(raw.title);
  out.body = std::move(raw.body);
  out.action = std::move(action);
  out.platforms = std::move(raw.match.platforms);
  out.min_windows_build = raw.match.min_windows_build;
  return out;
}

Result<std::vector<Announcement>> read_announcements(std::string_view body,
                                                     std::span<const std::string> allowed_hosts) {
  auto envelope = core::json::read_text<Envelope>(body);
  if (!envelope) return fail(std::move(envelope).error().context("parse announcements"));
  std::vector<Announcement> out;
  // Another schema number gives an empty list and no error, so a document in a different format
  // reads as having no announcements.
  if (envelope->schema != 1) return out;
  for (const core::json::Node& item : envelope->items) {
    auto checked = check_announcement_item(item, allowed_hosts);
    if (!checked) {
      core::log::debug(target::kUpdaterAnnouncement, "skip announcement: {}",
                       checked.error().full());
      continue;
    }
    out.push_back(std::move(*checked));
  }
  return out;
}

// The parameters are taken by value because the coroutine suspends: `config` is still read after
// the last co_await, when a caller's temporary could be gone.
asio::awaitable<Result<std::vector<Announcement>>> fetch_announcements(
    core::runtime::RuntimeHandle runtime, UpdaterConfig config, std::string url) {
  SV_CO_TRY(const HttpClient client, build_http_client(runtime, config));
  SV_CO_TRY(HttpResponse response, co_await client.get(std::move(url)));
  const long status = response.status();
  // Any status outside 200 to 299 is an error, and the body is then not read.
  if (status < 200 || status > 299) {
    co_return fail(fmt::format("announcement source answered {}", http_status_text(status)));
  }
  SV_CO_TRY(const std::string body,
            co_await http_read_body(std::move(response), kAnnouncementBodyLimit));
  co_return read_announcements(body, config.link_hosts);
}

bool announcement_matches(const Announcement& item, core::time::UtcTime now,
                          const core::text::SemVer& running_version,
                          std::optional<std::uint64_t> windows_build) {
  if (std::find(item.platforms.begin(), item.platforms.end(), kAnnouncementPlatform) ==
      item.platforms.end()) {
    return false;
  }
  // The start is inclusive and the end exclusive, so of two items where one ends at the moment the
  // other starts, exactly one is in its period.
  if (item.starts && now < *item.starts) return false;
  if (item.ends && now >= *item.ends) return false;
  // Both version bounds are inclusive. In SemVer order a pre-release comes before its release, so
  // 1.2.0-beta does not reach a minimum of 1.2.0.
  if (item.min_app_version &&
      core::text::semver_precedence(running_version, *item.min_app_version) < 0) {
    return false;
  }
  if (item.max_app_version &&
      core::text::semver_precedence(running_version, *item.max_app_version) > 0) {
    return false;
  }
#ifdef _WIN32
  // An unknown build number fails an item that sets a minimum, but does not affect one without.
  if (item.min_windows_build && (!windows_build || *windows_build < *item.min_windows_build)) {
    return false;
  }
#else
  // Windows builds take no part off Windows.
  (void)windows_build;
#endif
  return true;
}

// A dismissal outranks everything else. An item never shown is due; one shown before is due again
// only if it is daily and the stored day differs from today, so shown on 2024-03-05 it returns on
// 2024-03-06.
bool announcement_due(const Announcement& item, const Remembered& state, const Day& today) {
  if (std::find(state.dismissed.begin(), state.dismissed.end(), item.id) != state.dismissed.end()) {
    return false;
  }
  const auto shown = state.shown.find(item.id);
  return shown == state.shown.end() || (item.daily && shown->second != today);
}

// One pass keeps the highest-ranked due item. The result points into `items` and is valid only as
// long as they are; it is null when nothing is due.
const Announcement* choose_announcement(std::span<const Announcement> items,
                                        const Remembered& state, const Day& today) {
  const Announcement* chosen = nullptr;
  for (const Announcement& item : items) {
    if (!announcement_due(item, state, today)) continue;
    // ">=": among equals the later one wins.
    if (chosen == nullptr || rank(item, *chosen) >= 0) chosen = &item;
  }
  return chosen;
}

}  // namespace sv::updater::announcement
