// The minisign check of update packages: any signature or key text gives a
// verdict, whether it reads as a file of the right shape or not.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "updater/signature.h"

namespace {

// A key made with minisign -G -W, and its signature of "data" with the
// trusted comment of release 2.1.0 for an installed copy.
constexpr std::string_view kKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNTQxNTE5OEM1Mjc5NTBDNwpSV1RIVUhsU2pCa1ZW"
    "RDJqOE9SMWpzcDVOQS9QQ0czU2lrandLWEExNFBoWDZKVlZFMkk1U21MUwo=";
constexpr std::string_view kSignature =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVUSFVIbFNqQmtWVkZS"
    "NTBDdVFCYUw3OFY2Tm9CRVFWdVhwVkgyYWcxM3B0ZkZVQ3RkM3RFbC9DT0R4UGlDS2NlNkhjeUFLNlQ4MGNkSUtwdDJv"
    "VnU1TjBrdUNLMUpSR2dzPQp0cnVzdGVkIGNvbW1lbnQ6IHByb2R1Y3Q6c2tlbHZvcmFuIHZlcnNpb246Mi4xLjAgdGFy"
    "Z2V0OndpbmRvd3MteDg2XzY0LW5zaXMKMjlNdkN1SXRBNERnMkFzRHB6a1M0UHV3NnpmcEQ4OGdJVFhIbDkwZVpGcVg1"
    "SjF3VEs2MnFvck5Sck84MGpzL25vKzhMK0h2UkZtMEFPT2hiYzBaQmc9PQo=";

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

}  // namespace

// The first byte chooses what the rest is: 0 the text of a signature file,
// 1 the text of a key file, anything else a signature text as it stands.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const sv::updater::ReleaseBinding release{"2.1.0", "windows-x86_64-nsis"};
  std::string signature(kSignature);
  std::string key(kKey);
  if (data[0] == 0) {
    signature = base64(rest);
  } else if (data[0] == 1) {
    key = base64(rest);
  } else {
    signature = std::string(rest);
  }
  (void)sv::updater::verify_update_signature("data", signature, key, release);
  (void)sv::updater::verify_minisign(rest, signature, key);
  return 0;
}
