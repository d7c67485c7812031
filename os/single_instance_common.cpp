// The platform-neutral half of the single instance: names and the payload.

#include <charconv>

#include <fmt/format.h>

#include "core/text/utf8.h"
#include "os/single_instance_common.h"

namespace sv::os {

namespace {

// The length counts bytes, not characters, and excludes the framing: "a|b" becomes "3:a|b," and an
// empty field "0:,".
void append_netstring(std::string& out, std::string_view field) {
  out += fmt::format("{}:", field.size());
  out += field;
  out += ',';
}

}  // namespace

SingleInstanceNames single_instance_names(std::string_view identifier) {
  const std::string id(identifier);
  return {id + "-sic", id + "-siw", id + "-sim"};
}

Result<std::string> encode_forwarding_payload(const ForwardedCommand& command) {
  std::string out;
  // The replacement comes before the length is taken, because a replacement character has three
  // bytes and can make the text longer.
  append_netstring(out, core::text::utf8_with_replacements(command.working_directory));
  for (const auto& argument : command.arguments) {
    append_netstring(out, core::text::utf8_with_replacements(argument));
  }
  // Measured on the finished payload, so the digits, colons and commas of the framing count
  // towards the limit too.
  if (out.size() > kMaxForwardingPayload) {
    return fail(fmt::format("the command line is too long to hand over ({} bytes, at most {})",
                            out.size(), kMaxForwardingPayload));
  }
  return out;
}

Result<ForwardedCommand> decode_forwarding_payload(std::string_view payload) {
  if (payload.size() > kMaxForwardingPayload) {
    return fail(fmt::format("the forwarded command line is too long ({} bytes, at most {})",
                            payload.size(), kMaxForwardingPayload));
  }
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (pos < payload.size()) {
    // Reports the start of the current field, since pos moves only after a whole field is
    // accepted.
    const auto malformed = [&] {
      return fail(fmt::format("the forwarded command line is malformed at byte {}", pos));
    };
    const auto colon = payload.find(':', pos);
    if (colon == std::string_view::npos || colon == pos) return malformed();
    std::size_t length = 0;
    const auto digits = payload.substr(pos, colon - pos);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    // The whole prefix must be digits: from_chars stops at the first other character, and a number
    // too large for size_t sets ec.
    if (ec != std::errc() || end != digits.data() + digits.size()) return malformed();
    const std::size_t start = colon + 1;
    // The order matters: the first test bounds length, so start + length cannot wrap in the next
    // two. The second demands a byte for the comma. For "3:ab," start is 2 and 3 bytes remain, so
    // the first passes, but 2 + 3 reaches the size 5 and the field is refused.
    if (length > payload.size() - start || start + length >= payload.size() ||
        payload[start + length] != ',') {
      return malformed();
    }
    fields.push_back(core::text::utf8_with_replacements(payload.substr(start, length)));
    pos = start + length + 1;
  }
  if (fields.empty()) return fail("the forwarded command line is empty");
  ForwardedCommand command;
  command.working_directory = std::move(fields.front());
  command.arguments.assign(std::make_move_iterator(fields.begin() + 1),
                           std::make_move_iterator(fields.end()));
  return command;
}

}  // namespace sv::os
