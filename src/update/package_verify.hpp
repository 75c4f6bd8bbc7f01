#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "update/feed.hpp"
#include "update/minisign.hpp"

namespace brisel::update {

// The values of the trusted comment's fields named `name`, in their order. The comment is a list
// of fields separated by tabs, and a field "name:value" is named by all of its text before the
// first colon, exactly: in "timestamp:1700000000\tfile:brisel-0.6.0\tversion:0.6.0\thashed",
// "version" is 0.6.0, while free text such as "release version:0.6.0" names no "version" field.
std::vector<std::string_view> trusted_field(std::string_view trusted_comment,
                                            std::string_view name);

// The file an address names: the last segment of its path, without query or fragment,
// percent-escapes decoded.
std::string url_file_name(std::string_view url);

// Checks a downloaded package against the built-in key and binds the signed bytes to the offer,
// so that a genuine package of another release cannot be offered in its place: the signature's
// trusted comment must name exactly one version, the offered one; when it names a file, that must
// be the one file the offer's address names.
std::expected<void, std::string> verify_package(const PublicKey& key, const Signature& signature,
                                                const FeedEntry& offer, std::string_view package);

}  // namespace brisel::update
