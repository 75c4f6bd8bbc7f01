/*
 * Decides whether a downloaded package is the one the feed offered. The cryptographic check comes
 * first, because the trusted comment means something only once its signature holds. Fields are
 * then read from that comment and compared with the offer: the version must be named exactly once,
 * while the file name may be absent but has to match when given. The first check that fails
 * supplies the error.
 */
#include "update/package_verify.hpp"

namespace brisel::update {
namespace {

constexpr std::string_view kVersionField = "version";
constexpr std::string_view kFileField = "file";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as written.
std::string percent_decoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound needs two characters after the "%", so "%2" at the end stays as written.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // Skips the two digits; the loop moves past the "%". Decoded bytes are not looked at again,
      // so "%2541" becomes "%41" and not "A".
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// A release's signature names its version: without it, an older release's genuine signature
// would hold for its bytes offered under any newer version.
std::expected<void, std::string> check_version(std::string_view trusted_comment,
                                               std::string_view offered) {
  const auto versions = trusted_field(trusted_comment, kVersionField);
  if (versions.empty()) {
    return std::unexpected(std::string("the update's signature names no version"));
  }
  // Several versions are refused rather than one being picked, as the signature would then not say
  // which is meant.
  if (versions.size() > 1) {
    return std::unexpected(std::string("the update's signature names more than one version"));
  }
  // Compared as text, not as versions: "1.2.0" and "1.2.0+1" differ.
  if (versions.front() != offered) {
    return std::unexpected("the update's signature is for version " +
                           std::string(versions.front()) + ", not the offered " +
                           std::string(offered));
  }
  return {};
}

std::expected<void, std::string> check_file(std::string_view trusted_comment,
                                            std::string_view url) {
  const auto files = trusted_field(trusted_comment, kFileField);
  if (files.empty()) return {};
  if (files.size() > 1) {
    return std::unexpected(std::string("the update's signature names more than one file"));
  }
  const std::string offered = url_file_name(url);
  // An empty signed name is refused by itself; otherwise it would equal the empty name of an
  // address without a file.
  if (files.front().empty() || files.front() != offered) {
    return std::unexpected("the update's signature is for another file (" +
                           std::string(files.front()) + ") than the one offered (" + offered + ")");
  }
  return {};
}

}  // namespace

// Fields are separated by tabs and split at their first colon, so a value may hold colons itself.
// "version:1.2.3", a tab and "file:a:b" give "a:b" for "file". All values of a repeated name are
// returned so that callers can tell none, one and several apart. They are views into the comment.
std::vector<std::string_view> trusted_field(std::string_view trusted_comment,
                                            std::string_view name) {
  std::vector<std::string_view> values;
  while (true) {
    const auto end = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, end);
    if (const auto colon = field.find(':');
        colon != std::string_view::npos && field.substr(0, colon) == name) {
      values.push_back(field.substr(colon + 1));
    }
    if (end == std::string_view::npos) return values;
    trusted_comment.remove_prefix(end + 1);
  }
}

std::string url_file_name(std::string_view url) {
  // The query goes first, since it may hold slashes: "/dir/app%20one.deb?x=a/b" gives "app
  // one.deb".
  url = url.substr(0, url.find_first_of("?#"));
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
    const auto path = url.find('/');
    // An address with only a host has no file name; without this step the host would be taken for
    // one.
    url = path == std::string_view::npos ? std::string_view{} : url.substr(path);
  }
  // Decoding comes after the split, so an encoded slash ("%2F") stays inside the name. With no
  // slash at all, rfind's npos plus 1 wraps to 0 and the whole text is the name.
  return percent_decoded(url.substr(url.rfind('/') + 1));
}

std::expected<void, std::string> verify_package(const PublicKey& key, const Signature& signature,
                                                const FeedEntry& offer, std::string_view package) {
  // Must stay ahead of the two checks below, which read the trusted comment that this call
  // authenticates.
  if (auto verified = verify(key, signature, package); !verified) return verified;
  if (auto bound = check_version(signature.trusted_comment, offer.version); !bound) return bound;
  return check_file(signature.trusted_comment, offer.url);
}

}  // namespace brisel::update
