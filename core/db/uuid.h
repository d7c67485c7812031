#pragma once

// Ids of new rows.

#include <string>

namespace sv::core::db {

// A random version-4 UUID in its hyphenated lower-case form.
[[nodiscard]] std::string random_uuid_v4();

}  // namespace sv::core::db
