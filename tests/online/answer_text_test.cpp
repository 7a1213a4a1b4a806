// Reading directory answers as text: the exact patterns the extractors match (a layout that
// differs yields nothing), values copied without decoding, and the balanced spans that walk an
// answer's objects.
#include "online/answer_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tb::online {
namespace {

struct ExtractCase {
  const char* text;
  const char* key;
  const char* string;  // FindJsonString
  const char* value;   // FindJsonValue
  int32_t number;      // FindJsonInt
};

TEST(AnswerText, ExtractorsMatchTheExactLayoutOnly) {
  const ExtractCase cases[] = {
      {R"({"name":"Jazz FM"})", "name", "Jazz FM", "Jazz FM", 0},
      {R"({"name": "Jazz FM"})", "name", "", "Jazz FM", 0},  // a blank before the quote
      {R"({"Name":"Jazz FM"})", "name", "", "", 0},           // another case
      {R"({"name":"say \"hi\" now"})", "name", R"(say \"hi\" now)", R"(say \"hi\" now)", 0},
      {R"({"name":""})", "name", "", "", 0},
      {R"({"name":"cut off)", "name", "cut off", "cut off", 0},
      {R"({"bitrate":128,"x":1})", "bitrate", "", "128", 128},
      {R"({"bitrate": 128 })", "bitrate", "", "128 ", 128},
      {R"({"bitrate":"128"})", "bitrate", "128", "128", 0},  // a quoted number is no number
      {R"({"bitrate":-7]})", "bitrate", "", "-7", -7},
      {R"({"bitrate":99999999999})", "bitrate", "", "99999999999", INT32_MAX},
      {R"({"bitrate":-99999999999})", "bitrate", "", "-99999999999", INT32_MIN},
      {R"({"bitrate":})", "bitrate", "", "", 0},
      {R"({"other":1})", "bitrate", "", "", 0},
      {R"({"url":"http:\/\/a\/b"})", "url", R"(http:\/\/a\/b)", R"(http:\/\/a\/b)", 0},
      {"{\"id\":\n5}", "id", "", "\n5", 5},  // line breaks are not skipped before a value
  };
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FindJsonString(c.text, c.key), c.string);
    EXPECT_EQ(FindJsonValue(c.text, c.key), c.value);
    EXPECT_EQ(FindJsonInt(c.text, c.key), c.number);
  }
}

TEST(AnswerText, XmlAttributeMatchesAnywhereInTheElement) {
  const std::string outline = R"(<outline type="audio" subtext="Jazz" text="Cafe" URL="http://x"/>)";
  EXPECT_EQ(GetXmlAttribute(outline, "type"), "audio");
  EXPECT_EQ(GetXmlAttribute(outline, "URL"), "http://x");
  // The pattern for text also ends the name subtext, which stands first.
  EXPECT_EQ(GetXmlAttribute(outline, "text"), "Jazz");
  EXPECT_EQ(GetXmlAttribute(R"(<outline text="open)", "text"), "");
  EXPECT_EQ(GetXmlAttribute(outline, "bitrate"), "");
}

TEST(AnswerText, QueryEncodingKeepsUnreservedAndEncodesUtf8Bytes) {
  EXPECT_EQ(UrlEncodeQuery(L"rock & roll"), "rock+%26+roll");
  EXPECT_EQ(UrlEncodeQuery(L"a-b.c_d~e"), "a-b.c_d~e");
  EXPECT_EQ(UrlEncodeQuery(L"100%"), "100%25");
  EXPECT_EQ(UrlEncodeQuery(L"caf\u00e9"), "caf%C3%A9");
  EXPECT_EQ(UrlEncodeQuery(L"\U0001F3B5"), "%F0%9F%8E%B5");
  EXPECT_EQ(UrlEncodeQuery(std::wstring(1, wchar_t(0xD800))), "%EF%BF%BD");  // lone surrogate
  EXPECT_EQ(UrlEncodeQuery(L"a/b?c=d#e"), "a%2Fb%3Fc%3Dd%23e");
}

std::vector<std::string> Objects(std::string_view text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (const auto span = NextJsonObject(text, at)) {
    out.emplace_back(span->text);
    at = span->next;
  }
  return out;
}

TEST(AnswerText, ObjectWalkBalancesBracesOutsideStrings) {
  EXPECT_EQ(Objects(R"([{"a":1},{"b":{"c":2}},{"d":"}{"}])"),
            (std::vector<std::string>{R"({"a":1})", R"({"b":{"c":2}})", R"({"d":"}{"})"}));
  // An escaped quote does not end the string, so its brace still counts for nothing.
  EXPECT_EQ(Objects(R"({"e":"x\"}"} {"f":2})"),
            (std::vector<std::string>{R"({"e":"x\"}"})", R"({"f":2})"}));
  // An object cut off at the end of the answer is not visited.
  EXPECT_EQ(Objects(R"([{"a":1},{"b":2)"), (std::vector<std::string>{R"({"a":1})"}));
  EXPECT_TRUE(Objects("no objects here").empty());
  EXPECT_FALSE(NextJsonObject("{}", 2).has_value());
}

TEST(AnswerText, ArrayRunsToItsCloseOrToTheEnd) {
  const std::string text = R"({"hits":[{"a":[1,2]},{"b":"]"}],"more":[3]})";
  EXPECT_EQ(JsonArrayFrom(text, text.find('[')), R"([{"a":[1,2]},{"b":"]"}])");
  EXPECT_EQ(JsonArrayFrom("x[1,[2", 1), "[1,[2");
  EXPECT_EQ(JsonArrayFrom("[]", 5), "");
}

TEST(AnswerText, JsonStringEscapesDecodeToTheirCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(\tArrow)", "\tArrow"},
      {R"(say \"hi\" \\ \/ \b\f\n\r)", "say \"hi\" \\ / \b\f\n\r"},
      {R"(Caf\u00e9 \u00C9)", "Caf\u00e9 \u00c9"},
      {R"(\ud83c\udfb5)", "\U0001F3B5"},               // a surrogate pair is one character
      {R"(\ud83cx \udfb5)", "\uFFFDx \uFFFD"},         // lone halves cannot stand
      {R"(\ud83c\u0041)", "\uFFFDA"},                  // a high half before no low one
      {R"(\x \u12 \u12g4 end\)", R"(\x \u12 \u12g4 end\)"},  // no escape: kept as it stands
      {"", ""},
  };
  for (const auto& [value, decoded] : cases) EXPECT_EQ(DecodeJsonString(value), decoded) << value;
}

}  // namespace
}  // namespace tb::online
