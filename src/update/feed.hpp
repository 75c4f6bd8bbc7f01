#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::update {

// The platform key of this build in the update feed.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

// What the update feed offers this platform.
struct FeedEntry {
  std::string version;
  std::optional<std::string> notes;
  std::string url;        // the package
  std::string signature;  // the text of the package's minisign signature file
};

// Reads the update feed (latest.json):
//   {"version": "1.2.3", "notes": "..." | null, "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "...", "signature": "<base64 of the .minisig file>"}}}
// Unknown members are ignored. The error names what is wrong.
std::expected<FeedEntry, std::string> read_update_feed(std::string_view text);

}  // namespace brisel::update
