#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "update/minisign.hpp"

namespace brisel::update {

// The file a trusted comment names: the value of its "file:" field (fields are separated by
// tabs, as in "timestamp:1700000000\tfile:parlwise-brisel-0.6.0\thashed"). None when it names
// none; an empty text when a "file:" field is empty or two of them disagree, which no file
// matches.
std::optional<std::string> trusted_file_name(std::string_view trusted_comment);

// The file an address names: the last segment of its path, without query or fragment,
// percent-escapes decoded.
std::string url_file_name(std::string_view url);

// Checks a downloaded package against the built-in key and binds the signed bytes to the offer:
// when the signature's trusted comment names a file, it must be the file that the offer's
// address names, so that a genuine package of another release cannot be offered in its place.
std::expected<void, std::string> verify_package(const PublicKey& key, const Signature& signature,
                                                std::string_view package_url,
                                                std::string_view package);

}  // namespace brisel::update
