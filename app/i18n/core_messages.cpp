/*
 * Translates error texts of the core for the user by comparing the text itself, as the core hands
 * over strings and no codes. A chain is cut at each ": ", every part goes through
 * one_message_text, and the parts are joined again with the same separator. A part found in the
 * table becomes its bundle text in the current language; an unknown part passes through unchanged.
 * error_text puts such a translated chain behind a translated label.
 */
#include "app/i18n/core_messages.h"

#include <array>
#include <utility>
#include <vector>

#include "app/i18n/i18n.h"
#include "core/backup/archive_db.h"
#include "core/backup/container.h"
#include "core/backup/extract.h"
#include "core/backup/quorvane.h"
#include "core/backup/writer.h"
#include "core/db/groups.h"
#include "core/ops/item_state.h"
#include "core/retention/data_dir_move.h"

namespace sv::app::i18n {
namespace {

// The size must equal the number of rows: one row too many does not compile, and one too few
// leaves an entry with empty text and key. kSvgFileUnreadable has no row because a reason follows
// it, so an exact comparison would miss it.
constexpr std::array<CoreMessage, 37> kCoreMessages{{
    {core::db::kNameEmpty, "commands:coreErrors.groupNameEmpty"},
    {core::db::kNameTooLong, "commands:coreErrors.groupNameTooLong"},
    {core::db::kIconTooLarge, "commands:coreErrors.iconTooLarge"},
    {core::db::kNotAnSvg, "commands:coreErrors.iconNotAnSvg"},
    {core::db::kScriptOrForeignObject, "commands:coreErrors.iconScriptOrForeignObject"},
    {core::db::kNotPlainDrawing, "commands:coreErrors.iconNotPlainDrawing"},
    {core::db::kNotAnSvgFile, "commands:coreErrors.iconFileNotSvg"},
    {core::db::kSvgFileTooLarge, "commands:coreErrors.iconFileTooLarge"},
    {core::db::kSvgFileNotUtf8, "commands:coreErrors.iconFileNotUtf8"},
    {core::ops::kGroupMissing, "commands:coreErrors.groupMissing"},
    {core::retention::kDirectoriesNested, "commands:coreErrors.dataDirectoriesNested"},
    {core::retention::kTargetOfOtherEnvironment, "commands:coreErrors.dataTargetOtherEnvironment"},
    {core::retention::kTargetNotADataDirectory, "commands:coreErrors.dataTargetNotDataDirectory"},
    {core::backup::kNotABackup, "commands:coreErrors.backupNotABackup"},
    {core::backup::kInvalidHeader, "commands:coreErrors.backupInvalidHeader"},
    {core::backup::kUnsupportedVersion, "commands:coreErrors.backupUnsupportedVersion"},
    {core::backup::kInvalidEncryptedHeader, "commands:coreErrors.backupInvalidEncryptedHeader"},
    {core::backup::kPasswordRequired, "commands:coreErrors.backupPasswordRequired"},
    {core::backup::kUnsupportedEncryption, "commands:coreErrors.backupUnsupportedEncryption"},
    {core::backup::kWrongPasswordOrDamaged, "commands:coreErrors.backupWrongPasswordOrDamaged"},
    {core::backup::kInvalidEntryPath, "commands:coreErrors.backupInvalidEntryPath"},
    {core::backup::kUnsupportedEntry, "commands:coreErrors.backupUnsupportedEntry"},
    {core::backup::kPayloadTooLarge, "commands:coreErrors.backupPayloadTooLarge"},
    {core::backup::kTooManyEntries, "commands:coreErrors.backupTooManyEntries"},
    {core::backup::kEntryTooLarge, "commands:coreErrors.backupEntryTooLarge"},
    {core::backup::kAbnormalRatio, "commands:coreErrors.backupAbnormalRatio"},
    {core::backup::kNotEnoughSpace, "commands:coreErrors.backupNotEnoughSpace"},
    {core::backup::kMissingManifest, "commands:coreErrors.backupMissingManifest"},
    {core::backup::kMissingDatabase, "commands:coreErrors.backupMissingDatabase"},
    {core::backup::kMissingSettings, "commands:coreErrors.backupMissingSettings"},
    {core::backup::kNoQuorvaneHistory, "commands:coreErrors.backupNoQuorvaneHistory"},
    {core::backup::kIncompatibleDatabase, "commands:coreErrors.backupIncompatibleDatabase"},
    {core::backup::kDamagedDatabase, "commands:coreErrors.backupDamagedDatabase"},
    {core::backup::kPlainBackupWithPassword, "commands:coreErrors.backupPlainWithPassword"},
    {core::backup::kNoBackupTarget, "commands:coreErrors.backupNoTarget"},
    {core::backup::kWrongBackupExtension, "commands:coreErrors.backupWrongExtension"},
    {core::backup::kPasswordTooShort, "commands:coreErrors.backupPasswordTooShort"},
}};

// One message of a chain.
std::string one_message_text(std::string_view message) {
  // The whole part has to match, so a known text with anything added to it is not recognized here.
  for (const CoreMessage& known : kCoreMessages) {
    if (message == known.text) return i18n_text(known.key);
  }
  // The icon file's read error comes after its text.
  if (message.starts_with(core::db::kSvgFileUnreadable)) {
    // What follows the prefix is the reason and is passed on untranslated: the prefix plus "not a
    // regular file" gives the reason "not a regular file".
    const std::vector<TranslationArg> args{
        {"reason", std::string(message.substr(core::db::kSvgFileUnreadable.size()))}};
    return i18n_text_args("commands:coreErrors.iconFileUnreadable", args);
  }
  return std::string(message);
}

}  // namespace

std::span<const CoreMessage> core_messages() { return kCoreMessages; }

std::string core_message_text(std::string_view message) {
  constexpr std::string_view kJoint = ": ";
  std::string out;
  while (true) {
    // For "backup import failed: X" the joint is at 20, so the first part is those 20 characters
    // and 22 are removed, leaving "X". A core text that held ": " itself would be cut here and
    // never match its row.
    const std::size_t joint = message.find(kJoint);
    // With no joint left, substr takes the rest, so an empty message still makes one pass.
    out += one_message_text(message.substr(0, joint));
    if (joint == std::string_view::npos) return out;
    out += kJoint;
    message.remove_prefix(joint + kJoint.size());
  }
}

std::string error_text(std::string_view label_key, std::string_view message) {
  // The message goes in as an argument value, which is not scanned for placeholders, so braces in
  // an error text show as they are.
  const std::vector<TranslationArg> args{{"label", i18n_text(label_key)},
                                         {"message", core_message_text(message)}};
  return i18n_text_args("commands:error", args);
}

}  // namespace sv::app::i18n
