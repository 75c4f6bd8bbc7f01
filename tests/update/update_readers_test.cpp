/*
 * Checks the steps between a fetched update feed and an accepted package. The feed's text becomes
 * an entry with a version, an address and a decoded signature text; that text is parsed, verified
 * against a public key and the package's bytes, and its trusted comment is compared with the
 * entry. Signatures are made on the spot by MinisignSigner, so no key or signed file is stored
 * here. Refusals are checked by their error texts where the reason matters, because a wrong reason
 * would mean that another check had caught the input.
 */
#include <gtest/gtest.h>

#include "support/base64.hpp"
#include "support_code/minisign_signer.hpp"
#include "update/feed.hpp"
#include "update/minisign.hpp"
#include "update/package_verify.hpp"
#include "update/version.hpp"

namespace brisel::update {
namespace {

using test::base64;

// Both arguments are pasted in as raw JSON. `extra` goes in front of "pub_date", so text passed
// there must end with its own comma.
std::string feed_text(const std::string& platform_members, const std::string& extra = "") {
  return R"({"version":"1.2.0","notes":"Fixes",)" + extra +
         R"("pub_date":"2026-01-01T00:00:00Z","platforms":{"linux-x86_64":{)" + platform_members +
         "}}}";
}

TEST(UpdateFeed, ReadsTheLinuxEntryAndRefusesTheRest) {
  const std::string signature = base64("sig file");
  // The feed carries the signature file as base64, and the entry holds it decoded: "sig file" is
  // what must come back.
  const auto entry =
      read_update_feed(feed_text(R"("url":"http://x/p","signature":")" + signature + "\""));
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->version, "1.2.0");
  EXPECT_EQ(entry->notes, "Fixes");
  EXPECT_EQ(entry->url, "http://x/p");
  EXPECT_EQ(entry->signature, "sig file");

  // A null "notes" counts as no notes and not as a wrong type, unlike the number 3 in the refused
  // cases. The missing "pub_date" does no harm either.
  const auto without_notes = read_update_feed(
      R"({"version":"2.0.0","notes":null,"platforms":{"linux-x86_64":{"url":"u","signature":""}}})");
  ASSERT_TRUE(without_notes) << without_notes.error();
  EXPECT_EQ(without_notes->notes, std::nullopt);

  const std::string malformed = "the update feed is malformed: ";
  // Each text goes wrong at one point of the reading. "1.2" is refused for its version although
  // its platforms are empty too, so the version is looked at first. The last case is a complete
  // feed followed by a stray "x": text after the object spoils it.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", malformed},
      {"[]", malformed + "not a JSON object"},
      {R"({"version":"1.2","platforms":{}})", malformed + "\"version\" is not a semantic version"},
      {R"({"platforms":{}})", malformed + "no \"version\" string"},
      {R"({"version":"1.2.0","notes":3,"platforms":{}})", malformed + "\"notes\" is not a string"},
      {R"({"version":"1.2.0"})", malformed + "no \"platforms\" object"},
      {R"({"version":"1.2.0","platforms":{"darwin-aarch64":{}}})",
       "the update feed has no entry for linux-x86_64"},
      {feed_text(R"("url":"u")"), malformed + "the platform entry has no \"signature\" string"},
      {feed_text(R"("signature":"")"), malformed + "the platform entry has no \"url\" string"},
      {feed_text(R"("url":"u","signature":"not base64!")"),
       malformed + "the signature is not base64"},
      {feed_text(R"("url":"u","signature":"")") + "x", malformed},
  };
  for (const auto& [text, error] : refused) {
    const auto result = read_update_feed(text);
    ASSERT_FALSE(result) << text;
    // Only the start is compared, since two of the cases give just the common prefix and leave the
    // detail after it open.
    EXPECT_TRUE(result.error().starts_with(error)) << text << " -> " << result.error();
  }
}

TEST(UpdateVersions, CompareBySemanticVersionOrder) {
  // The third value is the sign of the comparison, with 1 when the first version is newer. A
  // pre-release comes before its release, a longer list of identifiers after its own prefix, and a
  // number before a word, while text after "+" does not count.
  const std::vector<std::tuple<std::string, std::string, int>> cases = {
      {"1.0.0", "1.0.0", 0},
      {"1.0.1", "1.0.0", 1},
      {"1.10.0", "1.9.0", 1},  // numerically, not as text
      {"2.0.0", "10.0.0", -1},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.5", "1.0.0", 0},
  };
  for (const auto& [a, b, order] : cases) {
    EXPECT_EQ(compare_versions(a, b), order) << a << " vs " << b;
    // The swapped call must give the opposite sign. An update check that got this wrong could take
    // an older version for a newer one.
    EXPECT_EQ(compare_versions(b, a), -order) << b << " vs " << a;
  }
  // In turn: two numbers only, a leading zero, an empty pre-release, a pre-release number with a
  // leading zero, a letter in front, a fourth number, and a letter in place of a number.
  for (const auto* bad : {"1.0", "01.0.0", "1.0.0-", "1.0.0-01", "v1.0.0", "1.0.0.0", "1.0.x"}) {
    EXPECT_FALSE(compare_versions(bad, "1.0.0")) << bad;
  }
}

TEST(UpdateSignature, AcceptsOnlyTheBuiltInKeysSignatures) {
  // Two signers with different keys: `key` belongs to the first, so whatever `stranger` signs must
  // be refused, even for the right package.
  const test::MinisignSigner signer;
  const test::MinisignSigner stranger;
  const auto key = read_public_key(signer.public_key_setting()).value();
  const std::string package = "the new program";
  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    std::optional<std::string> error;
  };
  std::string bad_comment = signer.sign(package, true, "timestamp:1");
  // The replacement has the same 11 characters but for the last digit, and the package's own
  // signature stays intact, so only the signature over the comment can catch it. Were the text not
  // found, replace would throw instead of leaving the case unaltered.
  bad_comment.replace(bad_comment.find("timestamp:1"), 11, "timestamp:2");
  const std::vector<Case> cases = {
      {"prehashed", signer.sign(package, true), package, std::nullopt},
      {"another key", stranger.sign(package), package, "the update was signed with another key"},
      {"other data", signer.sign(package), package + "!", "the update's signature does not match"},
      {"truncated data", signer.sign(package), package.substr(0, 5),
       "the update's signature does not match"},
      {"changed trusted comment", bad_comment, package,
       "the update's trusted comment signature does not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto signature = read_signature(c.signature);
    // All these signatures are well formed and must be readable. Reading checks the form alone;
    // the refusals are the work of verify.
    ASSERT_TRUE(signature) << signature.error();
    const auto verified = verify(key, *signature, c.data);
    EXPECT_EQ(verified.has_value(), !c.error.has_value());
    if (!verified && c.error) {
      EXPECT_EQ(verified.error(), *c.error);
    }
  }
}

TEST(UpdateSignature, OnlyPrehashedSignaturesAreRead) {
  const test::MinisignSigner signer;
  const std::string package = "the new program";
  const std::string refused = "the signature is not a prehashed minisign signature";
  // The legacy form, signed over the data itself.
  const auto legacy = read_signature(signer.sign(package, false));
  ASSERT_FALSE(legacy);
  EXPECT_EQ(legacy.error(), refused);

  // A genuine prehashed signature relabelled as legacy would verify the 64-byte hash of the
  // package as if that hash were the package, which would then be installed as the program.
  std::string relabelled = signer.sign(package, true);
  // The second line of the text holds the base64 of the signature's bytes, whose first two name
  // the algorithm. The cut leaves out both newlines, so the line can be put back without
  // disturbing the rest.
  const auto line_start = relabelled.find('\n') + 1;
  const auto line_end = relabelled.find('\n', line_start);
  auto bytes = support::base64_decode(relabelled.substr(line_start, line_end - line_start),
                                      support::Base64Alphabet::standard)
                   .value();
  // Makes sure that the signature starts out as prehashed. Otherwise the next line might change
  // something other than the mark, and the refusal would prove nothing.
  ASSERT_TRUE(bytes.starts_with("ED"));
  // Turns "ED" into "Ed", the mark of the legacy form, and leaves the key id and the signature as
  // they were.
  bytes[1] = 'd';
  relabelled.replace(line_start, line_end - line_start, base64(bytes));
  const auto read = read_signature(relabelled);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), refused);
}

TEST(UpdateSignature, TrustedCommentFieldsAreWholeTabSeparatedFields) {
  using Values = std::vector<std::string_view>;
  // A repeated field gives all its values in order, so a caller can notice the repetition instead
  // of silently taking one of them. "version:" gives one empty value, whereas "version" without a
  // colon gives none. Names must match in full and in case, right from the start of a field, so
  // the one after a tab and a space is not found.
  const std::vector<std::tuple<std::string, std::string, Values>> cases = {
      {"timestamp:1\tfile:brisel-0.6.0\tversion:0.6.0\thashed", "version", {"0.6.0"}},
      {"timestamp:1\tfile:brisel-0.6.0\tversion:0.6.0\thashed", "file", {"brisel-0.6.0"}},
      {"version:0.6.0", "version", {"0.6.0"}},
      {"version:", "version", {""}},
      {"version:1:2", "version", {"1:2"}},  // the name ends at the first colon
      {"version:0.5.0\tversion:0.6.0", "version", {"0.5.0", "0.6.0"}},
      {"timestamp:1\thashed", "version", {}},
      {"the release version:0.6.0", "version", {}},
      {"release version:0.6.0", "version", {}},
      {"timestamp:1 version:0.6.0", "version", {}},  // a space is no field separator
      {"preversion:0.6.0\tversions:0.6.0\tVersion:0.6.0\t version:0.6.0", "version", {}},
      {"version", "version", {}},
      {"", "version", {}},
  };
  for (const auto& [comment, name, values] : cases) {
    EXPECT_EQ(trusted_field(comment, name), values) << comment << " / " << name;
  }
}

TEST(UpdateSignature, ATrustedCommentThatNamesAFileBindsItToTheOfferedAddress) {
  const test::MinisignSigner signer;
  const auto key = read_public_key(signer.public_key_setting()).value();
  const std::string package = "the new program";
  const std::string url = "https://example.com/releases/parlwise-brisel-0.6.0";
  struct Case {
    const char* name;
    std::string comment;  // besides the version field
    std::string url;
    std::string error;  // empty: accepted
  };
  // The message ends with both names in brackets, the signed one and then the offered one. An
  // empty name leaves its brackets empty, as in "for another file () than".
  const std::string another = "the update's signature is for another file (";
  // The signed name is compared with the last part of the address's path, after the query and
  // fragment are dropped and escapes are decoded. An address without a path offers an empty name
  // and not its host, so "file:example.com" does not match it. An empty "file:" still names a file
  // and is refused, unlike a comment with no such field. Two names are refused even when both are
  // right.
  const std::vector<Case> cases = {
      {"names no file", "timestamp:1700000000", url, ""},
      {"the offered file", "timestamp:1700000000\tfile:parlwise-brisel-0.6.0\thashed", url, ""},
      {"query and fragment ignored", "file:parlwise-brisel-0.6.0", url + "?mirror=2#x", ""},
      {"escapes in the address decoded", "file:parlwise brisel", "https://e.com/parlwise%20brisel",
       ""},
      {"same name in another folder", "file:parlwise-brisel-0.6.0",
       "https://mirror.example.org/parlwise-brisel-0.6.0", ""},
      {"an older release", "timestamp:1600000000\tfile:parlwise-brisel-0.4.0\thashed", url,
       another + "parlwise-brisel-0.4.0) than the one offered (parlwise-brisel-0.6.0)"},
      {"the name only as a prefix", "file:parlwise-brisel-0.6", url,
       another + "parlwise-brisel-0.6) than the one offered (parlwise-brisel-0.6.0)"},
      {"an empty name", "timestamp:1\tfile:", url,
       another + ") than the one offered (parlwise-brisel-0.6.0)"},
      {"an address without a file", "file:parlwise-brisel-0.6.0", "https://example.com/",
       another + "parlwise-brisel-0.6.0) than the one offered ()"},
      {"an address without a path", "file:example.com", "https://example.com",
       another + "example.com) than the one offered ()"},
      {"two names", "file:parlwise-brisel-0.6.0\tfile:parlwise-brisel-0.6.0", url,
       "the update's signature names more than one file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each comment states the version that the entry below offers, so the file field alone decides
    // the outcome.
    const std::string comment = c.comment + "\tversion:0.6.0";
    const auto signature = read_signature(signer.sign(package, true, comment)).value();
    const auto verified =
        verify_package(key, signature, FeedEntry{"0.6.0", {}, c.url, {}}, package);
    EXPECT_EQ(verified ? std::string() : verified.error(), c.error);
  }
  // The signature itself is checked first.
  const auto other = read_signature(signer.sign_release("other bytes", "0.6.0", "x")).value();
  EXPECT_EQ(
      verify_package(key, other, FeedEntry{"0.6.0", {}, "https://e.com/x", {}}, package).error(),
      "the update's signature does not match");
}

TEST(UpdateSignature, MalformedKeysAndSignaturesAreRefused) {
  EXPECT_EQ(read_public_key("").error(), "no update public key is built in");
  EXPECT_FALSE(read_public_key("%%%"));
  EXPECT_FALSE(read_public_key(base64("just one line")));
  // The key line decodes, but to 5 bytes, far short of a key. The next one has the full 42 bytes,
  // so its length is right and only the algorithm mark, "xx" in place of "Ed", gives it away.
  EXPECT_FALSE(read_public_key(base64("untrusted comment: x\n" + base64("Ed123"))));
  EXPECT_FALSE(read_public_key(base64("untrusted comment: x\n" + base64(std::string(42, 'x')))));

  const test::MinisignSigner signer;
  const std::string good = signer.sign("data");
  EXPECT_TRUE(read_signature(good));
  // The first line is not covered by a signature, so another text there must not matter, and
  // neither must a line ended by a carriage return and newline.
  EXPECT_TRUE(read_signature("untrusted comment: a\r\n" + good.substr(good.find('\n') + 1)));
  // In turn: nothing, a comment alone, a signature without its last line, lines that decode to
  // only 3 bytes, and a signature without its first line. The rfind starts one place before the
  // last character to step over the final newline; otherwise the cut would remove just that
  // newline and keep all the lines.
  for (const auto& bad : {std::string(), std::string("untrusted comment: a\n"),
                          good.substr(0, good.rfind('\n', good.size() - 2)),
                          std::string("untrusted comment: a\nAAAA\ntrusted comment: x\nAAAA\n"),
                          good.substr(good.find('\n') + 1)}) {
    EXPECT_FALSE(read_signature(bad)) << bad;
  }
}

}  // namespace
}  // namespace brisel::update
