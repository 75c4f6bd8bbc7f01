#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brisel::update {

// A minisign public key: its 8-byte key id and the Ed25519 key.
struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads the built-in public key: standard base64 of the whole minisign public-key file (an
// "untrusted comment:" line, then the base64 of "Ed", the key id and the key).
std::expected<PublicKey, std::string> read_public_key(std::string_view base64_of_file);

// A minisign signature file: the signature of the data's BLAKE2b-512 hash ("ED"), the trusted
// comment and the global signature over both. The legacy form ("Ed", over the data itself) is
// refused: relabelled, a prehashed signature would verify its 64-byte hash as if it were the data.
struct Signature {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Reads the text of a signature file; only prehashed ("ED") signatures are read.
std::expected<Signature, std::string> read_signature(std::string_view text);

// Checks the data and the trusted comment against the key; the error says what did not match.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view data);

}  // namespace brisel::update
