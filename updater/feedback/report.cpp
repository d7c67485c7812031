/*
 * Decides whether the typed description and address can go into a report, and which attachment
 * name marks the older log. Lengths are counted in Unicode scalar values after trimming, and the
 * description is judged before the address.
 */
#include "updater/feedback/report.h"

#include "core/text/utf8.h"

namespace sv::updater::feedback {

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool email_valid(std::string_view email) {
  if (core::text::count_scalars(email) > kEmailMaxChars) return false;
  std::size_t pos = 0;
  while (pos < email.size()) {
    // decode_utf8 moves pos past the character it reads; bytes that do not decode make the address
    // invalid.
    const auto c = core::text::decode_utf8(email, pos);
    if (!c || core::text::is_unicode_whitespace(*c) || is_control(*c)) return false;
  }
  const std::size_t at = email.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view domain = email.substr(at + 1);
  // The order matters: for "ann@" the domain is empty, and the search for "." fails before front()
  // and back() would read from an empty view.
  return domain.find('@') == std::string_view::npos && domain.find('.') != std::string_view::npos &&
         domain.front() != '.' && domain.back() != '.';
}

}  // namespace

std::optional<FeedbackErrorKind> feedback_description_valid(std::string_view description,
                                                            std::string_view email) {
  const std::size_t chars =
      core::text::count_scalars(core::text::trim_unicode_whitespace(description));
  if (chars < 1 || chars > kDescriptionMaxChars) return FeedbackErrorKind::DescriptionLength;
  const std::string_view address = core::text::trim_unicode_whitespace(email);
  if (!address.empty() && !email_valid(address)) return FeedbackErrorKind::Email;
  return std::nullopt;
}

bool is_not_rotated_log(std::string_view name) { return name != kRotatedLogName; }

}  // namespace sv::updater::feedback
