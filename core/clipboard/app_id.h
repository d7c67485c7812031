#pragma once

// Application ids are executable paths; these helpers compare them so that
// the id of an application survives its updates.

#include <string>
#include <string_view>
#include <vector>

namespace sv::core::clipboard {

// Lower-cases the id (full Unicode lower-casing) and, segment by segment
// between "\" separators, replaces the version parts of install folders: a
// packaged application's folder under "windowsapps" (name_version_arch_res_
// publisher) becomes "name_publisher", and a folder "app-1.2.3" becomes
// "app-*".
[[nodiscard]] std::string normalize_app_id(std::string_view id);

// Whether some entry of the list equals the id after normalisation.
[[nodiscard]] bool app_id_in_list(const std::vector<std::string>& ids, std::string_view id);

}  // namespace sv::core::clipboard
