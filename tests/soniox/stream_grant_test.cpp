/*
 * Checks that stream_grant_from copies address, key and model from a backend grant unchanged; the
 * session id and time limit are filled in too, but play no part in the result checked.
 */
#include "soniox/stream_grant.hpp"

#include <gtest/gtest.h>

namespace brisel::soniox {
namespace {

TEST(StreamGrant, TakesTheSpeechPartsOfTheDictationGrant) {
  backend::DictationGrant grant;
  grant.sessionId = "session-7";
  grant.apiKey = "speech-key";
  grant.websocketUrl = "wss://speech.example/stream";
  grant.model = "rt-model";
  grant.maxSessionSeconds = 60;
  const StreamGrant stream = stream_grant_from(grant);
  EXPECT_EQ(stream.websocket_url, "wss://speech.example/stream");
  EXPECT_EQ(stream.api_key, "speech-key");
  EXPECT_EQ(stream.model, "rt-model");
}

}  // namespace
}  // namespace brisel::soniox
