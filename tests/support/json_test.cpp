/*
 * Pins down which texts parse_json accepts and the exact bytes that write_json_compact,
 * write_json_pretty and json_quote produce. The parsing tests look at whether a value came back,
 * at the kind of each number and at the key named in an error. Nesting and member order are
 * checked by a round trip: a text without spare white space is parsed, written compactly and
 * compared with itself, so those tests depend on both the parser and the writer.
 */
#include "support/json.hpp"

#include <gtest/gtest.h>

namespace brisel::support {
namespace {

// All rows run in one test, so the name is printed with a mismatch to tell which row failed. The
// text is only a view: rows need string literals or other storage that outlives the array.
struct ParseCase {
  std::string_view name;
  std::string_view text;
  bool ok;
};

TEST(ParseJson, AcceptsOneDocumentAndRejectsEverythingElse) {
  const ParseCase cases[] = {
      {"object", R"({"a":1})", true},
      {"surrounding white space", " \n\t{\"a\":[1,2]}\r\n ", true},
      {"scalar root", "true", true},
      {"empty input", "", false},
      {"only white space", "   ", false},
      {"text after the document", R"({"a":1} x)", false},
      {"second document", R"({"a":1}{"b":2})", false},
      {"duplicate key", R"({"a":1,"a":2})", false},
      {"duplicate key nested", R"({"o":{"k":1,"k":1}})", false},
      {"same key in sibling objects", R"([{"k":1},{"k":2}])", true},
      {"truncated", R"({"a":[1,2)", false},
      {"invalid UTF-8 in a string", "{\"a\":\"\xff\"}", false},
      {"overlong UTF-8", "\"\xc0\xaf\"", false},
      {"lone surrogate escape", R"("\ud800")", false},
      {"comment", "{/*x*/}", false},
      {"trailing comma", "[1,]", false},
      {"byte order mark", "\xef\xbb\xbf{\"a\":1}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_json(c.text).has_value(), c.ok) << c.name;
  }
}

TEST(ParseJson, TellsIntegersFromNumbersWithFractionOrExponent) {
  const auto value =
      parse_json(R"([600, -1, 18446744073709551615, 60.5, 1e2, 1.0, 18446744073709551616])");
  // Ends the test here on a parse failure, before the empty result is dereferenced.
  ASSERT_TRUE(value);
  // 18446744073709551615 is 2^64-1, the largest std::uint64_t, and the last element is one more,
  // so the two sit on either side of the limit. 1e2 and 1.0 have whole values but count as floats:
  // the spelling decides.
  const auto& a = *value;
  EXPECT_TRUE(a[0].is_number_unsigned());
  EXPECT_TRUE(a[1].is_number_integer() && !a[1].is_number_unsigned());
  EXPECT_TRUE(a[2].is_number_unsigned());
  EXPECT_EQ(a[2].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_TRUE(a[3].is_number_float());
  EXPECT_TRUE(a[4].is_number_float());
  EXPECT_TRUE(a[5].is_number_float());
  EXPECT_TRUE(a[6].is_number_float()) << "beyond 2^64-1 is not an unsigned integer";
}

TEST(ParseJson, NestedContainersStayUnderTheirOwnKeys) {
  const auto value = parse_json(R"({"o":{"k":1,"l":[{"m":2}]},"a":[{"x":1},[]],"z":3})");
  ASSERT_TRUE(value);
  EXPECT_EQ(write_json_compact(*value), R"({"o":{"k":1,"l":[{"m":2}]},"a":[{"x":1},[]],"z":3})");
}

TEST(ParseJson, DuplicateKeyErrorNamesTheKey) {
  const auto value = parse_json(R"({"holdKey":"fn","holdKey":"off"})");
  ASSERT_FALSE(value);
  EXPECT_NE(value.error().message.find("holdKey"), std::string::npos);
}

TEST(ParseJson, KeepsMemberOrder) {
  const auto value = parse_json(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(value);
  EXPECT_EQ(write_json_compact(*value), R"({"z":1,"a":2,"m":3})");
}

TEST(WriteJson, PrettyFormIsExact) {
  Json value = Json::object();
  value["holdKey"] = "fn";
  value["shortcut"] = nullptr;
  value["list"] = Json::array({"en", "ko"});
  value["empty"] = Json::array();
  value["obj"] = Json::object({{"n", 13}});
  EXPECT_EQ(write_json_pretty(value),
            "{\n"
            "  \"holdKey\": \"fn\",\n"
            "  \"shortcut\": null,\n"
            "  \"list\": [\n"
            "    \"en\",\n"
            "    \"ko\"\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"obj\": {\n"
            "    \"n\": 13\n"
            "  }\n"
            "}");
}

TEST(WriteJson, EscapesOnlyQuoteBackslashAndControlCharacters) {
  const std::string text = std::string("q\" b\\ t\t n\n r\r f\f b\b nul") + '\0' +
                           " x1f\x1f del\x7f / \xc3\xa4 \xe2\x80\xa8";
  EXPECT_EQ(json_quote(text),
            "\"q\\\" b\\\\ t\\t n\\n r\\r f\\f b\\b nul\\u0000 x1f\\u001f del\x7f / \xc3\xa4 "
            "\xe2\x80\xa8\"");
}

TEST(WriteJson, FloatsAreShortestAndAlwaysLookLikeFloats) {
  // 1.0 keeps its fraction so that it reads back as a float, and 2.5e-7 shows that an exponent is
  // written with at least two digits.
  EXPECT_EQ(write_json_compact(Json::array({1.0, 0.1, 2.5e-7, 1e21, 123456.789})),
            "[1.0,0.1,2.5e-07,1e+21,123456.789]");
}

}  // namespace
}  // namespace brisel::support
