// The texts of host requests, for the log lines of every part that serves
// them.

#include <fmt/format.h>

#include "app/platform/host_requests.h"

namespace sv::app::platform {

std::string_view host_request_source_name(HostRequestSource source) {
  // Without a default branch, a compiler can warn when a new source has no name here. The return
  // after the switch serves only values outside the enumeration.
  switch (source) {
    case HostRequestSource::SecondLaunch:
      return "SecondLaunch";
    case HostRequestSource::Launch:
      return "Launch";
    case HostRequestSource::TrayMenu:
      return "TrayMenu";
    case HostRequestSource::TrayClick:
      return "TrayClick";
    case HostRequestSource::Hotkey:
      return "Hotkey";
    case HostRequestSource::Dock:
      return "Dock";
    case HostRequestSource::Panel:
      return "Panel";
  }
  return "unknown";
}

std::string debug_form(const HostRequest& request) {
  if (const auto* open = std::get_if<host_request_kind::OpenPreferences>(&request)) {
    return fmt::format("OpenPreferences {{ source: {} }}", host_request_source_name(open->source));
  }
  // With two kinds, what is not OpenPreferences must be ImportBackup; a third kind would make this
  // get throw. A path /a/b.zip from Launch gives ImportBackup { path: "/a/b.zip", source: Launch
  // }, as doubled braces print one.
  const auto& import = std::get<host_request_kind::ImportBackup>(request);
  return fmt::format("ImportBackup {{ path: \"{}\", source: {} }}", import.path.string(),
                     host_request_source_name(import.source));
}

}  // namespace sv::app::platform
