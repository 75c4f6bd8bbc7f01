#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brisel::test {

// A minisign key pair made at test time, and signatures in minisign's file format, so that no
// private key ever lives in the repository.
class MinisignSigner {
 public:
  MinisignSigner();

  // Standard base64 of the public-key file, as the build-time setting carries it.
  [[nodiscard]] std::string public_key_setting() const;

  // The text of a signature file for the data: "Ed" signs the data, "ED" (prehashed) its
  // BLAKE2b-512 hash; the trusted comment is signed with it.
  [[nodiscard]] std::string sign(std::string_view data, bool prehashed = true,
                                 std::string_view trusted_comment = "timestamp:0") const;

  // A release's signature as releases are signed: prehashed, its trusted comment naming the
  // release's file (when given) and version beside the signing time, in tab-separated fields.
  [[nodiscard]] std::string sign_release(std::string_view data, std::string_view version,
                                         std::string_view file = {}) const;

  // That trusted comment: "timestamp:1700000000\tfile:<file>\tversion:<version>".
  static std::string release_comment(std::string_view version, std::string_view file = {});

 private:
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

std::string base64(std::string_view bytes);

}  // namespace brisel::test
