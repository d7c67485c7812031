#pragma once

// The core's own messages that reach the user. The core states some of its
// refusals in Chinese only (a backup that cannot be read, an icon that is
// not a plain drawing, a data directory that cannot be moved into); they
// stay so in logs and error chains, and are shown to the user in the
// interface language through the translation bundles.

#include <span>
#include <string>
#include <string_view>

namespace sv::app::i18n {

// A message the core states in Chinese only, and its bundle key.
struct CoreMessage {
  std::string_view text;  // as the core states it
  std::string_view key;   // "commands:coreErrors." and the message's name
};
[[nodiscard]] std::span<const CoreMessage> core_messages();

// `message` as the user reads it: a message or a chain of messages joined
// with ": ", each known message of the core in the current language, any
// other as it is.
[[nodiscard]] std::string core_message_text(std::string_view message);

// "commands:error": the failed operation's label (a key) and its message,
// shown through core_message_text.
[[nodiscard]] std::string error_text(std::string_view label_key, std::string_view message);

}  // namespace sv::app::i18n
