/*
 * Checks PlistValue through its public interface: JSON text out and back, number conversion,
 * copies that stay independent, and refusal of broken or too deeply nested input. The nesting
 * tests cover both entry points, since fromJSONString reports an error while fromJSON can only
 * answer with null. The Base64 helpers are tested last.
 */
#include "platform/base/PlistValue.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/JSONText.h"

TEST(PlistValue, JSONRoundTripKeepsEveryKind) {
  // One entry for each kind a dictionary can hold, with an empty array nested in another. The
  // fractions .5 and .25 are exact in binary, so equality needs no tolerance.
  PlistValue value(PlistDictionary{
      {"null", nullptr},
      {"bool", true},
      {"int", 42},
      {"real", 2.5},
      {"string", "Scan ü"},
      {"data", PlistData{0, 1, 254, 255}},
      {"date", NSDate{1700000000.25}},
      {"url", URL::fileURLWithPath("/tmp/a b.pdf")},
      {"array", PlistArray{1, "two", PlistArray{}}},
  });
  auto back = PlistValue::fromJSONString(value.toJSONString());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, value);
  EXPECT_EQ(back->operator[]("data").asData()->size(), 4u);
  EXPECT_EQ(back->operator[]("url").asURL()->path(), "/tmp/a b.pdf");
}

TEST(PlistValue, NumbersConvertLikeNSNumber) {
  EXPECT_EQ(PlistValue(true).asInteger(), 1);
  // Reals are cut toward zero, not rounded. Below, text is never parsed as a number, and 1e300 is
  // refused because it does not fit 64 bits.
  EXPECT_EQ(PlistValue(3.9).asInteger(), 3);
  EXPECT_EQ(PlistValue(0).asBool(), false);
  EXPECT_FALSE(PlistValue("1").asInteger());
  EXPECT_FALSE(PlistValue(1e300).asInteger());
  EXPECT_EQ(PlistValue(2), PlistValue(2.0));
}

TEST(PlistValue, CopiesDoNotShareMutations) {
  PlistValue a(PlistDictionary{{"k", 1}});
  // The copy may share a's container until mutableDictionary is called, which must separate the
  // two before the write.
  PlistValue b = a;
  (*b.mutableDictionary())["k"] = 2;
  EXPECT_EQ(a["k"].asInteger(), 1);
  EXPECT_EQ(b["k"].asInteger(), 2);
  EXPECT_TRUE(a["missing"].isNull());
}

TEST(PlistValue, MalformedJSONIsAnError) {
  EXPECT_FALSE(PlistValue::fromJSONString("{\"a\": "));
}

// A few kilobytes of brackets must not take the stack down with them: too-deep text is an error,
// and a too-deep value parsed elsewhere converts to null without walking past the limit.
TEST(PlistValue, NestingDeeperThanTheLimitIsRefused) {
  // A depth of 3 gives "[[[]]]".
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {nested(kJSONMaxNestingDepth), true},
      {"{\"pages\":[]," "\"tags\":" + nested(kJSONMaxNestingDepth) + "}", false},
      {nested(kJSONMaxNestingDepth + 1), false},
      {"{\"pages\":[],\"tags\":" + nested(20000) + "}", false},
      {nested(200000), false},
  };
  for (const auto& c : cases) {
    auto parsed = PlistValue::fromJSONString(c.text);
    EXPECT_EQ(parsed.ok(), c.ok) << c.text.size();
    if (!parsed.ok()) {
      EXPECT_EQ(parsed.error().code, NSPropertyListReadCorruptError);
    }
  }

  // Built level by level in memory, so the text parser and its depth check play no part and
  // fromJSON must enforce the limit itself.
  nlohmann::json deep = nlohmann::json::array();
  nlohmann::json* innermost = &deep;
  for (std::size_t i = 0; i < 20000; ++i) {
    innermost->push_back(nlohmann::json::array());
    innermost = &innermost->back();
  }
  EXPECT_TRUE(PlistValue::fromJSON(deep).isNull());
  nlohmann::json inside = nlohmann::json::object();
  // One deep member makes the whole result null, not just that member.
  inside["tags"] = std::move(deep);
  EXPECT_TRUE(PlistValue::fromJSON(inside).isNull());
}

TEST(Base64, RoundTripAndRejection) {
  for (std::size_t n = 0; n < 7; ++n) {
    PlistData bytes;
    // Lengths 0 to 6 cover each remainder modulo 3, and so each amount of padding.
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 77));
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes) << n;
  }
  EXPECT_EQ(base64Encode(PlistData{'M', 'a'}), "TWE=");
  // Padding may not stand before a digit, and the text length must be a multiple of four.
  EXPECT_FALSE(base64Decode("TW=E"));
  EXPECT_FALSE(base64Decode("TWE"));
}
