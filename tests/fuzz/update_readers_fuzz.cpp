// Fuzz target of the readers of what the update feed sends us: the feed itself, a minisign
// signature file and public key, the version order, and the signature check of a package
// against a fixed key. The first byte picks the reader; none may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/feed.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace brisel;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      static_cast<void>(update::read_update_feed(text));
      break;
    case 1:
      if (const auto signature = update::read_signature(text)) {
        static_cast<void>(update::verify(update::PublicKey{}, *signature, text));
      }
      break;
    case 2:
      static_cast<void>(update::read_public_key(text));
      break;
    default: {
      const auto split = text.find(' ');
      if (split != std::string_view::npos) {
        static_cast<void>(update::compare_versions(text.substr(0, split), text.substr(split + 1)));
      }
      break;
    }
  }
  return 0;
}
