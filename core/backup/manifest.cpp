/*
 * Writes a manifest as JSON from its declared record fields, then drops an absent scope.
 */
#include "core/backup/manifest.h"

namespace sv::core::backup {

std::string manifest_text(const BackupManifest& manifest) {
  json::Document document = json::write_document(manifest);
  if (!manifest.scope) document.erase("scope");
  return json::pretty_text(document);
}

}  // namespace sv::core::backup
