/*
 * Fills StreamGrant by position, so the order must follow its member declarations.
 */
#include "soniox/stream_grant.hpp"

namespace brisel::soniox {

StreamGrant stream_grant_from(const backend::DictationGrant& grant) {
  return StreamGrant{grant.websocketUrl, grant.apiKey, grant.model};
}

}  // namespace brisel::soniox
