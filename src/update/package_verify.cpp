#include "update/package_verify.hpp"

namespace brisel::update {
namespace {

constexpr std::string_view kFileField = "file:";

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
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

}  // namespace

std::optional<std::string> trusted_file_name(std::string_view trusted_comment) {
  std::optional<std::string> name;
  while (true) {
    const auto end = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, end);
    if (field.starts_with(kFileField)) {
      const std::string value(field.substr(kFileField.size()));
      name = name && *name != value ? std::string() : value;
    }
    if (end == std::string_view::npos) return name;
    trusted_comment.remove_prefix(end + 1);
  }
}

std::string url_file_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
    const auto path = url.find('/');
    url = path == std::string_view::npos ? std::string_view{} : url.substr(path);
  }
  return percent_decoded(url.substr(url.rfind('/') + 1));
}

std::expected<void, std::string> verify_package(const PublicKey& key, const Signature& signature,
                                                std::string_view package_url,
                                                std::string_view package) {
  if (auto verified = verify(key, signature, package); !verified) return verified;
  const auto signed_file = trusted_file_name(signature.trusted_comment);
  if (signed_file && (signed_file->empty() || *signed_file != url_file_name(package_url))) {
    return std::unexpected("the update's signature is for another file (" + *signed_file +
                           ") than the one offered (" + url_file_name(package_url) + ")");
  }
  return {};
}

}  // namespace brisel::update
