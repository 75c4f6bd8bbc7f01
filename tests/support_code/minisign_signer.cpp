/*
 * Makes an Ed25519 key pair with libsodium and writes the public key and signatures as minisign
 * text. `sign` makes two signatures with the same key: one over the data or its hash, and one over
 * that signature plus the trusted comment. The random key id goes into the public key and each
 * signature, which lets a verifier match them.
 */
#include "support_code/minisign_signer.hpp"

#include <sodium.h>

#include <stdexcept>

#include "support/base64.hpp"

namespace brisel::test {
namespace {

template <std::size_t N>
std::string_view as_text(const std::array<std::uint8_t, N>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), N};
}

std::array<std::uint8_t, 64> detached(std::string_view message,
                                      const std::array<std::uint8_t, 64>& secret_key) {
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       secret_key.data());
  return signature;
}

}  // namespace

std::string base64(std::string_view bytes) {
  return support::base64_encode(bytes, support::Base64Alphabet::standard);
}

MinisignSigner::MinisignSigner() {
  // `sodium_init` returns 1 when the library has already started, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string MinisignSigner::public_key_setting() const {
  const std::string file =
      "untrusted comment: minisign public key (test)\n" +
      base64("Ed" + std::string(as_text(key_id_)) + std::string(as_text(public_key_))) + "\n";
  // Encoded twice: the key line inside is base64 of 2 + 8 + 32 = 42 bytes, and the whole two-line
  // file is encoded again.
  return base64(file);
}

std::string MinisignSigner::sign(std::string_view data, bool prehashed,
                                 std::string_view trusted_comment) const {
  std::string message(data);
  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    // What gets signed is the 64 raw bytes of the digest, not their hex form.
    message = std::string(as_text(digest));
  }
  const auto signature = detached(message, secret_key_);
  // Covers the 64 signature bytes followed by the comment, without its "trusted comment: " label.
  const auto global =
      detached(std::string(as_text(signature)) + std::string(trusted_comment), secret_key_);
  return "untrusted comment: signature from minisign secret key\n" +
         base64(std::string(prehashed ? "ED" : "Ed") + std::string(as_text(key_id_)) +
                std::string(as_text(signature))) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         base64(std::string(as_text(global))) + "\n";
}

std::string MinisignSigner::sign_release(std::string_view data, std::string_view version,
                                         std::string_view file) const {
  return sign(data, true, release_comment(version, file));
}

// Without a file its field is left out: version 1.2.0 alone gives
// "timestamp:1700000000\tversion:1.2.0".
std::string MinisignSigner::release_comment(std::string_view version, std::string_view file) {
  std::string comment = "timestamp:1700000000";
  if (!file.empty()) comment += "\tfile:" + std::string(file);
  return comment + "\tversion:" + std::string(version);
}

}  // namespace brisel::test
