#pragma once

// Recognising what a copied plain text is: a link, an e-mail address, a CSS
// colour or the path of an existing local file. Each test takes the text
// already trimmed of white space.

#include <optional>
#include <string_view>

#include "core/db/item_kinds.h"

namespace sv::core::clipboard {

// An http, https, ftp or file URL without white space, or a "www." host name
// with a further dot.
[[nodiscard]] bool is_url_text(std::string_view text);

// An e-mail address whose domain has at least one dot; the local part may
// hold CJK ideographs.
[[nodiscard]] bool is_email_text(std::string_view text);

// A hex colour, or a colour function or gradient that is safe to hand to a
// style sheet: no ";", "<", ">", no url(), expression(), javascript: or
// @import, and balanced parentheses.
[[nodiscard]] bool is_safe_css_color(std::string_view text);

// The sub-kind of a plain text, tested on the text trimmed of white space in
// this order: url, email, color, then path (an absolute path that exists now
// on a local file system). Nothing for any other text.
[[nodiscard]] std::optional<db::ClipboardSubKind> classify_text_sub_kind(std::string_view text);

}  // namespace sv::core::clipboard
