#include "platform/base/PlistValue.h"

#include <gtest/gtest.h>

TEST(PlistValue, JSONRoundTripKeepsEveryKind) {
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
  EXPECT_EQ(PlistValue(3.9).asInteger(), 3);
  EXPECT_EQ(PlistValue(0).asBool(), false);
  EXPECT_FALSE(PlistValue("1").asInteger());
  EXPECT_FALSE(PlistValue(1e300).asInteger());
  EXPECT_EQ(PlistValue(2), PlistValue(2.0));
}

TEST(PlistValue, CopiesDoNotShareMutations) {
  PlistValue a(PlistDictionary{{"k", 1}});
  PlistValue b = a;
  (*b.mutableDictionary())["k"] = 2;
  EXPECT_EQ(a["k"].asInteger(), 1);
  EXPECT_EQ(b["k"].asInteger(), 2);
  EXPECT_TRUE(a["missing"].isNull());
}

TEST(PlistValue, MalformedJSONIsAnError) {
  EXPECT_FALSE(PlistValue::fromJSONString("{\"a\": "));
}

TEST(Base64, RoundTripAndRejection) {
  for (std::size_t n = 0; n < 7; ++n) {
    PlistData bytes;
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 77));
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes) << n;
  }
  EXPECT_EQ(base64Encode(PlistData{'M', 'a'}), "TWE=");
  EXPECT_FALSE(base64Decode("TW=E"));
  EXPECT_FALSE(base64Decode("TWE"));
}
