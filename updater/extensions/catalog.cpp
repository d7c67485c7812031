/*
 * Turns the body of a catalogue response into the entries this program can use. The text becomes a
 * node tree, extensions_member picks out the one array in it, and each element then passes a loose
 * compatibility test before the strict read. That order lets the catalogue carry entries in shapes
 * unknown here, while a fault in a compatible entry ends the whole parse.
 */
#include "updater/extensions/catalog.h"

#include <algorithm>

#include "core/extensions/registry.h"
#include "core/json/node.h"
#include "core/text/semver.h"

namespace sv::updater::extensions {
namespace {

namespace json = core::json;

// The value of the first member named `key`, if any.
const json::Node* first_member(const json::Node& object, std::string_view key) {
  // With a repeated key the first one decides; for a compatible entry the strict record read that
  // follows refuses the repetition.
  for (const auto& member : object.members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

// Whether the entry's id and protocol, looked at alone, are a row of the
// known extensions. Either form counts: an object, or the positional array
// (id first, protocol third).
bool is_compatible(const json::Node& entry) {
  const json::Node* id = nullptr;
  const json::Node* protocol = nullptr;
  // Any other shape, or an array shorter than three, leaves both pointers null and so counts as
  // incompatible rather than as an error.
  if (entry.is_object()) {
    id = first_member(entry, "id");
    protocol = first_member(entry, "protocol");
  } else if (entry.is_array() && entry.elements.size() >= 3) {
    id = &entry.elements[0];
    protocol = &entry.elements[2];
  }
  if (id == nullptr || protocol == nullptr || id->kind != json::Node::Kind::String ||
      protocol->kind != json::Node::Kind::Unsigned) {
    return false;
  }
  // Both values must match the same row: an id from one row with the protocol of another is not
  // enough.
  return std::any_of(core::extensions::kKnownExtensions.begin(),
                     core::extensions::kKnownExtensions.end(), [&](const auto& known) {
                       return known.id == id->text && known.protocol == protocol->unsigned_value;
                     });
}

Result<const json::Node*> extensions_member(const json::Node& document) {
  if (!document.is_object()) return fail(json::invalid_type(document, "struct ExtensionCatalog"));
  const json::Node* found = nullptr;
  // Runs to the end instead of stopping at the first match, because a second "extensions" member
  // has to be noticed.
  for (const auto& member : document.members) {
    if (member.key != "extensions") continue;
    if (found != nullptr) return fail(json::duplicate_field(member.key, member.key_end));
    found = &member.value;
  }
  if (found == nullptr) return fail(json::missing_field("extensions", document.close));
  if (!found->is_array()) return fail(json::invalid_type(*found, "a sequence"));
  return found;
}

}  // namespace

Result<std::vector<CatalogEntry>> parse_extension_catalog(std::string_view body) {
  SV_TRY(const json::Node document, json::parse_text(body));
  // The pointer leads into document, which therefore has to stay alive for the whole loop.
  SV_TRY(const json::Node* list, extensions_member(document));
  std::vector<CatalogEntry> kept;
  for (const json::Node& element : list->elements) {
    if (!is_compatible(element)) continue;
    SV_TRY(CatalogEntry entry, json::read_record<CatalogEntry>(element));
    // The parsed version is dropped; the call is there for its failure, and the entry keeps the
    // text.
    SV_TRY(core::text::parse_semver(entry.version));
    if (entry.size == 0 || entry.size > kExtensionDownloadLimit) {
      return fail("invalid extension size");
    }
    if (entry.url.scheme() != "https") return fail("extension download URL must use HTTPS");
    // Looks at kept entries alone, so a skipped entry with the same id is no duplicate. Unique ids
    // let the service look up an entry by id.
    const bool taken = std::any_of(kept.begin(), kept.end(),
                                   [&](const CatalogEntry& other) { return other.id == entry.id; });
    if (taken) return fail("duplicate compatible extension entry");
    kept.push_back(std::move(entry));
  }
  return kept;
}

}  // namespace sv::updater::extensions
