#pragma once

// Keys and signatures made by Debian's minisign tool for the updater's tests
// and benchmark, in the form the updater reads them: the standard Base64 of
// the key file and of the signature file.

#include <filesystem>
#include <string>
#include <string_view>

#include "testing/temp_dir.h"

namespace sv::updater::test_support {

// The standard Base64 of `bytes`, and back.
[[nodiscard]] std::string base64(std::string_view bytes);
[[nodiscard]] std::string from_base64(std::string_view text);

class MinisignKeys {
 public:
  enum class Form {
    Prehashed,  // what minisign writes by default: "ED"
    Legacy,     // minisign -l: "Ed"
  };

  // A key pair without a password (minisign -G -W); the test fails when the
  // tool cannot make one.
  MinisignKeys();

  // The public key as the build carries it.
  [[nodiscard]] const std::string& public_key() const { return public_key_; }

  // minisign -S (-l for Legacy) -t `trusted_comment` of the file.
  [[nodiscard]] std::string sign_file(const std::filesystem::path& file,
                                      std::string_view trusted_comment,
                                      Form form = Form::Prehashed) const;
  // The same for bytes, written to a file of the key's folder first.
  [[nodiscard]] std::string sign(std::string_view bytes, std::string_view trusted_comment,
                                 Form form = Form::Prehashed) const;
  // The signature the release side makes of a package of release `version`
  // for the platform key `target`, with scripts/sign-release.
  [[nodiscard]] std::string sign_release(std::string_view bytes, std::string_view version,
                                         std::string_view target) const;

 private:
  sv::testing::TempDir dir_;
  std::string public_key_;
};

}  // namespace sv::updater::test_support
