/*
 * Pins how a speech service URL is split into a SpeechEndpoint or refused, and how the host header
 * and the bearer value are then written. A table drives the parser: an accepted URL lists the
 * whole endpoint it must give, a refused one lists none. The later tests call their functions
 * directly with literal values, so nothing here opens a connection.
 */
#include "soniox/speech_endpoint.hpp"

#include <gtest/gtest.h>

namespace brisel::soniox {
namespace {

struct UrlCase {
  const char* url;
  std::optional<SpeechEndpoint> expected;  // none: refused
};

class SpeechUrl : public testing::TestWithParam<UrlCase> {};

TEST_P(SpeechUrl, ParsesOrRefuses) {
  const auto parsed = parse_speech_url(GetParam().url);
  if (GetParam().expected) {
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // Compares the whole endpoint, so defaults are pinned too: wss without a port gives 443, ws
    // gives 80, and "?x=1" without a path becomes "/?x=1".
    EXPECT_EQ(*parsed, *GetParam().expected);
  } else {
    EXPECT_FALSE(parsed.has_value()) << GetParam().url;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeechUrl,
    testing::Values(
        UrlCase{"wss://stt.example.com/transcribe-websocket",
                SpeechEndpoint{true, "stt.example.com", 443, "/transcribe-websocket"}},
        UrlCase{"WSS://stt.example.com", SpeechEndpoint{true, "stt.example.com", 443, "/"}},
        UrlCase{"wss://stt.example.com:8443?x=1",
                SpeechEndpoint{true, "stt.example.com", 8443, "/?x=1"}},
        UrlCase{"ws://127.0.0.1:47802/s?script=a",
                SpeechEndpoint{false, "127.0.0.1", 47802, "/s?script=a"}},
        UrlCase{"ws://127.8.9.10/", SpeechEndpoint{false, "127.8.9.10", 80, "/"}},
        UrlCase{"ws://localhost:1/", SpeechEndpoint{false, "localhost", 1, "/"}},
        UrlCase{"ws://[::1]:9/", SpeechEndpoint{false, "::1", 9, "/"}},
        // The speech key never travels in the clear beyond this machine.
        UrlCase{"ws://stt.example.com/", std::nullopt}, UrlCase{"ws://10.0.0.1/", std::nullopt},
        UrlCase{"ws://[::2]/", std::nullopt}, UrlCase{"https://stt.example.com/", std::nullopt},
        UrlCase{"stt.example.com/", std::nullopt}, UrlCase{"", std::nullopt},
        UrlCase{"wss://", std::nullopt}, UrlCase{"wss://:443/", std::nullopt},
        UrlCase{"wss://host:0/", std::nullopt}, UrlCase{"wss://host:65536/", std::nullopt},
        UrlCase{"wss://host:/", std::nullopt}, UrlCase{"wss://host:12a/", std::nullopt},
        UrlCase{"wss://user:pw@host/", std::nullopt}, UrlCase{"wss://host/a#frag", std::nullopt},
        UrlCase{"wss://ho st/", std::nullopt}, UrlCase{"wss://host/\r\nX: y", std::nullopt},
        UrlCase{"wss://[::1/", std::nullopt}, UrlCase{"wss://[zz]/", std::nullopt}));

TEST(SpeechUrl, HostHeaderCarriesOnlyAPortThatIsNotTheDefault) {
  EXPECT_EQ(host_header({true, "a.example", 443, "/"}), "a.example");
  EXPECT_EQ(host_header({false, "127.0.0.1", 80, "/"}), "127.0.0.1");
  // The default depends on the scheme: 80 is left out for ws above but must be written for wss.
  EXPECT_EQ(host_header({true, "a.example", 80, "/"}), "a.example:80");
  // The endpoint holds an IPv6 host without brackets; the header needs them back, or the port
  // would read as part of the address.
  EXPECT_EQ(host_header({false, "::1", 9, "/"}), "[::1]:9");
}

TEST(SpeechUrl, BearerValueRefusesControlCharacters) {
  EXPECT_EQ(bearer_authorization("k-1\tü").value(), "Bearer k-1\tü");
  for (const char* key : {"a\r\nX-Evil: 1", "a\nb", "a\rb", "a\x7f"}) {
    const auto value = bearer_authorization(key);
    ASSERT_FALSE(value.has_value()) << key;
    // The error is a fixed text that does not repeat the key.
    EXPECT_EQ(value.error(), "invalid API key");
  }
  // The explicit length keeps the NUL in the view; built from the bare literal it would end after
  // "a".
  EXPECT_FALSE(bearer_authorization(std::string_view("a\0b", 3)).has_value());
}

}  // namespace
}  // namespace brisel::soniox
