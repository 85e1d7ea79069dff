/*
 * Checks the text, URL and data helpers on small fixed inputs, with no files and no state shared
 * between the tests. The expected values also record how odd input is treated, such as malformed
 * JSON or hexadecimal text of odd length.
 */
#include <gtest/gtest.h>

#include "Skanvo/core/NSData+HXBase.h"
#include "Skanvo/core/NSString+HXBase.h"
#include "Skanvo/core/NSURL+HXBase.h"

TEST(NSStringHXBase, SafeNames) {
  EXPECT_EQ(NSString_HXBase::validFilename("Q3: a/b?"), "Q3- a-b-");
  // The marks are dropped, except the semicolon, which becomes a hyphen.
  EXPECT_EQ(NSString_HXBase::validFilename("a@b&c=d+e,f[g]h#i!j'k*l;m"), "abcdefghijkl-m");
  EXPECT_EQ(NSString_HXBase::validHostname("my server's name"), "my-servers-name");
  // The curly apostrophe and the brackets vanish like the straight apostrophe above, while the
  // space becomes a hyphen.
  EXPECT_EQ(NSString_HXBase::validHostname("Ann\u2019s (iPad)"), "Anns-iPad");
}

TEST(NSStringHXBase, PathEncodingAndJSON) {
  EXPECT_EQ(NSString_HXBase::urlencodePath("/a b/c?d#e%"), "/a%20b/c%3Fd%23e%25");
  PlistValue v = NSString_HXBase::JSONValue(R"({"a":[1,2],"$url":"x"})");
  EXPECT_EQ(v["a"].asArray()->size(), 2u);
  EXPECT_EQ(*v["$url"].asString(), "x");
  EXPECT_TRUE(NSString_HXBase::JSONValue("{").isNull());
}

TEST(NSURLHXBase, AppendsQueries) {
  URL base = *URL::URLWithString("https://h/p");
  // An empty query adds nothing, not even a question mark.
  EXPECT_EQ(NSURL_HXBase::URLByAppendingQueryString(base, "")->absoluteString(), "https://h/p");
  EXPECT_EQ(NSURL_HXBase::URLByAppendingQueryString(base, "a=1")->absoluteString(), "https://h/p?a=1");
  URL withQuery = *URL::URLWithString("https://h/p?a=1");
  EXPECT_EQ(NSURL_HXBase::URLByAppendingQueryString(withQuery, "b=2")->absoluteString(), "https://h/p?a=1&b=2");
}

TEST(NSDataHXBase, HexText) {
  // An odd number of digits is read as if a zero stood in front: 0a, bc.
  EXPECT_EQ(NSData_HXBase::dataWithHexString("abc"), (PlistData{0x0a, 0xbc}));
  // A pair that is not hexadecimal becomes a zero byte and does not end the conversion.
  EXPECT_EQ(NSData_HXBase::dataWithHexString("FFzz"), (PlistData{0xff, 0x00}));
  EXPECT_EQ(NSData_HXBase::hexString2(PlistData{0x0a, 0xbc}), "0abc");
  EXPECT_EQ(NSData_HXBase::toHexString(PlistData{}), "");
}
