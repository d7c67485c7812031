#pragma once

// What the announcement service asks the application to show, and the
// application's answer.

#include <cstdint>
#include <string>
#include <vector>

namespace sv::updater::announcement {

// The codes are the action codes of the application's dialog.
enum class ButtonKind : std::uint8_t {
  Action = 0,
  DontRemind = 1,
  Later = 2,
  Close = 3,
  GotIt = 4
};

struct PromptButton {
  std::string label;  // trimmed
  ButtonKind kind = ButtonKind::GotIt;
  friend bool operator==(const PromptButton&, const PromptButton&) = default;
};

struct AnnouncementPrompt {
  std::string id;
  bool level = false;                 // an "important" announcement
  std::string title;                  // trimmed, in the interface language
  std::string body;                   // trimmed; may hold line breaks
  std::vector<PromptButton> buttons;  // one to three, left to right
};

enum class PromptOutcome : std::uint8_t {
  Clicked = 0,    // the Action button
  Dismissed = 1,  // the DontRemind button
  Closed = 2,     // any other button, no button, or no dialog
};

}  // namespace sv::updater::announcement
