/*
 * Checks the base64, SHA-256 and UUID helpers against fixed vectors and malformed input. One table
 * drives base64 in both directions, and the rejection tests hold decoding and is_uuid to strict
 * forms, where a near miss fails instead of being repaired.
 */
#include <gtest/gtest.h>

#include "support/base64.hpp"
#include "support/crypto.hpp"
#include "support/uuid.hpp"

namespace brisel::support {
namespace {

TEST(Base64, EncodesBothAlphabets) {
  struct Case {
    std::string_view bytes, standard, url;
  };
  // The last row's 24 bits split into 62, 63, 62, 63, the two values whose digits differ between
  // the alphabets; the rows before it cover each padding length.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes, Base64Alphabet::standard), c.standard);
    EXPECT_EQ(base64_encode(c.bytes, Base64Alphabet::url), c.url);
    EXPECT_EQ(base64_decode(c.standard, Base64Alphabet::standard), std::string(c.bytes));
    EXPECT_EQ(base64_decode(c.url, Base64Alphabet::url), std::string(c.bytes));
  }
}

TEST(Base64, DecodeIsStrict) {
  // In Zh== the h is 33, binary 100001, and only its top two bits belong to the byte; a lenient
  // decoder would return f, just as for Zg==.
  const std::pair<std::string_view, Base64Alphabet> bad[] = {
      {"Zg", Base64Alphabet::standard},      // padding missing
      {"Zg==", Base64Alphabet::url},         // padding where none belongs
      {"Zh==", Base64Alphabet::standard},    // unused bits set
      {"Z", Base64Alphabet::url},            // impossible length
      {"Zm9v\n", Base64Alphabet::standard},  // white space
      {"-_-_", Base64Alphabet::standard},    // the other alphabet
      {"+/+/", Base64Alphabet::url},        {"Z===", Base64Alphabet::standard},
  };
  for (const auto& [text, alphabet] : bad) {
    EXPECT_FALSE(base64_decode(text, alphabet)) << text;
  }
}

TEST(Sha256, MatchesKnownDigests) {
  EXPECT_EQ(to_hex(digest_bytes(sha256(""))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_hex(digest_bytes(sha256("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Uuid, NewOnesAreWellFormedVersion4AndDistinct) {
  const auto a = new_uuid_v4();
  const auto b = new_uuid_v4();
  EXPECT_NE(a, b);
  for (const auto& id : {a, b}) {
    EXPECT_TRUE(is_uuid(id)) << id;
    EXPECT_EQ(id[14], '4');
    // The variant's top two bits are 10, which leaves 8, 9, a or b for this digit.
    EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos);
    EXPECT_EQ(id, [&] {
      std::string lower = id;
      // tolower is undefined for a negative char other than EOF, hence the cast.
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return lower;
    }());
  }
}

TEST(Uuid, OnlyWellFormedTextPasses) {
  EXPECT_TRUE(is_uuid("0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_TRUE(is_uuid("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  for (const std::string_view bad :
       {"", "../../etc/passwd", "0f8fad5b-d9cb-469f-a165-70867728950",
        "0f8fad5bd9cb469fa16570867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e/",
        "0f8fad5b/d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-7086772895.e"}) {
    EXPECT_FALSE(is_uuid(bad)) << bad;
  }
  // The explicit length makes the NUL count as the 36th character; without it the view would end
  // after 35 and repeat a case above.
  EXPECT_FALSE(is_uuid(std::string_view("0f8fad5b-d9cb-469f-a165-70867728950\0", 36)));
}

}  // namespace
}  // namespace brisel::support
