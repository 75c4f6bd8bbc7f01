// Fuzz target of the readers of what the update feed sends us and of the package check. The
// first byte picks the reader; none may crash, hang or leak.
//   0: the feed; 1: a signature file checked against a fixed test key; 2: a public key;
//   3: two versions to compare;
//   4: a package signed here with the fixed test key and offered as a version at an address, as
//      "<trusted comment>\n<version>\n<address>\n<bytes>", after the second byte's tampering: the
//      check accepts only untampered ones whose trusted comment names the offered version once
//      and no file or once the file the address names, and all of those that name no file.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/base64.hpp"
#include "update/feed.hpp"
#include "update/minisign.hpp"
#include "update/package_verify.hpp"
#include "update/version.hpp"

namespace {

using namespace brisel;

// A fixed key pair, made from a fixed seed: for this target only, never trusted anywhere else.
struct TestKey {
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};
  std::array<std::uint8_t, 8> key_id{1, 2, 3, 4, 5, 6, 7, 8};
  update::PublicKey verifier;

  TestKey() {
    if (sodium_init() < 0) std::abort();
    std::array<std::uint8_t, 32> seed{};
    seed.fill(42);
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
    verifier.key = public_key;
    verifier.key_id = key_id;
  }
};

const TestKey& test_key() {
  static const TestKey key;
  return key;
}

template <std::size_t N>
std::string text_of(const std::array<std::uint8_t, N>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), N};
}

std::string sign(std::string_view message) {
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       test_key().secret_key.data());
  return text_of(signature);
}

std::string base64(std::string_view bytes) {
  return support::base64_encode(bytes, support::Base64Alphabet::standard);
}

std::string blake2b(std::string_view bytes) {
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                     0);
  return text_of(digest);
}

// A signature file as the signing tool writes it: "ED", the key id, the signature of the
// BLAKE2b-512 hash, the trusted comment and the signature over both.
std::string signature_file(std::string_view algorithm, std::string_view package,
                           std::string_view comment) {
  const std::string signature = sign(blake2b(package));
  return "untrusted comment: fuzz\n" +
         base64(std::string(algorithm) + text_of(test_key().key_id) + signature) +
         "\ntrusted comment: " + std::string(comment) + "\n" +
         base64(sign(signature + std::string(comment))) + "\n";
}

std::string percent_decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto hex = [](char c) { return std::string_view("0123456789abcdefABCDEF").find(c); };
    const auto value = [&](char c) { return hex(c) < 16 ? hex(c) : hex(c) - 6; };
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) != std::string_view::npos &&
        hex(text[i + 2]) != std::string_view::npos) {
      decoded += static_cast<char>(value(text[i + 1]) * 16 + value(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// The values of the comment's tab-separated fields that begin with `prefix`.
std::vector<std::string_view> values_of(std::string_view comment, std::string_view prefix) {
  std::vector<std::string_view> values;
  for (std::size_t at = 0; at <= comment.size();) {
    const auto end = std::min(comment.find('\t', at), comment.size());
    const std::string_view field = comment.substr(at, end - at);
    if (field.starts_with(prefix)) values.push_back(field.substr(prefix.size()));
    at = end + 1;
  }
  return values;
}

bool names_the_version(std::string_view comment, std::string_view version) {
  const auto versions = values_of(comment, "version:");
  return versions.size() == 1 && versions.front() == version;
}

// Whether the comment names no file, or once one that the address, without query and fragment
// and decoded, ends with as a whole path segment.
bool names_no_file_or_the_offered_one(std::string_view comment, std::string_view url) {
  const auto files = values_of(comment, "file:");
  if (files.empty()) return true;
  const std::string path = percent_decoded(url.substr(0, url.find_first_of("?#")));
  const std::string_view file = files.front();
  return files.size() == 1 && !file.empty() && path.ends_with(file) &&
         (path.size() == file.size() || path[path.size() - file.size() - 1] == '/');
}

void check_signed_package(std::uint8_t tampering, std::string_view text) {
  std::array<std::string_view, 3> lines{};
  for (auto& line : lines) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return;
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  std::string comment(lines[0]);
  std::erase(comment, '\r');
  const update::FeedEntry offer{std::string(lines[1]), {}, std::string(lines[2]), {}};
  const std::string_view package = text;
  std::string file = signature_file(tampering == 1 ? "Ed" : "ED", package, comment);
  std::string checked(package);
  // Relabelled as legacy, the signature would hold for the package's hash taken as the package.
  if (tampering == 1) checked = blake2b(package);
  if (tampering == 2) file[file.find('\n') + 20] ^= 1;  // in the data's signature
  if (tampering == 3) checked += 'x';                   // other bytes
  if (tampering == 4) file.insert(file.rfind('\n', file.size() - 2), "!");  // the comment
  const auto signature = update::read_signature(file);
  const bool accepted =
      signature && update::verify_package(test_key().verifier, *signature, offer, checked);
  const bool genuine = tampering == 0 || tampering > 4;
  const bool version_bound = names_the_version(comment, offer.version);
  if (accepted &&
      !(genuine && version_bound && names_no_file_or_the_offered_one(comment, offer.url))) {
    std::abort();
  }
  // A named file is matched against the address's last segment, stricter than the check above.
  if (!accepted && genuine && version_bound && values_of(comment, "file:").empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      static_cast<void>(update::read_update_feed(text));
      break;
    case 1:
      if (const auto signature = update::read_signature(text)) {
        static_cast<void>(update::verify(test_key().verifier, *signature, text));
      }
      break;
    case 2:
      static_cast<void>(update::read_public_key(text));
      break;
    case 3: {
      const auto split = text.find(' ');
      if (split != std::string_view::npos) {
        static_cast<void>(update::compare_versions(text.substr(0, split), text.substr(split + 1)));
      }
      break;
    }
    default:
      check_signed_package(static_cast<std::uint8_t>(text[0] % 8), text.substr(1));
      break;
  }
  return 0;
}
