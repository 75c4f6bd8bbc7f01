/*
 * Reads minisign public keys and signature files and checks data against them with libsodium. The
 * readers split the text into lines, decode the base64 ones and check their sizes before they copy
 * fixed ranges into the key and signature structures. Verification then needs two signatures to
 * hold: one over the hash of the data and one that ties the trusted comment to the first. The
 * trusted comment may be relied on only after that check succeeds.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "support/base64.hpp"

namespace brisel::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The lines of a file, each without its line feed and carriage return.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

// `what` is the subject of the error message, so it has to read well before "is not base64".
std::expected<std::string, std::string> decode(std::string_view text, std::string_view what) {
  auto bytes = support::base64_decode(text, support::Base64Alphabet::standard);
  if (!bytes) return std::unexpected(std::string(what) + " is not base64");
  return std::move(*bytes);
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& into, std::string_view from) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, into.begin());
}

bool sodium_ready() {
  // Runs once, on the first verification, and the outcome is kept, a failure too. sodium_init
  // returns 1 when the library was already set up, hence the comparison with zero.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::expected<PublicKey, std::string> read_public_key(std::string_view base64_of_file) {
  if (base64_of_file.empty())
    return std::unexpected(std::string("no update public key is built in"));
  // Keeps the decoded file alive while `lines` points into it.
  const auto file = decode(base64_of_file, "the update public key");
  if (!file) return std::unexpected(file.error());
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) {
    return std::unexpected(std::string("the update public key is not a minisign public key"));
  }
  const auto bytes = decode(lines[1], "the update public key");
  if (!bytes) return std::unexpected(bytes.error());
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the offsets
  // 2 and 10 below.
  if (bytes->size() != 42 || !bytes->starts_with("Ed")) {
    return std::unexpected(std::string("the update public key is not an Ed25519 minisign key"));
  }
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

std::expected<Signature, std::string> read_signature(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(std::string("the signature is not a minisign signature"));
  }
  const auto bytes = decode(lines[1], "the signature");
  if (!bytes) return std::unexpected(bytes.error());
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. Both algorithm
  // marks pass here so that the legacy form gets its own message below.
  if (bytes->size() != 74 || !(bytes->starts_with("Ed") || bytes->starts_with("ED"))) {
    return std::unexpected(std::string("the signature is not an Ed25519 minisign signature"));
  }
  if (!bytes->starts_with("ED")) {
    return std::unexpected(std::string("the signature is not a prehashed minisign signature"));
  }
  const auto global = decode(lines[3], "the signature's trusted comment signature");
  if (!global) return std::unexpected(global.error());
  if (global->size() != 64) {
    return std::unexpected(std::string("the signature's trusted comment signature is malformed"));
  }
  Signature signature;
  copy_bytes(signature.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*bytes).substr(10, 64));
  // The global signature covers the comment without its prefix, so the prefix must be cut off
  // exactly, its final space included.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(signature.global_signature, *global);
  return signature;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view data) {
  if (!sodium_ready()) return std::unexpected(std::string("the signature checker cannot start"));
  // The id is a label that neither signature covers. A mismatch gives a clearer message early; a
  // match proves nothing without the checks below.
  if (signature.key_id != key.key_id) {
    return std::unexpected(std::string("the update was signed with another key"));
  }
  // The full 64 bytes are needed: BLAKE2b mixes the output length into the hash, so a shorter
  // digest would not be a prefix of this one.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(std::string("the update's signature does not match"));
  }
  // The message is the 64 raw signature bytes followed directly by the comment. A comment taken
  // from another signature file therefore fails, even if the same key signed it.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()),
                             signature.signature.size());
  global_message += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()),
                                  global_message.size(), key.key.data()) != 0) {
    return std::unexpected(std::string("the update's trusted comment signature does not match"));
  }
  return {};
}

}  // namespace brisel::update
